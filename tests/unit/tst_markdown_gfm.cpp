// The message Markdown against Debian's cmark-gfm (the GitHub reference
// reader, with its table, strikethrough, autolink and task list extensions),
// run at test time: replies the way assistants write them, code blocks,
// tables, quotes, lists and pictures nested in each other, hand-written and
// generated. cmark-gfm's tree (its XML) is drawn into rows by the message's
// own drawing, and every row must match the row of the message's reading:
// its kind, what holds it (items and quotes, in order), its item's marker
// (the numbers), its text, code, table cells, picture and link. Streamed in
// pieces, a reply ends in the same rows.
//
// Chosen differences: raw HTML is off, so markup shows as the text it is
// (cmark-gfm's HTML blocks and inline HTML are compared as that text);
// the cases hold no other markup.
#include "ui/chat/markdown_blocks.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QXmlStreamReader>
#include <QtTest>

using markdown::Block;
using markdown::BlockKind;
using markdown::Node;

namespace {

// Gives an empty string when the program is not on the PATH. initTestCase() tests for that, so
// referenceRows() runs only once the program has been found.
QString cmarkGfm()
{
    return QStandardPaths::findExecutable(QStringLiteral("cmark-gfm"));
}

// cmark-gfm's XML as a tree of the message's shape.
class Reference {
public:
    // The reader is a forward-only cursor, so document() can be called once for each Reference.
    explicit Reference(const QByteArray& xml) : m_xml(xml) {}

    // Descends into the document element and fills the root through blocks(). Output that is not
    // XML ends the loop at the first parse error and leaves a root without the missing blocks,
    // which then shows as missing rows.
    Node document()
    {
        Node doc;
        while (m_xml.readNextStartElement()) {
            if (m_xml.name() == QLatin1String("document"))
                blocks(doc);
            else
                m_xml.skipCurrentElement();
        }
        return doc;
    }

private:
    // What inlines() gathers for one paragraph, heading, table cell or picture description. The
    // text is kept unescaped; whoever turns it into a node's html escapes it once, at that point.
    struct Inline {
        QString text;
        QList<Node> images;
        bool cuts = false;    // a picture at the top cuts the paragraph
        QList<Node> parts;    // the paragraph's parts before the last cut
        int depth = 0;        // spans open around the text
    };

    // Adds the child elements of the element just begun to parent. Each branch must read its
    // element through to its end tag, by recursion, readElementText() or a skip; otherwise the
    // next readNextStartElement() would meet a leftover end tag and leave the parent too early.
    void blocks(Node& parent)
    {
        while (m_xml.readNextStartElement()) {
            // A view into the reader's own data, good only until the reader moves on. Each branch
            // therefore compares the name before it reads the element's content.
            const QStringView name = m_xml.name();
            const QXmlStreamAttributes a = m_xml.attributes();
            Node n;
            if (name == QLatin1String("paragraph") || name == QLatin1String("heading")) {
                n.kind = name == QLatin1String("heading") ? Node::Heading : Node::Paragraph;
                n.level = a.value(QLatin1String("level")).toInt();
                Inline in;
                // Only a paragraph is cut at its pictures. A heading stays one node and its
                // pictures follow it.
                in.cuts = n.kind == Node::Paragraph;
                inlines(in, QString());
                // After a cut this is just the text behind the last picture. "a ![p](u) b" gives
                // the paragraph "a ", the picture and, from here, the paragraph " b". If nothing
                // but blanks is left after a picture, no empty paragraph is added; a heading is
                // added even when it is empty.
                n.html = in.text.toHtmlEscaped();
                // A picture standing in the paragraph cuts it there; one in a
                // link or emphasis follows it.
                if (n.kind == Node::Heading || !in.text.trimmed().isEmpty() || (in.images.isEmpty() && in.parts.isEmpty()))
                    in.parts << n;
                // The cut parts come first, in reading order, and then the pictures from links and
                // emphasis. For a paragraph that is just a linked picture, parts is empty and the
                // picture is the one child.
                parent.children += in.parts;
                parent.children += in.images;
                continue;
            }
            if (name == QLatin1String("code_block")) {
                n.kind = Node::Code;
                n.language = a.value(QLatin1String("info")).toString();
                n.code = m_xml.readElementText();
            } else if (name == QLatin1String("html_block")) {
                // Raw HTML becomes an ordinary paragraph whose markup is escaped, so that it
                // compares as visible characters.
                n.kind = Node::Paragraph;
                n.html = m_xml.readElementText().toHtmlEscaped();
            } else if (name == QLatin1String("thematic_break")) {
                n.kind = Node::Rule;
                // Moves to the rule's end tag, so that the loop goes on with the next sibling.
                m_xml.skipCurrentElement();
            } else if (name == QLatin1String("block_quote")) {
                n.kind = Node::Quote;
                blocks(n);
            } else if (name == QLatin1String("list")) {
                n.kind = Node::List;
                n.ordered = a.value(QLatin1String("type")) == QLatin1String("ordered");
                // A list without a start attribute counts from 1, and an ordered one keeps its
                // first number, such as 7 for "7) ".
                n.start = a.hasAttribute(QLatin1String("start")) ? a.value(QLatin1String("start")).toInt() : 1;
                n.tight = a.value(QLatin1String("tight")) == QLatin1String("true");
                // The items are read by the same method: they arrive as the item and tasklist
                // elements handled below.
                blocks(n);
            } else if (name == QLatin1String("item") || name == QLatin1String("tasklist")) {
                // A task item has an element name of its own but is an item like the others. Its
                // task field tells it apart: 2 for a ticked box, 1 for an open one, and untouched
                // for a plain item.
                n.kind = Node::Item;
                if (name == QLatin1String("tasklist"))
                    n.task = a.value(QLatin1String("completed")) == QLatin1String("true") ? 2 : 1;
                blocks(n);
            } else if (name == QLatin1String("table")) {
                n.kind = Node::Table;
                // The pictures of its cells follow the table.
                const QList<Node> images = table(n);
                // The table goes in before its pictures, and the continue keeps the common append
                // below from adding it a second time.
                parent.children << n << images;
                continue;
            } else {
                // An element of another name is dropped together with its content.
                m_xml.skipCurrentElement();
                continue;
            }
            parent.children << n;
        }
    }

    // Fills t from the header and body rows and hands back the pictures found in the cells, in
    // reading order, for the caller to place. The outer loop steps over rows and the inner one
    // over the cells of a row.
    QList<Node> table(Node& t)
    {
        QList<Node> images;
        while (m_xml.readNextStartElement()) {
            const bool head = m_xml.name() == QLatin1String("table_header");
            QStringList cells;
            while (m_xml.readNextStartElement()) {
                if (head) {
                    const QStringView a = m_xml.attributes().value(QLatin1String("align"));
                    // Alignments are taken from the header cells, one number a column: 0 none, 1
                    // left, 2 centre, 3 right. The delimiter row "| --- | :-: |" gives 0 and 2.
                    t.aligns << (a == QLatin1String("left") ? 1 : a == QLatin1String("center") ? 2 : a == QLatin1String("right") ? 3 : 0);
                }
                // cuts stays false here, so a picture leaves the cell's text in one piece and
                // lands in images.
                Inline in;
                inlines(in, QString());
                cells << in.text.toHtmlEscaped();
                images += in.images;
            }
            if (head)
                t.header = cells;
            else
                t.rows << cells;
        }
        return images;
    }

    // The inline content of the element just begun; text stands only in
    // the leaves (the rest is the XML's indentation).
    void inlines(Inline& in, const QString& link, bool leaf = false)
    {
        // Nested elements are consumed whole, by recursion or by a skip, so the first end tag seen
        // at this level is the one of the element the caller began. A parse error makes atEnd()
        // true and stops the loop.
        while (!m_xml.atEnd()) {
            const QXmlStreamReader::TokenType token = m_xml.readNext();
            if (token == QXmlStreamReader::EndElement)
                return;
            if (token == QXmlStreamReader::Characters) {
                if (leaf)
                    in.text += m_xml.text();
                continue;
            }
            if (token != QXmlStreamReader::StartElement)
                continue;
            const QStringView name = m_xml.name();
            if (name == QLatin1String("softbreak") || name == QLatin1String("linebreak")) {
                // A break counts as white space: visible() drops it from running text, while in a
                // picture's description it stays as a newline.
                in.text += u'\n';
                // Reads the end tag of the break. Left unread, it would pass for the end of the
                // enclosing element, and the rest of the paragraph would be lost.
                m_xml.skipCurrentElement();
            } else if (name == QLatin1String("image")) {
                Node image;
                image.kind = Node::Image;
                image.url = m_xml.attributes().value(QLatin1String("destination")).toString();
                image.link = link;
                // The description is gathered in an Inline of its own, so that its words do not
                // run into the paragraph. Its cuts flag is off, so pictures inside the description
                // collect in alt.images.
                Inline alt;
                inlines(alt, link);
                image.alt = alt.text;
                // A cut needs a paragraph and no open span. The text so far becomes a part of its
                // own unless it is blank, then comes the picture, and the text starts afresh.
                // Within a link or emphasis, depth is above 0 and the picture is put aside to
                // follow the paragraph.
                if (in.cuts && in.depth == 0) {
                    if (!in.text.trimmed().isEmpty()) {
                        Node text;
                        text.kind = Node::Paragraph;
                        text.html = in.text.toHtmlEscaped();
                        in.parts << text;
                    }
                    in.parts << image;
                    in.text.clear();
                } else {
                    in.images << image;
                }
                in.images += alt.images;
            } else if (name == QLatin1String("link")) {
                const QString target = m_xml.attributes().value(QLatin1String("destination")).toString();
                ++in.depth;
                // The same Inline is passed on, so link text joins the surrounding text. An outer
                // target, if there is one, wins over an inner one, and the pictures inside receive
                // it as their link.
                inlines(in, link.isEmpty() ? target : link);
                --in.depth;
            } else {
                // Describes the child element and hides the parameter of the same name. The leaves
                // are the elements whose characters are text; anything else, such as emphasis, is
                // a span and raises depth while it is open. Inline HTML counts as a leaf, so its
                // markup stays as characters.
                const bool leaf = name == QLatin1String("text") || name == QLatin1String("code") || name == QLatin1String("html_inline");
                in.depth += leaf ? 0 : 1;
                inlines(in, link, leaf);
                in.depth -= leaf ? 0 : 1;
            }
        }
    }

    // The one cursor that the methods share. Where it stands is part of the contract between them:
    // each starts just after a start tag and returns at the matching end tag.
    QXmlStreamReader m_xml;
};

// Reduces rich text to its characters, so that two rows compare by what is read and not by their
// inline styling.
QString visible(QString html)
{
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    // The placeholders go before the tags are matched, so that none of their characters can be
    // taken for the bounds of a tag.
    html.remove(QLatin1String(markdown::kCodeBackground)).remove(QLatin1String(markdown::kLinkColor)).remove(QLatin1String(markdown::kCodeFont));
    html.remove(tag);
    html.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
    // Entities are decoded after the tags are gone; otherwise a typed "&lt;b&gt;" would turn into
    // a tag and vanish.
    html.replace(QLatin1String("&lt;"), QLatin1String("<")).replace(QLatin1String("&gt;"), QLatin1String(">"));
    // &amp; comes last. "&amp;lt;" stands for the typed text "&lt;" and ends as that; decoded
    // first, it would be decoded a second time into "<".
    html.replace(QLatin1String("&quot;"), QLatin1String("\"")).replace(QLatin1String("&amp;"), QLatin1String("&"));
    // Spacing is the view's: only the characters count.
    html.remove(QRegularExpression(QStringLiteral("\\s")));
    return html;
}

// Writes a table row as one string: the cells "1" and "`x`" give "[1|x]".
QString cells(const QStringList& row)
{
    QStringList out;
    for (const QString& c : row)
        out << visible(c);
    return u'[' + out.join(u'|') + u']';
}

// What a row shows, as text: a text row's style (a heading's size or the
// body's) tells a heading from a paragraph.
QString rowText(const Block& b)
{
    // A row that stands in no container shows "-" for its nest, which keeps the fields of the
    // string in place.
    QString out = markdown::kindName(b.kind) + u' ' + (b.nest.isEmpty() ? QStringLiteral("-") : b.nest);
    // Adds the opening tag up to and including its first ">". Both sides come from the same
    // drawing, so the style can be compared literally.
    if (b.kind == BlockKind::Text && b.html.startsWith(QLatin1String("<p ")))
        out += u' ' + b.html.section(u'>', 0, 0) + u'>';
    if (!b.marker.isEmpty())
        out += QStringLiteral(" marker ") + b.marker;
    switch (b.kind) {
    case BlockKind::Code: out += QStringLiteral(" code ") + markdown::wholeCode(b) + QStringLiteral(" lang ") + b.language; break;
    case BlockKind::Image: out += QStringLiteral(" src ") + b.url + QStringLiteral(" alt ") + b.alt + QStringLiteral(" link ") + b.link; break;
    case BlockKind::Table: {
        out += QStringLiteral(" head ") + cells(b.header);
        for (const QStringList& r : b.rows)
            out += cells(r);
        QStringList aligns;
        for (int a : b.aligns)
            aligns << QString::number(a);
        // Alignments are listed as numbers, for example "0,2", so that a column read with the
        // wrong alignment fails even though its text agrees.
        out += QStringLiteral(" aligns ") + aligns.join(u',');
        break;
    }
    // Pieces and html are joined with nothing between them: visible() drops white space, so where
    // a long text was divided leaves no trace here.
    default: out += u' ' + visible(b.pieces.join(QString()) + b.html); break;
    }
    return out;
}

// One string a row lets QCOMPARE name the first row that differs and print both sides in readable
// form.
QStringList rowTexts(const QList<Block>& rows)
{
    QStringList out;
    for (const Block& b : rows)
        out << rowText(b);
    return out;
}

// The rows of cmark-gfm's reading of the text.
QStringList referenceRows(const QString& text)
{
    // Runs cmark-gfm once for each call, with the text on its standard input. Its tree goes
    // through markdown::draw(), so both sides of a comparison are rows of the same form.
    QProcess p;
    p.start(cmarkGfm(), {QStringLiteral("-e"), QStringLiteral("table"), QStringLiteral("-e"), QStringLiteral("strikethrough"),
                         QStringLiteral("-e"), QStringLiteral("autolink"), QStringLiteral("-e"), QStringLiteral("tasklist"),
                         QStringLiteral("--to"), QStringLiteral("xml")});
    p.write(text.toUtf8());
    // Closing the channel tells cmark-gfm that its input is complete. Without it the program would
    // go on waiting for more, and the wait below would run into its limit of 20 seconds.
    p.closeWriteChannel();
    // Also false when the program could not be started. The message comes back as a row, so the
    // comparison fails with the cause in view.
    if (!p.waitForFinished(20000))
        return {QStringLiteral("cmark-gfm did not finish")};
    return rowTexts(markdown::draw(Reference(p.readAllStandardOutput()).document()));
}

// Each update hands over the whole text so far, not the new piece: 12 characters in steps of 5 go
// in as 5, 10 and 12. The step must be above 0 or the loop never ends. It counts UTF-16 units, so
// a step of 1 also cuts a surrogate pair in two. The last update comes after streaming is switched
// off and settles the final blocks.
QList<Block> streamed(const QString& text, int step)
{
    markdown::StreamingMarkdown stream;
    stream.setStreaming(true);
    for (qsizetype at = 0; at < text.size();) {
        at = qMin(text.size(), at + step);
        stream.update(text.left(at));
    }
    stream.setStreaming(false);
    stream.update(text);
    return stream.blocks();
}

// Leaves and containers of the generated replies.
struct Leaf {
    // Goes into the names of the generated data rows.
    const char* name;
    QString text;
};

// None of the texts ends in a newline; the code that joins or wraps them adds the line ends.
QList<Leaf> leaves()
{
    return {
        {"paragraph", QStringLiteral("Run it *now* with `npm start`")},
        {"fence", QStringLiteral("```bash\nnpm run build\n```")},
        {"tilde fence", QStringLiteral("~~~\nx = 1\n\ny = 2\n~~~")},
        {"table", QStringLiteral("| a | b |\n| --- | :-: |\n| 1 | `x` |")},
        {"narrow table", QStringLiteral("| a | b |\n|-|-|\n| 1 | 2 |")},
        {"table of unequal rows", QStringLiteral("| a | b |\n|--|--|\n| 1 |\n| 2 | 3 | 4 |")},
        {"mismatched header", QStringLiteral("| a | b |\n| --- |\n| c |")},
        {"pipe in code", QStringLiteral("| `a\\|b` | c |\n| - | - |")},
        {"picture", QStringLiteral("![moon](/api/m.png)")},
        {"picture in a link", QStringLiteral("[![moon](/api/m.png)](https://example.com/)")},
        {"heading", QStringLiteral("## Steps")},
        {"line then table", QStringLiteral("Values:\n| k | v |\n| - | - |\n| x | 1 |")},
    };
}

// For the list kinds, next is as wide as the marker, which keeps the following lines inside the
// item. For the quote it repeats the marker.
struct Container {
    const char* name;
    QString first;   // the marker of the first line
    QString next;    // what the lines after it begin with
    QString second;  // the marker of a second item, or empty
};

// The order matters: rowsMatch_data() takes front() as the bullet list and back() as the quote for
// its long cases.
QList<Container> containers()
{
    return {
        {"bullet", QStringLiteral("- "), QStringLiteral("  "), QStringLiteral("- ")},
        {"ordered", QStringLiteral("1. "), QStringLiteral("   "), QStringLiteral("2. ")},
        {"ordered from 7", QStringLiteral("7) "), QStringLiteral("   "), QStringLiteral("8) ")},
        {"quote", QStringLiteral("> "), QStringLiteral("> "), QString()},
    };
}

// Puts the content into one item or quote. "a", a blank line and "b" become "- a", an empty line
// and "  b" in a bullet item, and "> a", ">" and "> b" in a quote. The content must not begin with
// an empty line, since that line would get no marker.
QString wrap(const QString& content, const Container& c, const QString& marker)
{
    QStringList lines = content.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& prefix = i == 0 ? marker : c.next;
        // An empty line gets next without its blanks: nothing in a list, and ">" in a quote, where
        // a bare empty line would end the quote.
        if (lines[i].isEmpty())
            lines[i] = c.next.trimmed();
        else
            lines[i] = prefix + lines[i];
    }
    return lines.join(u'\n');
}

// One container (a list of two items, or a quote) of the content.
QString contain(const QString& content, const Container& c)
{
    // A list holds the content twice, once in each item, so the second item also checks what
    // follows the end of the first one's content.
    QString out = wrap(content, c, c.first);
    if (!c.second.isEmpty())
        out += u'\n' + wrap(content, c, c.second);
    return out + u'\n';
}

}  // namespace

// Two data-driven tests. rowsMatch() compares the finished rows with cmark-gfm's and then the
// streamed end result with the whole parse. everyStepMatches() also looks at the rows shown while
// the text is still growing.
class TestMarkdownGfm : public QObject {
    Q_OBJECT
private slots:
    // A skip in initTestCase() skips the whole class, so a machine without the program reports a
    // skip and not a failure.
    void initTestCase()
    {
        if (cmarkGfm().isEmpty())
            QSKIP("cmark-gfm is missing: install it (scripts/setup does)");
    }

    void rowsMatch_data()
    {
        // The column name must be the one that QFETCH asks for in rowsMatch().
        QTest::addColumn<QString>("source");
        // Replies as assistants write them.
        QTest::newRow("steps with a command each")
            << "1. Build:\n\n   ```bash\n   npm run build\n   ```\n2. Run:\n\n   ```bash\n   npm start\n   ```\n";
        // The item's content begins at column 2, so the six blanks leave four, which is just
        // enough for indented code.
        QTest::newRow("indented code in an item") << "- Build:\n\n      make all\n\n- Then run it\n";
        QTest::newRow("fence in a quote") << "> ```js\n> x = 1\n> ```\n";
        QTest::newRow("narrow table in a quote") << "> | a | b |\n> |-|-|\n> | 1 | 2 |\n";
        // Two header cells over one delimiter cell do not make a table, so the lines stay a
        // paragraph.
        QTest::newRow("mismatched header in a quote") << "> | a | b |\n> | --- |\n> | c |\n";
        QTest::newRow("table on an item's first line") << "- | a | b |\n  | - | - |\n  | 1 | 2 |\n";
        QTest::newRow("lone pipe over a dash") << "|\n-|\n";
        QTest::newRow("picture in a link") << "[![moon](/api/m.png)](https://example.com/)\n";
        QTest::newRow("picture in an item") << "- one\n\n  ![p](/api/p.png)\n- two\n";
        // The first item draws more than one row, the text and the code, yet the numbers must go
        // on as 4 and 5.
        QTest::newRow("numbers go on past code") << "3. a\n   ```\n   x\n   ```\n4. b\n5. c\n";
        QTest::newRow("nested numbers") << "1. a\n   1. b\n   2. c\n2. d\n";
        QTest::newRow("item that begins with a list") << "- - a\n  - b\n- c\n";
        QTest::newRow("empty item") << "1. a\n2.\n3. c\n";
        QTest::newRow("task list") << "- [x] done\n- [ ] open\n";
        QTest::newRow("quote in a quote with a table") << "> > | a |\n> > |:-:|\n> > | b |\n";
        QTest::newRow("table ends at a quote") << "| a |\n|---|\n| b |\n> q\n";
        // Cells are read one by one, so a "**" opened in one cell cannot close in the next and the
        // asterisks stay visible.
        QTest::newRow("emphasis split over cells") << "p\n**x | y**\n| - | - |\n";
        QTest::newRow("raw html shows as text") << "<div>\nblock\n</div>\n";
        // A table, then a rule before the next section.
        QTest::newRow("a rule under a table") << "| a |\n|---|\n| 1 |\n---\n";
        QTest::newRow("a rule under a table, then a section")
            << "| 名称 | 说明 |\n|---|---|\n| 甲 | 乙 |\n---\n\n## 下一节\n\n正文\n";
        // Unlike "---", which is a rule in its own right, "===" has a meaning only as an underline
        // below a paragraph.
        QTest::newRow("equals signs under a table") << "| a |\n|---|\n| 1 |\n===\n";
        QTest::newRow("rows after equals signs under a table") << "| a | b |\n|---|---|\n| 1 | 2 |\n===\nx | y\nz\n==\nw\n\nafter\n";
        QTest::newRow("a heading after equals signs under a table") << "| a |\n|---|\n| 1 |\n===\n# H\nx\n===\n";
        QTest::newRow("a rule after equals signs under a table") << "| a |\n|---|\n| 1 |\n===\nx\n---\ny\n";
        QTest::newRow("tabbed underlines under a table") << "| a |\n|---|\n| 1 |\n=\t\nx\n---\t\ny\n";
        QTest::newRow("rows after equals signs in a quote") << "> | a |\n> |---|\n> | 1 |\n> ===\n> x\n\nafter\n";
        QTest::newRow("a rule under a table in an item") << "- | a |\n  |---|\n  | 1 |\n  ***\n- b\n";
        QTest::newRow("a rule under a table in a quote") << "> | a |\n> |---|\n> | 1 |\n> ---\n";
        QTest::newRow("a rule under a table after a line") << "Values:\n| a |\n|---|\n| 1 |\n- - -\n";
        // The definitions follow the table, so a streamed table is complete before its links can
        // be resolved. An unresolved "[a][]" keeps its brackets, and that shows in the row text.
        QTest::newRow("reference links in cells") << "| [a][] |\n|---|\n| [a][] [b] |\n\n[a]: /u\n[b]: /v \"t\"\n";
        QTest::newRow("a reference link in a cell in an item") << "- | [a] |\n  |---|\n  | x |\n\n[a]: /u\n";
        // Labels match without regard to case, and a definition inside a quote serves the whole
        // text. "[c]" in a code span is no link, "[d]" has no definition and stays as typed, and
        // the picture in the header follows the table.
        QTest::newRow("reference links in cells, defined in a quote, and undefined")
            << "| [x][Ab] | [c] | ![p][ab] |\n|---|---|---|\n| [a\\|b] | `[c]` | [d] |\n\n> [AB]: </a b> 'q'\n> [c]: https://e.com/(1)\n";
        // Lines that do not continue a container's paragraph are its lazy text.
        QTest::newRow("a table on an item's lazy lines") << "1. step\n| a | b |\n|---|---|\n| 1 | 2 |\n";
        QTest::newRow("a table on a quote's lazy lines") << "> step\n| a | b |\n|---|---|\n| 1 | 2 |\n";
        QTest::newRow("a delimiter row on an item's lazy line") << "- | a | b |\n|---|---|\n| 1 | 2 |\n";
        QTest::newRow("a table in an item after a lazy line") << "- step\nlazy\n  | a |\n  |---|\n";
        // Long open blocks, which stream cut inside and in pieces: marks
        // that close in a sentence and marks that span sentences and lines.
        QString line;
        QString lines;
        // At 5, 10, 15 and 20 the line gets an emphasis that runs over several words and holds
        // code; at the other numbers, a sentence whose marks close within it. One arg() fills each
        // %1 in its string.
        for (int n = 1; n <= 24; ++n) {
            line += n % 5 == 0 ? QStringLiteral("then *an emphasis of %1 words with `code` and* a [link](https://e.com/%1), ").arg(n)
                               : QStringLiteral("step %1 runs **fast** with `make %1` and [docs](https://e.com/%1). ").arg(n);
            lines += QStringLiteral("line %1 has *emphasis\nover a break* and `code` ").arg(n);
        }
        QTest::newRow("a long line") << line + u'\n';
        QTest::newRow("a long line, then a list") << line + QStringLiteral("\n- a\n- b\n");
        QTest::newRow("a long line in an item") << QStringLiteral("- ") + line + QStringLiteral("\n- next\n");
        QTest::newRow("a long line in a quote") << QStringLiteral("> ") + line + u'\n';
        // Only the last line reveals that the long paragraph is a heading, so a start that was
        // already shown as body text has to change its style.
        QTest::newRow("a long line turns into a heading") << line + QStringLiteral("\n---\n");
        QTest::newRow("a long line over a table") << line + QStringLiteral("\n| a |\n| - |\n| b |\n");
        QTest::newRow("a long quote") << contain(lines, containers().back());
        QTest::newRow("a long item") << contain(lines, containers().front());
        QTest::newRow("a long quote, then a list in it") << contain(lines + QStringLiteral("\n- a\n- b"), containers().back());
        // Where md4c reads otherwise, the reader keeps to the reference.
        QTest::newRow("equals underline, a tab after it") << "Foo\n===\t\n";
        QTest::newRow("one equals sign, blanks after it") << "Foo\nbar\n= \t \n";
        QTest::newRow("dash underline, a tab after it") << "Foo\n---\t\n";
        QTest::newRow("two dashes, a tab after them") << "Foo\n-- \t\n";
        // A single dash is a complete underline, so the tab after it must not turn it into an
        // empty list item.
        QTest::newRow("one dash, a tab after it") << "Foo\n-\t\n";
        QTest::newRow("one dash and a tab, then a list") << "Foo\n-\t\n- b\n- c\n";
        QTest::newRow("one dash and a tab, then a line") << "Foo\n-\t\nbar\n";
        QTest::newRow("dash underline of two lines") << "*Foo*\nbar\n---\t\n\nbaz\n";
        QTest::newRow("underline in a quote") << "> Foo\n> ---\t\n";
        QTest::newRow("underline in an item") << "- Foo\n  ===\t\n- bar\n  -\t\n";
        QTest::newRow("dash underline in an item") << "1. Foo\n   ---\t\n";
        // An underline cannot be a lazy line: outside the item, "===" is more text of its
        // paragraph.
        QTest::newRow("lazy line under an item") << "- Foo\n===\t\n";
        // Here the unquoted "---" is a rule after the quote, while the unquoted "==" continues the
        // quote's text.
        QTest::newRow("lazy line under a quote") << "> Foo\n---\t\n> bar\n==\t\n";
        // Four columns are too many for an underline and cannot begin code inside a paragraph, so
        // the line is text.
        QTest::newRow("underline four columns in") << "Foo\n    ===\t\n";
        QTest::newRow("a rule after a blank line") << "Foo\n\n---\t\n";
        QTest::newRow("closing hashes between tabs") << "# foo\t#\t\n";
        QTest::newRow("closing hashes after a tab") << "## foo\t##\n";
        QTest::newRow("closing hashes before a tab") << "### foo ###\t\n";
        QTest::newRow("closing hashes after emphasis") << "# *foo*\t#\n";
        // Leaves a heading without text. blocks() adds such a heading too, so both sides have a
        // row for it.
        QTest::newRow("closing hashes only") << "#\t#\n";
        QTest::newRow("hashes that close nothing") << "# foo#\t\n";
        QTest::newRow("an escaped hash stays") << "# foo \\#\t\n";
        QTest::newRow("closing hashes in an item") << "- # foo\t#\n";
        QTest::newRow("closing hashes in a quote") << "> ## foo\t##\t\n";
        QTest::newRow("hashes of a setext heading stay") << "foo\t#\n===\n";
        // (Made with QChar: a conversion from UTF-8 drops a mark that opens it.)
        const QString bom(QChar(0xFEFF));
        QTest::newRow("byte order mark before a heading") << bom + "# Heading\n\ntext\n";
        QTest::newRow("byte order mark before a list") << bom + "- a\n- b\n";
        QTest::newRow("byte order mark before indented code") << bom + "    code\n";
        // Just one mark is taken off the start. The second stands before the "#", so the line is
        // no heading.
        QTest::newRow("a second byte order mark is text") << bom + bom + "# a\n";
        QTest::newRow("a byte order mark inside the text is text") << "a\n\n" + bom + "# b\n";
        QTest::newRow("a byte order mark opening a line is text") << "a\n" + bom + "b\n";
        // Labels match under Unicode case folding.
        QTest::newRow("label ẞ, defined as SS") << "[ẞ]\n\n[SS]: /url\n";
        QTest::newRow("label ss, defined as ẞ") << "[ss]\n\n[ẞ]: /url\n";
        QTest::newRow("label Straße, defined as STRASSE") << "[Straße][]\n\n[STRASSE]: /url\n";
        // The two small forms of sigma fold to the same letter, which plain lower-casing of the
        // label would not achieve.
        QTest::newRow("label ΣΑΣ, defined as σας") << "[x][ΣΑΣ]\n\n[σας]: /url\n";
        // Folding can change the length: one ligature matches three letters.
        QTest::newRow("label ﬃ, defined as FFI") << "[ﬃ]\n\n[FFI]: /url\n";
        // These letters lie outside the 16-bit range, so folding has to work on code points and
        // not on single QChars.
        QTest::newRow("label 𐐀, defined as 𐐨") << "[𐐀]\n\n[𐐨]: /url\n";
        // Generated: each leaf pair in each container, nested two deep.
        const QList<Leaf> ls = leaves();
        const QList<Container> cs = containers();
        for (const Leaf& a : ls) {
            for (const Leaf& b : ls) {
                // gap[1] tells the two gaps apart: a second newline, or the terminating zero of
                // "\n". "then" names a pair with a blank line between the leaves, "over" a pair on
                // adjoining lines, where the second leaf may continue or interrupt the first.
                for (const char* gap : {"\n\n", "\n"}) {
                    const QString content = a.text + QLatin1String(gap) + b.text;
                    QTest::addRow("%s%s%s", a.name, gap[1] ? " then " : " over ", b.name) << content + u'\n';
                    for (const Container& outer : cs) {
                        QTest::addRow("%s: %s%s%s", outer.name, a.name, gap[1] ? " then " : " over ", b.name)
                            << contain(content, outer);
                    }
                }
            }
            for (const Container& outer : cs) {
                for (const Container& inner : cs) {
                    // contain() ends its result with a newline. It is chopped off before the outer
                    // wrap, which would otherwise see an extra empty last line and write a stray
                    // ">" into a quote.
                    QTest::addRow("%s in %s: %s", inner.name, outer.name, a.name)
                        << contain(contain(a.text, inner).chopped(1), outer);
                }
            }
        }
    }
    void rowsMatch()
    {
        // QCOMPARE leaves the function on failure, so the streaming checks run only for a text
        // whose whole parse agrees with the reference.
        QFETCH(QString, source);
        const QStringList want = referenceRows(source);
        const QList<Block> whole = markdown::parse(source);
        QCOMPARE(rowTexts(whole), want);
        for (int step : {1, 5, 23}) {
            const QList<Block> rows = streamed(source, step);
            // This compares complete Blocks, while the message prints their row texts. If the
            // printed rows look right, the difference is in something that rowText() leaves out or
            // evens out.
            QVERIFY2(rows == whole, qPrintable(QStringLiteral("streamed %1 characters at a time:\n%2")
                                                   .arg(step)
                                                   .arg(rowTexts(rows).join(u'\n'))));
        }
    }

    // Streamed a character at a time and a few at a time, a long table, an
    // ordered list and text with byte order marks show at every step the
    // rows of a whole parse of the text so far (a long open paragraph's kept
    // start and the rest as one text), and at the end of every line those
    // are cmark-gfm's rows of it.
    void everyStepMatches_data()
    {
        QTest::addColumn<QString>("source");
        QString table = QStringLiteral("数据：\n| a | b |\n|---|:-:|\n");
        for (int n = 1; n <= 30; ++n)
            table += QStringLiteral("| row %1 *x* | `c%1` [l](https://e.com/%1) |\n").arg(n);
        QTest::newRow("a long table") << table + QStringLiteral("after\n");
        QString ordered;
        // Each marker reads 1, so an item's number comes from counting the items before it: the
        // third shows 3, even if the stream reads on from a later point.
        for (int n = 1; n <= 16; ++n)
            ordered += QStringLiteral("1. step %1 with `make %1`\n   - sub\n").arg(n);
        QTest::newRow("an ordered list, every marker 1") << ordered;
        QString from7;
        // From 10 on the marker is one column wider, and so is the indent of the item's content.
        for (int n = 7; n <= 22; ++n)
            from7 += QStringLiteral("%1) item **%1**\n").arg(n);
        QTest::newRow("an ordered list from 7") << from7;
        QTest::newRow("a rule and equals signs under tables") << "| a |\n|---|\n| 1 |\n===\nx\n\n| b |\n|---|\n| 2 |\n---\ny\n";
        QTest::newRow("a loose ordered list, every marker 1") << "1. a\n\n1. b\n\n1. c\n\n   more of c\n1. d\n";
        QTest::newRow("an item's code block, every marker 1") << "1. a\n1. b\n   ```sh\n   make\n   make install\n   ```\n1. c\n";
        QTest::newRow("an ordered list with empty items") << "1. a\n2.\n3. c\n4.\n5. e\n";
        QTest::newRow("ordered items that may not interrupt a paragraph") << "1. one long item of words\n2. two\n3) three\n";
        const QString bom(QChar(0xFEFF));
        QTest::newRow("a chunk that begins with a byte order mark") << "a\n\n" + bom + "# b\n\n" + bom + "- c\n";
        QTest::newRow("a byte order mark before a fence") << bom + "```\nx\n\ny\n```\n";
        QTest::newRow("a byte order mark before a table") << bom + "| a |\n|---|\n| b |\n";
        // A cut inside a long paragraph falls where every mark opened since
        // the last cut is closed: never inside a bold or struck phrase.
        QTest::newRow("a cut inside a bold phrase")
            << "Wait for the build and the tests and the pipeline to finish then **read the final report** now.\n";
        QTest::newRow("a cut inside a struck phrase")
            << "Wait for the build and the tests and the pipeline to finish then ~~read the final report~~ now.\n";
        QTest::newRow("a cut inside a bold phrase with underscores")
            << "Wait for the build and the tests and the pipeline to finish then __read the final report__ now.\n";
        QTest::newRow("a cut inside a bold phrase in an item")
            << "- Wait for the build and the tests and the pipeline to finish then **read the final report** now.\n";
        // The four blanks are two more than the item's content needs, so the lines are sub-items.
        // Read without the item above them, they would be indented code.
        QTest::newRow("sub-items under a long item line")
            << "- Install the toolchain and the libraries it needs before you start the build of it\n    - the compiler\n"
               "    - the linker\n- Then build\n";
        // The marker "10. " is four columns wide, so lines indented by four begin exactly at the
        // item's content.
        QTest::newRow("a long item numbered 10, its lines indented four")
            << "10. Install the toolchain and the libraries it needs before you start the build of it\n"
               "    and the tools that **check the build** once it is done, then the tests that run it\n"
               "    - the compiler\n    - the linker\n11. Then build\n";
        // Seven blanks are four beyond the item's content, but indented code cannot interrupt a
        // paragraph, so "make all" continues the item's text.
        QTest::newRow("a code line under a long item line")
            << "1. Install the toolchain and the libraries it needs before you start the build of it\n       make all\n"
               "   > a quote\n2. Then build\n";
    }
    void everyStepMatches()
    {
        QFETCH(QString, source);
        // Puts the separately kept start of an open paragraph back in front of its html, the form
        // in which a whole parse has it. The list is taken by value, so the stream's own blocks
        // stay as they are.
        const auto shown = [](QList<Block> blocks) {
            for (Block& b : blocks) {
                b.html.prepend(b.lead);
                b.lead.clear();
            }
            return blocks;
        };
        QStringList wrong;
        for (int step : {1, 5}) {
            markdown::StreamingMarkdown stream;
            stream.setStreaming(true);
            // The loop has no condition of its own: qMin() clamps the last prefix to the full
            // text, and the size check at the end leaves the loop after that prefix was compared.
            // Streaming is still on at that point.
            for (qsizetype at = step;; at += step) {
                const QString prefix = source.left(qMin(at, source.size()));
                stream.update(prefix);
                if (shown(stream.blocks()) != markdown::parse(prefix)) {
                    wrong << QStringLiteral("streamed %1 at a time, at %2:\n%3").arg(step).arg(prefix.size()).arg(rowTexts(stream.blocks()).join(u'\n'));
                    // The first wrong step ends the run for this step size, so the report holds at
                    // most one entry for each size.
                    break;
                }
                if (prefix.size() == source.size())
                    break;
            }
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u'\n')));
        // Goes from newline to newline and compares each prefix that ends in one. cmark-gfm is
        // started once a line, so long sources make this the slow part; text after a last newline
        // would not be compared here.
        for (qsizetype end = source.indexOf(u'\n'); end >= 0; end = source.indexOf(u'\n', end + 1)) {
            const QString prefix = source.left(end + 1);
            QCOMPARE(rowTexts(markdown::parse(prefix)), referenceRows(prefix));
        }
    }
};

// The .moc file is included below because the class with Q_OBJECT is declared in this source file
// and not in a header.
QTEST_MAIN(TestMarkdownGfm)
#include "tst_markdown_gfm.moc"
