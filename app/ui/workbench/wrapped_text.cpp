/*
 * Holds an editable text with a caret and an anchor and offers it to a list view as visual rows,
 * each a slice of the text no wider than the set columns. wrap() cuts text into rows. A new text,
 * font or width wraps everything inside a model reset, while replace() wraps again only the lines
 * an edit touches. key() turns key presses into caret moves through setCursor() or into changes
 * through edit(), which records the undo step and calls replace(). Caret, anchor and rows are all
 * kept as offsets into the same text, so the rows must match the text before anything looks one
 * up.
 */
#include "ui/workbench/wrapped_text.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <optional>

namespace {

// The characters that end a line (a row shows one line of text at most).
bool isBreak(QChar c)
{
    // U+2028 ends a row here, unlike in the isBreak() of text_editor.cpp, which in turn accepts
    // two values this one does not, so the two cannot stand in for each other.
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == 0x2028 || u == 0x2029;
}

}  // namespace

WrappedTextModel::WrappedTextModel(QObject* parent) : QAbstractListModel(parent)
{
    // Even an empty text gets one row of length 0, which cursorColumn() and key() rely on when
    // they index the rows unchecked.
    rebuild();
}

int WrappedTextModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant WrappedTextModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row& row = m_rows.at(index.row());
    switch (role) {
    case TextRole: return m_text.mid(row.start, row.length);
    case SelectionStartRole:
    case SelectionEndRole: {
        // The selection is cut to this row and given relative to its start: for a row at 10 with
        // length 10, a selection from 5 to 13 gives 0 and 3. A row the selection does not reach
        // gives -1, but an empty row in the middle of a selection gives 0 and 0.
        const qsizetype from = std::min(m_cursor, m_anchor);
        const qsizetype to = std::max(m_cursor, m_anchor);
        const qsizetype end = row.start + row.length;
        if (from == to || to <= row.start || from >= end)
            return -1;
        return int(role == SelectionStartRole ? std::max(from, row.start) - row.start
                                              : std::min(to, end) - row.start);
    }
    case CursorColumnRole:
        return index.row() == cursorRow() ? int(m_cursor - row.start) : -1;
    }
    return {};
}

QHash<int, QByteArray> WrappedTextModel::roleNames() const
{
    return {{TextRole, "text"},
            {SelectionStartRole, "selectionStart"},
            {SelectionEndRole, "selectionEnd"},
            {CursorColumnRole, "cursorColumn"}};
}

// Puts the caret at the start and drops the undo steps, whose offsets belong to the old text. It
// does not emit edited(), so a caller that sets a text announces the change itself.
void WrappedTextModel::setText(const QString& text)
{
    beginResetModel();
    m_text = text;
    m_cursor = m_anchor = 0;
    m_goalColumn = -1;
    rebuild();
    endResetModel();
    clearUndo();
    emit cursorChanged();
}

void WrappedTextModel::setFont(const QFont& font)
{
    if (m_font && *m_font == font)
        return;
    beginResetModel();
    m_font = font;
    m_metrics.emplace(font);
    // A column is the digit's width as a row of digits lays it out.
    m_digit = std::max<qreal>(0.01, m_metrics->horizontalAdvance(QStringLiteral("0000000000")) / 10);
    // The cached widths are in columns of the previous font and must go before rebuild() measures
    // again.
    m_widths.clear();
    rebuild();
    endResetModel();
    emit fontChanged();
    emit cursorChanged();
}

namespace {

// Whether a character of the Basic Multilingual Plane after another one of
// it may join it into one character as a person sees it (a mark, a joiner,
// a variation selector, a Hangul jamo); most text has none.
bool mayJoin(char16_t u)
{
    if (u == 0x200D || (u >= 0xFE00 && u <= 0xFE0F) || (u >= 0x1100 && u <= 0x11FF) || (u >= 0xA960 && u <= 0xA97F)
        || (u >= 0xD7B0 && u <= 0xD7FF) || QChar::isSurrogate(u))
        return true;
    // A wrong "yes" here only costs a run of the boundary finder in characterEnd(); a wrong "no"
    // would let a row break or the caret fall inside a character.
    switch (QChar::category(char32_t(u))) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Other_Format:
        return true;
    default:
        return false;
    }
}

}  // namespace

// Gives the end of the character that starts at `at`, which must itself be a character's start.
// The result is greater than `at` whenever `at` is before lineEnd, and never beyond lineEnd; the
// loops in wrap(), widthOf() and offsetAt() need that to finish.
qsizetype WrappedTextModel::characterEnd(qsizetype at, qsizetype lineEnd) const
{
    if (at >= lineEnd)
        return lineEnd;
    // Two neighbouring units settle the common case, so that plain text is wrapped without
    // building a finder for each character.
    const char16_t c = m_text.at(at).unicode();
    if (at + 1 >= lineEnd)
        return lineEnd;
    const char16_t n = m_text.at(at + 1).unicode();
    if (!QChar::isSurrogate(c) && !mayJoin(n) && c != u'\r' && !(c >= 0x1100 && c <= 0x11FF)
        && !(c >= 0xAC00 && c <= 0xD7A3))
        return at + 1;
    // Up to the next grapheme boundary, found afresh from here (a character
    // is rarely longer than a few units; the look ahead is bounded).
    const qsizetype window = std::min<qsizetype>(lineEnd - at, 32);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, QStringView(m_text).sliced(at, window));
    const qsizetype next = finder.toNextBoundary();
    return next <= 0 ? at + window : at + next;
}

// Measures in columns, that is in digit widths: with a digit 7 wide, a character 14 wide counts as
// 2. Before a font is set every UTF-16 unit counts as 1.
qreal WrappedTextModel::widthOf(qsizetype from, qsizetype length) const
{
    qreal width = 0;
    const qsizetype end = std::min(from + length, m_text.size());
    for (qsizetype at = std::max<qsizetype>(0, from); at < end;) {
        const qsizetype next = characterEnd(at, end);
        if (!m_metrics) {
            width += next - at;
        } else if (next == at + 1 && m_text.at(at).unicode() < 0x80) {
            width += m_metrics->horizontalAdvance(m_text.at(at)) / m_digit;
        } else {
            // Characters outside ASCII are measured once per font and remembered by their full
            // string, so a sequence of several units has an entry of its own.
            const QString character = m_text.mid(at, next - at);
            auto known = m_widths.constFind(character);
            if (known == m_widths.cend())
                known = m_widths.insert(character, m_metrics->horizontalAdvance(character) / m_digit);
            width += *known;
        }
        at = next;
    }
    return width;
}

void WrappedTextModel::setColumns(int columns)
{
    // At least one column: rebuild() divides by the number, and without a font wrap() would not
    // advance with 0.
    columns = std::max(1, columns);
    if (columns == m_columns)
        return;
    // Every row changes: the list is replaced.
    beginResetModel();
    m_columns = columns;
    rebuild();
    endResetModel();
    emit columnsChanged();
    emit cursorChanged();
}

// Except in the constructor, callers put this between beginResetModel() and endResetModel(), since
// the row count may change.
void WrappedTextModel::rebuild()
{
    m_rows.clear();
    m_rows.reserve(m_text.size() / m_columns + 16);
    wrap(0, m_text.size(), m_rows);
}

// Appends the rows for [from, to), which must start at a line's start. Each line gives at least
// one row, so "ab\n" wraps to a row at 0 of length 2 and an empty row at 3 where the caret can
// stand after the break.
void WrappedTextModel::wrap(qsizetype from, qsizetype to, QList<Row>& out) const
{
    // Reads the text itself and not the range, because replace() passes a range that stops just
    // before the last line's break.
    const auto breakLength = [this](qsizetype at) -> qsizetype {
        if (at >= m_text.size())
            return 0;
        if (m_text.at(at) == u'\r' && at + 1 < m_text.size() && m_text.at(at + 1) == u'\n')
            return 2;
        return 1;
    };
    // The digits' widths, the most common case, measured once a wrap.
    qreal ascii[128];
    if (m_metrics)
        for (int c = 0; c < 128; ++c)
            ascii[c] = m_metrics->horizontalAdvance(QChar(c)) / m_digit;
    // The small allowance keeps rounding in the summed widths from pushing out a character that
    // fits exactly.
    const qreal room = m_columns + 1e-6;
    qsizetype at = from;
    for (;;) {
        qsizetype end = at;
        while (end < to && !isBreak(m_text.at(end)))
            ++end;
        qsizetype start = at;
        if (!m_metrics) {
            for (;;) {
                qsizetype length = std::min<qsizetype>(m_columns, end - start);
                // A surrogate pair goes whole to the next row, unless the row would then be empty.
                if (length > 1 && start + length < end && m_text.at(start + length).isLowSurrogate())
                    --length;
                out.append(Row{start, length, 0});
                start += length;
                if (start >= end)
                    break;
            }
        } else {
            // Characters as long as the row's room holds them; a row holds
            // one at least, however wide.
            qreal used = 0;
            for (qsizetype p = start; p < end;) {
                const qsizetype next = characterEnd(p, end);
                const char16_t c = m_text.at(p).unicode();
                const qreal width = next == p + 1 && c < 0x80 ? ascii[c] : widthOf(p, next - p);
                // With 10 columns and characters 2 wide, five fill the row and the sixth, which
                // would make 12, starts the next one.
                if (used + width > room && p > start) {
                    out.append(Row{start, p - start, 0});
                    start = p;
                    used = 0;
                }
                used += width;
                p = next;
            }
            out.append(Row{start, end - start, 0});
        }
        // Only the last row of a line carries its break; 0 on the earlier rows is how replace()
        // sees that the line goes on.
        out.last().breakLength = breakLength(end);
        if (end >= to)
            return;
        at = end + out.last().breakLength;
        // A break that now reaches past the range (a "\r" brought before
        // the "\n" that ended it) ends it there.
        if (at > to)
            return;
    }
}

// Finds the last row starting at or before the offset. With rows at 0, 10 and 20, offset 10 gives
// row 1: an offset where a line wraps belongs to the row that begins there.
int WrappedTextModel::rowOf(qsizetype offset) const
{
    const auto after = std::upper_bound(m_rows.cbegin(), m_rows.cend(), offset,
                                        [](qsizetype at, const Row& row) { return at < row.start; });
    return std::max(0, int(after - m_rows.cbegin()) - 1);
}

// Row and column are clamped, and a column inside a character goes back to its start: in a row at
// 20 with a surrogate pair at 23, column 4 gives 23.
int WrappedTextModel::offsetAt(int row, int column) const
{
    if (m_rows.isEmpty())
        return 0;
    const Row& r = m_rows.at(std::clamp(row, 0, int(m_rows.size()) - 1));
    const qsizetype wanted = r.start + std::clamp<qsizetype>(column, 0, r.length);
    // The start of the character holding that unit (a pair, marks, a sequence).
    qsizetype at = r.start;
    while (at < wanted) {
        const qsizetype next = characterEnd(at, r.start + r.length);
        if (next > wanted)
            break;
        at = next;
    }
    return int(at);
}

int WrappedTextModel::cursorColumn() const
{
    return int(m_cursor - m_rows.at(cursorRow()).start);
}

QString WrappedTextModel::selectedText() const
{
    const qsizetype from = std::min(m_cursor, m_anchor);
    return m_text.mid(from, std::max(m_cursor, m_anchor) - from);
}

void WrappedTextModel::selectionRowsChanged(qsizetype from, qsizetype to)
{
    if (m_rows.isEmpty())
        return;
    const int first = rowOf(std::min(from, to));
    const int last = rowOf(std::max(from, to));
    emit dataChanged(index(first), index(last), {SelectionStartRole, SelectionEndRole, CursorColumnRole});
}

// Clamps to the text but does not align to characters; callers pass aligned offsets. It leaves
// m_goalColumn alone, so sideways moves reset it themselves and vertical ones can keep it.
void WrappedTextModel::setCursor(qsizetype cursor, qsizetype anchor)
{
    cursor = std::clamp<qsizetype>(cursor, 0, m_text.size());
    anchor = std::clamp<qsizetype>(anchor, 0, m_text.size());
    if (cursor == m_cursor && anchor == m_anchor)
        return;
    const qsizetype oldFrom = std::min(m_cursor, m_anchor);
    const qsizetype oldTo = std::max(m_cursor, m_anchor);
    m_cursor = cursor;
    m_anchor = anchor;
    // The rows of the old selection and caret, and of the new ones.
    selectionRowsChanged(oldFrom, oldTo);
    selectionRowsChanged(std::min(cursor, anchor), std::max(cursor, anchor));
    emit cursorChanged();
}

// Going through row and column aligns the offset to a character and keeps it out of a break: in
// "ab\r\ncd", offset 3 becomes 2, the end of the first row.
void WrappedTextModel::moveTo(int offset, bool select)
{
    m_goalColumn = -1;
    const qsizetype at = offsetAt(rowOf(offset), offset - int(m_rows.at(rowOf(offset)).start));
    setCursor(at, select ? m_anchor : at);
}

void WrappedTextModel::insert(const QString& text)
{
    // A typed or pasted break is a "\n".
    QString with = text;
    // The pair goes first, or each "\r\n" would become two breaks.
    with.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    with.replace(u'\r', u'\n');
    edit(std::min(m_cursor, m_anchor), std::max(m_cursor, m_anchor), with);
}

void WrappedTextModel::edit(qsizetype from, qsizetype to, const QString& with, bool typed)
{
    if (from == to && with.isEmpty())
        return;
    // Taken before replace(), which changes the text and moves the caret that undo() has to bring
    // back.
    Edit step{from, m_text.mid(from, to - from), with, m_cursor, m_anchor, typed};
    // A run of typed keys goes back at once, as far as a break or a move.
    const bool joins = typed && step.removed.isEmpty() && !m_undo.isEmpty() && m_undo.last().typed
                       && m_undo.last().from + m_undo.last().inserted.size() == from && !with.contains(u'\n');
    replace(from, to, with);
    // Typing "a" at 5 and "b" at 6 leaves one step from 5 with "ab", still holding the caret from
    // before the "a".
    if (joins)
        m_undo.last().inserted += with;
    else
        m_undo.append(std::move(step));
    // Undone steps hold offsets into a text that no longer exists after a new edit.
    m_redo.clear();
    emit undoChanged();
}

// Steps are valid only in reverse order, as each one's offsets fit the text just after it was
// made. The caret is set last because replace() leaves it behind the restored text.
bool WrappedTextModel::undo()
{
    if (m_undo.isEmpty())
        return false;
    const Edit step = m_undo.takeLast();
    replace(step.from, step.from + step.inserted.size(), step.removed);
    setCursor(step.cursorBefore, step.anchorBefore);
    m_redo.append(step);
    emit undoChanged();
    return true;
}

bool WrappedTextModel::redo()
{
    if (m_redo.isEmpty())
        return false;
    Edit step = m_redo.takeLast();
    replace(step.from, step.from + step.removed.size(), step.inserted);
    step.typed = false;   // typing after it starts a run of its own
    m_undo.append(std::move(step));
    emit undoChanged();
    return true;
}

void WrappedTextModel::clearUndo()
{
    if (m_undo.isEmpty() && m_redo.isEmpty())
        return;
    m_undo.clear();
    m_redo.clear();
    emit undoChanged();
}

// Every change to the text other than setText() goes through here, from edit(), undo() and redo().
// It needs from <= to, both within the text.
void WrappedTextModel::replace(qsizetype from, qsizetype to, const QString& with)
{
    if (from == to && with.isEmpty())
        return;
    // The rows of the lines the edit touches: from the line holding `from`
    // (and the one before, whose "\r" a "\n" may join) to the one holding `to`.
    int first = rowOf(from);
    // Wrapping depends on the whole line: removing a wide character at a row's start may let a
    // narrower one fit on the row before.
    while (first > 0 && m_rows.at(first - 1).breakLength == 0)
        --first;
    // In "a\rX\nb", removing the X joins "\r" and "\n" into one break, so the row of "a" must be
    // wrapped again to get a break length of 2.
    if (first > 0 && m_rows.at(first).start == from && from > 0 && m_text.at(from - 1) == u'\r') {
        --first;
        while (first > 0 && m_rows.at(first - 1).breakLength == 0)
            --first;
    }
    // Removing the "\n" of "ab\ncd" has from in row 0 and to in row 1; both are wrapped again over
    // [0, 4) and become one row.
    int last = rowOf(to);
    while (last + 1 < m_rows.size() && m_rows.at(last).breakLength == 0)
        ++last;
    const qsizetype rangeStart = m_rows.at(first).start;
    const qsizetype rangeEnd = m_rows.at(last).start + m_rows.at(last).length;
    const qsizetype delta = with.size() - (to - from);

    m_text.replace(from, to - from, with);
    QList<Row> fresh;
    wrap(rangeStart, rangeEnd + delta, fresh);
    // Later lines keep their wrapping and only move by the change in length.
    for (qsizetype i = last + 1; i < m_rows.size(); ++i)
        m_rows[i].start += delta;

    // The caret goes after the new text before the rows are told, so that
    // the rows read it where it is now.
    m_goalColumn = -1;
    const qsizetype at = from + with.size();
    m_cursor = m_anchor = at;

    const int oldCount = last - first + 1;
    const int newCount = int(fresh.size());
    const int common = std::min(oldCount, newCount);
    // Rows present before and after are overwritten in place, and just the difference is inserted
    // or removed: 3 old rows and 5 new ones overwrite 3 and insert 2 behind them. A view thus
    // keeps its place instead of starting over as after a reset.
    std::copy(fresh.cbegin(), fresh.cbegin() + common, m_rows.begin() + first);
    if (newCount > oldCount) {
        beginInsertRows({}, first + oldCount, first + newCount - 1);
        m_rows.insert(first + oldCount, newCount - oldCount, Row{});
        std::copy(fresh.cbegin() + oldCount, fresh.cend(), m_rows.begin() + first + oldCount);
        endInsertRows();
    } else if (newCount < oldCount) {
        beginRemoveRows({}, first + newCount, first + oldCount - 1);
        m_rows.remove(first + newCount, oldCount - newCount);
        endRemoveRows();
    }
    if (common > 0)
        emit dataChanged(index(first), index(first + common - 1));
    emit cursorChanged();
    // Comes last, when text, rows and caret agree, because TextEditorModel passes it on as
    // textChanged() and listeners may read the text at once.
    emit edited();
}

qsizetype WrappedTextModel::stepBack(qsizetype offset) const
{
    if (offset <= 0)
        return 0;
    // The previous grapheme boundary ("\r\n" is one), looked for in a
    // bounded stretch before the offset.
    const qsizetype window = std::min<qsizetype>(offset, 64);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, QStringView(m_text).sliced(offset - window, window));
    finder.toEnd();
    const qsizetype boundary = finder.toPreviousBoundary();
    qsizetype at = boundary < 0 ? offset - 1 : offset - window + boundary;
    // A stretch that begins inside a very long character can yield a boundary between the halves
    // of a pair; the caret must not stop there.
    if (at > 0 && m_text.at(at).isLowSurrogate() && m_text.at(at - 1).isHighSurrogate())
        --at;
    return at;
}

qsizetype WrappedTextModel::stepForward(qsizetype offset) const
{
    if (offset >= m_text.size())
        return m_text.size();
    if (m_text.at(offset) == u'\r' && offset + 1 < m_text.size() && m_text.at(offset + 1) == u'\n')
        return offset + 2;
    if (isBreak(m_text.at(offset)))
        return offset + 1;
    // The look ahead of 64 units is longer than the 32 that characterEnd() examines, so it limits
    // the scan of a long line without changing the result.
    qsizetype lineEnd = offset + 1;
    while (lineEnd < m_text.size() && lineEnd - offset < 64 && !isBreak(m_text.at(lineEnd)))
        ++lineEnd;
    return characterEnd(offset, lineEnd);
}

// Returns true when the key was used up, even if nothing changed, and false to leave it to the
// caller.
bool WrappedTextModel::key(int key, int modifiers, const QString& text)
{
    const auto mods = Qt::KeyboardModifiers(modifiers);
    const bool shift = mods & Qt::ShiftModifier;
    const bool control = mods & Qt::ControlModifier;
    const bool selected = m_cursor != m_anchor;
    const qsizetype from = std::min(m_cursor, m_anchor);
    const qsizetype to = std::max(m_cursor, m_anchor);
    const auto go = [&](qsizetype at) { setCursor(at, shift ? m_anchor : at); };
    // Vertical moves aim at the column where the run of them began: from column 30 through a row
    // of length 5, the caret returns to column 30 on the next long row.
    const auto byRows = [&](int rows) {
        const int column = m_goalColumn >= 0 ? m_goalColumn : cursorColumn();
        const int row = std::clamp(cursorRow() + rows, 0, int(m_rows.size()) - 1);
        go(offsetAt(row, column));
        m_goalColumn = column;
    };

    switch (key) {
    case Qt::Key_Left:
        m_goalColumn = -1;
        // Without Shift, an arrow key on a selection only collapses it to the side of the arrow.
        go(selected && !shift ? from : stepBack(m_cursor));
        return true;
    case Qt::Key_Right:
        m_goalColumn = -1;
        go(selected && !shift ? to : stepForward(m_cursor));
        return true;
    case Qt::Key_Up: byRows(-1); return true;
    case Qt::Key_Down: byRows(1); return true;
    case Qt::Key_PageUp: byRows(-std::max(1, m_pageRows)); return true;
    case Qt::Key_PageDown: byRows(std::max(1, m_pageRows)); return true;
    case Qt::Key_Home: {
        m_goalColumn = -1;
        go(control ? 0 : m_rows.at(cursorRow()).start);
        return true;
    }
    case Qt::Key_End: {
        m_goalColumn = -1;
        const Row& row = m_rows.at(cursorRow());
        go(control ? m_text.size() : row.start + row.length);
        return true;
    }
    case Qt::Key_Backspace:
        // Without a selection `to` is the caret; at the start of the text both ends are 0 and
        // edit() does nothing.
        edit(selected ? from : stepBack(m_cursor), to, {});
        return true;
    case Qt::Key_Delete:
        edit(from, selected ? to : stepForward(m_cursor), {});
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        insert(QStringLiteral("\n"));
        return true;
    case Qt::Key_Tab:
        // A tab is the text's own here, as in any editor.
        if (mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
            return false;
        // Handled apart from other typed text because a tab is not a printable character and the
        // test at the end would refuse it.
        edit(from, to, QStringLiteral("\t"), true);
        return true;
    default:
        break;
    }
    if (control) {
        QClipboard* clipboard = QGuiApplication::clipboard();
        switch (key) {
        case Qt::Key_A:
            m_goalColumn = -1;
            setCursor(m_text.size(), 0);
            return true;
        case Qt::Key_C:
        case Qt::Key_X:
            // The copy has to come before the cut, which removes the selected text.
            if (selected && clipboard)
                clipboard->setText(selectedText());
            if (key == Qt::Key_X && selected)
                edit(from, to, {});
            return true;
        case Qt::Key_Z:
            if (shift)
                redo();
            else
                undo();
            return true;
        case Qt::Key_Y:
            redo();
            return true;
        case Qt::Key_V:
            if (clipboard && !clipboard->text().isEmpty())
                insert(clipboard->text());
            return true;
        default:
            return false;
        }
    }
    // Keys such as Escape may carry a control character as their text; refusing it leaves them to
    // the caller.
    if (text.isEmpty() || (mods & (Qt::AltModifier | Qt::MetaModifier)) || !text.at(0).isPrint())
        return false;
    edit(from, to, text, true);
    return true;
}
