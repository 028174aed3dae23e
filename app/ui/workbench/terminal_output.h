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
// A view shows the text through TerminalSegments, which change only where
// the text changed: the dropped head goes, the tail that was cleaned again is
// replaced, the rest stays laid out.
#pragma once

#include "app_export.h"

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QQuickTextDocument>
#include <QString>
#include <QStringView>
#include <QtQml/qqmlregistration.h>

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

// The text a TerminalOutput keeps, in segments for the view to show one text
// item each (a list view lays out only the segments in sight): a segment
// holds at most kSegmentLength units and ends at a line feed unless one line
// is longer than that. A sync changes only what changed: the last segments
// take what arrived, the first lose what was dropped, and each frame costs
// a segment or two however much is kept. While the output is empty there is
// one segment " ", so the view keeps one line's height. The view's items
// stand one under the other: the line feed between two segments is theirs.
//
//     TerminalSegments segments;
//     segments.sync(output);            // after each frame (or several)
//     segments.text() == output.text();
class TESSALY_APP_EXPORT TerminalSegments : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the terminal page's model")

public:
    static constexpr qsizetype kSegmentLength = 8192;
    enum Role { SegmentRole = Qt::UserRole + 1 };

    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void sync(const TerminalOutput& output);
    const QList<QString>& segments() const { return m_segments; }
    // What the row's text item shows (its "segment" role): the segment,
    // without the line feed that ends it when another segment follows (the
    // next item starts on the next line).
    QString shown(int row) const;
    // The segments joined ("" while the output is empty).
    QString text() const;

private:
    void fill(const TerminalOutput& output);
    // Appends `text` to the last segment and new ones after it; `changed` is
    // a row changed already (or -1), announced with the last one.
    void append(QStringView text, int changed);

    QList<QString> m_segments{QStringLiteral(" ")};
    // The segments hold the output's text from `m_start` (counted from the
    // start of the output), equal to it up to `m_stable`.
    qint64 m_start = 0;
    qint64 m_stable = 0;
    qint64 m_length = 0;
    bool m_filled = false;
};

// Keeps the document of one segment's text item equal to the segment by
// changing only what changed: the part after the longest common start is
// replaced. Setting the item's whole text again for every frame would lay
// out and draw the whole segment each time; an edit lays out only the lines
// it touches, and the item draws only the lines in sight. The document keeps
// no undo steps.
//
//     TextEdit {
//         id: view
//         required property string segment
//         TerminalSegmentText { document: view.textDocument; text: view.segment }
//     }
class TESSALY_APP_EXPORT TerminalSegmentText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickTextDocument* document READ document WRITE setDocument NOTIFY documentChanged)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)

public:
    using QObject::QObject;
    QQuickTextDocument* document() const { return m_document; }
    void setDocument(QQuickTextDocument* document);
    QString text() const { return m_text; }
    void setText(const QString& text);

signals:
    void documentChanged();
    void textChanged();

private:
    void apply(const QString& text);

    QPointer<QQuickTextDocument> m_document;
    QString m_text;
    // The document holds m_text, position for position (no character that
    // the document turns into something of another length).
    bool m_shown = false;
};
