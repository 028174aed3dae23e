// A text with very long lines shown as visual rows as wide as the view
// (`columns` of the font's digit width, from the view's width), one list row
// each, so that a view draws only the rows in sight and a change of width or
// an edit costs what it changes, not a layout of the whole line. With the
// rows' `font` set a row holds what its measured width fits (a CJK character
// or an emoji takes the room the font gives it); without one, a column a
// unit. A line longer than a row goes on in the next row with nothing
// between them; a row never ends inside a character (a surrogate pair, a
// letter and its marks, an emoji sequence). The text is edited here (the
// view only passes the keys, clicks, drags and input-method text on): a
// caret and a selection by text offsets, typing, deleting, line breaks
// ("\n"), moves by character, row, row end, page and text end, copy, cut and
// paste, undo and redo, each edit changing the rows of the lines it touched.
// The text read back is the text given with the edits made since, unit for
// unit (its "\r\n" and "\r" breaks kept).
//
//     WrappedTextModel rows;
//     rows.setText(text);
//     rows.setColumns(120);        // the view: its width over a character's
//     rows.key(Qt::Key_A, Qt::NoModifier, "a");
//     rows.text();                 // the text with the "a"
#pragma once

#include "app_export.h"

#include <QAbstractListModel>
#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>
#include <QtQml/qqmlregistration.h>

class TESSALY_APP_EXPORT WrappedTextModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the text editor")

    Q_PROPERTY(int columns READ columns WRITE setColumns NOTIFY columnsChanged)
    // The rows' font: what a row holds is measured in it.
    Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY fontChanged)
    Q_PROPERTY(bool canUndo READ canUndo NOTIFY undoChanged)
    Q_PROPERTY(bool canRedo READ canRedo NOTIFY undoChanged)
    // The caret and the selection's other end, as text offsets; the row and
    // column of the caret.
    Q_PROPERTY(int cursor READ cursor NOTIFY cursorChanged)
    Q_PROPERTY(int anchor READ anchor NOTIFY cursorChanged)
    Q_PROPERTY(int cursorRow READ cursorRow NOTIFY cursorChanged)
    Q_PROPERTY(int cursorColumn READ cursorColumn NOTIFY cursorChanged)
    // Rows a page key moves (the view sets the rows in sight).
    Q_PROPERTY(int pageRows MEMBER m_pageRows NOTIFY pageRowsChanged)

public:
    // A row's text, its selected columns [selectionStart, selectionEnd) (both
    // -1 without one) and the caret's column in it (-1 elsewhere).
    enum Role { TextRole = Qt::UserRole + 1, SelectionStartRole, SelectionEndRole, CursorColumnRole };

    struct Row {
        qsizetype start = 0;
        qsizetype length = 0;      // without the break
        qsizetype breakLength = 0; // the break after the row ending a line, else 0
    };

    explicit WrappedTextModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QString& text() const { return m_text; }
    // Replaces the text (the list with it); the caret goes to the start.
    void setText(const QString& text);
    int columns() const { return m_columns; }
    void setColumns(int columns);
    QFont font() const { return m_font.value_or(QFont()); }
    void setFont(const QFont& font);
    // How many columns text[from, from + length) takes (a column is the
    // font's digit width; a unit each without a font).
    qreal widthOf(qsizetype from, qsizetype length) const;
    const QList<Row>& rows() const { return m_rows; }
    int cursor() const { return int(m_cursor); }
    int anchor() const { return int(m_anchor); }
    int cursorRow() const { return rowOf(m_cursor); }
    int cursorColumn() const;
    // The selected text (empty without a selection).
    QString selectedText() const;

    // The row holding `offset` (a row's end belongs to it when a line ends
    // there or the text does, else to the next row).
    Q_INVOKABLE int rowOf(qsizetype offset) const;
    // The offset at `column` of `row` (clamped to the row).
    Q_INVOKABLE int offsetAt(int row, int column) const;
    // Moves the caret (with `select`, the selection's far end) to `offset`.
    Q_INVOKABLE void moveTo(int offset, bool select = false);
    // Replaces the selection with `text`, its breaks as given.
    Q_INVOKABLE void insert(const QString& text);
    // A key of the view: typing, editing, moves, copy/cut/paste, undo/redo
    // and select all; false for a key it leaves alone.
    Q_INVOKABLE bool key(int key, int modifiers, const QString& text);
    // Undoes the last edit (typing goes back a run of keys at a time) and
    // does it again; false when there is none.
    Q_INVOKABLE bool undo();
    Q_INVOKABLE bool redo();
    bool canUndo() const { return !m_undo.isEmpty(); }
    bool canRedo() const { return !m_redo.isEmpty(); }

signals:
    void columnsChanged();
    void fontChanged();
    void undoChanged();
    void cursorChanged();
    void pageRowsChanged();
    // The text changed by an edit (not by setText).
    void edited();

private:
    // The rows of text[from, to) (whole lines), appended to `out`.
    void wrap(qsizetype from, qsizetype to, QList<Row>& out) const;
    void rebuild();
    // Replaces text[from, to) with `with` and the rows of the lines it
    // touches; the caret goes after the new text.
    void replace(qsizetype from, qsizetype to, const QString& with);
    // An edit of the person's: replaced and kept for undo (`typed` runs of
    // keys go back together).
    void edit(qsizetype from, qsizetype to, const QString& with, bool typed = false);
    // The end of the character at `at` (a grapheme: a pair, marks, a sequence).
    qsizetype characterEnd(qsizetype at, qsizetype lineEnd) const;
    void setCursor(qsizetype cursor, qsizetype anchor);
    // Tells the rows whose selection or caret shows differently.
    void selectionRowsChanged(qsizetype from, qsizetype to);
    qsizetype stepBack(qsizetype offset) const;
    qsizetype stepForward(qsizetype offset) const;

    struct Edit {
        qsizetype from = 0;
        QString removed;
        QString inserted;
        qsizetype cursorBefore = 0;
        qsizetype anchorBefore = 0;
        bool typed = false;
    };
    void clearUndo();

    QString m_text;
    QList<Row> m_rows;
    int m_columns = 80;
    std::optional<QFont> m_font;
    std::optional<QFontMetricsF> m_metrics;
    qreal m_digit = 1;
    mutable QHash<QString, qreal> m_widths;   // of the characters beyond ASCII
    QList<Edit> m_undo;
    QList<Edit> m_redo;
    qsizetype m_cursor = 0;
    qsizetype m_anchor = 0;
    int m_goalColumn = -1;     // kept over moves by row
    int m_pageRows = 20;
};
