#include "ui/chat/markdown_tree.h"

#include <md4c.h>

#include <QByteArray>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

namespace markdown {

namespace {

QString entityText(const QString& raw)
{
    // "&name;", "&#123;" or "&#x1F600;"; md4c only reports well-formed ones.
    if (raw.size() < 3 || !raw.startsWith(u'&') || !raw.endsWith(u';'))
        return raw;
    const QStringView body = QStringView(raw).mid(1, raw.size() - 2);
    if (body.startsWith(u'#')) {
        bool ok = false;
        uint code = 0;
        if (body.size() > 1 && (body[1] == u'x' || body[1] == u'X'))
            code = body.mid(2).toUInt(&ok, 16);
        else
            code = body.mid(1).toUInt(&ok, 10);
        if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return QString(QChar(0xFFFD));
        const char32_t c = code;
        return QString::fromUcs4(&c, 1);
    }
    // Every HTML5 name, sorted as bytes.
    struct Named {
        const char* name;
        const char* value;
    };
    static constexpr Named named[] = {
#include "ui/chat/html_entities.inc"
    };
    const QByteArray key = body.toLatin1();
    const auto* end = std::end(named);
    const auto* it = std::lower_bound(std::begin(named), end, key,
                                      [](const Named& n, const QByteArray& k) { return std::strcmp(n.name, k.constData()) < 0; });
    if (it == end || key != it->name)
        return raw;
    return QString::fromUtf8(it->value);
}

// Text of the source as it stands: QString::fromUtf8 drops a byte order
// mark that opens what it converts, which inside the message is a character.
QString utf8Text(const char* data, qsizetype size)
{
    QString out;
    while (size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0) {
        out += QChar(0xFEFF);
        data += 3;
        size -= 3;
    }
    return out + QString::fromUtf8(data, size);
}

// The text of an attribute, with its entities decoded.
QString attributeText(const MD_ATTRIBUTE& a)
{
    if (!a.text || a.size == 0)
        return {};
    if (!a.substr_offsets || !a.substr_types)
        return QString::fromUtf8(a.text, a.size);
    QString out;
    for (int i = 0; a.substr_offsets[i] < a.size; ++i) {
        const MD_OFFSET from = a.substr_offsets[i];
        const MD_OFFSET to = a.substr_offsets[i + 1];
        const QString piece = QString::fromUtf8(a.text + from, to - from);
        switch (a.substr_types[i]) {
        case MD_TEXT_ENTITY: out += entityText(piece); break;
        case MD_TEXT_NULLCHAR: out += QChar(0xFFFD); break;
        default: out += piece; break;
        }
    }
    return out;
}

// --- The table rule, on a paragraph's lines ---------------------------------

// The cells of a row: split at pipes that no backslash escapes, without the
// leading and the trailing pipe. A row of a lone pipe has none.
QList<QStringView> rowCells(QStringView row)
{
    row = row.trimmed();
    if (row.startsWith(u'|'))
        row = row.mid(1);
    if (row.isEmpty())
        return {};
    if (row.endsWith(u'|') && !(row.size() >= 2 && row[row.size() - 2] == u'\\'))
        row.chop(1);
    QList<QStringView> cells;
    qsizetype from = 0;
    for (qsizetype i = 0; i < row.size(); ++i) {
        if (row[i] == u'\\') {
            ++i;
        } else if (row[i] == u'|') {
            cells << row.mid(from, i - from).trimmed();
            from = i + 1;
        }
    }
    cells << row.mid(from).trimmed();
    return cells;
}

// The alignments of a delimiter row, or none when the line is no such row.
QList<int> delimiterAligns(QStringView line)
{
    QList<int> aligns;
    for (QStringView c : rowCells(line)) {
        qsizetype i = 0;
        const bool left = i < c.size() && c[i] == u':';
        if (left)
            ++i;
        const qsizetype dashes = i;
        while (i < c.size() && c[i] == u'-')
            ++i;
        if (i == dashes)
            return {};
        const bool right = i < c.size() && c[i] == u':';
        if (right)
            ++i;
        if (i != c.size())
            return {};
        aligns << (left && right ? 2 : right ? 3 : left ? 1 : 0);
    }
    return aligns;
}

// A cell's text as inline content on its own: a backslash before what would
// start a block there (the cell sits inside a row, where nothing does).
QString cellSource(QStringView cell)
{
    QString text = cell.toString();
    text.replace(QLatin1String("\\|"), QLatin1String("|"));
    if (text.isEmpty())
        return text;
    const QChar c = text[0];
    const auto followedBySpace = [&](qsizetype at) { return at >= text.size() || text[at] == u' ' || text[at] == u'\t'; };
    bool escape = false;
    if (c == u'>' || c == u'=' || c == u'#')
        escape = true;
    else if ((c == u'-' || c == u'+' || c == u'*') && followedBySpace(1))
        escape = true;
    else if ((c == u'-' || c == u'*' || c == u'_') && text.count(c) >= 3 && text.trimmed().remove(u' ').remove(c).isEmpty())
        escape = true;
    else if ((c == u'`' || c == u'~') && text.startsWith(QString(3, c)))
        escape = true;
    else if (c == u'[' && text.contains(QLatin1String("]:")))
        escape = true;
    if (escape)
        return u'\\' + text;
    qsizetype digits = 0;
    while (digits < text.size() && digits < 10 && text[digits].isDigit() && text[digits].unicode() < 0x80)
        ++digits;
    if (digits > 0 && digits < text.size() && (text[digits] == u'.' || text[digits] == u')') && followedBySpace(digits + 1))
        text.insert(digits, u'\\');
    return text;
}

// --- Lines of the source ---------------------------------------------------------

// The start of the line after the one `at` lies in, or null at the text's end.
const char* nextLine(const char* at, const char* end)
{
    while (at < end && *at != '\n')
        ++at;
    return at < end ? at + 1 : nullptr;
}

// The end of the line that starts at `from` (before its line break).
const char* lineEnd(const char* from, const char* end)
{
    while (from < end && *from != '\n' && *from != '\r')
        ++from;
    return from;
}

// Where the text of a line begins past what its containers put before it
// (quote marks and the white space of list items), its column (a tab goes
// to the next multiple of four) and the number of quote marks.
struct LineStart {
    const char* text = nullptr;
    int column = 0;
    int quotes = 0;
};

LineStart lineStart(const char* from, const char* end)
{
    LineStart s;
    for (s.text = from; s.text < end; ++s.text) {
        if (*s.text == '\t')
            s.column = (s.column / 4 + 1) * 4;
        else if (*s.text == ' ' || *s.text == '>')
            ++s.column;
        else
            break;
        if (*s.text == '>')
            ++s.quotes;
    }
    return s;
}

// The line holds a run of `mark` and then blanks with a tab among them: a
// setext underline that md4c does not take for one (it takes spaces only
// after the run).
bool tabbedUnderline(const char* from, const char* end, char mark)
{
    if (from >= end || *from != mark)
        return false;
    while (from < end && *from == mark)
        ++from;
    bool tab = false;
    for (; from < end; ++from) {
        if (*from == '\t')
            tab = true;
        else if (*from != ' ')
            return false;
    }
    return tab;
}

// The line (its containers' marks, then list markers) opens an ATX heading.
bool atxLine(const char* from, const char* end)
{
    const char* at = lineStart(from, end).text;
    for (;;) {
        const char* marker = at;
        if (marker < end && (*marker == '-' || *marker == '+' || *marker == '*')) {
            ++marker;
        } else {
            while (marker < end && marker - at < 9 && *marker >= '0' && *marker <= '9')
                ++marker;
            if (marker == at || marker >= end || (*marker != '.' && *marker != ')'))
                break;
            ++marker;
        }
        if (marker >= end || (*marker != ' ' && *marker != '\t'))
            break;
        at = lineStart(marker, end).text;
    }
    int hashes = 0;
    while (at < end && *at == '#' && hashes <= 6) {
        ++at;
        ++hashes;
    }
    return hashes >= 1 && hashes <= 6 && (at == end || *at == ' ' || *at == '\t' || *at == '\n' || *at == '\r');
}

// --- The reader ---------------------------------------------------------------

// The tree of UTF-8 text; without `cellReferences` a table's cells are read
// on their own, without the text's reference definitions.
Node readSource(const QByteArray& utf8, bool joinSoftBreaks, bool cellReferences);

class Reader {
public:
    bool joinSoftBreaks = false;

    Reader(const char* source, qsizetype size, bool cellReferences = true)
        : m_source(source), m_size(size), m_cellReferences(cellReferences)
    {
        m_stack.push_back(Node{});
    }

    Node take()
    {
        return std::move(m_stack.front());
    }

    int enterBlock(MD_BLOCKTYPE type, void* detail)
    {
        endLooseText();
        // md4c takes a dash underline with a tab after it for a rule, or
        // for an empty item when the dash stands alone: the paragraph
        // above is a heading.
        const bool underline = (type == MD_BLOCK_HR || type == MD_BLOCK_UL) && underlinesParagraph();
        if (type != MD_BLOCK_P && type != MD_BLOCK_H)
            m_rowsTable = -1;
        m_paragraphEnd = nullptr;
        if (underline && type == MD_BLOCK_HR)
            return 0;
        switch (type) {
        case MD_BLOCK_DOC: break;
        case MD_BLOCK_UL: {
            Node list;
            list.kind = Node::List;
            list.tight = static_cast<MD_BLOCK_UL_DETAIL*>(detail)->is_tight;
            m_stack.push_back(list);
            if (underline)
                m_underlineList = m_stack.size();
            break;
        }
        case MD_BLOCK_OL: {
            const auto* d = static_cast<MD_BLOCK_OL_DETAIL*>(detail);
            Node list;
            list.kind = Node::List;
            list.ordered = true;
            list.start = static_cast<int>(d->start);
            list.tight = d->is_tight;
            list.delimiter = QString(QChar::fromLatin1(d->mark_delimiter));
            m_stack.push_back(list);
            break;
        }
        case MD_BLOCK_LI: {
            const auto* d = static_cast<MD_BLOCK_LI_DETAIL*>(detail);
            Node item;
            item.kind = Node::Item;
            if (d->is_task)
                item.task = d->task_mark == 'x' || d->task_mark == 'X' ? 2 : 1;
            m_stack.push_back(item);
            break;
        }
        case MD_BLOCK_QUOTE: {
            Node quote;
            quote.kind = Node::Quote;
            m_stack.push_back(quote);
            break;
        }
        case MD_BLOCK_HR: {
            Node rule;
            rule.kind = Node::Rule;
            m_stack.back().children << rule;
            break;
        }
        case MD_BLOCK_CODE:
            m_leaf = Leaf::Code;
            m_code.clear();
            m_language = attributeText(static_cast<MD_BLOCK_CODE_DETAIL*>(detail)->lang).trimmed();
            break;
        case MD_BLOCK_H:
            startLeaf(Leaf::Heading);
            m_level = static_cast<int>(static_cast<MD_BLOCK_H_DETAIL*>(detail)->level);
            break;
        default:
            // Paragraphs, and what raw HTML off turns into them.
            startLeaf(Leaf::Paragraph);
            break;
        }
        return 0;
    }

    int leaveBlock(MD_BLOCKTYPE type, void*)
    {
        switch (type) {
        case MD_BLOCK_DOC:
        case MD_BLOCK_HR: break;
        case MD_BLOCK_UL:
        case MD_BLOCK_OL:
        case MD_BLOCK_LI:
        case MD_BLOCK_QUOTE: {
            endLooseText();
            m_paragraphEnd = nullptr;
            Node done = std::move(m_stack.back());
            m_stack.pop_back();
            // The underline's empty item, and its list when nothing follows it.
            if (type == MD_BLOCK_LI && m_stack.size() == m_underlineList && m_stack.back().children.isEmpty()
                && done.children.isEmpty())
                break;
            if (type == MD_BLOCK_UL && m_stack.size() + 1 == m_underlineList) {
                m_underlineList = 0;
                if (done.children.isEmpty())
                    break;
            }
            m_stack.back().children << std::move(done);
            break;
        }
        case MD_BLOCK_CODE: {
            Node code;
            code.kind = Node::Code;
            code.language = m_language;
            code.code = m_code;
            m_stack.back().children << code;
            m_leaf = Leaf::None;
            break;
        }
        case MD_BLOCK_H: {
            // A setext heading's lines may hold a table: its underline is
            // then the line under the table.
            const bool setext = m_lines.front().begin && !atxLine(lineStartOf(m_lines.front().begin), m_source + m_size);
            const char* under = setext && m_lines.back().end ? nextLine(m_lines.back().end, m_source + m_size) : nullptr;
            if (under && m_hoisted.isEmpty() && (continueRows(under) || (m_lines.size() >= 2 && readTable(m_lines.size(), under)))) {
                m_leaf = Leaf::None;
                break;
            }
            dropClosingHashes();
            Node heading;
            heading.kind = Node::Heading;
            heading.level = m_level;
            heading.html = m_html;
            add(heading);
            m_leaf = Leaf::None;
            break;
        }
        default:
            finishParagraph();
            m_leaf = Leaf::None;
            break;
        }
        return 0;
    }

    int enterSpan(MD_SPANTYPE type, void* detail)
    {
        startLooseText();
        m_lastText = {};
        if (m_imageDepth > 0) {
            if (type == MD_SPAN_IMG)
                ++m_imageDepth;
            return 0;
        }
        switch (type) {
        case MD_SPAN_EM: m_html += QStringLiteral("<i>"); break;
        case MD_SPAN_STRONG: m_html += QStringLiteral("<b>"); break;
        case MD_SPAN_DEL: m_html += QStringLiteral("<s>"); break;
        case MD_SPAN_U: m_html += QStringLiteral("<u>"); break;
        case MD_SPAN_CODE:
            m_html += QStringLiteral("<span style=\"font-family:") + QLatin1String(kCodeFont)
                + QStringLiteral("; font-size:12.5px; white-space:pre-wrap; background-color:")
                + QLatin1String(kCodeBackground) + QStringLiteral(";\">&nbsp;");
            break;
        case MD_SPAN_A: {
            const auto* d = static_cast<MD_SPAN_A_DETAIL*>(detail);
            if (m_linkDepth++ == 0) {
                m_link = attributeText(d->href);
                m_html += QStringLiteral("<a href=\"") + m_link.toHtmlEscaped() + QStringLiteral("\"><span style=\"color:")
                    + QLatin1String(kLinkColor) + QStringLiteral(";\">");
            }
            break;
        }
        case MD_SPAN_IMG: {
            const auto* d = static_cast<MD_SPAN_IMG_DETAIL*>(detail);
            m_imageDepth = 1;
            m_imageUrl = attributeText(d->src);
            m_imageAlt.clear();
            break;
        }
        default: break;
        }
        if (type != MD_SPAN_IMG)
            ++m_openSpans;
        return 0;
    }

    int leaveSpan(MD_SPANTYPE type, void*)
    {
        m_lastText = {};
        if (m_imageDepth > 0) {
            if (type == MD_SPAN_IMG && --m_imageDepth == 0)
                finishImage();
            return 0;
        }
        --m_openSpans;
        switch (type) {
        case MD_SPAN_EM: m_html += QStringLiteral("</i>"); break;
        case MD_SPAN_STRONG: m_html += QStringLiteral("</b>"); break;
        case MD_SPAN_DEL: m_html += QStringLiteral("</s>"); break;
        case MD_SPAN_U: m_html += QStringLiteral("</u>"); break;
        case MD_SPAN_CODE: m_html += QStringLiteral("&nbsp;</span>"); break;
        case MD_SPAN_A:
            if (--m_linkDepth == 0) {
                m_html += QStringLiteral("</span></a>");
                m_link.clear();
            }
            break;
        default: break;
        }
        return 0;
    }

    int text(MD_TEXTTYPE type, const MD_CHAR* data, MD_SIZE size)
    {
        startLooseText();
        if (m_leaf == Leaf::Paragraph || m_leaf == Leaf::Heading)
            noteSource(type, data, size);
        m_lastText = {};
        const QString raw = utf8Text(data, size);
        if (m_imageDepth > 0) {
            if (type == MD_TEXT_BR || type == MD_TEXT_SOFTBR)
                m_imageAlt += u' ';
            else if (type == MD_TEXT_ENTITY)
                m_imageAlt += entityText(raw);
            else if (type == MD_TEXT_NULLCHAR)
                m_imageAlt += QChar(0xFFFD);
            else
                m_imageAlt += raw;
            return 0;
        }
        if (m_leaf == Leaf::Code) {
            m_code += type == MD_TEXT_NULLCHAR ? QString(QChar(0xFFFD)) : raw;
            return 0;
        }
        if (type == MD_TEXT_SOFTBR)
            m_lastBreak = m_html.size();
        switch (type) {
        case MD_TEXT_SOFTBR:
            if (joinSoftBreaks) {
                if (!m_afterImage)
                    append(QStringLiteral(" "));
                return 0;
            }
            [[fallthrough]];
        case MD_TEXT_BR:
            if (!m_afterImage)
                m_html += QStringLiteral("<br/>");
            return 0;
        case MD_TEXT_NULLCHAR: append(QString(QChar(0xFFFD))); break;
        case MD_TEXT_ENTITY: append(entityText(raw)); break;
        case MD_TEXT_NORMAL:
            append(raw);
            if (data >= m_source && data + size <= m_source + m_size)
                m_lastText = {data, data + size};
            break;
        default: append(raw); break;
        }
        return 0;
    }

private:
    enum class Leaf { None, Paragraph, Heading, Code };

    // Where a paragraph's lines lie in the source, for the table rule.
    struct Line {
        const char* begin = nullptr;
        const char* end = nullptr;
    };

    void startLeaf(Leaf leaf)
    {
        m_leaf = leaf;
        m_html.clear();
        m_hasContent = false;
        m_afterImage = false;
        m_split = false;
        m_lastBreak = -1;
        m_lastText = {};
        m_paraStart = m_stack.back().children.size();
        m_lines.assign(1, Line{});
    }

    // md4c reports the text of a tight list's item without a paragraph
    // around it: the reader makes one.
    void startLooseText()
    {
        if (m_leaf == Leaf::None && m_stack.back().kind == Node::Item) {
            startLeaf(Leaf::Paragraph);
            m_loose = true;
        }
    }

    void endLooseText()
    {
        if (!m_loose)
            return;
        m_loose = false;
        finishParagraph();
        m_leaf = Leaf::None;
    }

    void noteSource(MD_TEXTTYPE type, const MD_CHAR* data, MD_SIZE size)
    {
        if (type == MD_TEXT_BR || type == MD_TEXT_SOFTBR) {
            m_lines.push_back(Line{});
            return;
        }
        if (data < m_source || data + size > m_source + m_size)
            return;
        Line& line = m_lines.back();
        if (!line.begin)
            line.begin = data;
        line.end = data + size;
    }

    void append(const QString& text)
    {
        if (std::any_of(text.cbegin(), text.cend(), [](QChar c) { return !c.isSpace(); })) {
            m_afterImage = false;
            m_hasContent = true;
        }
        // Most text has nothing to escape: it goes on as it is.
        const bool escape = std::any_of(text.cbegin(), text.cend(),
                                        [](QChar c) { return c == u'<' || c == u'>' || c == u'&' || c == u'"'; });
        m_html += escape ? text.toHtmlEscaped() : text;
    }

    // A leaf block, then the images that stood inside it.
    void add(const Node& node)
    {
        m_stack.back().children << node;
        m_stack.back().children += m_hoisted;
        m_hoisted.clear();
    }

    void finishImage()
    {
        Node image;
        image.kind = Node::Image;
        image.url = m_imageUrl;
        image.alt = m_imageAlt;
        image.link = m_linkDepth > 0 ? m_link : QString();
        if (m_leaf == Leaf::Paragraph && m_openSpans == 0) {
            // Standing in its paragraph: it cuts the paragraph there.
            if (m_hasContent) {
                Node text;
                text.kind = Node::Paragraph;
                text.html = m_html;
                add(text);
            }
            m_stack.back().children << image;
            m_html.clear();
            m_hasContent = false;
            m_afterImage = true;
            m_split = true;
            return;
        }
        m_hoisted << image;
    }

    // The whole source line of a paragraph line: md4c reports its text, and
    // the marks around it (emphasis, brackets, backslashes) lie outside.
    QString sourceLine(const Line& line, int* indent) const
    {
        const char* b = line.begin;
        const char* e = line.end;
        static const char marks[] = "*_~[!`\\<";
        while (b > m_source && std::strchr(marks, b[-1]) && b[-1] != '\0')
            --b;
        while (e < m_source + m_size && *e != '\n' && *e != '\r')
            ++e;
        // Its column (tabs to the next multiple of four).
        const char* from = b;
        while (from > m_source && from[-1] != '\n' && from[-1] != '\r')
            --from;
        *indent = 0;
        for (const char* c = from; c < b; ++c)
            *indent = *c == '\t' ? (*indent / 4 + 1) * 4 : *indent + 1;
        return QString::fromUtf8(b, e - b).trimmed();
    }

    void finishParagraph()
    {
        // An underline makes a heading of the lines above it, unless they
        // hold a table: the underline is then the line under the table.
        if (m_lines.size() >= 2 && !m_split && m_hoisted.isEmpty() && endsInUnderline()) {
            const char* under = lineStartOf(m_lines.back().begin);
            if (continueRows(under, m_lines.size() - 1) || (m_lines.size() >= 3 && readTable(m_lines.size() - 1, under)))
                return;
            Node heading;
            heading.kind = Node::Heading;
            heading.level = m_underline == '=' ? 1 : 2;
            heading.html = m_html.left(m_lastBreak);
            add(heading);
            return;
        }
        if (continueRows(nullptr) || (m_lines.size() >= 2 && readTable(m_lines.size())))
            return;
        // A paragraph of nothing but pictures (in a link, say) is those pictures.
        if (m_hasContent || (!m_afterImage && m_hoisted.isEmpty())) {
            // A paragraph on its own: the line under it may underline it.
            if (!m_split && m_hoisted.isEmpty())
                m_paragraphEnd = m_lines.back().end;
            Node text;
            text.kind = Node::Paragraph;
            text.html = m_html;
            add(text);
        }
        m_stack.back().children += m_hoisted;
        m_hoisted.clear();
    }

    // --- Where md4c's reading departs from the standard -------------------------

    // The paragraph's last line is a setext underline with a tab after it,
    // in the paragraph's containers (not a lazy line): "=" or "-" in m_underline.
    bool endsInUnderline()
    {
        const Line& last = m_lines.back();
        const Line& first = m_lines.front();
        if (!last.begin || !first.begin || m_lastBreak < 0)
            return false;
        const char* end = m_source + m_size;
        const char* from = last.begin;
        while (from > m_source && from[-1] != '\n')
            --from;
        const LineStart under = lineStart(from, end);
        if (under.text != last.begin)
            return false;
        m_underline = *last.begin;
        if ((m_underline != '=' && m_underline != '-') || !tabbedUnderline(last.begin, lineEnd(last.begin, end), m_underline))
            return false;
        int indent = 0;
        (void)sourceLine(first, &indent);
        const char* firstFrom = first.begin;
        while (firstFrom > m_source && firstFrom[-1] != '\n')
            --firstFrom;
        if (lineStart(firstFrom, end).quotes != under.quotes)
            return false;
        // In an item the underline stands in the item's text; elsewhere at
        // most three columns in.
        if (m_stack.back().kind == Node::Item)
            return under.column >= indent && under.column - indent < 4;
        return under.column - under.quotes < 4;
    }

    // The start of the line that `at` lies in.
    const char* lineStartOf(const char* at) const
    {
        while (at > m_source && at[-1] != '\n' && at[-1] != '\r')
            --at;
        return at;
    }

    // The text of the line that starts at `from`, past its containers' marks.
    QString lineText(const char* from) const
    {
        const char* end = m_source + m_size;
        const char* text = lineStart(from, end).text;
        return QString::fromUtf8(text, lineEnd(text, end) - text);
    }

    // The first `count` of the paragraph's lines (all without a count), and
    // the setext underline under them that starts at `under` (when given),
    // go right on under a table that ended in a row: they are its rows, as
    // the table's rows go on up to a blank line or another block.
    bool continueRows(const char* under, std::size_t count = 0)
    {
        if (count == 0)
            count = m_lines.size();
        if (m_rowsTable < 0 || m_stack.size() != m_rowsDepth || !m_lines.front().begin
            || lineStartOf(m_lines.front().begin) != m_rowsFrom)
            return false;
        QStringList lines;
        for (std::size_t i = 0; i < count; ++i) {
            if (!m_lines[i].begin)
                return false;
            int indent = 0;
            lines << sourceLine(m_lines[i], &indent);
        }
        QList<Node>& children = m_stack.back().children;
        children.resize(m_paraStart);
        m_hoisted.clear();
        QList<Node> images;
        const qsizetype at = m_rowsTable;
        children[at].rows += cellRows(lines, children[at].aligns.size(), images);
        children += images;
        m_rowsTable = -1;
        if (under)
            addUnderline(at, under);
        return true;
    }

    // What a setext underline that starts at `under` is under the table at
    // `at` in the open container: a rule (three dashes or more), an empty
    // item (one dash) or a row, after which the table goes on.
    void addUnderline(qsizetype at, const char* under)
    {
        QList<Node>& children = m_stack.back().children;
        const QString mark = lineText(under).trimmed();
        const qsizetype dashes = mark.startsWith(u'-') ? mark.count(u'-') : 0;
        if (dashes >= 3) {
            Node rule;
            rule.kind = Node::Rule;
            children << rule;
        } else if (dashes == 1) {
            Node list;
            list.kind = Node::List;
            Node item;
            item.kind = Node::Item;
            list.children << item;
            children << list;
        } else {
            QList<Node> images;
            children[at].rows += cellRows({mark}, children[at].aligns.size(), images);
            children += images;
            m_rowsTable = at;
            m_rowsDepth = m_stack.size();
            m_rowsFrom = nextLine(under, m_source + m_size);
        }
    }

    // The rich text of the cells of rows (`columns` of each; short rows
    // padded, long ones cut); their pictures go to `images`. A cell is read
    // as a paragraph on its own, its reference links resolved by the
    // definitions of the whole text: when a cell may hold one and the text
    // may define one, the cells are read in front of the text, a rule
    // between each two and after the last (no cell reads as a rule).
    QList<QStringList> cellRows(const QStringList& lines, qsizetype columns, QList<Node>& images) const
    {
        const QByteArrayView text(m_source, m_size);
        const bool references = m_cellReferences && text.contains("]:")
            && std::any_of(lines.cbegin(), lines.cend(), [](const QString& l) { return l.contains(u'['); });
        QList<QStringList> rows;
        QStringList probed;   // the cells' sources, when read in front of the text
        for (const QString& line : lines) {
            const QList<QStringView> cells = rowCells(line);
            QStringList row;
            for (qsizetype c = 0; c < columns; ++c) {
                const QString source = c < cells.size() ? cellSource(cells[c]) : QString();
                row << QString();
                if (references)
                    probed << source;
                else if (!source.isEmpty())
                    addCell(read(source).children, row.back(), images);
            }
            rows << row;
        }
        if (!references)
            return rows;
        QByteArray probe;
        for (const QString& cell : std::as_const(probed))
            probe += cell.toUtf8() + "\n\n***\n\n";
        probe += text;
        const QList<Node> nodes = readSource(probe, false, false).children;
        qsizetype cell = 0;
        QList<Node> parts;   // the nodes of the cell read so far
        for (auto n = nodes.cbegin(); n != nodes.cend() && cell < probed.size(); ++n) {
            if (n->kind != Node::Rule) {
                parts << *n;
                continue;
            }
            addCell(parts, rows[cell / columns][cell % columns], images);
            parts.clear();
            ++cell;
        }
        return rows;
    }

    // A cell's nodes: its rich text to `html`, its pictures to `images`.
    static void addCell(const QList<Node>& nodes, QString& html, QList<Node>& images)
    {
        for (const Node& n : nodes) {
            if (n.kind == Node::Image)
                images << n;
            else
                html += n.html;
        }
    }

    // The line after the paragraph just finished, in the same container, is
    // a dash underline with a tab after it: the paragraph becomes a heading.
    bool underlinesParagraph()
    {
        if (!m_paragraphEnd)
            return false;
        QList<Node>& children = m_stack.back().children;
        if (children.isEmpty() || children.back().kind != Node::Paragraph)
            return false;
        const char* end = m_source + m_size;
        const char* next = nextLine(m_paragraphEnd, end);
        if (!next)
            return false;
        const char* text = lineStart(next, end).text;
        if (!tabbedUnderline(text, lineEnd(text, end), '-'))
            return false;
        children.back().kind = Node::Heading;
        children.back().level = 2;
        return true;
    }

    // md4c keeps an ATX heading's closing "#"s when a tab stands before or
    // after them: the heading's last text, at its line's end, drops them.
    void dropClosingHashes()
    {
        if (!m_lastText.begin)
            return;
        const char* end = m_source + m_size;
        const char* lineEndAt = lineEnd(m_lastText.end, end);
        for (const char* c = m_lastText.end; c < lineEndAt; ++c) {
            if (*c != ' ' && *c != '\t')
                return;
        }
        const char* from = m_lastText.begin;
        while (from > m_source && from[-1] != '\n')
            --from;
        if (!atxLine(from, end))
            return;
        const char* at = m_lastText.end;
        bool tab = false;
        while (at > m_lastText.begin && (at[-1] == ' ' || at[-1] == '\t'))
            tab |= *--at == '\t';
        const char* hashes = at;
        while (hashes > m_lastText.begin && hashes[-1] == '#')
            --hashes;
        if (hashes == at || hashes == m_source || (hashes[-1] != ' ' && hashes[-1] != '\t'))
            return;
        const char* cut = hashes;
        while (cut > m_lastText.begin && (cut[-1] == ' ' || cut[-1] == '\t'))
            tab |= *--cut == '\t';
        for (const char* c = cut; !tab && c > m_source && (c[-1] == ' ' || c[-1] == '\t'); --c)
            tab = c[-1] == '\t';
        if (!tab)
            return;
        // What is cut is ASCII, as it was escaped into the rich text.
        m_html.chop(m_lastText.end - cut);
    }

    // The quote marks before a line of the source.
    int quotesBefore(const char* at) const
    {
        const char* from = at;
        while (from > m_source && from[-1] != '\n' && from[-1] != '\r')
            --from;
        return lineStart(from, at).quotes;
    }

    // A table in the first `count` of the paragraph's lines: its header row
    // is a line whose cells match the delimiter row under it in number. The
    // lines above stay a paragraph; every line below is a row. `underline`,
    // when given, is the setext underline md4c read under those lines: under
    // a table it is a rule (three dashes or more), an empty item (one dash)
    // or a row.
    bool readTable(std::size_t count, const char* underline = nullptr)
    {
        // Every cell of a delimiter row holds a dash: lines below the first
        // with none make no table (the common paragraph of lines).
        const auto used = m_lines.cbegin() + static_cast<std::ptrdiff_t>(count);
        if (std::any_of(m_lines.cbegin(), used, [](const Line& l) { return !l.begin; }))
            return false;
        const char* end = m_lines[count - 1].end;
        while (end < m_source + m_size && *end != '\n' && *end != '\r')
            ++end;
        if (end > m_lines[1].begin && !std::memchr(m_lines[1].begin, '-', static_cast<size_t>(end - m_lines[1].begin)))
            return false;
        QStringList lines;
        QList<int> indents;
        QList<int> quotes;
        for (auto l = m_lines.cbegin(); l != used; ++l) {
            int indent = 0;
            lines << sourceLine(*l, &indent);
            indents << indent;
            // Outside containers no line is lazy.
            quotes << (m_stack.size() > 1 ? quotesBefore(l->begin) : 0);
            if (lines.back().contains(u'\n'))
                return false;
        }
        // A line outside the paragraph's containers (fewer quote marks, or
        // left of an item's text) is a lazy line of the paragraph: never a
        // delimiter row.
        const bool inItem = std::any_of(m_stack.cbegin(), m_stack.cend(), [](const Node& n) { return n.kind == Node::Item; });
        const auto lazy = [&](qsizetype i) { return quotes[i] < quotes[0] || (inItem && indents[i] < indents[0]); };
        qsizetype head = -1;
        QList<int> aligns;
        for (qsizetype i = 1; i < lines.size() && head < 0; ++i) {
            // A delimiter row four columns or more right of its header is a
            // line of the paragraph.
            if (indents[i] - indents[i - 1] < 4 && !lazy(i) && tableColumns(lines[i - 1], lines[i]) > 0) {
                aligns = delimiterAligns(lines[i]);
                head = i - 1;
            }
        }
        if (head < 0)
            return false;
        // What pictures standing in the paragraph cut off of it is read again.
        m_stack.back().children.resize(m_paraStart);
        m_hoisted.clear();
        if (head > 0) {
            const Node before = read(lines.mid(0, head).join(u'\n'));
            for (const Node& n : before.children)
                m_stack.back().children << n;
        }
        Node table;
        table.kind = Node::Table;
        table.aligns = aligns;
        QList<Node> images;
        QStringList rowLines{lines[head]};
        rowLines += lines.mid(head + 2);
        QList<QStringList> rows = cellRows(rowLines, aligns.size(), images);
        table.header = rows.takeFirst();
        table.rows = std::move(rows);
        m_stack.back().children << table;
        m_stack.back().children += images;
        if (underline)
            addUnderline(m_stack.back().children.size() - 1 - images.size(), underline);
        return true;
    }


    const char* m_source;
    qsizetype m_size;
    bool m_cellReferences = true;   // cells resolve references by the text's definitions
    // A table that ended in a row made of a setext underline: the lines
    // right under it (from m_rowsFrom, in the container at m_rowsDepth) go
    // on as its rows.
    qsizetype m_rowsTable = -1;
    std::size_t m_rowsDepth = 0;
    const char* m_rowsFrom = nullptr;
    std::vector<Node> m_stack;
    Leaf m_leaf = Leaf::None;
    QString m_html;
    bool m_hasContent = false;
    bool m_afterImage = false;
    bool m_split = false;
    bool m_loose = false;   // the open paragraph is one the reader made
    qsizetype m_paraStart = 0;   // the open paragraph's first node in its container
    std::vector<Line> m_lines;
    qsizetype m_lastBreak = -1;        // the rich text's length at the open leaf's last line break
    Line m_lastText;                   // the open leaf's text so far ends with this text of the source
    const char* m_paragraphEnd = nullptr;   // the paragraph just finished ends its source lines here
    char m_underline = 0;
    std::size_t m_underlineList = 0;   // the stack's size with the list of an underline's empty item on top
    int m_level = 0;
    QList<Node> m_hoisted;
    int m_openSpans = 0;
    int m_linkDepth = 0;
    QString m_link;
    int m_imageDepth = 0;
    QString m_imageUrl;
    QString m_imageAlt;
    QString m_code;
    QString m_language;
};

}  // namespace

int tableColumns(QStringView header, QStringView delimiter)
{
    const qsizetype columns = delimiterAligns(delimiter).size();
    return columns > 0 && rowCells(header).size() == columns ? static_cast<int>(columns) : 0;
}

namespace {

Node readSource(const QByteArray& utf8, bool joinSoftBreaks, bool cellReferences)
{
    Reader reader(utf8.constData(), utf8.size(), cellReferences);
    reader.joinSoftBreaks = joinSoftBreaks;
    MD_PARSER parser{};
    parser.abi_version = 0;
    // GitHub's extensions but its tables, which the reader makes itself.
    parser.flags = MD_FLAG_PERMISSIVEAUTOLINKS | MD_FLAG_STRIKETHROUGH | MD_FLAG_TASKLISTS | MD_FLAG_NOHTML;
    parser.enter_block = [](MD_BLOCKTYPE t, void* d, void* u) { return static_cast<Reader*>(u)->enterBlock(t, d); };
    parser.leave_block = [](MD_BLOCKTYPE t, void* d, void* u) { return static_cast<Reader*>(u)->leaveBlock(t, d); };
    parser.enter_span = [](MD_SPANTYPE t, void* d, void* u) { return static_cast<Reader*>(u)->enterSpan(t, d); };
    parser.leave_span = [](MD_SPANTYPE t, void* d, void* u) { return static_cast<Reader*>(u)->leaveSpan(t, d); };
    parser.text = [](MD_TEXTTYPE t, const MD_CHAR* s, MD_SIZE n, void* u) { return static_cast<Reader*>(u)->text(t, s, n); };
    md_parse(utf8.constData(), static_cast<MD_SIZE>(utf8.size()), &parser, &reader);
    Node doc = reader.take();
    doc.kind = Node::Document;
    return doc;
}

}  // namespace

Node read(const QString& text, bool joinSoftBreaks, bool opensText)
{
    // A byte order mark that opens the text is not a character of it.
    return readSource((opensText && text.startsWith(QChar(0xFEFF)) ? QStringView(text).mid(1) : QStringView(text)).toUtf8(),
                      joinSoftBreaks, true);
}

}  // namespace markdown
