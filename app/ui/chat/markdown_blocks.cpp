#include "ui/chat/markdown_blocks.h"

#include <QVarLengthArray>

#include <algorithm>
#include <utility>

namespace markdown {

namespace {

bool isBlank(QStringView line)
{
    for (QChar c : line) {
        if (c != u' ' && c != u'\t' && c != u'\r')
            return false;
    }
    return true;
}

// The blocks of a part of the text after its start.
QList<Block> render(const QString& source, bool rawCode)
{
    return draw(read(source, false, false), rawCode);
}

}  // namespace

QList<Block> parseChunk(const QString& chunk)
{
    return draw(read(chunk));
}

namespace {

// A long open block is cut into a piece at the first line that starts this
// many characters after the last cut.
constexpr qsizetype kPieceChars = 256;
// An open paragraph is cut inside at the first place fit for it this many
// characters after the last cut.
constexpr qsizetype kSplitChars = 64;

// A block whose rich text is a whole paragraph.
bool isParagraph(const Block& b)
{
    return b.kind == BlockKind::Text && b.lead.isEmpty() && b.html.startsWith(paragraphOpen())
        && b.html.endsWith(QLatin1String("</p>"));
}

// Counts the inline marks that open and close constructs: backticks,
// emphasis, strikethrough (each by the parity of its characters and of its
// runs, so that "**" opens as "*" does), brackets and parentheses.
void countMark(int (&marks)[6], QChar c, QChar before)
{
    const int run = c == before ? 1 : 3;
    switch (c.unicode()) {
    case u'`': marks[0] ^= run; break;
    case u'*': marks[1] ^= run; break;
    case u'_': marks[2] ^= run; break;
    case u'~': marks[3] ^= run; break;
    case u'[': ++marks[4]; break;
    case u']': --marks[4]; break;
    case u'(': ++marks[5]; break;
    case u')': --marks[5]; break;
    default: break;
    }
}

enum FenceLine { kNoFence, kFenceOpens, kFenceCloses, kInFence };

// How a line (outside code fences) begins, as far as the streaming parser
// needs to know where blocks start.
struct LineShape {
    enum Kind { Plain, Item, Heading, Rule, Quote, Table, Indented };
    Kind kind = Plain;
    int indent = 0;            // columns of leading white space
    QChar marker;              // Item: '-', '+', '*', or an ordered item's '.' or ')'
    int number = 0;            // Item: an ordered item's number
    int content = 0;           // Item: the column its content starts at
    bool interrupts = false;   // Item: may start a list right below a paragraph
};

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// The columns from a list marker to the item's content: one to four spaces,
// else one.
int gapAfterMarker(QStringView rest)
{
    int n = 0;
    while (n < rest.size() && rest[n] == u' ')
        ++n;
    return n == 0 || n > 4 || n == rest.size() ? 1 : n;
}

LineShape shapeOf(QStringView line)
{
    LineShape s;
    qsizetype i = 0;
    while (i < line.size() && (line[i] == u' ' || line[i] == u'\t')) {
        s.indent = line[i] == u'\t' ? (s.indent / 4 + 1) * 4 : s.indent + 1;
        ++i;
    }
    if (s.indent >= 4) {
        s.kind = LineShape::Indented;
        return s;
    }
    QStringView rest = line.mid(i);
    if (rest.endsWith(u'\r'))
        rest.chop(1);
    const QChar c = rest.isEmpty() ? QChar() : rest[0];
    if (c == u'#') {
        qsizetype n = 0;
        while (n < rest.size() && rest[n] == u'#')
            ++n;
        if (n <= 6 && (n == rest.size() || rest[n] == u' ' || rest[n] == u'\t')) {
            s.kind = LineShape::Heading;
            return s;
        }
    }
    if (c == u'>') {
        s.kind = LineShape::Quote;
        return s;
    }
    if (c == u'-' || c == u'*' || c == u'_' || c == u'=') {
        // A thematic break or a heading's underline.
        int count = 0;
        bool only = true;
        for (QChar x : rest) {
            if (x == c)
                ++count;
            else if (x != u' ' && x != u'\t')
                only = false;
        }
        if (only && (count >= 3 || c == u'=')) {
            s.kind = LineShape::Rule;
            return s;
        }
    }
    if (c == u'-' || c == u'*' || c == u'+') {
        if (rest.size() == 1 || rest[1] == u' ' || rest[1] == u'\t') {
            s.kind = LineShape::Item;
            s.marker = c;
            s.content = s.indent + 1 + gapAfterMarker(rest.mid(1));
            s.interrupts = !isBlank(rest.mid(1));
            return s;
        }
    } else if (isAsciiDigit(c)) {
        qsizetype n = 0;
        while (n < rest.size() && isAsciiDigit(rest[n]))
            ++n;
        if (n <= 9 && n < rest.size() && (rest[n] == u'.' || rest[n] == u')')
            && (n + 1 == rest.size() || rest[n + 1] == u' ' || rest[n + 1] == u'\t')) {
            s.kind = LineShape::Item;
            s.marker = rest[n];
            s.content = s.indent + static_cast<int>(n) + 1 + gapAfterMarker(rest.mid(n + 1));
            s.number = rest.left(n).toInt();
            s.interrupts = s.number == 1 && !isBlank(rest.mid(n + 1));
            return s;
        }
    }
    if (rest.contains(u'|'))
        s.kind = LineShape::Table;
    return s;
}

// How a line of a list item begins inside the item: past the columns of
// the item's content (a line left of them is a lazy line, as it stands).
LineShape shapeInItem(QStringView line, int content)
{
    qsizetype i = 0;
    int column = 0;
    while (i < line.size() && column < content && (line[i] == u' ' || line[i] == u'\t')) {
        column = line[i] == u'\t' ? (column / 4 + 1) * 4 : column + 1;
        ++i;
    }
    return shapeOf(column < content ? line : line.sliced(i));
}

// Whether a quote's line holds a line of a paragraph: after its '>' (and
// one space) nothing that starts another block, a code fence included.
bool quotesParagraph(QStringView line)
{
    qsizetype i = line.indexOf(u'>') + 1;
    if (i < line.size() && line[i] == u' ')
        ++i;
    const QStringView rest = line.mid(i);
    const QStringView trimmed = rest.trimmed();
    return !isBlank(rest) && shapeOf(rest).kind == LineShape::Plain && !trimmed.startsWith(u'`')
        && !trimmed.startsWith(u'~');
}

// What a block adds as a piece: its rich text, or its code lines without the
// line break that ends them.
QString pieceOf(const Block& b)
{
    if (b.kind != BlockKind::Code)
        return b.html;
    return b.code.endsWith(u'\n') ? b.code.left(b.code.size() - 1) : b.code;
}

}  // namespace

QString wholeCode(const Block& block)
{
    if (block.pieces.isEmpty())
        return block.code;
    QString out = block.pieces.join(u'\n');
    if (!block.code.isEmpty())
        out += u'\n' + block.code;
    qsizetype end = out.size();
    while (end > 0 && out[end - 1].isSpace())
        --end;
    out.truncate(end);
    return out;
}

QList<Block> parse(const QString& text)
{
    return draw(read(text));
}

QList<Block> parseJoiningLines(const QString& text)
{
    return draw(read(text, true));
}

void StreamingMarkdown::reset()
{
    const bool streaming = m_streaming;
    *this = StreamingMarkdown();
    m_streaming = streaming;
}

void StreamingMarkdown::setStreaming(bool streaming)
{
    if (streaming == m_streaming)
        return;
    m_streaming = streaming;
    m_restart = true;
}

QList<Block> StreamingMarkdown::blocks() const
{
    return m_stable + m_frozen + m_shown;
}

const Block& StreamingMarkdown::at(int i) const
{
    if (i < m_stable.size())
        return m_stable[i];
    i -= static_cast<int>(m_stable.size());
    if (i < m_frozen.size())
        return m_frozen[i];
    return m_shown[i - m_frozen.size()];
}

void StreamingMarkdown::closeChunk(const QString& text, qsizetype at)
{
    if (!m_chunkClosed) {
        // The rows of the old last chunk, for the caller's comparison: an
        // open table's rows as they were shown, its kept rows (still the
        // open table's, or the table's that this update finished) and the
        // rows after them.
        m_frozenBefore = m_frozen.mid(0, m_frozenAtStart);
        m_chunkClosed = true;
        const bool finished = m_tableKept < 0 && m_frozenAtStart < m_frozen.size();
        if (m_keptAtStart >= 0 && !m_shown.isEmpty() && m_shown.front().kind == BlockKind::Table && (m_tableKept >= 0 || finished)) {
            const QList<QStringList>& kept = m_tableKept >= 0 ? m_tableRows : m_frozen[m_frozenAtStart].rows;
            m_shown.front().rows = kept.first(qMin(m_keptAtStart, kept.size())) + std::exchange(m_openRows, {});
        }
    }
    // A chunk after the first does not open the text.
    m_stable += draw(read(text.mid(m_cut, at - m_cut), false, m_cut == 0));
    ++m_generation;
    m_cut = at;
    m_anchor = at;
    m_frozen.clear();
    m_open = Block();
    m_continues = false;
    m_prefix.clear();
    m_context = Context::None;
    m_tableHead.clear();
    m_tableKept = -1;
    m_tableRows.clear();
    m_itemsGoOn = false;
    m_lazyCut = false;
}

QList<Block> StreamingMarkdown::parseOpen(const QString& text, qsizetype from, qsizetype to, bool raw) const
{
    QString part = text.mid(from, to - from);
    if (m_continues)
        part.prepend(m_prefix);
    Node doc = read(part, false, from == 0 && !m_continues);
    // An ordered list's item parsed alone: its list counts from the item's
    // place in the whole list, not from its own marker; and a list that a
    // blank line between items made loose is loose in every part of it.
    if ((m_context == Context::List || m_context == Context::FenceInList) && from == m_itemAt && !m_continues
        && !doc.children.isEmpty() && doc.children.front().kind == Node::List) {
        Node& list = doc.children.front();
        if (list.ordered)
            list.start = m_itemNumber;
        list.tight = list.tight && !m_listLoose;
    }
    QList<Block> out = draw(doc, raw);
    // The items of a list that goes on from rows already finished: its
    // first row is not the list's first, and sits close under them unless
    // a blank line between items made the list loose.
    if (m_itemsGoOn && !out.isEmpty())
        out.front().tight = !m_listLoose;
    // The text from m_anchor on continues the open block.
    if (m_continues) {
        if (!out.isEmpty() && out.front().kind == m_open.kind) {
            // The open block keeps its place (in an item, say).
            out.front().pieces = m_open.pieces;
            if (!m_open.pieces.isEmpty()) {
                out.front().nest = m_open.nest;
                out.front().marker = m_open.marker;
                out.front().tight = m_open.tight;
                out.front().joined = m_open.joined;
            }
        } else {
            out.prepend(m_open);
        }
    }
    return out;
}

void StreamingMarkdown::closeBlock(const QString& text, qsizetype at)
{
    QList<Block> done;
    if (at > m_anchor)
        done = parseOpen(text, m_anchor, at, false);
    else if (m_continues)
        done << m_open;
    attachRows(done);
    m_frozen += std::move(done);
    m_tableKept = -1;
    m_tableRows.clear();
    m_anchor = qMax(m_anchor, at);
    ++m_generation;
    m_open = Block();
    m_continues = false;
    m_prefix.clear();
}

void StreamingMarkdown::startItem(const QString& text, qsizetype at, int content)
{
    closeBlock(text, at);
    m_listLoose = m_listLoose || m_listBlank;
    m_listBlank = false;
    m_listContent = content;
    m_itemPlain = true;
    m_itemsGoOn = true;
    m_itemAt = at;
    ++m_itemNumber;
    m_lazyCut = false;
}

QList<Block> StreamingMarkdown::nextItem(const QString& text, QChar marker, int indent) const
{
    Node doc = read(text.sliced(m_scanned), false, false);
    // The open list's next item: its number and its place in a tight list.
    const bool sibling = m_context == Context::List && marker == m_listMarker && indent < m_listContent;
    if (sibling && !doc.children.isEmpty() && doc.children.front().kind == Node::List && doc.children.front().ordered)
        doc.children.front().start = m_itemNumber + 1;
    QList<Block> out = draw(doc);
    if (sibling && !out.isEmpty())
        out.front().tight = !(m_listLoose || m_listBlank);
    return out;
}

bool StreamingMarkdown::splittable(const QString& text) const
{
    // The open text is the line still arriving, a paragraph's lines, or the
    // lines of a list item that holds one paragraph: a line of the item
    // that starts a block of it (a nested list, say) reads otherwise alone,
    // after a cut, once it arrives and after.
    if (m_lazyCut || (m_context != Context::None && m_context != Context::Paragraph && m_context != Context::List))
        return false;
    if (m_context != Context::List)
        return true;
    const QStringView arriving = QStringView(text).sliced(qMin(m_scanned, text.size()));
    return m_itemPlain
        && (m_scanned == m_itemAt || arriving.isEmpty()
            || (!isBlank(arriving) && shapeInItem(arriving, m_listContent).kind == LineShape::Plain));
}

bool StreamingMarkdown::cutInside(const QString& text, qsizetype at)
{
    // The space before text[at] goes to the lead: a paragraph parsed alone
    // drops the white space it begins and ends with.
    const qsizetype end = at - 1;
    const qsizetype open = paragraphOpen().size();
    if (m_split == 0) {
        QList<Block> blocks = parseOpen(text, m_anchor, end, false);
        if (blocks.isEmpty() || !isParagraph(blocks.back()))
            return false;
        Block& b = blocks.back();
        b.lead = b.html.chopped(4) + u' ';
        b.html.clear();
        m_lead = std::move(blocks);
    } else {
        const QList<Block> part = render(text.sliced(m_segment, end - m_segment), false);
        if (part.size() != 1 || !isParagraph(part.front()) || !part.front().nest.isEmpty())
            return false;
        const QString& html = part.front().html;
        m_lead.back().lead += QStringView(html).sliced(open, html.size() - open - 4);
        m_lead.back().lead += u' ';
    }
    m_split = at;
    m_segment = at;
    return true;
}

QList<Block> StreamingMarkdown::openBlocks(const QString& text)
{
    const bool can = splittable(text);
    if (m_splitGeneration != m_generation || !can) {
        m_splitGeneration = m_generation;
        m_split = 0;
        m_lead.clear();
        m_segment = m_splitScan = m_anchor;
        m_retry = 0;
        std::fill(std::begin(m_marks), std::end(m_marks), 0);
    }
    if (!can)
        return parseOpen(text, m_anchor, text.size(), false);
    // A cut at a space before a letter (a paragraph's text goes on there)
    // where the text since the last cut is balanced.
    for (qsizetype i = m_splitScan; i < text.size(); ++i) {
        const QChar c = text[i];
        if (i - m_segment >= kSplitChars && i >= m_retry && c.isLetter() && text[i - 1] == u' ' && !text[i - 2].isSpace()
            && std::all_of(std::begin(m_marks), std::end(m_marks), [](int n) { return n == 0; })) {
            if (cutInside(text, i))
                std::fill(std::begin(m_marks), std::end(m_marks), 0);
            else
                m_retry = i + kSplitChars;   // not parsed again at every word
        }
        countMark(m_marks, c, i > 0 ? text[i - 1] : QChar());
    }
    m_splitScan = text.size();
    if (m_split > 0) {
        // The part after the cut must read as the paragraph going on.
        QList<Block> tail = render(text.sliced(m_split), false);
        if (tail.size() == 1 && isParagraph(tail.front()) && tail.front().nest.isEmpty()) {
            QList<Block> out = m_lead;
            out.back().html = std::move(tail.front().html).sliced(paragraphOpen().size());
            return out;
        }
    }
    return parseOpen(text, m_anchor, text.size(), false);
}

void StreamingMarkdown::cutPiece(const QString& text, qsizetype at)
{
    const bool continued = m_continues;
    QList<Block> part = parseOpen(text, m_anchor, at, true);
    const BlockKind kind = m_context == Context::Fence ? BlockKind::Code : BlockKind::Text;
    // Lines that did not make the block they were taken for: parse on.
    if (part.isEmpty() || part.back().kind != kind)
        return;
    if (continued && part.size() == 1) {
        // One more piece of the open block (parseOpen gave it the others).
        const QString piece = pieceOf(part.front());
        part.clear();
        m_open.pieces << piece;
    } else {
        // Blocks finished before the lines; the last block goes on.
        const Block last = part.takeLast();
        m_frozen += part;
        m_open = Block();
        m_open.kind = last.kind;
        m_open.language = last.language;
        m_open.nest = last.nest;
        m_open.marker = last.marker;
        m_open.tight = last.tight;
        m_open.joined = last.joined;
        m_open.pieces = {pieceOf(last)};
    }
    m_anchor = at;
    ++m_generation;
    m_continues = true;
}

void StreamingMarkdown::cutTable(const QString& text, qsizetype at)
{
    QList<Block> part = parseOpen(text, m_anchor, at, false);
    // A table alone: pictures in its cells follow the whole table, so a
    // table with them is parsed whole until it ends.
    if (part.size() != 1 || part.front().kind != BlockKind::Table)
        return;
    QList<QStringList>& rows = part.front().rows;
    if (!m_continues) {
        m_open = Block();
        m_open.kind = BlockKind::Table;
        m_open.header = part.front().header;
        m_open.aligns = part.front().aligns;
        m_prefix = m_tableHead;
        m_continues = true;
        m_tableRows = std::move(rows);
    } else {
        m_tableRows.resize(m_tableKept);
        m_tableRows.append(std::move(rows));
    }
    m_tableKept = m_tableRows.size();
    m_anchor = at;
    ++m_generation;
}

void StreamingMarkdown::attachRows(QList<Block>& blocks)
{
    if (m_tableKept < 0 || blocks.isEmpty() || blocks.front().kind != BlockKind::Table)
        return;
    QList<QStringList>& rows = blocks.front().rows;
    m_tableRows.resize(m_tableKept);
    m_tableRows.append(std::move(rows));
    rows = std::move(m_tableRows);
    m_tableRows = {};
}

void StreamingMarkdown::follow(const QString& text, qsizetype start, QStringView line, int fence)
{
    const qsizetype next = m_scanned;
    switch (fence) {
    case kFenceOpens: {
        const LineShape s = shapeOf(line);
        if (m_context == Context::List && s.indent >= m_listContent) {
            m_context = Context::FenceInList;
            m_itemPlain = false;
            return;
        }
        closeBlock(text, start);
        m_itemsGoOn = false;
        m_context = Context::Fence;
        m_prefix = text.mid(start, next - start);
        return;
    }
    case kFenceCloses:
        if (m_context == Context::Fence) {
            closeBlock(text, next);
            m_context = Context::None;
        } else if (m_context == Context::FenceInList) {
            m_context = Context::List;
        }
        return;
    case kInFence:
        if (m_context == Context::Fence && start - m_anchor >= kPieceChars)
            cutPiece(text, start);
        return;
    default: break;
    }
    if (isBlank(line)) {
        // A list goes on below blank lines and indented text; anything else
        // is parsed whole until the chunk closes.
        if (m_context != Context::List)
            m_context = Context::Other;
        else
            m_listBlank = true;
        m_itemPlain = false;
        return;
    }
    const LineShape s = shapeOf(line);
    switch (m_context) {
    case Context::Other:
    case Context::Fence:
    case Context::FenceInList:
        return;
    case Context::Quote:
        // A quote of one paragraph goes on in pieces, as a paragraph does;
        // anything else in it is parsed whole until the chunk closes.
        if (s.kind == LineShape::Quote && quotesParagraph(line)) {
            if (start - m_anchor >= kPieceChars)
                cutPiece(text, start);
        } else {
            m_context = Context::Other;
        }
        return;
    case Context::List:
    {
        // Inside the item, or a line of its paragraph. A long item that goes
        // on in lazy lines is cut there: the lines after the cut are parsed
        // as the item's paragraph going on.
        if (s.indent >= m_listContent || s.kind == LineShape::Plain || s.kind == LineShape::Table
            || s.kind == LineShape::Indented) {
            if (m_lazyCut && s.kind == LineShape::Item) {
                // The lines after a cut at a lazy line were a paragraph of
                // their own: they are finished where an item starts.
                cutPiece(text, start);
                m_lazyCut = false;
            } else if (s.kind == LineShape::Plain && s.indent < m_listContent && start - m_anchor >= kPieceChars) {
                cutPiece(text, start);
                m_lazyCut = m_anchor == start;
            } else if (s.kind == LineShape::Plain && m_itemPlain && start - m_anchor >= kPieceChars) {
                // A line of the item's paragraph.
                cutPiece(text, start);
            }
            if (shapeInItem(line, m_listContent).kind != LineShape::Plain)
                m_itemPlain = false;
            return;
        }
        if (s.kind == LineShape::Item && s.marker == m_listMarker) {
            // The next item of the list: the items before it are finished
            // rows (since the line began to arrive, when it was seen then).
            if (m_itemAt != start)
                startItem(text, start, s.content);
            m_listContent = s.content;
            return;
        }
        break;
    }
    case Context::Paragraph:
        if (s.kind == LineShape::Plain) {
            if (start - m_anchor >= kPieceChars)
                cutPiece(text, start);
            return;
        }
        if (s.kind == LineShape::Indented || (s.kind == LineShape::Item && !s.interrupts))
            return;
        // The line may be a table's header (the next line says), and the
        // paragraph may turn into a heading.
        if (s.kind == LineShape::Table) {
            m_context = Context::Table;
            m_tableStart = start;
            m_tableHead.clear();
            return;
        }
        if (s.kind == LineShape::Rule) {
            m_context = Context::Other;
            return;
        }
        break;
    case Context::Table:
        if (m_tableHead.isEmpty()) {
            // The line under the first: the delimiter row makes a table.
            const QStringView head = QStringView(text).mid(m_tableStart, start - m_tableStart);
            if (tableColumns(head.trimmed(), line) > 0) {
                // The lines above the header stay a paragraph, now finished.
                closeBlock(text, m_tableStart);
                m_tableHead = text.mid(m_tableStart, next - m_tableStart);
                return;
            }
            // No table: the first line was a line of a paragraph.
            m_context = Context::Paragraph;
            follow(text, start, line, fence);
            return;
        }
        if (s.kind == LineShape::Plain || s.kind == LineShape::Table || (s.kind == LineShape::Rule && line.trimmed().startsWith(u'='))) {
            // A row (a line of equals signs too: it underlines nothing here). While streaming, the rows of a long table before it are
            // finished: the rows after them are parsed under the header alone.
            if (start - m_anchor >= kPieceChars)
                cutTable(text, start);
            return;
        }
        break;
    case Context::None:
        break;
    }
    // A block starts at this line.
    m_lazyCut = false;
    closeBlock(text, start);
    m_itemsGoOn = false;
    switch (s.kind) {
    case LineShape::Heading:
        closeBlock(text, next);
        m_context = Context::None;
        break;
    case LineShape::Item:
        m_context = Context::List;
        m_listMarker = s.marker;
        m_listContent = s.content;
        m_itemPlain = true;
        m_itemAt = start;
        m_itemNumber = s.number;
        m_listLoose = m_listBlank = false;
        break;
    case LineShape::Plain:
        m_context = Context::Paragraph;
        break;
    case LineShape::Table:
        m_context = Context::Table;
        m_tableStart = start;
        m_tableHead.clear();
        break;
    case LineShape::Quote:
        m_context = quotesParagraph(line) ? Context::Quote : Context::Other;
        break;
    default:
        // Other quotes, rules and indented code are parsed whole until the
        // chunk closes.
        m_context = Context::Other;
        break;
    }
}

void StreamingMarkdown::scan(const QString& text)
{
    while (true) {
        // Lines end as md4c ends them: at "\r\n", "\n" or a lone "\r". A
        // "\r" at the end of the text waits for the next character.
        // The line still arriving is looked at from where the last look ended.
        qsizetype end = qMax(m_scanned, m_seek);
        while (end < text.size() && text[end] != u'\n' && text[end] != u'\r')
            ++end;
        if (end == text.size() || (text[end] == u'\r' && end + 1 == text.size())) {
            m_seek = end;
            break;
        }
        // A byte order mark that opens the text is not a character of it:
        // the first line starts after it.
        const qsizetype start = m_scanned == 0 && text.startsWith(QChar(0xFEFF)) ? 1 : m_scanned;
        const QStringView line = QStringView(text).mid(start, end - start);
        m_scanned = text[end] == u'\r' && text[end + 1] == u'\n' ? end + 2 : end + 1;
        const bool blank = isBlank(line);

        if (m_pendingBlank >= 0 && !blank) {
            m_pendingBlank = -1;
            // Everything before this line is a finished chunk, unless it
            // is the open list's next item: the list goes on, loose, its
            // items numbered on.
            const LineShape s = shapeOf(line);
            const bool listGoesOn = m_context == Context::List && s.kind == LineShape::Item && s.marker == m_listMarker;
            if (line[0] != u' ' && line[0] != u'\t' && !listGoesOn)
                closeChunk(text, start);
        }

        // Code fences: up to three blanks, then ``` or ~~~.
        int fence = m_inFence ? kInFence : kNoFence;
        qsizetype i = 0;
        while (i < line.size() && i < 3 && line[i] == u' ')
            ++i;
        if (i < line.size() && (line[i] == u'`' || line[i] == u'~')) {
            const QChar c = line[i];
            qsizetype run = 0;
            while (i + run < line.size() && line[i + run] == c)
                ++run;
            if (run >= 3) {
                if (!m_inFence) {
                    m_inFence = true;
                    m_fenceChar = c;
                    m_fenceLength = static_cast<int>(run);
                    fence = kFenceOpens;
                } else if (c == m_fenceChar && run >= m_fenceLength && isBlank(line.mid(i + run))) {
                    m_inFence = false;
                    fence = kFenceCloses;
                }
            }
        }
        if (!m_inFence && blank)
            m_pendingBlank = m_scanned;
        follow(text, start, line, fence);
    }
}

StreamingMarkdown::Change StreamingMarkdown::update(const QString& text)
{
    Change change;
    if (!m_streaming) {
        // A finished message is parsed whole: what one part of it says may
        // change another (a list that goes on below a blank line, a link
        // whose definition comes later).
        if (!m_restart && text.size() == m_length && text == m_tail) {
            change.first = size();
            return change;
        }
        QList<Block> old = blocks();
        reset();
        m_shown = parse(text);
        m_length = text.size();
        m_tail = text;
        qsizetype same = 0;
        while (same < old.size() && same < m_shown.size() && old[same] == m_shown[same])
            ++same;
        change.first = static_cast<int>(same);
        change.before = old.mid(same);
        return change;
    }
    // While streaming only the part parsed again is compared: the rest is
    // taken to stand, and is parsed again when streaming ends.
    const qsizetype from = m_tailFrom;
    const bool extends = !m_restart && text.size() >= m_length
        && QStringView(text).sliced(from, m_length - from) == QStringView(m_tail);
    if (!extends) {
        change.before = blocks();
        reset();
        scan(text);
    } else {
        const qsizetype stable = m_stable.size();
        change.first = static_cast<int>(stable + m_frozen.size());
        m_frozenAtStart = m_frozen.size();
        m_chunkClosed = false;
        const int generation = m_generation;
        const qsizetype length = m_length;
        // The open table's rows, held by its shown block between updates.
        const qsizetype kept = m_tableKept;
        m_keptAtStart = -1;
        if (kept >= 0 && !m_shown.isEmpty()) {
            m_tableRows = std::move(m_shown.front().rows);
            // The rows after the kept ones (a few), should the chunk close.
            m_openRows = m_tableRows.sliced(kept);
            m_keptAtStart = kept;
        }
        scan(text);
        if (!m_chunkClosed && generation == m_generation && growPlainly(text, length)) {
            if (kept >= 0 && !m_shown.isEmpty())
                m_shown.front().rows = std::exchange(m_tableRows, {});
            change.first = size() - 1;
            change.grown = true;
            m_tail += QStringView(text).sliced(length);
            m_length = text.size();
            return change;
        }
        if (!m_chunkClosed)
            change.keptRows = kept;
        if (m_chunkClosed) {
            // The old last chunk is parsed whole now: its rows may all differ.
            change.first = static_cast<int>(stable);
            change.before = std::move(m_frozenBefore) + m_shown;
            m_frozenBefore.clear();
        } else {
            change.before = m_shown;
        }
    }
    m_length = text.size();
    const QStringView arriving = QStringView(text).sliced(qMin(m_scanned, text.size()));
    const LineShape next = m_scanned > m_anchor && !arriving.isEmpty() && (m_lazyCut || m_context == Context::List)
        ? shapeOf(arriving)
        : LineShape();
    const bool sibling = next.kind == LineShape::Item && m_context == Context::List && !m_lazyCut && next.marker == m_listMarker
        && next.indent < m_listContent && m_pendingBlank < 0;
    // Where the marker of such an item ends.
    qsizetype mark = 0;
    while (mark < arriving.size() && (arriving[mark] == u' ' || arriving[mark] == u'\t'))
        ++mark;
    while (mark < arriving.size() && isAsciiDigit(arriving[mark]))
        ++mark;
    ++mark;
    if (sibling && mark < arriving.size() && (arriving[mark] == u' ' || arriving[mark] == u'\t')) {
        // The next item of the open list starts on the line still arriving
        // (its marker and the blank after it are there): the items before
        // it are finished rows, as they will be once the line is finished.
        startItem(text, m_scanned, next.content);
        m_shown = openBlocks(text);
    } else if (next.kind == LineShape::Item && (m_lazyCut || sibling)) {
        // An item starts on the line still arriving: the open item (or the
        // lazy lines before it) ends there, as it will once the line is
        // finished. Parsed alone, the lines above it may read as going on
        // over it (an item that may not interrupt a paragraph).
        m_shown = parseOpen(text, m_anchor, m_scanned, false) + nextItem(text, next.marker, next.indent);
    } else {
        m_shown = openBlocks(text);
    }
    attachRows(m_shown);
    // The part parsed again, which the next text must repeat.
    m_tailFrom = m_splitGeneration == m_generation && m_split > m_anchor ? m_split : m_anchor;
    m_tail = QStringView(text).sliced(m_tailFrom).toString();
    notePlainEnd(text);
    return change;
}

namespace {

// A character that neither opens nor closes anything inline, nor goes on
// an autolink or an entity, nor ends a line: a letter, a digit, a space, or
// any character beyond ASCII but white space.
bool isPlain(QChar c)
{
    return c == u' ' || c.isLetterOrNumber() || (c.unicode() >= 0x80 && !c.isSpace());
}

}  // namespace

void StreamingMarkdown::notePlainEnd(const QString& text)
{
    // The text ends in a word of plain characters (and spaces) at the start
    // of a line or after a space, which the last row's rich text ends with:
    // the paragraph it ends goes on.
    m_plainSpaces = -1;
    m_plainBreak = false;
    if (m_shown.isEmpty() || m_shown.back().kind != BlockKind::Text || !m_shown.back().html.endsWith(QLatin1String("</p>")))
        return;
    qsizetype end = text.size();
    while (end > 0 && text[end - 1] == u' ')
        --end;
    qsizetype word = end;
    while (word > 0 && text[word - 1] != u' ' && isPlain(text[word - 1]))
        --word;
    if (word == end || (word > 0 && text[word - 1] != u' ' && text[word - 1] != u'\n'))
        return;
    const QString& html = m_shown.back().html;
    if (!QStringView(html).chopped(4).endsWith(QStringView(text).sliced(word, end - word)))
        return;
    m_plainSpaces = text.size() - end;
}

bool StreamingMarkdown::growPlainly(const QString& text, qsizetype from)
{
    // Plain characters after such a word go on its paragraph as they are:
    // nothing before them reads otherwise. So does a line break in a
    // paragraph (its line followed, nothing else changed) and plain words
    // on the next line. The part parsed alone stays short.
    if (m_plainSpaces < 0 || m_lazyCut || text.size() - m_tailFrom >= 4 * kSplitChars)
        return false;
    const QStringView added = QStringView(text).sliced(from);
    const qsizetype feed = added.indexOf(u'\n');
    const QStringView first = feed < 0 ? added : added.first(feed);
    const QStringView next = feed < 0 ? QStringView() : added.sliced(feed + 1);
    if (!std::all_of(first.begin(), first.end(), isPlain) || !std::all_of(next.begin(), next.end(), isPlain))
        return false;
    // A line that ends with nothing on it is blank: the paragraph ends.
    if (feed >= 0 && (m_context != Context::Paragraph || m_pendingBlank >= 0 || (m_plainBreak && first.trimmed().isEmpty())))
        return false;
    // What goes on the rich text, gathered first so that the text is copied
    // (while a view holds it) and grown once.
    QVarLengthArray<QChar, 128> more;
    const auto words = [this, &more](QStringView part) {
        if (m_plainBreak) {
            // A line's leading spaces are not its text.
            part = part.trimmed();
            if (part.isEmpty())
                return;
            more.append(QStringView(u"<br/>").data(), 5);
            m_plainBreak = false;
            m_plainSpaces = 0;
        }
        qsizetype end = part.size();
        while (end > 0 && part[end - 1] == u' ')
            --end;
        if (end > 0) {
            for (qsizetype i = 0; i < m_plainSpaces; ++i)
                more.append(u' ');
            more.append(part.data(), end);
            m_plainSpaces = 0;
        }
        m_plainSpaces += part.size() - end;
    };
    words(first);
    if (feed >= 0) {
        // The spaces before a line break are not shown.
        m_plainBreak = true;
        m_plainSpaces = 0;
        words(next);
    }
    more.append(QStringView(u"</p>").data(), 4);
    QString& html = m_shown.back().html;
    html.chop(4);
    html.append(more.constData(), more.size());
    return true;
}

}  // namespace markdown
