#include "ui/workbench/terminal_output.h"

#include "core/ansi.h"

#include <QQuickItem>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace {

constexpr char16_t kEscape = 0x1B;

// The first escape character that a later pass of the cleaning could still
// act on (one followed by a character in 0x40..0x5F, or the last character),
// or the text's length when there is none.
qsizetype firstLiveEscape(const QString& text)
{
    qsizetype at = text.indexOf(QChar(kEscape));
    while (at >= 0) {
        if (at + 1 >= text.size())
            return at;
        const char16_t next = text.at(at + 1).unicode();
        if (next >= 0x40 && next <= 0x5F)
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
    QString tail = m_text.mid(m_tailStart);
    tail += data;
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
    qsizetype cut = m_text.indexOf(QLatin1Char('\n'), from - 1);
    if (cut < 0)
        cut = from;   // one line longer than the rest: cut inside it
    else
        cut += 1;
    m_text.remove(0, cut);
    m_dropped += cut;
    m_tailStart = std::max<qsizetype>(0, m_tailStart - cut);
}

// --- TerminalSegments -----------------------------------------------------------------------

namespace {

// How much of `text` goes into a segment with `room` units left: all of it
// when it fits, else up to its last line feed in the room; with none there, a
// segment that holds something already (`started`) takes nothing and an
// empty one the room's worth (a line longer than a segment), never half of a
// surrogate pair.
qsizetype segmentCut(QStringView text, qsizetype room, bool started)
{
    if (text.size() <= room)
        return text.size();
    const qsizetype lineFeed = text.left(room).lastIndexOf(QLatin1Char('\n'));
    if (lineFeed >= 0)
        return lineFeed + 1;
    if (started)
        return 0;
    return text.at(room).isLowSurrogate() && room > 1 ? room - 1 : room;
}

}  // namespace

int TerminalSegments::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_segments.size());
}

QVariant TerminalSegments::data(const QModelIndex& index, int role) const
{
    if (role != SegmentRole || !index.isValid() || index.row() >= m_segments.size())
        return {};
    return shown(index.row());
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
    return {{SegmentRole, "segment"}};
}

QString TerminalSegments::text() const
{
    return m_filled ? m_segments.join(QString()) : QString();
}

void TerminalSegments::fill(const TerminalOutput& output)
{
    beginResetModel();
    m_segments.clear();
    m_filled = !output.text().isEmpty();
    m_length = 0;
    if (m_filled) {
        QStringView rest(output.text());
        while (!rest.isEmpty()) {
            const qsizetype take = segmentCut(rest, kSegmentLength, false);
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
}

void TerminalSegments::append(QStringView text, int changed)
{
    int grown = -1;
    if (!text.isEmpty() && !m_segments.isEmpty()) {
        QString& last = m_segments.last();
        const qsizetype take = segmentCut(text, kSegmentLength - last.size(), !last.isEmpty());
        if (take > 0) {
            last += text.left(take);
            m_length += take;
            text = text.mid(take);
            grown = int(m_segments.size()) - 1;
        }
    }
    // A row that stops being the last no longer shows its closing line feed.
    int passed = -1;
    if (!text.isEmpty()) {
        QList<QString> added;
        while (!text.isEmpty()) {
            const qsizetype take = segmentCut(text, kSegmentLength, false);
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
    // The tail that was cleaned again: the segments keep [m_start, m_stable).
    const qint64 keep = m_stable - m_start;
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
    append(QStringView(text).mid(qsizetype(m_stable - dropped)), changed);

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
    if (drop > 0) {
        m_segments[0].remove(0, qsizetype(drop));
        m_length -= drop;
        emit dataChanged(index(0), index(0));
    }
    m_start = dropped;
    m_stable = dropped + output.tailStart();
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
    emit documentChanged();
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
