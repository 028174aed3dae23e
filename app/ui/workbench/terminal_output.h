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
#pragma once

#include "app_export.h"

#include <QString>
#include <QStringView>

class TESSALY_APP_EXPORT TerminalOutput {
public:
    // UTF-16 units kept at most.
    static constexpr qsizetype kDefaultLimit = 262144;

    explicit TerminalOutput(qsizetype limit = kDefaultLimit);

    // Appends one frame's data; false when it was empty (nothing changed).
    bool append(QStringView data);
    const QString& text() const { return m_text; }
    qsizetype limit() const { return m_limit; }
    // Where the part that is cleaned again begins (for tests).
    qsizetype tailStart() const { return m_tailStart; }

private:
    void bound();

    qsizetype m_limit;
    QString m_text;
    qsizetype m_tailStart = 0;
};
