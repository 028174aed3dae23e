#include "ui/workbench/wrapped_text.h"

#include <QClipboard>
#include <QGuiApplication>

#include <algorithm>

namespace {

// The characters that end a line (a row shows one line of text at most).
bool isBreak(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == 0x2028 || u == 0x2029;
}

}  // namespace

WrappedTextModel::WrappedTextModel(QObject* parent) : QAbstractListModel(parent)
{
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

void WrappedTextModel::setText(const QString& text)
{
    beginResetModel();
    m_text = text;
    m_cursor = m_anchor = 0;
    m_goalColumn = -1;
    rebuild();
    endResetModel();
    emit cursorChanged();
}

void WrappedTextModel::setColumns(int columns)
{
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

void WrappedTextModel::rebuild()
{
    m_rows.clear();
    m_rows.reserve(m_text.size() / m_columns + 16);
    wrap(0, m_text.size(), m_rows);
}

void WrappedTextModel::wrap(qsizetype from, qsizetype to, QList<Row>& out) const
{
    const auto breakLength = [this](qsizetype at) -> qsizetype {
        if (at >= m_text.size())
            return 0;
        if (m_text.at(at) == u'\r' && at + 1 < m_text.size() && m_text.at(at + 1) == u'\n')
            return 2;
        return 1;
    };
    qsizetype at = from;
    for (;;) {
        qsizetype end = at;
        while (end < to && !isBreak(m_text.at(end)))
            ++end;
        qsizetype start = at;
        for (;;) {
            qsizetype length = std::min<qsizetype>(m_columns, end - start);
            if (length > 1 && start + length < end && m_text.at(start + length).isLowSurrogate())
                --length;
            out.append(Row{start, length, 0});
            start += length;
            if (start >= end)
                break;
        }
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

int WrappedTextModel::rowOf(qsizetype offset) const
{
    const auto after = std::upper_bound(m_rows.cbegin(), m_rows.cend(), offset,
                                        [](qsizetype at, const Row& row) { return at < row.start; });
    return std::max(0, int(after - m_rows.cbegin()) - 1);
}

int WrappedTextModel::offsetAt(int row, int column) const
{
    if (m_rows.isEmpty())
        return 0;
    const Row& r = m_rows.at(std::clamp(row, 0, int(m_rows.size()) - 1));
    qsizetype at = r.start + std::clamp<qsizetype>(column, 0, r.length);
    if (at > r.start && at < m_text.size() && m_text.at(at).isLowSurrogate())
        --at;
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
    with.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    with.replace(u'\r', u'\n');
    replace(std::min(m_cursor, m_anchor), std::max(m_cursor, m_anchor), with);
}

void WrappedTextModel::replace(qsizetype from, qsizetype to, const QString& with)
{
    if (from == to && with.isEmpty())
        return;
    // The rows of the lines the edit touches: from the line holding `from`
    // (and the one before, whose "\r" a "\n" may join) to the one holding `to`.
    int first = rowOf(from);
    while (first > 0 && m_rows.at(first - 1).breakLength == 0)
        --first;
    if (first > 0 && m_rows.at(first).start == from && from > 0 && m_text.at(from - 1) == u'\r') {
        --first;
        while (first > 0 && m_rows.at(first - 1).breakLength == 0)
            --first;
    }
    int last = rowOf(to);
    while (last + 1 < m_rows.size() && m_rows.at(last).breakLength == 0)
        ++last;
    const qsizetype rangeStart = m_rows.at(first).start;
    const qsizetype rangeEnd = m_rows.at(last).start + m_rows.at(last).length;
    const qsizetype delta = with.size() - (to - from);

    m_text.replace(from, to - from, with);
    QList<Row> fresh;
    wrap(rangeStart, rangeEnd + delta, fresh);
    for (qsizetype i = last + 1; i < m_rows.size(); ++i)
        m_rows[i].start += delta;

    const int oldCount = last - first + 1;
    const int newCount = int(fresh.size());
    const int common = std::min(oldCount, newCount);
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
    m_goalColumn = -1;
    const qsizetype at = from + with.size();
    m_cursor = m_anchor = at;
    emit cursorChanged();
    emit edited();
}

qsizetype WrappedTextModel::stepBack(qsizetype offset) const
{
    if (offset <= 0)
        return 0;
    qsizetype at = offset - 1;
    if (at > 0 && m_text.at(at).isLowSurrogate() && m_text.at(at - 1).isHighSurrogate())
        --at;
    else if (at > 0 && m_text.at(at) == u'\n' && m_text.at(at - 1) == u'\r')
        --at;
    return at;
}

qsizetype WrappedTextModel::stepForward(qsizetype offset) const
{
    if (offset >= m_text.size())
        return m_text.size();
    qsizetype at = offset + 1;
    if (at < m_text.size() && m_text.at(offset).isHighSurrogate() && m_text.at(at).isLowSurrogate())
        ++at;
    else if (at < m_text.size() && m_text.at(offset) == u'\r' && m_text.at(at) == u'\n')
        ++at;
    return at;
}

bool WrappedTextModel::key(int key, int modifiers, const QString& text)
{
    const auto mods = Qt::KeyboardModifiers(modifiers);
    const bool shift = mods & Qt::ShiftModifier;
    const bool control = mods & Qt::ControlModifier;
    const bool selected = m_cursor != m_anchor;
    const qsizetype from = std::min(m_cursor, m_anchor);
    const qsizetype to = std::max(m_cursor, m_anchor);
    const auto go = [&](qsizetype at) { setCursor(at, shift ? m_anchor : at); };
    const auto byRows = [&](int rows) {
        const int column = m_goalColumn >= 0 ? m_goalColumn : cursorColumn();
        const int row = std::clamp(cursorRow() + rows, 0, int(m_rows.size()) - 1);
        go(offsetAt(row, column));
        m_goalColumn = column;
    };

    switch (key) {
    case Qt::Key_Left:
        m_goalColumn = -1;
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
        replace(selected ? from : stepBack(m_cursor), to, {});
        return true;
    case Qt::Key_Delete:
        replace(from, selected ? to : stepForward(m_cursor), {});
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        insert(QStringLiteral("\n"));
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
            if (selected && clipboard)
                clipboard->setText(selectedText());
            if (key == Qt::Key_X && selected)
                replace(from, to, {});
            return true;
        case Qt::Key_V:
            if (clipboard && !clipboard->text().isEmpty())
                insert(clipboard->text());
            return true;
        default:
            return false;
        }
    }
    if (text.isEmpty() || (mods & (Qt::AltModifier | Qt::MetaModifier)) || !text.at(0).isPrint())
        return false;
    insert(text);
    return true;
}
