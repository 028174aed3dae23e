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
// stable part ends before it. The carriage returns that end a frame are
// applied with the next frame, so that a "\r\n" (or "\r\r\n") cut between
// frames ends its line.
//
// When the text grows beyond the limit, the oldest lines are dropped; a line
// longer than the rest keeps its newest part.
//
// A view shows the text through TerminalSegments, which change only where
// the text changed: the dropped head goes, the tail that was cleaned again is
// replaced, the rest stays laid out.
#pragma once

#include "app_export.h"

#include <QAbstractListModel>
#include <QFont>
#include <QList>
#include <QPointer>
#include <QQuickTextDocument>
#include <QString>
#include <QStringView>

class QTextDocument;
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
    // The carriage returns that ended the last frame, not yet applied.
    qsizetype m_heldReturns = 0;
};

// The text a TerminalOutput keeps, in segments for the view to show one text
// item each (a list view lays out and draws only the segments in sight): a
// segment ends at a line feed (or is the last) and holds whole lines of at
// most kSegmentLength units together; a longer line is cut into pieces of at
// most kSegmentLength, each ending where a row of the view's text items ends
// (rowWidth, rowFont), so that the segments' edges never show and no text
// item holds more than a segment, however long the line. A sync changes only what changed: the last
// segments take what arrived, the first lose what was dropped, and each frame
// costs a segment or two however much is kept. While the output is empty
// there is one segment " ", so the view keeps one line's height. The view's
// items stand one under the other: the line feed between two segments is
// theirs.
//
// The segments also hold the one selection over all of them, in places of
// the output (counted from its start, so that a dropped head does not move
// it): a press starts it at a row's offset, a drag moves its other end to
// another row's, each row shows its part of it (its "selectionStart" and
// "selectionEnd" roles) and a copy takes the whole of it.
//
//     TerminalSegments segments;
//     segments.sync(output);            // after each frame (or several)
//     segments.text() == output.text();
//     segments.press(0, 2);  segments.drag(3, 5);  segments.selectedText();
class TESSALY_APP_EXPORT TerminalSegments : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the terminal page's model")

    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY selectionChanged)
    // The width and font of the view's text items: a line longer than a
    // segment is cut where one of their rows ends.
    Q_PROPERTY(qreal rowWidth READ rowWidth WRITE setRowWidth NOTIFY rowsChanged)
    Q_PROPERTY(QFont rowFont READ rowFont WRITE setRowFont NOTIFY rowsChanged)
    // Output before the kept text has been dropped (the view says so above it).
    Q_PROPERTY(bool earlierDropped READ earlierDropped NOTIFY earlierDroppedChanged)

public:
    static constexpr qsizetype kSegmentLength = 8192;
    enum Role { SegmentRole = Qt::UserRole + 1, SelectionStartRole, SelectionEndRole };

    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void sync(const TerminalOutput& output);
    bool earlierDropped() const { return m_filled && m_start > 0; }
    qreal rowWidth() const { return m_rowWidth; }
    void setRowWidth(qreal width);
    QFont rowFont() const { return m_rowFont; }
    void setRowFont(const QFont& font);
    const QList<QString>& segments() const { return m_segments; }
    // What the row's text item shows (its "segment" role): the segment,
    // without the line feed that ends it when another segment follows (the
    // next item starts on the next line).
    QString shown(int row) const;
    // The segments joined ("" while the output is empty).
    QString text() const;

    // The selection: a press at `offset` of the row's shown text starts it
    // (empty), a drag moves its other end; clearSelection() ends it.
    Q_INVOKABLE void press(int row, int offset);
    Q_INVOKABLE void drag(int row, int offset);
    Q_INVOKABLE void clearSelection();
    bool hasSelection() const;
    // The selected part of the output, across every segment it reaches.
    Q_INVOKABLE QString selectedText() const;
    // Puts the selected text on the clipboard (nothing when none is selected).
    Q_INVOKABLE void copySelection() const;
    // The part of the row's shown text that is selected, [start, end); -1 and
    // -1 when none of it is.
    QPair<int, int> selectionIn(int row) const;

signals:
    void selectionChanged();
    void rowsChanged();
    void earlierDroppedChanged();

private:
    // Where the row starts in the output, and the place of `offset` in it.
    qint64 rowStart(int row) const;
    qint64 placeOf(int row, int offset) const;
    QPair<int, int> selectionIn(int row, qint64 start) const;
    // Moves the selection to [anchor, cursor) and announces the rows whose
    // part of it changed.
    void setSelection(qint64 anchor, qint64 cursor);

    void fill(const TerminalOutput& output);
    // Where a piece of `line` (longer than a segment) ends: where the last
    // row that starts within kSegmentLength starts, as the text items lay
    // the line out; kSegmentLength while their width is not known.
    qsizetype pieceEnd(QStringView line) const;
    // How much of `text` a segment of its own takes.
    qsizetype freshCut(QStringView text) const;
    // The segments cut again for other rows.
    void recut();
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
    qreal m_rowWidth = 0;
    QFont m_rowFont;
    // The selection's ends, in places of the output (equal: none).
    qint64 m_anchor = 0;
    qint64 m_cursor = 0;
};

// Keeps the document of one segment's text item equal to the segment by
// changing only what changed: the part after the longest common start is
// replaced. Setting the item's whole text again for every frame would lay
// out and draw the whole segment each time; an edit lays out only the lines
// it touches, and the item draws only the lines in sight. The document keeps
// no undo steps. Every row of the document is `lineHeight` pixels high
// (0: the font's own), whatever font draws its characters.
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
    Q_PROPERTY(qreal lineHeight READ lineHeight WRITE setLineHeight NOTIFY lineHeightChanged)

public:
    using QObject::QObject;
    QQuickTextDocument* document() const { return m_document; }
    void setDocument(QQuickTextDocument* document);
    QString text() const { return m_text; }
    void setText(const QString& text);
    qreal lineHeight() const { return m_lineHeight; }
    void setLineHeight(qreal height);

signals:
    void documentChanged();
    void textChanged();
    void lineHeightChanged();

private:
    void apply(const QString& text);
    // Gives the blocks from `from` to the end the line height (the blocks
    // that edits add take it from the block they are added to).
    void setRows(QTextDocument* doc, int from) const;

    QPointer<QQuickTextDocument> m_document;
    QString m_text;
    qreal m_lineHeight = 0;
    // The document holds m_text, position for position (no character that
    // the document turns into something of another length).
    bool m_shown = false;
};
