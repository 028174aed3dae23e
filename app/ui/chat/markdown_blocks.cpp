#include "ui/chat/markdown_blocks.h"

#include <md4c.h>

#include <QByteArray>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace markdown {

namespace {

// Body lines are 1.8 times the body size (14.5 px) high. A percentage would
// scale the font's own line spacing (about 1.5 times its size), so the height
// is given in pixels, fixed.
const QString kBodyLine = QStringLiteral("line-height:26.1px; -qt-line-height-type:fixed;");
const QString kCodeFonts = QStringLiteral("font-family:'Cascadia Mono','Consolas',monospace;");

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

QString headingStyle(unsigned level)
{
    static const int sizes[] = {22, 19, 17, 15, 14, 14};
    const int size = sizes[qBound(1u, level, 6u) - 1];
    return QStringLiteral("<p style=\"margin:0; font-size:%1px; font-weight:600; line-height:150%;\">").arg(size);
}

class Renderer {
public:
    QList<Block> out;
    // Code as it stands (trailing blank lines kept, an empty block kept): a
    // piece of a code block that goes on.
    bool rawCode = false;
    // A single line break inside a paragraph is a space, as standard
    // Markdown reads it (messages keep it as a line break).
    bool joinSoftBreaks = false;

    int enterBlock(MD_BLOCKTYPE type, void* detail)
    {
        ++m_depth;
        if (type == MD_BLOCK_DOC)
            return 0;
        if (m_depth == 2) {
            m_html.clear();
            m_afterImage = false;
            m_hasContent = false;
            switch (type) {
            case MD_BLOCK_CODE: {
                m_top = Top::Code;
                m_code.clear();
                const auto* d = static_cast<MD_BLOCK_CODE_DETAIL*>(detail);
                m_language = attributeText(d->lang).trimmed();
                return 0;
            }
            case MD_BLOCK_TABLE:
                m_top = Top::Table;
                m_table = Block{};
                m_table.kind = BlockKind::Table;
                return 0;
            case MD_BLOCK_HR: {
                m_top = Top::None;
                Block rule;
                rule.kind = BlockKind::Rule;
                out << rule;
                return 0;
            }
            case MD_BLOCK_QUOTE:
                m_top = Top::Quote;
                return 0;
            case MD_BLOCK_UL:
            case MD_BLOCK_OL:
                // A loose list shows one block per item, as its items are
                // far apart; the items keep their numbers.
                m_top = Top::Text;
                m_splitList = type == MD_BLOCK_UL ? !static_cast<MD_BLOCK_UL_DETAIL*>(detail)->is_tight
                                                  : !static_cast<MD_BLOCK_OL_DETAIL*>(detail)->is_tight;
                break;
            case MD_BLOCK_P:
                m_top = Top::Text;
                m_topParagraph = true;
                m_paraOpen = QStringLiteral("<p style=\"margin:0; ") + kBodyLine + QStringLiteral("\">");
                m_html = m_paraOpen;
                return 0;
            default:
                m_top = Top::Text;
                break;
            }
        }
        if (m_top == Top::Table) {
            switch (type) {
            case MD_BLOCK_THEAD: m_inHead = true; break;
            case MD_BLOCK_TBODY: m_inHead = false; break;
            case MD_BLOCK_TR: m_row.clear(); break;
            case MD_BLOCK_TH:
            case MD_BLOCK_TD:
                m_html.clear();
                if (m_inHead)
                    m_table.aligns << static_cast<int>(static_cast<MD_BLOCK_TD_DETAIL*>(detail)->align);
                break;
            default: break;
            }
            return 0;
        }
        openTag(type, detail);
        return 0;
    }

    int leaveBlock(MD_BLOCKTYPE type, void*)
    {
        if (type == MD_BLOCK_DOC) {
            --m_depth;
            return 0;
        }
        if (m_depth == 2) {
            finishTop(type);
        } else if (m_depth == 3 && type == MD_BLOCK_LI && m_splitList) {
            closeTag(type);
            Block item;
            item.html = m_html + (m_lists.back().ordered ? QStringLiteral("</ol>") : QStringLiteral("</ul>"));
            emitBlock(item);
            m_html = m_lists.back().open;
        } else if (m_top == Top::Table) {
            switch (type) {
            case MD_BLOCK_TH:
            case MD_BLOCK_TD:
                m_row << m_html;
                m_html.clear();
                break;
            case MD_BLOCK_TR:
                if (m_inHead)
                    m_table.header = m_row;
                else
                    m_table.rows << m_row;
                break;
            default: break;
            }
        } else {
            closeTag(type);
        }
        --m_depth;
        return 0;
    }

    int enterSpan(MD_SPANTYPE type, void* detail)
    {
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
            m_html += QStringLiteral("<span style=\"") + kCodeFonts
                + QStringLiteral(" font-size:12.5px; white-space:pre-wrap; background-color:")
                + QLatin1String(kCodeBackground) + QStringLiteral(";\">&nbsp;");
            break;
        case MD_SPAN_A: {
            const auto* d = static_cast<MD_SPAN_A_DETAIL*>(detail);
            if (m_linkDepth++ == 0)
                m_html += linkOpen(attributeText(d->href));
            break;
        }
        case MD_SPAN_IMG: {
            const auto* d = static_cast<MD_SPAN_IMG_DETAIL*>(detail);
            m_imageDepth = 1;
            m_imageUrl = attributeText(d->src);
            m_imageAlt.clear();
            m_spanDepth = m_openSpans;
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
            if (--m_linkDepth == 0)
                m_html += QStringLiteral("</span></a>");
            break;
        default: break;
        }
        return 0;
    }

    int text(MD_TEXTTYPE type, const MD_CHAR* data, MD_SIZE size)
    {
        const QString raw = QString::fromUtf8(data, size);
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
        if (m_top == Top::Code && m_depth == 2) {
            m_code += type == MD_TEXT_NULLCHAR ? QString(QChar(0xFFFD)) : raw;
            return 0;
        }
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
        case MD_TEXT_CODE:
            // In a table cell "\|" is a pipe of the cell's text, in code too.
            append(m_top == Top::Table ? QString(raw).replace(QLatin1String("\\|"), QLatin1String("|")) : raw);
            break;
        default: append(raw); break;
        }
        return 0;
    }

private:
    enum class Top { None, Text, Code, Table, Quote };

    void append(const QString& text)
    {
        if (!text.trimmed().isEmpty()) {
            m_afterImage = false;
            m_hasContent = true;
        }
        m_html += text.toHtmlEscaped();
    }

    static QString linkOpen(const QString& href)
    {
        return QStringLiteral("<a href=\"") + href.toHtmlEscaped() + QStringLiteral("\"><span style=\"color:")
            + QLatin1String(kLinkColor) + QStringLiteral(";\">");
    }

    void finishImage()
    {
        // An image is a block of its own, which shows it or a button that
        // opens it. Standing in a paragraph of its own level it cuts the
        // paragraph there; anywhere else (lists, quotes, cells, headings,
        // inside a link or emphasis) it follows the block that holds it.
        // Nothing is fetched here.
        Block image;
        image.kind = BlockKind::Image;
        image.url = m_imageUrl;
        image.alt = m_imageAlt;
        if (m_top == Top::Text && m_topParagraph && m_depth == 2 && m_spanDepth == 0) {
            if (m_hasContent) {
                Block text;
                text.html = m_html + QStringLiteral("</p>");
                emitBlock(text);
            }
            out << image;
            m_html = m_paraOpen;
            m_hasContent = false;
            m_afterImage = true;
            return;
        }
        m_hoisted << image;
    }

    // A block of the output, then the images that stood inside it.
    void emitBlock(const Block& block)
    {
        out << block;
        out += m_hoisted;
        m_hoisted.clear();
    }

    void finishTop(MD_BLOCKTYPE type)
    {
        switch (m_top) {
        case Top::Code: {
            Block code;
            code.kind = BlockKind::Code;
            code.language = m_language.section(u' ', 0, 0);
            qsizetype end = m_code.size();
            while (!rawCode && end > 0 && m_code[end - 1].isSpace())
                --end;
            code.code = m_code.left(end);
            // A block of blank lines shows nothing.
            if (rawCode || !code.code.isEmpty())
                out << code;
            break;
        }
        case Top::Table:
            emitBlock(m_table);
            break;
        case Top::Quote: {
            Block quote;
            quote.kind = BlockKind::Quote;
            quote.html = m_html;
            emitBlock(quote);
            break;
        }
        case Top::Text:
            closeTag(type);
            if (m_splitList) {
                m_splitList = false;
            } else if (!m_topParagraph || m_hasContent) {
                Block text;
                text.html = m_html;
                emitBlock(text);
            }
            break;
        case Top::None:
            break;
        }
        out += m_hoisted;
        m_hoisted.clear();
        m_top = Top::None;
        m_topParagraph = false;
        m_html.clear();
    }

    void openTag(MD_BLOCKTYPE type, void* detail)
    {
        switch (type) {
        case MD_BLOCK_P:
            if (m_listItems > 0) {
                if (m_breakBeforeParagraph)
                    m_html += QStringLiteral("<br/>");
            } else {
                m_html += QStringLiteral("<p style=\"margin-top:0; margin-bottom:6px; ") + kBodyLine
                    + QStringLiteral("\">");
            }
            break;
        case MD_BLOCK_H:
            m_html += headingStyle(static_cast<MD_BLOCK_H_DETAIL*>(detail)->level);
            break;
        case MD_BLOCK_UL: {
            List list;
            list.open = QStringLiteral("<ul style=\"margin-top:0; margin-bottom:0;\">");
            m_html += list.open;
            m_lists << list;
            break;
        }
        case MD_BLOCK_OL: {
            // The rich text numbers every list from 1 whatever its start, so
            // the numbers are written out: the start, then counting up.
            List list;
            list.ordered = true;
            list.next = static_cast<MD_BLOCK_OL_DETAIL*>(detail)->start;
            list.open = QStringLiteral("<ol style=\"margin-top:0; margin-bottom:0; list-style-type:none;\">");
            m_html += list.open;
            m_lists << list;
            break;
        }
        case MD_BLOCK_LI: {
            ++m_listItems;
            m_breakBeforeParagraph = false;
            m_html += QStringLiteral("<li style=\"") + kBodyLine + QStringLiteral("\">");
            if (!m_lists.isEmpty() && m_lists.back().ordered)
                m_html += QString::number(m_lists.back().next++) + QStringLiteral(". ");
            const auto* d = static_cast<MD_BLOCK_LI_DETAIL*>(detail);
            if (d->is_task) {
                const bool done = d->task_mark == 'x' || d->task_mark == 'X';
                m_html += done ? QStringLiteral("\u2611 ") : QStringLiteral("\u2610 ");
            }
            break;
        }
        case MD_BLOCK_QUOTE: m_html += QStringLiteral("<blockquote>"); break;
        case MD_BLOCK_CODE:
            m_html += QStringLiteral("<pre style=\"") + kCodeFonts + QStringLiteral(" font-size:12.5px;\">");
            break;
        case MD_BLOCK_HR: m_html += QStringLiteral("<hr/>"); break;
        case MD_BLOCK_TABLE:
            m_html += QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"4\">");
            break;
        case MD_BLOCK_TR: m_html += QStringLiteral("<tr>"); break;
        case MD_BLOCK_TH: m_html += QStringLiteral("<th>"); break;
        case MD_BLOCK_TD: m_html += QStringLiteral("<td>"); break;
        default: break;
        }
    }

    void closeTag(MD_BLOCKTYPE type)
    {
        switch (type) {
        case MD_BLOCK_P:
            if (m_listItems > 0)
                m_breakBeforeParagraph = true;
            else
                m_html += QStringLiteral("</p>");
            break;
        case MD_BLOCK_H: m_html += QStringLiteral("</p>"); break;
        case MD_BLOCK_UL:
            m_html += QStringLiteral("</ul>");
            m_lists.removeLast();
            break;
        case MD_BLOCK_OL:
            m_html += QStringLiteral("</ol>");
            m_lists.removeLast();
            break;
        case MD_BLOCK_LI:
            --m_listItems;
            m_breakBeforeParagraph = m_listItems > 0;
            m_html += QStringLiteral("</li>");
            break;
        case MD_BLOCK_QUOTE: m_html += QStringLiteral("</blockquote>"); break;
        case MD_BLOCK_CODE: m_html += QStringLiteral("</pre>"); break;
        case MD_BLOCK_TABLE: m_html += QStringLiteral("</table>"); break;
        case MD_BLOCK_TR: m_html += QStringLiteral("</tr>"); break;
        case MD_BLOCK_TH: m_html += QStringLiteral("</th>"); break;
        case MD_BLOCK_TD: m_html += QStringLiteral("</td>"); break;
        default: break;
        }
    }

    int m_depth = 0;
    Top m_top = Top::None;
    QString m_html;
    QString m_paraOpen;
    bool m_topParagraph = false;
    bool m_hasContent = false;
    bool m_afterImage = false;
    int m_listItems = 0;
    struct List {
        bool ordered = false;
        unsigned next = 1;
        QString open;
    };
    QList<List> m_lists;
    bool m_splitList = false;   // the top-level list is loose: a block per item
    QList<Block> m_hoisted;     // images inside the open top-level block
    bool m_breakBeforeParagraph = false;
    int m_openSpans = 0;
    int m_spanDepth = 0;
    int m_linkDepth = 0;
    int m_imageDepth = 0;
    QString m_imageUrl;
    QString m_imageAlt;
    QString m_code;
    QString m_language;
    Block m_table;
    QStringList m_row;
    bool m_inHead = false;
};

bool isBlank(QStringView line)
{
    for (QChar c : line) {
        if (c != u' ' && c != u'\t' && c != u'\r')
            return false;
    }
    return true;
}

}  // namespace

QString kindName(BlockKind kind)
{
    switch (kind) {
    case BlockKind::Text: return QStringLiteral("text");
    case BlockKind::Code: return QStringLiteral("code");
    case BlockKind::Image: return QStringLiteral("image");
    case BlockKind::Table: return QStringLiteral("table");
    case BlockKind::Rule: return QStringLiteral("rule");
    case BlockKind::Quote: return QStringLiteral("quote");
    }
    return {};
}

namespace {

// Table rows as md4c should read them.
//
// md4c takes a delimiter row only with three characters or more in every
// cell, only right under the first line of a paragraph, and whatever the
// number of the header's cells. The rule is otherwise: a cell of one hyphen
// is a cell, a table may follow a line of text (which stays a paragraph of
// its own), and a header whose cells do not match the delimiter row in
// number makes no table. So before parsing, a delimiter row that matches its
// header is written with wide cells (and a blank line put before a header
// that follows a line of text), and one that does not match is escaped, so
// that it reads as the text it is. None of this changes what shows.
struct TableLine {
    QStringView text;     // without its line end
    qsizetype start = 0;  // offset in the text
    int indent = 0;
};

int indentOf(QStringView line)
{
    int n = 0;
    for (QChar c : line) {
        if (c == u' ')
            ++n;
        else if (c == u'\t')
            n = (n / 4 + 1) * 4;
        else
            break;
    }
    return n;
}

// The cells of a row: split at pipes that no backslash escapes, without the
// leading and the trailing pipe.
QList<QStringView> rowCells(QStringView row)
{
    row = row.trimmed();
    if (row.startsWith(u'|'))
        row = row.mid(1);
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

// The number of cells of a delimiter row, or 0 when the line is none. A line
// that could be a list item or a rule is none.
qsizetype delimiterCells(QStringView line, bool* narrow)
{
    const QStringView t = line.trimmed();
    if (t.isEmpty() || !t.contains(u'|') || (t[0] == u'-' && t.size() > 1 && (t[1] == u' ' || t[1] == u'\t')))
        return 0;
    const QList<QStringView> cells = rowCells(t);
    *narrow = false;
    for (QStringView c : cells) {
        qsizetype i = 0;
        if (i < c.size() && c[i] == u':')
            ++i;
        const qsizetype dashes = i;
        while (i < c.size() && c[i] == u'-')
            ++i;
        if (i == dashes)
            return 0;
        if (i < c.size() && c[i] == u':')
            ++i;
        if (i != c.size())
            return 0;
        *narrow = *narrow || c.size() < 3;
    }
    return cells.size();
}

// The delimiter row with cells of three characters or more, its alignment kept.
QString wideDelimiter(QStringView line)
{
    qsizetype lead = 0;
    while (lead < line.size() && (line[lead] == u' ' || line[lead] == u'\t'))
        ++lead;
    QString out = line.left(lead).toString();
    out += u'|';
    for (QStringView c : rowCells(line)) {
        const bool left = c.startsWith(u':');
        const bool right = c.size() > 1 && c.endsWith(u':');
        out += u' ';
        out += left ? u':' : u'-';
        out += QStringLiteral("-");
        out += right ? u':' : u'-';
        out += QStringLiteral(" |");
    }
    return out;
}

QString tableRowsForMd4c(const QString& text)
{
    // Nothing to do without a pipe right after a line end or in a row.
    if (!text.contains(u'|') || !text.contains(u'-'))
        return text;
    QList<TableLine> lines;
    for (qsizetype at = 0; at < text.size();) {
        qsizetype end = at;
        while (end < text.size() && text[end] != u'\n' && text[end] != u'\r')
            ++end;
        const QStringView line = QStringView(text).mid(at, end - at);
        lines << TableLine{line, at, indentOf(line)};
        at = end < text.size() && text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n' ? end + 2 : end + 1;
    }
    // Edits, in order: at an offset, replace `length` characters by a text.
    struct Edit {
        qsizetype at;
        qsizetype length;
        QString with;
    };
    QList<Edit> edits;
    QChar fence;
    qsizetype fenceLength = 0;
    bool inTable = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const TableLine& l = lines[i];
        const QStringView t = l.text.trimmed();
        if (t.isEmpty()) {
            inTable = false;
            continue;
        }
        if (l.indent < 4 && (t.startsWith(QLatin1String("```")) || t.startsWith(QLatin1String("~~~")))) {
            qsizetype run = 0;
            while (run < t.size() && t[run] == t[0])
                ++run;
            if (fenceLength == 0) {
                fence = t[0];
                fenceLength = run;
                inTable = false;
                continue;
            }
            if (t[0] == fence && run >= fenceLength && t.mid(run).trimmed().isEmpty()) {
                fenceLength = 0;
                continue;
            }
        }
        if (fenceLength > 0 || inTable || i == 0 || l.indent >= 4)
            continue;
        const TableLine& head = lines[i - 1];
        if (head.text.trimmed().isEmpty() || head.indent >= 4)
            continue;
        bool narrow = false;
        const qsizetype columns = delimiterCells(l.text, &narrow);
        if (columns == 0)
            continue;
        const qsizetype at = l.start + l.text.indexOf(t);
        if (rowCells(head.text).size() != columns) {
            edits << Edit{at, 0, QStringLiteral("\\")};
            continue;
        }
        inTable = true;
        // A line of text above the header: the table starts a block of its own.
        if (i >= 2 && head.indent == 0 && !lines[i - 2].text.trimmed().isEmpty() && lines[i - 2].indent == 0) {
            // Not below a quote's or a list item's line: the header would go on
            // that block.
            const QStringView above = lines[i - 2].text.trimmed();
            qsizetype digits = 0;
            while (digits < above.size() && digits < 9 && above[digits] >= u'0' && above[digits] <= u'9')
                ++digits;
            qsizetype marker = digits > 0 && digits < above.size() && (above[digits] == u'.' || above[digits] == u')') ? digits + 1
                : (above[0] == u'-' || above[0] == u'*' || above[0] == u'+')                                          ? 1
                                                                                                                       : 0;
            const bool item = marker > 0 && (marker == above.size() || above[marker] == u' ' || above[marker] == u'\t');
            if (!item && above[0] != u'>')
                edits << Edit{head.start, 0, QStringLiteral("\n")};
        }
        if (narrow)
            edits << Edit{l.start, l.text.size(), wideDelimiter(l.text)};
    }
    if (edits.isEmpty())
        return text;
    QString out;
    qsizetype from = 0;
    for (const Edit& e : std::as_const(edits)) {
        out += QStringView(text).mid(from, e.at - from);
        out += e.with;
        from = e.at + e.length;
    }
    out += QStringView(text).mid(from);
    return out;
}

QList<Block> render(const QString& source, bool rawCode, bool joinSoftBreaks = false)
{
    const QString chunk = tableRowsForMd4c(source);
    const QByteArray utf8 = chunk.toUtf8();
    Renderer renderer;
    renderer.rawCode = rawCode;
    renderer.joinSoftBreaks = joinSoftBreaks;
    MD_PARSER parser{};
    parser.abi_version = 0;
    parser.flags = MD_DIALECT_GITHUB | MD_FLAG_NOHTML;
    parser.enter_block = [](MD_BLOCKTYPE t, void* d, void* u) {
        return static_cast<Renderer*>(u)->enterBlock(t, d);
    };
    parser.leave_block = [](MD_BLOCKTYPE t, void* d, void* u) {
        return static_cast<Renderer*>(u)->leaveBlock(t, d);
    };
    parser.enter_span = [](MD_SPANTYPE t, void* d, void* u) {
        return static_cast<Renderer*>(u)->enterSpan(t, d);
    };
    parser.leave_span = [](MD_SPANTYPE t, void* d, void* u) {
        return static_cast<Renderer*>(u)->leaveSpan(t, d);
    };
    parser.text = [](MD_TEXTTYPE t, const MD_CHAR* s, MD_SIZE n, void* u) {
        return static_cast<Renderer*>(u)->text(t, s, n);
    };
    md_parse(utf8.constData(), static_cast<MD_SIZE>(utf8.size()), &parser, &renderer);
    return renderer.out;
}

}  // namespace

QList<Block> parseChunk(const QString& chunk)
{
    return render(chunk, false);
}

namespace {

// A long open block is cut into a piece at the first line that starts this
// many characters after the last cut.
constexpr qsizetype kPieceChars = 256;

enum FenceLine { kNoFence, kFenceOpens, kFenceCloses, kInFence };

// How a line (outside code fences) begins, as far as the streaming parser
// needs to know where blocks start.
struct LineShape {
    enum Kind { Plain, Item, Heading, Rule, Quote, Table, Indented };
    Kind kind = Plain;
    int indent = 0;            // columns of leading white space
    QChar marker;              // Item: '-', '+', '*', or an ordered item's '.' or ')'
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
            s.interrupts = rest.left(n).toInt() == 1 && !isBlank(rest.mid(n + 1));
            return s;
        }
    }
    if (rest.contains(u'|'))
        s.kind = LineShape::Table;
    return s;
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
    return render(text, false);
}

QList<Block> parseJoiningLines(const QString& text)
{
    return render(text, false, true);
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
        // The rows of the old last chunk, for the caller's comparison.
        m_frozenBefore = m_frozen.mid(0, m_frozenAtStart);
        m_chunkClosed = true;
    }
    m_stable += parseChunk(text.mid(m_cut, at - m_cut));
    m_cut = at;
    m_anchor = at;
    m_frozen.clear();
    m_open = Block();
    m_continues = false;
    m_prefix.clear();
    m_context = Context::None;
    m_tableHead.clear();
    m_lazyCut = false;
}

QList<Block> StreamingMarkdown::parseOpen(const QString& text, qsizetype from, qsizetype to, bool raw) const
{
    QString part = text.mid(from, to - from);
    if (m_continues)
        part.prepend(m_prefix);
    QList<Block> out = render(part, raw);
    // The text from m_anchor on continues the open block.
    if (m_continues) {
        if (!out.isEmpty() && out.front().kind == m_open.kind) {
            out.front().pieces = m_open.pieces;
            if (m_open.kind == BlockKind::Table)
                out.front().header.clear();
        } else {
            out.prepend(m_open);
        }
    }
    return out;
}

void StreamingMarkdown::closeBlock(const QString& text, qsizetype at)
{
    if (at > m_anchor)
        m_frozen += parseOpen(text, m_anchor, at, false);
    else if (m_continues)
        m_frozen << m_open;
    m_anchor = qMax(m_anchor, at);
    m_open = Block();
    m_continues = false;
    m_prefix.clear();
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
        m_open.pieces = {pieceOf(last)};
    }
    m_anchor = at;
    m_continues = true;
}

void StreamingMarkdown::follow(const QString& text, qsizetype start, QStringView line, int fence)
{
    const qsizetype next = m_scanned;
    switch (fence) {
    case kFenceOpens: {
        const LineShape s = shapeOf(line);
        if (m_context == Context::List && s.indent >= m_listContent) {
            m_context = Context::FenceInList;
            return;
        }
        closeBlock(text, start);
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
        return;
    }
    const LineShape s = shapeOf(line);
    switch (m_context) {
    case Context::Other:
    case Context::Fence:
    case Context::FenceInList:
        return;
    case Context::List:
    {
        // An ordered list is not cut: a piece would number its items from
        // its own first marker.
        const bool ordered = m_listMarker == u'.' || m_listMarker == u')';
        // Inside the item, or a line of its paragraph.
        if (s.indent >= m_listContent || s.kind == LineShape::Plain || s.kind == LineShape::Table
            || s.kind == LineShape::Indented) {
            if (m_lazyCut && s.kind == LineShape::Item) {
                // The lines after a cut at a lazy line were a paragraph of
                // their own: they are finished where an item starts.
                cutPiece(text, start);
                m_lazyCut = false;
            } else if (!ordered && s.kind == LineShape::Plain && s.indent < m_listContent
                       && start - m_anchor >= kPieceChars) {
                // A long item that goes on in lazy lines is cut there too.
                cutPiece(text, start);
                m_lazyCut = m_anchor == start;
            }
            return;
        }
        if (s.kind == LineShape::Item && s.marker == m_listMarker) {
            // The next item of the list.
            m_listContent = s.content;
            if (!ordered && (m_lazyCut || start - m_anchor >= kPieceChars))
                cutPiece(text, start);
            m_lazyCut = false;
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
        // The paragraph may turn into a table or a heading.
        if (s.kind == LineShape::Table || s.kind == LineShape::Rule) {
            m_context = Context::Other;
            return;
        }
        break;
    case Context::Table:
        if (m_tableHead.isEmpty()) {
            // The line under the first: the delimiter row makes a table.
            bool narrow = false;
            const QStringView head = QStringView(text).mid(m_tableStart, start - m_tableStart);
            const qsizetype columns = delimiterCells(line, &narrow);
            if (columns > 0 && columns == rowCells(head.trimmed()).size())
                m_tableHead = text.mid(m_tableStart, next - m_tableStart);
            else
                m_context = Context::Other;
            return;
        }
        if (s.kind == LineShape::Plain || s.kind == LineShape::Table) {
            // A row. A long table goes on as a table of its own (the header
            // put before its rows, shown without it).
            if (start - m_anchor >= kPieceChars) {
                closeBlock(text, start);
                m_open = Block();
                m_open.kind = BlockKind::Table;
                m_prefix = m_tableHead;
                m_continues = true;
            }
            return;
        }
        break;
    case Context::None:
        break;
    }
    // A block starts at this line.
    m_lazyCut = false;
    closeBlock(text, start);
    switch (s.kind) {
    case LineShape::Heading:
        closeBlock(text, next);
        m_context = Context::None;
        break;
    case LineShape::Item:
        m_context = Context::List;
        m_listMarker = s.marker;
        m_listContent = s.content;
        break;
    case LineShape::Plain:
        m_context = Context::Paragraph;
        break;
    case LineShape::Table:
        m_context = Context::Table;
        m_tableStart = start;
        m_tableHead.clear();
        break;
    default:
        // Quotes, tables, rules and indented code are parsed whole until
        // the chunk closes.
        m_context = Context::Other;
        break;
    }
}

void StreamingMarkdown::scan(const QString& text)
{
    while (true) {
        // Lines end as md4c ends them: at "\r\n", "\n" or a lone "\r". A
        // "\r" at the end of the text waits for the next character.
        qsizetype end = m_scanned;
        while (end < text.size() && text[end] != u'\n' && text[end] != u'\r')
            ++end;
        if (end == text.size() || (text[end] == u'\r' && end + 1 == text.size()))
            break;
        const qsizetype start = m_scanned;
        const QStringView line = QStringView(text).mid(start, end - start);
        m_scanned = text[end] == u'\r' && text[end + 1] == u'\n' ? end + 2 : end + 1;
        const bool blank = isBlank(line);

        if (m_pendingBlank >= 0 && !blank) {
            m_pendingBlank = -1;
            // Everything before this line is a finished chunk.
            if (line[0] != u' ' && line[0] != u'\t')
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
    const qsizetype from = m_anchor;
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
        scan(text);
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
    m_tail = QStringView(text).sliced(m_anchor).toString();
    if (m_lazyCut && m_scanned > m_anchor && m_scanned < text.size()
        && shapeOf(QStringView(text).sliced(m_scanned)).kind == LineShape::Item) {
        // An item starts on the line still arriving: the lazy lines before
        // it end there, as they will once the line is finished.
        m_shown = parseOpen(text, m_anchor, m_scanned, false) + render(text.sliced(m_scanned), false);
    } else {
        m_shown = parseOpen(text, m_anchor, text.size(), false);
    }
    return change;
}

}  // namespace markdown
