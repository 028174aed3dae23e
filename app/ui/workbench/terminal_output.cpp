#include "ui/workbench/terminal_output.h"

#include "core/ansi.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQuickItem>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>

namespace {

constexpr char16_t kEscape = 0x1B;

// The first escape character that a later pass of the cleaning could still
// act on (one followed by intermediates 0x20..0x2F and then a character in
// 0x30..0x7E or the text's end), or the text's length when there is none.
qsizetype firstLiveEscape(const QString& text)
{
    qsizetype at = text.indexOf(QChar(kEscape));
    while (at >= 0) {
        qsizetype next = at + 1;
        while (next < text.size() && text.at(next).unicode() >= 0x20 && text.at(next).unicode() <= 0x2F)
            ++next;
        if (next >= text.size())
            return at;
        const char16_t final = text.at(next).unicode();
        if (final >= 0x30 && final <= 0x7E)
            return at;
        at = text.indexOf(QChar(kEscape), at + 1);
    }
    return text.size();
}

}  // namespace

TerminalOutput::TerminalOutput(qsizetype limit) : m_limit(limit > 0 ? limit : kDefaultLimit) {}

bool TerminalOutput::append(QStringView data)
{
    if (data.isEmpty())
        return false;
    // The carriage returns that end the data wait for the next frame: with a
    // line feed there they end the line ("\r\n" or a device's "\r\r\n" cut
    // between frames), with anything else they return to the line's start.
    qsizetype held = 0;
    while (held < data.size() && data.at(data.size() - 1 - held) == QLatin1Char('\r'))
        ++held;
    QString tail = m_text.mid(m_tailStart);
    if (held < data.size()) {
        tail += QString(m_heldReturns, QLatin1Char('\r'));
        tail += data.chopped(held);
        m_heldReturns = held;
    } else {
        m_heldReturns += held;
    }
    const QString cleaned = ansi::sanitizeTerminalOutput(tail);
    m_text.truncate(m_tailStart);
    m_text += cleaned;
    const qsizetype live = firstLiveEscape(cleaned);
    const qsizetype lineFeed = live > 0 ? cleaned.lastIndexOf(QLatin1Char('\n'), live - 1) : -1;
    m_tailStart += lineFeed + 1;
    bound();
    return true;
}

void TerminalOutput::bound()
{
    if (m_text.size() <= m_limit)
        return;
    // Drop a little more than needed, so that a steady stream does not move
    // the whole text for every frame.
    const qsizetype keep = m_limit - m_limit / 8;
    const qsizetype from = m_text.size() - keep;
    // Whole lines go, unless that would drop much more than needed: a line
    // longer than the rest keeps its newest part.
    qsizetype cut = m_text.indexOf(QLatin1Char('\n'), from - 1);
    if (cut < 0 || cut - from >= m_limit / 8)
        cut = from;
    else
        cut += 1;
    if (cut < m_text.size() && m_text.at(cut).isLowSurrogate())
        ++cut;
    m_text.remove(0, cut);
    m_dropped += cut;
    m_tailStart = std::max<qsizetype>(0, m_tailStart - cut);
}

// --- TerminalSegments -----------------------------------------------------------------------

namespace {

constexpr qsizetype kSegmentLength = TerminalSegments::kSegmentLength;

// The length of the first line of `text`, its line feed included.
qsizetype firstLine(QStringView text)
{
    const qsizetype lineFeed = text.indexOf(QLatin1Char('\n'));
    return lineFeed < 0 ? text.size() : lineFeed + 1;
}

// `at`, or one more when it would part a surrogate pair.
qsizetype notInAPair(QStringView text, qsizetype at)
{
    return at > 0 && at < text.size() && text.at(at).isLowSurrogate() ? at + 1 : at;
}

// Whole lines of `text` while they fit in `room` units (an open last line
// too).
qsizetype wholeLines(QStringView text, qsizetype room)
{
    if (text.size() <= room)
        return text.size();
    return text.left(room).lastIndexOf(QLatin1Char('\n')) + 1;
}

}  // namespace

qsizetype TerminalSegments::pieceEnd(QStringView line) const
{
    if (line.size() <= kSegmentLength)
        return line.size();
    if (m_rowWidth <= 0)
        return notInAPair(line, kSegmentLength);
    // The rows as the text items lay out a line: broken anywhere, at the
    // item's width, in the output's font with its unhinted advances.
    QTextLayout layout(line.left(kSegmentLength + 1).toString(), m_rowFont);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAnywhere);
    option.setUseDesignMetrics(true);
    layout.setTextOption(option);
    layout.beginLayout();
    qsizetype end = 0;
    for (QTextLine row = layout.createLine(); row.isValid(); row = layout.createLine()) {
        row.setLineWidth(m_rowWidth);
        if (row.textStart() > kSegmentLength)
            break;
        end = row.textStart();
    }
    layout.endLayout();
    return end > 0 ? end : notInAPair(line, kSegmentLength);
}

qsizetype TerminalSegments::freshCut(QStringView text) const
{
    const qsizetype line = firstLine(text);
    if (line > kSegmentLength)
        return pieceEnd(text.left(line));
    return std::max(line, wholeLines(text, kSegmentLength));
}

void TerminalSegments::setRowWidth(qreal width)
{
    if (qFuzzyCompare(width, m_rowWidth))
        return;
    m_rowWidth = width;
    recut();
    emit rowsChanged();
}

void TerminalSegments::setRowFont(const QFont& font)
{
    if (font == m_rowFont)
        return;
    m_rowFont = font;
    recut();
    emit rowsChanged();
}

void TerminalSegments::recut()
{
    bool pieces = false;
    for (qsizetype r = 0; r + 1 < m_segments.size() && !pieces; ++r)
        pieces = !m_segments.at(r).endsWith(QLatin1Char('\n'));
    if (!m_filled || !pieces)
        return;
    const QString all = text();
    beginResetModel();
    m_segments.clear();
    for (QStringView rest(all); !rest.isEmpty();) {
        const qsizetype take = freshCut(rest);
        m_segments.append(rest.left(take).toString());
        rest = rest.mid(take);
    }
    endResetModel();
}

int TerminalSegments::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_segments.size());
}

QVariant TerminalSegments::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_segments.size())
        return {};
    switch (role) {
    case SegmentRole:
        return shown(index.row());
    case SelectionStartRole:
        return selectionIn(index.row()).first;
    case SelectionEndRole:
        return selectionIn(index.row()).second;
    default:
        return {};
    }
}

QString TerminalSegments::shown(int row) const
{
    const QString& segment = m_segments.at(row);
    // The line feed that ends a segment before another is the break between
    // their text items: shown, it would add an empty line under the segment.
    if (row + 1 < m_segments.size() && segment.endsWith(QLatin1Char('\n')))
        return segment.chopped(1);
    return segment;
}

QHash<int, QByteArray> TerminalSegments::roleNames() const
{
    return {{SegmentRole, "segment"}, {SelectionStartRole, "selectionStart"}, {SelectionEndRole, "selectionEnd"}};
}

QString TerminalSegments::text() const
{
    return m_filled ? m_segments.join(QString()) : QString();
}

// --- the selection ---

qint64 TerminalSegments::rowStart(int row) const
{
    qint64 at = m_start;
    for (int r = 0; r < row && r < m_segments.size(); ++r)
        at += m_segments.at(r).size();
    return at;
}

qint64 TerminalSegments::placeOf(int row, int offset) const
{
    if (!m_filled || m_segments.isEmpty())
        return m_start;
    row = std::clamp(row, 0, int(m_segments.size()) - 1);
    return rowStart(row) + std::clamp<qint64>(offset, 0, shown(row).size());
}

QPair<int, int> TerminalSegments::selectionIn(int row) const
{
    return selectionIn(row, rowStart(row));
}

QPair<int, int> TerminalSegments::selectionIn(int row, qint64 start) const
{
    const qint64 from = std::max(std::min(m_anchor, m_cursor), m_start);
    const qint64 to = std::max(m_anchor, m_cursor);
    if (!m_filled || row < 0 || row >= m_segments.size() || to <= from)
        return {-1, -1};
    const qint64 end = start + m_segments.at(row).size();
    if (to <= start || from >= end)
        return {-1, -1};
    const qint64 shownEnd = start + shown(row).size();
    return {int(std::max(from, start) - start), int(std::min(to, shownEnd) - start)};
}

void TerminalSegments::setSelection(qint64 anchor, qint64 cursor)
{
    if (anchor == m_anchor && cursor == m_cursor)
        return;
    QList<QPair<int, int>> before;
    before.reserve(m_segments.size());
    qint64 start = m_start;
    for (int r = 0; r < m_segments.size(); start += m_segments.at(r++).size())
        before.append(selectionIn(r, start));
    m_anchor = anchor;
    m_cursor = cursor;
    start = m_start;
    for (int r = 0; r < m_segments.size(); start += m_segments.at(r++).size()) {
        if (selectionIn(r, start) != before.at(r))
            emit dataChanged(index(r), index(r), {SelectionStartRole, SelectionEndRole});
    }
    emit selectionChanged();
}

void TerminalSegments::press(int row, int offset)
{
    const qint64 at = placeOf(row, offset);
    setSelection(at, at);
}

void TerminalSegments::drag(int row, int offset)
{
    setSelection(m_anchor, placeOf(row, offset));
}

void TerminalSegments::clearSelection()
{
    setSelection(m_cursor, m_cursor);
}

bool TerminalSegments::hasSelection() const
{
    return m_filled && std::max(m_anchor, m_cursor) > std::max(std::min(m_anchor, m_cursor), m_start);
}

QString TerminalSegments::selectedText() const
{
    if (!hasSelection())
        return {};
    const qint64 from = std::max(std::min(m_anchor, m_cursor), m_start);
    const qint64 to = std::min(std::max(m_anchor, m_cursor), m_start + m_length);
    QString out;
    qint64 at = m_start;
    for (const QString& segment : m_segments) {
        const qint64 end = at + segment.size();
        if (end > from && at < to)
            out += QStringView(segment).mid(qsizetype(std::max(from, at) - at),
                                            qsizetype(std::min(to, end) - std::max(from, at)));
        at = end;
        if (at >= to)
            break;
    }
    return out;
}

void TerminalSegments::copySelection() const
{
    const QString text = selectedText();
    if (text.isEmpty())
        return;
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

void TerminalSegments::fill(const TerminalOutput& output)
{
    const bool wasDropped = earlierDropped();
    beginResetModel();
    m_segments.clear();
    m_filled = !output.text().isEmpty();
    m_length = 0;
    if (m_filled) {
        QStringView rest(output.text());
        while (!rest.isEmpty()) {
            const qsizetype take = freshCut(rest);
            m_segments.append(rest.left(take).toString());
            m_length += take;
            rest = rest.mid(take);
        }
    } else {
        m_segments.append(QStringLiteral(" "));
    }
    m_start = output.dropped();
    m_stable = output.dropped() + output.tailStart();
    endResetModel();
    if (earlierDropped() != wasDropped)
        emit earlierDroppedChanged();
}

void TerminalSegments::append(QStringView text, int changed)
{
    int grown = -1;
    // What the last segment gives back to go on in the next ones.
    QString carried;
    if (!text.isEmpty() && !m_segments.isEmpty()) {
        QString& last = m_segments.last();
        const int row = int(m_segments.size()) - 1;
        if (!last.isEmpty() && !last.endsWith(QLatin1Char('\n'))) {
            // Its open line goes on: in it while the line fits, else cut
            // where a row ends, or in a segment of its own when whole lines
            // stand before it.
            const qsizetype rest = firstLine(text);
            if (last.size() + rest > kSegmentLength) {
                const qsizetype lineStart = last.lastIndexOf(QLatin1Char('\n')) + 1;
                const qsizetype end = lineStart > 0
                                          ? lineStart
                                          : pieceEnd(last + text.left(std::min(rest, kSegmentLength + 1)).toString());
                if (end < last.size()) {
                    carried = last.mid(end);
                    m_length -= last.size() - end;
                    last.truncate(end);
                    grown = row;
                } else if (end > last.size()) {
                    const qsizetype take = end - last.size();
                    last += text.left(take);
                    m_length += take;
                    text = text.mid(take);
                    grown = row;
                }
            } else {
                last += text.left(rest);
                m_length += rest;
                text = text.mid(rest);
                grown = row;
            }
        }
        if (carried.isEmpty() && (last.isEmpty() || last.endsWith(QLatin1Char('\n')))) {
            const qsizetype take = wholeLines(text, kSegmentLength - last.size());
            if (take > 0) {
                last += text.left(take);
                m_length += take;
                text = text.mid(take);
                grown = row;
            }
        }
    }
    const QString joined = carried.isEmpty() ? QString() : carried + text.toString();
    if (!carried.isEmpty())
        text = joined;
    // A row that stops being the last no longer shows its closing line feed.
    int passed = -1;
    if (!text.isEmpty()) {
        QList<QString> added;
        while (!text.isEmpty()) {
            const qsizetype take = freshCut(text);
            added.append(text.left(take).toString());
            m_length += take;
            text = text.mid(take);
        }
        const int at = int(m_segments.size());
        if (at > 0 && m_segments.last().endsWith(QLatin1Char('\n')))
            passed = at - 1;
        beginInsertRows(QModelIndex(), at, at + int(added.size()) - 1);
        m_segments.append(added);
        endInsertRows();
    }
    int rows[] = {changed, grown, passed};
    std::sort(std::begin(rows), std::end(rows));
    for (int i = 0; i < 3; ++i) {
        if (rows[i] >= 0 && (i == 0 || rows[i] != rows[i - 1]))
            emit dataChanged(index(rows[i]), index(rows[i]));
    }
}

void TerminalSegments::sync(const TerminalOutput& output)
{
    const QString& text = output.text();
    const qint64 dropped = output.dropped();
    // Afresh when all that was held has been dropped.
    if (!m_filled || text.isEmpty() || dropped > m_stable) {
        fill(output);
        return;
    }
    // The tail that was cleaned again: the segments keep [m_start, m_stable)
    // and what follows it as long as the new tail has it too (a line that
    // grows keeps its pieces).
    qint64 keep = m_stable - m_start;
    {
        const QStringView fresh = QStringView(text).mid(qsizetype(m_stable - dropped));
        qint64 at = 0;
        qsizetype same = 0;
        for (const QString& segment : std::as_const(m_segments)) {
            const qint64 end = at + segment.size();
            if (end > keep) {
                const QStringView held = QStringView(segment).mid(qsizetype(std::max<qint64>(0, keep - at)));
                const QStringView next = fresh.mid(same);
                qsizetype n = 0;
                const qsizetype most = std::min(held.size(), next.size());
                while (n < most && held.at(n) == next.at(n))
                    ++n;
                same += n;
                if (n < held.size())
                    break;
            }
            at = end;
        }
        keep += same;
    }
    int k = 0;
    qint64 seen = 0;
    while (k < m_segments.size() && seen + m_segments.at(k).size() <= keep)
        seen += m_segments.at(k++).size();
    int changed = -1;
    int removeFrom = k;
    if (k < m_segments.size() && keep > seen) {
        m_length -= m_segments.at(k).size() - (keep - seen);
        if (m_segments.at(k).size() != keep - seen)
            changed = k;
        m_segments[k].truncate(qsizetype(keep - seen));
        removeFrom = k + 1;
    }
    if (removeFrom < m_segments.size()) {
        beginRemoveRows(QModelIndex(), removeFrom, int(m_segments.size()) - 1);
        for (int r = removeFrom; r < m_segments.size(); ++r)
            m_length -= m_segments.at(r).size();
        m_segments.erase(m_segments.begin() + removeFrom, m_segments.end());
        endRemoveRows();
        // The row now last shows its closing line feed again.
        if (!m_segments.isEmpty() && m_segments.last().endsWith(QLatin1Char('\n')))
            changed = int(m_segments.size()) - 1;
    }
    append(QStringView(text).mid(qsizetype(m_start + keep - dropped)), changed);

    // The head that was dropped.
    qint64 drop = dropped - m_start;
    int whole = 0;
    while (whole < m_segments.size() - 1 && drop >= m_segments.at(whole).size())
        drop -= m_segments.at(whole++).size();
    if (whole > 0) {
        beginRemoveRows(QModelIndex(), 0, whole - 1);
        for (int r = 0; r < whole; ++r)
            m_length -= m_segments.at(r).size();
        m_segments.erase(m_segments.begin(), m_segments.begin() + whole);
        endRemoveRows();
    }
    if (drop > 0 && m_segments.size() > 1 && !m_segments.first().endsWith(QLatin1Char('\n'))) {
        // Cut inside a long line: its rows start elsewhere now.
        fill(output);
        return;
    }
    if (drop > 0) {
        m_segments[0].remove(0, qsizetype(drop));
        m_length -= drop;
        emit dataChanged(index(0), index(0));
    }
    const bool wasDropped = earlierDropped();
    m_start = dropped;
    m_stable = dropped + output.tailStart();
    if (earlierDropped() != wasDropped)
        emit earlierDroppedChanged();
    // Whatever went astray, the segments hold the kept text again.
    if (m_length != text.size())
        fill(output);
}

// --- TerminalSegmentText --------------------------------------------------------------------

namespace {

// A character the document does not keep as one position of its own text (a
// break other than a line feed, or a carriage return before one).
bool changesLength(QStringView text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\r' || u == 0x2029 || u == 0xFDD0 || u == 0xFDD1)
            return true;
    }
    return false;
}

}  // namespace

void TerminalSegmentText::setDocument(QQuickTextDocument* document)
{
    if (document == m_document)
        return;
    m_document = document;
    m_shown = false;
    if (document) {
        document->textDocument()->setUndoRedoEnabled(false);
        // Only the lines in sight are drawn again after a change.
        if (auto* item = qobject_cast<QQuickItem*>(document->parent()))
            item->setFlag(QQuickItem::ItemObservesViewport);
    }
    apply(m_text);
    // The blocks that edits add take the format of the block they are added
    // to.
    if (document)
        setRows(document->textDocument(), 0);
    emit documentChanged();
}

void TerminalSegmentText::setLineHeight(qreal height)
{
    if (qFuzzyCompare(height, m_lineHeight))
        return;
    m_lineHeight = height;
    if (QTextDocument* doc = m_document ? m_document->textDocument() : nullptr)
        setRows(doc, 0);
    emit lineHeightChanged();
}

void TerminalSegmentText::setRows(QTextDocument* doc, int from) const
{
    QTextBlockFormat rows;
    if (m_lineHeight > 0)
        rows.setLineHeight(m_lineHeight, QTextBlockFormat::FixedHeight);
    else
        rows.setLineHeight(0, QTextBlockFormat::SingleHeight);
    QTextCursor cursor(doc);
    cursor.setPosition(std::min(from, doc->characterCount() - 1));
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.mergeBlockFormat(rows);
}

void TerminalSegmentText::setText(const QString& text)
{
    if (text == m_text && m_shown)
        return;
    apply(text);
    if (text != m_text) {
        m_text = text;
        emit textChanged();
    }
}

void TerminalSegmentText::apply(const QString& text)
{
    QTextDocument* doc = m_document ? m_document->textDocument() : nullptr;
    if (!doc)
        return;
    // What the document shows and the new text have in common from the start.
    qsizetype common = 0;
    if (m_shown) {
        const qsizetype most = std::min(m_text.size(), text.size());
        const QChar* a = m_text.constData();
        const QChar* b = text.constData();
        while (common < most && a[common] == b[common])
            ++common;
        // Not inside a surrogate pair.
        if (common > 0 && common < text.size() && text.at(common).isLowSurrogate())
            --common;
    }
    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    cursor.setPosition(int(common));
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    cursor.insertText(QStringView(text).mid(common).toString());
    cursor.endEditBlock();
    m_shown = !changesLength(text);
}
