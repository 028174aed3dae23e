// The text the terminal page shows: every frame's data appended and cleaned
// for display, kept within a bound.
//
// Cleaning the whole text again for every frame would cost more the longer a
// session runs. Lines that end before the last line feed can no longer
// change when more data arrives (a carriage return or a backspace acts only
// within its own line), so only the text after the last line feed is cleaned
// again together with the new data. The result is the same as cleaning the
// whole text for every frame, except for a line feed behind an escape
// character that a later frame could still complete into a sequence: the
// stable part ends before it.
//
// When the text grows beyond the limit, the oldest lines are dropped.
//
// A view shows the text through a TerminalDocument, which applies to its
// document only what changed since its last sync: the dropped head goes, the
// tail that was cleaned again is replaced, the rest stays laid out.
#pragma once

#include "app_export.h"

#include <QPointer>
#include <QString>
#include <QStringView>
#include <QTextDocument>

class TESSALY_APP_EXPORT TerminalOutput {
public:
    // UTF-16 units kept at most.
    static constexpr qsizetype kDefaultLimit = 262144;

    explicit TerminalOutput(qsizetype limit = kDefaultLimit);

    // Appends one frame's data; false when it was empty (nothing changed).
    bool append(QStringView data);
    const QString& text() const { return m_text; }
    qsizetype limit() const { return m_limit; }
    // Where the part that is cleaned again begins: the text before it
    // changes only by losing its head.
    qsizetype tailStart() const { return m_tailStart; }
    // UTF-16 units dropped from the head since the start.
    qint64 dropped() const { return m_dropped; }

private:
    void bound();

    qsizetype m_limit;
    QString m_text;
    qsizetype m_tailStart = 0;
    qint64 m_dropped = 0;
};

// Keeps a plain-text document equal to a TerminalOutput's text (" " while
// the text is empty, so the view keeps one line's height), changing only
// what changed: each sync costs what arrived and what was dropped, not the
// whole kept text. A new document, or one whose length changed by anything
// else since the last sync, is filled afresh. The document keeps no undo
// steps.
class TESSALY_APP_EXPORT TerminalDocument {
public:
    void sync(const TerminalOutput& output, QTextDocument* document);

private:
    void fill(const TerminalOutput& output, QTextDocument* document);

    QPointer<QTextDocument> m_document;
    // What the document holds: the text from `m_start` (counted from the
    // start of the output) on, equal to the output's up to `m_stable`, and
    // its length after the last sync.
    qint64 m_start = 0;
    qint64 m_stable = 0;
    int m_length = 0;
    bool m_filled = false;
};
