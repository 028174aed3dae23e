#include "markdown_blocks.h"

#include <md4c.h>

#include <QByteArray>
#include <QHash>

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
    static const QHash<QString, QString> named = {
        {"amp", "&"},       {"lt", "<"},        {"gt", ">"},        {"quot", "\""},
        {"apos", "'"},      {"nbsp", QString(QChar(0xA0))},         {"copy", QString(QChar(0xA9))},
        {"reg", QString(QChar(0xAE))},          {"trade", QString(QChar(0x2122))},
        {"hellip", QString(QChar(0x2026))},     {"mdash", QString(QChar(0x2014))},
        {"ndash", QString(QChar(0x2013))},      {"laquo", QString(QChar(0xAB))},
        {"raquo", QString(QChar(0xBB))},        {"middot", QString(QChar(0xB7))},
        {"times", QString(QChar(0xD7))},        {"divide", QString(QChar(0xF7))},
        {"deg", QString(QChar(0xB0))},          {"larr", QString(QChar(0x2190))},
        {"rarr", QString(QChar(0x2192))},
    };
    const auto it = named.constFind(body.toString());
    return it == named.constEnd() ? raw : *it;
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
        case MD_TEXT_BR:
        case MD_TEXT_SOFTBR:
            if (!m_afterImage)
                m_html += QStringLiteral("<br/>");
            return 0;
        case MD_TEXT_NULLCHAR: append(QString(QChar(0xFFFD))); break;
        case MD_TEXT_ENTITY: append(entityText(raw)); break;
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
        // An image standing in a paragraph of its own level becomes an image
        // block; anywhere else (lists, quotes, cells, inside a link or
        // emphasis) it shows as a link to its address. Nothing is fetched here.
        if (m_top == Top::Text && m_topParagraph && m_depth == 2 && m_spanDepth == 0) {
            if (m_hasContent) {
                Block text;
                text.html = m_html + QStringLiteral("</p>");
                out << text;
            }
            Block image;
            image.kind = BlockKind::Image;
            image.url = m_imageUrl;
            image.alt = m_imageAlt;
            out << image;
            m_html = m_paraOpen;
            m_hasContent = false;
            m_afterImage = true;
            return;
        }
        const QString label = m_imageAlt.trimmed().isEmpty() ? QStringLiteral("图片") : m_imageAlt;
        if (m_linkDepth > 0) {
            append(label);
        } else {
            m_html += linkOpen(m_imageUrl);
            append(label);
            m_html += QStringLiteral("</span></a>");
        }
    }

    void finishTop(MD_BLOCKTYPE type)
    {
        switch (m_top) {
        case Top::Code: {
            Block code;
            code.kind = BlockKind::Code;
            code.language = m_language.section(u' ', 0, 0);
            qsizetype end = m_code.size();
            while (end > 0 && m_code[end - 1].isSpace())
                --end;
            code.code = m_code.left(end);
            // A block of blank lines shows nothing.
            if (!code.code.isEmpty())
                out << code;
            break;
        }
        case Top::Table:
            out << m_table;
            break;
        case Top::Quote: {
            Block quote;
            quote.kind = BlockKind::Quote;
            quote.html = m_html;
            out << quote;
            break;
        }
        case Top::Text:
            closeTag(type);
            if (!m_topParagraph || m_hasContent) {
                Block text;
                text.html = m_html;
                out << text;
            }
            break;
        case Top::None:
            break;
        }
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
        case MD_BLOCK_UL:
            m_html += QStringLiteral("<ul style=\"margin-top:0; margin-bottom:0;\">");
            break;
        case MD_BLOCK_OL:
            m_html += QStringLiteral("<ol start=\"%1\" style=\"margin-top:0; margin-bottom:0;\">")
                          .arg(static_cast<MD_BLOCK_OL_DETAIL*>(detail)->start);
            break;
        case MD_BLOCK_LI: {
            ++m_listItems;
            m_breakBeforeParagraph = false;
            m_html += QStringLiteral("<li style=\"") + kBodyLine + QStringLiteral("\">");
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
        case MD_BLOCK_UL: m_html += QStringLiteral("</ul>"); break;
        case MD_BLOCK_OL: m_html += QStringLiteral("</ol>"); break;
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

QList<Block> parseChunk(const QString& chunk)
{
    const QByteArray utf8 = chunk.toUtf8();
    Renderer renderer;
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

QList<Block> parse(const QString& text)
{
    StreamingMarkdown stream;
    stream.update(text);
    return stream.blocks();
}

void StreamingMarkdown::reset()
{
    *this = StreamingMarkdown();
}

void StreamingMarkdown::scan(const QString& text)
{
    while (true) {
        const qsizetype end = text.indexOf(u'\n', m_scanned);
        if (end < 0)
            break;
        const qsizetype start = m_scanned;
        const QStringView line = QStringView(text).mid(start, end - start);
        m_scanned = end + 1;
        const bool blank = isBlank(line);

        if (m_pendingBlank >= 0 && !blank) {
            m_pendingBlank = -1;
            if (line[0] != u' ' && line[0] != u'\t') {
                // Everything before this line is a finished chunk.
                m_stable += parseChunk(text.mid(m_cut, start - m_cut));
                m_cut = start;
            }
        }

        // Code fences: up to three blanks, then ``` or ~~~.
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
                } else if (c == m_fenceChar && run >= m_fenceLength && isBlank(line.mid(i + run))) {
                    m_inFence = false;
                }
            }
        }
        if (!m_inFence && blank)
            m_pendingBlank = m_scanned;
    }
}

int StreamingMarkdown::update(const QString& text)
{
    bool replaced = false;
    if (text.size() < m_scanned || QStringView(text).left(m_scanned) != QStringView(m_text).left(m_scanned)) {
        reset();
        replaced = true;
    }
    const QList<Block> oldTail = m_tail;
    const qsizetype oldStable = m_stable.size();
    scan(text);
    m_text = text;
    m_tail = parseChunk(text.mid(m_cut));
    if (replaced)
        return 0;

    // Blocks before the old last chunk are unchanged; compare the rest.
    qsizetype first = oldStable;
    const qsizetype total = m_stable.size() + m_tail.size();
    for (qsizetype k = 0; k < oldTail.size() && first < total; ++k, ++first) {
        if (!(at(static_cast<int>(first)) == oldTail[k]))
            break;
    }
    return static_cast<int>(first);
}

}  // namespace markdown
