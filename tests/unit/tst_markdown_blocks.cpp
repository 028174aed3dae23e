// Markdown of chat messages into blocks: the block kinds, escaping (raw HTML
// shows as text), links, images (which ones may be fetched), and streaming
// (an extended text re-parses only its tail; while a reply streams, long
// blocks come in pieces that never change; the rows end as a whole parse).
#include "core/tech_theme.h"
#include "data/api.h"
#include "support/checked_build.h"
#include "ui/chat/markdown_blocks.h"
#include "ui/chat/message_blocks_model.h"

#include <QDebug>
#include <QHash>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>
#include <QtTest>

using markdown::Block;
using markdown::BlockKind;

namespace {

QString kinds(const QList<Block>& blocks)
{
    QStringList out;
    for (const Block& b : blocks)
        out << markdown::kindName(b.kind);
    return out.join(u',');
}

QString allHtml(const QList<Block>& blocks)
{
    QString out;
    for (const Block& b : blocks) {
        out += b.html;
        for (const QString& c : b.header)
            out += c;
        for (const QStringList& r : b.rows)
            out += r.join(QString());
    }
    return out;
}


// What the delegate reads of each row: every role, the pieces as their texts.
QStringList rowsSeen(const MessageBlocksModel& model)
{
    QStringList out;
    for (int r = 0; r < model.rowCount(); ++r) {
        const QModelIndex i = model.index(r);
        QString row;
        QDebug d(&row);
        for (int role = MessageBlocksModel::KindRole; role <= MessageBlocksModel::TightRole; ++role)
            d << i.data(role);
        d << i.data(MessageBlocksModel::LeadRole);
        if (auto* pieces = qobject_cast<QAbstractItemModel*>(i.data(MessageBlocksModel::PiecesRole).value<QObject*>())) {
            for (int p = 0; p < pieces->rowCount(); ++p)
                d << "piece" << pieces->index(p, 0).data(Qt::UserRole + 1).toString();
        }
        out << row;
    }
    return out;
}

QString repeated(int count, const std::function<QString(int)>& line)
{
    QString out;
    for (int n = 1; n <= count; ++n)
        out += line(n);
    return out;
}

struct Sample {
    const char* name;
    QString text;
    bool inPieces;   // streams as a long open block, kept in pieces
};

// One paragraph without line breaks: sentences whose marks close in them,
// and marks that span sentences.
QString longLine()
{
    return repeated(60, [](int n) {
        return n % 7 == 0 ? QStringLiteral("an *emphasis over %1 words, `code` and* a [link](https://e.com/%1), ").arg(n)
                          : QStringLiteral("sentence %1 has *emphasis*, `code` and a [link](https://e.com/%1). ").arg(n);
    });
}

// Replies of the shapes that stream as one long open block, and mixed ones.
QList<Sample> streamSamples()
{
    const QString fenceLines = repeated(60, [](int n) {
        return QStringLiteral("def f%1(x):  # *not* emphasis, [not](a link)\n    return x + %1\n").arg(n);
    });
    const QString list = repeated(50, [](int n) {
        QString item = QStringLiteral("- item %1 with **bold** and `code`\n").arg(n);
        if (n % 5 == 0)
            item += QStringLiteral("  continued on the next line\n");
        if (n % 7 == 0)
            item += QStringLiteral("a lazy line of the item\n");
        if (n % 6 == 0)
            item += QStringLiteral("  - nested %1\n  - nested again\n").arg(n);
        return item;
    });
    const QString paragraph = repeated(50, [](int n) {
        return QStringLiteral("line %1 has *emphasis\nthat closes* here, a [link\nover lines](https://e.com/%1) and `code\nspan`\n").arg(n);
    });
    const QString ordered = repeated(40, [](int n) {
        return QStringLiteral("%1. step %1\n   still step %1\n").arg(n % 3 ? 1 : n);
    });
    const QString sections = repeated(8, [](int n) {
        return QStringLiteral("## Part %1\n\nText **b** `c` [l](https://e.com).\nMore.\n\n- a\n- b\n\n```js\nlet x = %1;\n\nx++;\n```\n\n"
                              "| a | b |\n|---|--:|\n| 1 | %1 |\n\n> quote\n> two\n\n---\n\n").arg(n);
    });
    const QString quote = repeated(40, [](int n) {
        return QStringLiteral("> quoted line %1 with *emphasis* and `code`\n").arg(n);
    });
    const QString itemLines = repeated(40, [](int n) {
        return QStringLiteral("  line %1 of the item, with *emphasis\n  over a break* and `code`\n").arg(n);
    });
    QString crlfList = list;
    crlfList.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    QString crlfFence = QStringLiteral("```python\n") + fenceLines + QStringLiteral("```\nafter\n");
    crlfFence.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return {
        {"fence closed mid-stream, then text", QStringLiteral("Intro:\n```python\n") + fenceLines + QStringLiteral("```\nAfter the **fence**.\nMore."), true},
        {"fence never closed", QStringLiteral("~~~~ js extra\n") + fenceLines + QStringLiteral("```\nstill code\n"), true},
        {"indented fence", QStringLiteral("  ```\n") + fenceLines + QStringLiteral("  ```\n"), true},
        {"list without blank lines", list + QStringLiteral("after the list"), false},
        {"ordered list", ordered, false},
        {"paragraph with soft breaks", paragraph, true},
        {"sections with blank lines", sections, false},
        {"blocks without blank lines", QStringLiteral("Text before\n```\ncode\n```\n# Heading\n") + list.left(600)
                                           + QStringLiteral("# Next\n") + paragraph.left(700) + QStringLiteral("> quote\n- x\n"), true},
        {"list then fence", list.left(900) + QStringLiteral("```\n") + fenceLines.left(900) + QStringLiteral("```\n1. one\n2. two\n"), true},
        {"paragraph turns into a heading", paragraph.left(800) + QStringLiteral("---\nand on\n"), true},
        {"long blocks between blank lines", paragraph + QStringLiteral("\n") + list + QStringLiteral("\n```\n") + fenceLines,
         true},
        {"crlf list", crlfList, false},
        {"crlf fence", crlfFence, true},
        {"mixed", QStringLiteral("# 标题\n\n段落一\n第二行\n\n```js\nlet a = 1;\n\nlet b = 2;\n```\n\n"
                                 "| a | b |\n|---|---|\n| 1 | 2 |\n\n- 项目\n\n  续行\n- 二\n\n"
                                 "1. 一\n\n2. 二\n\n> 引用\n\n---\n\n![图](/api/x.png)\n结尾"), false},
        {"tilde fence with backticks", QStringLiteral("~~~~\n```\n\nx\n~~~~\n\n后"), false},
        {"one paragraph without line breaks", longLine(), false},
        {"a long line in a bullet item, then more", QStringLiteral("- ") + longLine() + QStringLiteral("\n- next\n\nafter"), false},
        {"a quote of one paragraph", quote, true},
        {"a quote that turns into a list", quote.left(700) + QStringLiteral("\n> - item\n> - two\n"), true},
        {"one long list item", QStringLiteral("- an item:\n") + itemLines + QStringLiteral("- next\n"), true},
        {"an item's paragraph, then a nested list", QStringLiteral("- an item:\n") + itemLines.left(600)
                                                        + QStringLiteral("  - nested\n  more\n"), true},
    };
}

// Streams the text into the model `step` characters at a time, as the
// transcript hands a pending reply to its delegate, calling `each` after
// every update.
void streamInto(MessageBlocksModel& model, const QString& text, int step, const std::function<void(int)>& each = {})
{
    model.setStreaming(true);
    for (qsizetype at = step;; at += step) {
        const qsizetype n = qMin(at, text.size());
        model.setText(QString(text.left(n)));   // a fresh string, as a role read gives
        if (each)
            each(int(n));
        if (n == text.size())
            break;
    }
}

}  // namespace

class TestMarkdownBlocks : public QObject {
    Q_OBJECT
private slots:
    void blockKinds_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("kinds");
        QTest::addColumn<QStringList>("htmlHas");

        QTest::newRow("heading") << "# 标题\n正文" << "text,text"
                                 << QStringList{"font-size:22px", "标题", "正文"};
        QTest::newRow("soft break stays a break") << "第一行\n第二行" << "text" << QStringList{"第一行<br/>第二行"};
        QTest::newRow("emphasis and strike") << "*斜* **粗** ~~删~~" << "text"
                                             << QStringList{"<i>斜</i>", "<b>粗</b>", "<s>删</s>"};
        QTest::newRow("bullet list") << "- 一\n- 二" << "text,text" << QStringList{"一", "二"};
        QTest::newRow("ordered list keeps start") << "3. 三\n4. 四" << "text,text" << QStringList{"三", "四"};
        QTest::newRow("task list") << "- [x] 完成\n- [ ] 待办" << "text,text" << QStringList{"完成", "待办"};
        QTest::newRow("inline code") << "用 `a<b` 比较" << "text"
                                     << QStringList{"a&lt;b", markdown::kCodeBackground};
        QTest::newRow("rule") << "上\n\n---\n\n下" << "text,rule,text" << QStringList{};
        QTest::newRow("quote") << "> 引用\n> 第二行" << "text" << QStringList{"引用<br/>第二行"};
        QTest::newRow("fence") << "```cpp\nint a;\n```" << "code" << QStringList{};
        QTest::newRow("table") << "| a | b |\n|---|:-:|\n| 1 | **2** |" << "table" << QStringList{"<b>2</b>"};
        QTest::newRow("raw html is text") << "<b>x</b> <img src=\"https://e.com/a.png\"> <script>alert(1)</script>"
                                          << "text"
                                          << QStringList{"&lt;b&gt;x&lt;/b&gt;", "&lt;img src=&quot;", "&lt;script&gt;"};
        QTest::newRow("html block is text") << "<div>\n块\n</div>" << "text" << QStringList{"&lt;div&gt;"};
        QTest::newRow("entities decoded then escaped") << "&lt;i&gt; &amp; &#60;b&#62; &copy;" << "text"
                                                       << QStringList{"&lt;i&gt; &amp; &lt;b&gt; \u00A9"};
        QTest::newRow("url autolink") << "见 https://example.com/x?a=1 。" << "text"
                                      << QStringList{"<a href=\"https://example.com/x?a=1\">"};
        QTest::newRow("www autolink") << "见 www.example.com 。" << "text"
                                      << QStringList{"<a href=\"http://www.example.com\">"};
        QTest::newRow("link keeps address") << "[文档](https://docs.example.com/a?b=1&c=\"2\")" << "text"
                                            << QStringList{"href=\"https://docs.example.com/a?b=1&amp;c=&quot;2&quot;\"", "文档"};
        QTest::newRow("image alone") << "![图](https://e.com/a.png)" << "image" << QStringList{};
        QTest::newRow("image splits paragraph") << "前\n![图](/api/m.png)\n后" << "text,image,text"
                                                << QStringList{"前", "后"};
        QTest::newRow("image inside a list stays in its item") << "- ![图](/api/x.png)\n- 二" << "image,text" << QStringList{"二"};
        QTest::newRow("image inside a quote") << "> 看 ![图](/api/x.png)" << "text,image" << QStringList{"看"};
        QTest::newRow("image inside a link follows it") << "[![图](/api/x.png)](https://e.com) 后" << "text,image"
                                                        << QStringList{"后"};
        QTest::newRow("named entities") << "&AElig; &ouml; &Dcaron; &ngE; &frac34;" << "text"
                                        << QStringList{"\u00C6 \u00F6 \u010E \u2267\u0338 \u00BE"};
        QTest::newRow("entity in a link address") << "[a](/f&ouml;&ouml; \"f&ouml;&ouml;\")" << "text"
                                                  << QStringList{"href=\"/f\u00F6\u00F6\""};
        QTest::newRow("unknown entity stays") << "&MadeUpEntity; &ouml" << "text" << QStringList{"&amp;MadeUpEntity; &amp;ouml"};
        QTest::newRow("reference defined further down") << "[foo] and [bar][]\n\n- x\n\n[foo]: /url\n\n[bar]: /b \"t\""
                                                        << "text,text" << QStringList{"<a href=\"/url\">", "<a href=\"/b\">"};
        QTest::newRow("empty code block") << "```\n\n   \n```" << "" << QStringList{};
    }
    void blockKinds()
    {
        QFETCH(QString, source);
        QFETCH(QString, kinds);
        QFETCH(QStringList, htmlHas);
        const QList<Block> blocks = markdown::parse(source);
        QCOMPARE(::kinds(blocks), kinds);
        const QString html = allHtml(blocks);
        for (const QString& part : htmlHas)
            QVERIFY2(html.contains(part), qPrintable(html));
        // Never any markup that the message text brought in.
        QVERIFY2(!html.contains("<img") && !html.contains("<script") && !html.contains("<div"), qPrintable(html));
    }

    void blockDetails()
    {
        const QList<Block> code = markdown::parse("```python extra\nprint('<x>')\n\n\n```");
        QCOMPARE(code.size(), 1);
        QCOMPARE(code[0].language, QString("python"));
        QCOMPARE(code[0].code, QString("print('<x>')"));   // raw, trailing blank lines dropped

        const QList<Block> table = markdown::parse("| 名称 | 数量 | 说明 |\n|:--|--:|---|\n| 苹果 | 3 | `a|b` |\n| 梨 | 10 | |");
        QCOMPARE(table.size(), 1);
        QCOMPARE(table[0].header, (QStringList{"名称", "数量", "说明"}));
        QCOMPARE(table[0].aligns, (QList<int>{1, 3, 0}));
        QCOMPARE(table[0].rows.size(), 2);
        QCOMPARE(table[0].rows[1].value(1), QString("10"));

        const QList<Block> image = markdown::parse("![一张 *图*](data:image/png;base64,AAAA \"标题\")");
        QCOMPARE(image.size(), 1);
        QCOMPARE(image[0].url, QString("data:image/png;base64,AAAA"));
        QCOMPARE(image[0].alt, QString("一张 图"));
    }

    // Every item of an ordered list shows the number its Markdown gives it
    // (the start, then counting up), whether the list is tight or loose,
    // nested or cut into blocks, parsed whole or streamed; the rich text
    // draws no numbers of its own (it would start each list at 1).
    void orderedItemsShowTheirNumbers_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QStringList>("items");
        QTest::newRow("tight") << "1. 甲\n2. 乙\n3. 丙" << QStringList{"1. 甲", "2. 乙", "3. 丙"};
        QTest::newRow("loose") << "1. 第一步\n\n2. 第二步\n\n3. 第三步" << QStringList{"1. 第一步", "2. 第二步", "3. 第三步"};
        QTest::newRow("loose, every marker 1") << "1. a\n\n1. b\n\n1. c\n" << QStringList{"1. a", "2. b", "3. c"};
        QTest::newRow("starts at 5") << "5. 五\n6. 六" << QStringList{"5. 五", "6. 六"};
        QTest::newRow("loose over a lone carriage return") << "1. a\n\r1. b\r\r1. c\r" << QStringList{"1. a", "2. b", "3. c"};
        QTest::newRow("loose from 7, other markers") << "7) x\n\n3) y\n\n9) z" << QStringList{"7. x", "8. y", "9. z"};
        QTest::newRow("nested bullets, then a blank line")
            << "1. 外层一\n   - 甲\n   - 乙\n\n2. 外层二" << QStringList{"1. 外层一", "\u2022 甲", "\u2022 乙", "2. 外层二"};
        QTest::newRow("nested ordered") << "3. a\n\n   4. b\n   5. c\n\n   1. d\n4. e" << QStringList{"3. a", "4. b", "5. c", "6. d", "4. e"};
        QTest::newRow("ordered in a bullet list") << "- x\n\n  2. y\n  3. z\n- w" << QStringList{"\u2022 x", "2. y", "3. z", "\u2022 w"};
        QTest::newRow("steps with a command each")
            << "1. Build:\n\n   ```bash\n   npm run build\n   ```\n2. Run:\n\n   ```bash\n   npm start\n   ```\n"
            << QStringList{"1. Build:", "npm run build", "2. Run:", "npm start"};
        QTest::newRow("task boxes") << "- [x] 完成\n- [ ] 待办\n1. [x] 一" << QStringList{"\u2611 完成", "\u2610 待办", "1. \u2611 一"};
    }
    void orderedItemsShowTheirNumbers()
    {
        QFETCH(QString, source);
        QFETCH(QStringList, items);
        // Each row of an item: its marker (drawn by the view, never by the
        // rich text, which would put a bullet before every number) and text.
        const auto shown = [](const QList<Block>& blocks) {
            QStringList out;
            for (const Block& b : blocks) {
                if (!b.nest.contains(u'i'))
                    continue;
                QTextDocument doc;
                doc.setHtml(b.html);
                for (QTextBlock t = doc.begin(); t.isValid(); t = t.next()) {
                    if (t.textList())
                        out << QStringLiteral("a list of the rich text");
                }
                const QString text = b.kind == BlockKind::Code ? b.code : doc.toPlainText().trimmed();
                out << (b.marker.isEmpty() ? text : b.marker + u' ' + text);
            }
            return out;
        };
        QCOMPARE(shown(markdown::parse(source)), items);
        QCOMPARE(shown(markdown::parse(source + QStringLiteral("\r\n"))), items);
        MessageBlocksModel model;
        streamInto(model, source, 2);
        model.setStreaming(false);
        QList<Block> rows;
        for (int r = 0; r < model.rowCount(); ++r)
            rows << model.block(r);
        QCOMPARE(shown(rows), items);
    }

    // A line ends at "\n", "\r\n" or "\r" alike: the same list whichever
    // ends its lines, streamed or whole.
    void lineEndsAreAlike_data()
    {
        QTest::addColumn<QString>("source");
        QTest::newRow("lone cr in a list") << QString("-\n\r-\n");
        QTest::newRow("crlf in a list") << QString("-\r\n\r\n-\r\n");
        QTest::newRow("lone crs, ordered") << QString("1. a\r\r2. b\r");
    }
    void lineEndsAreAlike()
    {
        QFETCH(QString, source);
        QString plain = source;
        plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
        const QList<Block> want = markdown::parse(plain);
        QCOMPARE(markdown::parse(source), want);
        for (int step : {1, 2}) {
            MessageBlocksModel model;
            streamInto(model, source, step);
            model.setStreaming(false);
            QCOMPARE(model.rowCount(), want.size());
            for (int r = 0; r < model.rowCount(); ++r)
                QVERIFY(model.block(r) == want[r]);
        }
    }

    void fetchableImages_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("fetchable");
        QTest::newRow("server media") << "https://api.test.example:8443/api/media/a.png" << true;
        QTest::newRow("relative server path") << "/api/media/a.png" << true;
        QTest::newRow("data image") << "data:image/png;base64,AAAA" << true;
        QTest::newRow("data other") << "data:text/html;base64,AAAA" << false;
        QTest::newRow("other site") << "https://evil.example/a.png" << false;
        QTest::newRow("server outside /api/") << "https://api.test.example:8443/static/a.png" << false;
        QTest::newRow("plain http") << "http://api.test.example:8443/api/media/a.png" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
    }
    void fetchableImages()
    {
        QFETCH(QString, address);
        QFETCH(bool, fetchable);
        PlatformApi::Config config;
        config.baseUrl = "https://api.test.example:8443";
        PlatformApi api(config);
        QCOMPARE(MessageBlocksModel::fetchable(&api, address), fetchable);
        // Without an API only data images qualify.
        QCOMPARE(MessageBlocksModel::fetchable(nullptr, address), address.startsWith("data:image/"));
    }

    void streamingMatchesWholeParse_data()
    {
        QTest::addColumn<QString>("source");
        QTest::newRow("mixed") << QString("# 标题\n\n段落一\n第二行\n\n```js\nlet a = 1;\n\nlet b = 2;\n```\n\n"
                                          "| a | b |\n|---|---|\n| 1 | 2 |\n\n- 项目\n\n  续行\n- 二\n\n"
                                          "1. 一\n\n2. 二\n\n> 引用\n\n---\n\n![图](/api/x.png)\n结尾");
        QTest::newRow("unclosed fence") << QString("前\n\n```\ncode\n\nstill code\n\nmore");
        QTest::newRow("tilde fence with backticks") << QString("~~~~\n```\n\nx\n~~~~\n\n后");
    }
    void streamingMatchesWholeParse()
    {
        QFETCH(QString, source);
        markdown::StreamingMarkdown stream;
        QList<Block> shown;
        for (qsizetype n = 1; n <= source.size(); n += 3) {
            const QString prefix = source.left(n);
            const int first = stream.update(prefix).first;
            const QList<Block> now = stream.blocks();
            // Rows before `first` are unchanged.
            for (int i = 0; i < first; ++i)
                QVERIFY(shown.value(i) == now[i]);
            shown = now;
            QCOMPARE(::kinds(now), ::kinds(markdown::parse(prefix)));
        }
        stream.update(source);
        QVERIFY(stream.blocks() == markdown::parse(source));
        // A fenced block with blank lines stays one code block.
        // A text that is replaced (not extended) starts over.
        QCOMPARE(stream.update("新的回复").first, 0);
        QCOMPARE(::kinds(stream.blocks()), QString("text"));
    }

    // Lines end at "\n", "\r\n" or a lone "\r", as the Markdown parser ends
    // them: a fence after a lone carriage return holds its blank lines, and
    // a carriage return that ends the text so far may still be followed by
    // "\n". Every prefix streams to the blocks of its whole parse.
    void carriageReturnsEndLines_data()
    {
        QTest::addColumn<QString>("source");
        QTest::newRow("lone cr before a fence") << QString("a\r```\nx\n\ny\n```\n");
        QTest::newRow("lone crs throughout") << QString("a\r\r```\rx\r\ry\r```\rb\r\r- c\r- d");
        QTest::newRow("crlf around a fence") << QString("a\r\n```\r\nx\r\n\r\ny\r\n```\r\n\r\nb");
        QTest::newRow("blank line of a lone cr") << QString("text\n\r# heading\n\nafter");
    }
    void carriageReturnsEndLines()
    {
        QFETCH(QString, source);
        QVERIFY(markdown::parse(source).size() >= 2);
        for (int step : {1, 2, 5}) {
            markdown::StreamingMarkdown stream;
            for (qsizetype n = step;; n += step) {
                const QString prefix = source.left(qMin(n, source.size()));
                stream.update(prefix);
                QVERIFY2(stream.blocks() == markdown::parse(prefix), qPrintable(QStringLiteral("step %1, %2 characters").arg(step).arg(prefix.size())));
                if (prefix.size() == source.size())
                    break;
            }
        }
        MessageBlocksModel model;
        streamInto(model, source, 1);
        model.setStreaming(false);
        QCOMPARE(model.rowCount(), markdown::parse(source).size());
        for (int r = 0; r < model.rowCount(); ++r)
            QVERIFY(model.block(r) == markdown::parse(source)[r]);
    }

    // Streaming a reply token by token (with its long blocks in pieces) and
    // then ending the stream leaves the rows a whole parse gives, as the
    // delegate reads them; pieces, once shown, never change.
    void streamedRowsEndAsAWholeParse_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("step");
        QTest::addColumn<bool>("inPieces");
        for (const Sample& sample : streamSamples()) {
            for (int step : {1, 3, 17})
                QTest::addRow("%s, %d-character tokens", sample.name, step) << sample.text << step << sample.inPieces;
        }
    }
    void streamedRowsEndAsAWholeParse()
    {
        QFETCH(QString, source);
        QFETCH(int, step);
        QFETCH(bool, inPieces);
        MessageBlocksModel whole;
        whole.setText(source);
        MessageBlocksModel model;
        QHash<QObject*, QStringList> shown;   // what each piece model showed
        int pieceEdits = 0;
        bool stable = true;
        streamInto(model, source, step, [&](int) {
            for (int r = 0; r < model.rowCount(); ++r) {
                auto* pieces = qobject_cast<QAbstractItemModel*>(
                    model.index(r).data(MessageBlocksModel::PiecesRole).value<QObject*>());
                if (!pieces)
                    continue;
                QStringList now;
                for (int p = 0; p < pieces->rowCount(); ++p)
                    now << pieces->index(p, 0).data(Qt::UserRole + 1).toString();
                if (!shown.contains(pieces)) {
                    connect(pieces, &QAbstractItemModel::dataChanged, this, [&] { ++pieceEdits; });
                    connect(pieces, &QAbstractItemModel::rowsRemoved, this, [&] { ++pieceEdits; });
                    connect(pieces, &QAbstractItemModel::modelReset, this, [&] { ++pieceEdits; });
                }
                QStringList& before = shown[pieces];
                stable = stable && now.mid(0, before.size()) == before;
                before = now;
            }
        });
        QVERIFY(stable);
        QCOMPARE(pieceEdits, 0);
        QCOMPARE(!shown.isEmpty(), inPieces);
        model.setStreaming(false);
        QCOMPARE(rowsSeen(model), rowsSeen(whole));
        const QList<Block> parsed = markdown::parse(source);
        QCOMPARE(model.rowCount(), parsed.size());
        for (int r = 0; r < model.rowCount(); ++r)
            QVERIFY(model.block(r) == parsed[r]);
    }

    // A long open paragraph keeps its start, up to a cut, as rich text that
    // only grows, and parses only the rest: where no mark spans a cut, what
    // it shows (its lead, then its html) is what a whole parse shows at
    // every step.
    void openParagraphKeepsItsStart_data()
    {
        QTest::addColumn<QString>("source");
        const QString sentences = repeated(60, [](int n) {
            return QStringLiteral("sentence %1 has *emphasis*, `code` and a [link](https://e.com/%1). ").arg(n);
        });
        QTest::newRow("paragraph") << sentences;
        QTest::newRow("bullet item") << QStringLiteral("- ") + sentences;
        QTest::newRow("after a paragraph of lines") << QStringLiteral("first line\nsecond line\n") + sentences;
        QTest::newRow("after finished items") << QStringLiteral("- one\n- two\n- ") + sentences;
    }
    void openParagraphKeepsItsStart()
    {
        QFETCH(QString, source);
        MessageBlocksModel model;
        QString lead;
        QStringList wrong;
        streamInto(model, source, 3, [&](int n) {
            const int last = model.rowCount() - 1;
            const QModelIndex row = model.index(last);
            const QString now = row.data(MessageBlocksModel::LeadRole).toString();
            if (!now.startsWith(lead))
                wrong << QStringLiteral("the lead changed at %1").arg(n);
            lead = now;
            MessageBlocksModel whole;
            whole.setText(source.left(n));
            const QString shown = now + row.data(MessageBlocksModel::HtmlRole).toString();
            if (whole.rowCount() != model.rowCount() || shown != whole.index(last).data(MessageBlocksModel::HtmlRole).toString())
                wrong << QStringLiteral("at %1: %2").arg(n).arg(shown.right(120));
        });
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.mid(0, 3).join(u'\n')));
        // Cut many times over, and the part parsed again is short.
        QVERIFY(lead.size() > source.size());
        QVERIFY(model.block(model.rowCount() - 1).html.size() < 1000);
        model.setStreaming(false);
        QVERIFY(model.index(model.rowCount() - 1).data(MessageBlocksModel::LeadRole).toString().isEmpty());
    }

    // While streaming, the rows have the kinds of a whole parse, and a code
    // block's pieces and tail make its whole code (what its copy button
    // copies).
    void streamingShowsTheWholeCode_data()
    {
        QTest::addColumn<QString>("source");
        for (const Sample& sample : streamSamples()) {
            if (sample.inPieces)
                QTest::newRow(sample.name) << sample.text;
        }
    }
    void streamingShowsTheWholeCode()
    {
        QFETCH(QString, source);
        MessageBlocksModel model;
        QStringList wrong;
        streamInto(model, source, 5, [&](int n) {
            const QList<Block> parsed = markdown::parse(source.left(n));
            QStringList kinds;
            for (int r = 0; r < model.rowCount(); ++r) {
                kinds << model.data(model.index(r), MessageBlocksModel::KindRole).toString();
                if (r < parsed.size() && parsed[r].kind == BlockKind::Code && model.wholeCode(r) != parsed[r].code)
                    wrong << QStringLiteral("code of row %1 at %2").arg(r).arg(n);
            }
            if (kinds.join(u',') != ::kinds(parsed))
                wrong << QStringLiteral("kinds at %1: %2").arg(n).arg(kinds.join(u','));
        });
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.mid(0, 5).join(u'\n')));
    }

    // Rows of finished blocks are never touched again: while the reply
    // streams only the open block's row changes, and when it ends only the
    // row that was in pieces does.
    void streamingTouchesOnlyTheOpenRow()
    {
        const QString text = QStringLiteral("# Title\n\nFirst paragraph.\n\n```cpp\n")
            + repeated(80, [](int n) { return QStringLiteral("int v%1 = %1;\n").arg(n); }) + QStringLiteral("```\n");
        MessageBlocksModel model;
        QList<int> touched;
        bool blockOpen = false;   // the code block's row is there
        connect(&model, &QAbstractItemModel::dataChanged, this,
                [&](const QModelIndex& from, const QModelIndex& to) {
                    for (int r = from.row(); blockOpen && r <= to.row(); ++r)
                        touched << r;
                });
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        streamInto(model, text, 4, [&](int) { blockOpen = model.rowCount() == 3; });
        QVERIFY(!touched.isEmpty());
        for (int r : std::as_const(touched))
            QCOMPARE(r, 2);
        auto* pieces = qobject_cast<QAbstractItemModel*>(model.index(2).data(MessageBlocksModel::PiecesRole).value<QObject*>());
        QVERIFY(pieces && pieces->rowCount() >= 3);
        QCOMPARE(model.data(model.index(2), MessageBlocksModel::LanguageRole).toString(), QString("cpp"));

        touched.clear();
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        model.setStreaming(false);
        QCOMPARE(touched, QList<int>{2});
        const auto roles = changed[0][2].value<QList<int>>();
        QVERIFY(roles.contains(MessageBlocksModel::PiecesRole) && roles.contains(MessageBlocksModel::CodeRole));
        QVERIFY(model.index(2).data(MessageBlocksModel::PiecesRole).value<QObject*>() == nullptr);
        QCOMPARE(model.data(model.index(2), MessageBlocksModel::CodeRole).toString(), model.wholeCode(2));
        QCOMPARE(reset.size(), 0);
        QCOMPARE(removed.size(), 0);
        QCOMPARE(inserted.size(), 0);
    }

    // Once a blank line closes the blocks above it, they are parsed whole:
    // rows that were in pieces, or kept their start while open, show as a
    // whole parse while the reply goes on.
    void closedBlocksAreParsedWholeWhileStreaming_data()
    {
        QTest::addColumn<QString>("block");
        QTest::newRow("paragraph of lines")
            << repeated(30, [](int n) { return QStringLiteral("line %1 of *one\nparagraph*\n").arg(n); });
        QTest::newRow("one long line") << longLine() + u'\n';
        QTest::newRow("quote") << repeated(30, [](int n) { return QStringLiteral("> line %1 of *one\n> quote*\n").arg(n); });
        QTest::newRow("one long item")
            << QStringLiteral("- item\n") + repeated(30, [](int n) { return QStringLiteral("  line %1 of *one\n  item*\n").arg(n); });
        QTest::newRow("a long line in an item") << QStringLiteral("- ") + longLine() + u'\n';
    }
    void closedBlocksAreParsedWholeWhileStreaming()
    {
        QFETCH(QString, block);
        const QString list = repeated(30, [](int n) { return QStringLiteral("- item %1\n  - nested\n").arg(n); });
        // A paragraph between, so that an item's list does not go on (loose)
        // in the list after it.
        const QString done = block + QStringLiteral("\nbetween\n\n") + list;
        const QString text = done + QStringLiteral("\n```\nint a;\nint b;\n");
        MessageBlocksModel model;
        bool pieced = false;
        streamInto(model, text, 5, [&](int n) {
            if (n < block.size())
                pieced = pieced || model.index(0).data(MessageBlocksModel::PiecesRole).value<QObject*>()
                    || !model.index(0).data(MessageBlocksModel::LeadRole).toString().isEmpty();
        });
        QVERIFY(pieced);
        MessageBlocksModel whole;
        whole.setText(done);
        QCOMPARE(model.rowCount(), whole.rowCount() + 1);
        QCOMPARE(rowsSeen(model).mid(0, whole.rowCount()), rowsSeen(whole));
    }

    // A list streams as a row per item. A bullet list's finished items are
    // not parsed again: no row above the last two changes once shown (the
    // next item may start on the last row's line). An ordered list, parsed
    // whole as it grows (a part parsed alone would number its items from
    // its own first marker), shows every item's number at every step.
    void listsStreamAsRows()
    {
        const QString items = repeated(60, [](int n) { return QStringLiteral("1. step %1\n").arg(n); });
        for (const QString& marker : {QStringLiteral("1."), QStringLiteral("-")}) {
            QString text = items;
            text.replace(QStringLiteral("1. "), marker + u' ');
            MessageBlocksModel model;
            int touchedAbove = 0;
            connect(&model, &QAbstractItemModel::dataChanged, this, [&](const QModelIndex& from) {
                if (from.row() < model.rowCount() - 2)
                    ++touchedAbove;
            });
            bool numbered = true;
            streamInto(model, text + marker + QStringLiteral(" last"), 3, [&](int) {
                for (int r = 0; r < model.rowCount() - 1; ++r) {
                    const QString want = marker == QStringLiteral("-") ? QStringLiteral("\u2022") : QString::number(r + 1) + u'.';
                    numbered = numbered && model.block(r).marker == want;
                }
            });
            QCOMPARE(model.rowCount(), 61);
            QVERIFY(numbered);
            QCOMPARE(touchedAbove, 0);
            MessageBlocksModel whole;
            whole.setText(text + marker + QStringLiteral(" last"));
            QCOMPARE(rowsSeen(model), rowsSeen(whole));
        }
    }

    // A long table streams as one table: at every step the blocks are
    // those of a whole parse of the text so far. Its rows are a list model
    // that gains rows at its end and changes only its open rows: a row
    // before them, once shown, never changes or goes.
    void longTableStreamsAsOneTable_data()
    {
        QTest::addColumn<QString>("source");
        // Long enough for several kept cuts (one about every 256 characters).
        const QString rows = repeated(testsupport::checkedOr(16, 60), [](int n) {
            return QStringLiteral("| 第 %1 行 | 说明 **加粗** `a\\|b` [链接](https://e.com/%1) |\n").arg(n);
        });
        const QString head = QStringLiteral("| 名称 | 说明 |\n|---|:-:|\n");
        QTest::newRow("after a line") << QStringLiteral("数据如下：\n") + head + rows;
        QTest::newRow("at the start, then text") << head + rows + QStringLiteral("\n结尾 *强调*\n");
        QTest::newRow("ended by a heading") << head + rows + QStringLiteral("# 标题\n正文\n");
        QTest::newRow("after other chunks") << QStringLiteral("前文\n\n- 一\n- 二\n\n") + head + rows + QStringLiteral("\n后文");
        QTest::newRow("rows without outer pipes")
            << QStringLiteral("名称 | 说明\n--- | ---\n") + repeated(60, [](int n) { return QStringLiteral("a%1 | *b%1* c\n").arg(n); });
        QTest::newRow("rows of other lengths") << head + repeated(60, [](int n) {
            return n % 3 == 0 ? QStringLiteral("| %1 |\n").arg(n) : QStringLiteral("| %1 | b | c | d |\n").arg(n);
        });
        QTest::newRow("pictures in cells") << head + repeated(40, [](int n) {
            return n % 9 == 0 ? QStringLiteral("| ![p%1](/api/p%1.png) | x |\n").arg(n) : QStringLiteral("| row %1 of words | x |\n").arg(n);
        });
    }
    void longTableStreamsAsOneTable()
    {
        QFETCH(QString, source);
        QStringList wrong;
        for (int step : {1, 6, 29}) {
            markdown::StreamingMarkdown stream;
            stream.setStreaming(true);
            for (qsizetype n = step;; n += step) {
                const QString prefix = source.left(qMin(n, source.size()));
                const QList<Block> old = stream.blocks();
                const markdown::StreamingMarkdown::Change change = stream.update(prefix);
                if (stream.blocks() != markdown::parse(prefix)) {
                    wrong << QStringLiteral("step %1, %2 characters: %3").arg(step).arg(prefix.size()).arg(::kinds(stream.blocks()));
                    break;
                }
                // The change record holds what the rows from `first` on were
                // (an open table that goes on, without its kept rows).
                QList<Block> was = old.mid(change.first);
                if (change.keptRows >= 0 && !was.isEmpty())
                    was.front().rows.clear();
                if (!change.grown && (old.mid(0, change.first) != stream.blocks().mid(0, change.first) || change.before != was)) {
                    wrong << QStringLiteral("step %1, %2 characters: the change from row %3 is not what was there")
                                 .arg(step).arg(prefix.size()).arg(change.first);
                    break;
                }
                if (prefix.size() == source.size())
                    break;
            }
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u'\n')));

        MessageBlocksModel model;
        QAbstractItemModel* rows = nullptr;
        int tables = 0;
        int rowsGone = 0;
        int changedAbove = 0;
        streamInto(model, source, 3, [&](int) {
            tables = 0;
            for (int r = 0; r < model.rowCount(); ++r) {
                if (model.block(r).kind != BlockKind::Table)
                    continue;
                ++tables;
                auto* now = qobject_cast<QAbstractItemModel*>(model.index(r).data(MessageBlocksModel::TableRowsRole).value<QObject*>());
                QVERIFY(now);
                QCOMPARE(qsizetype(now->rowCount()), model.block(r).rows.size());
                if (rows && now != rows)
                    ++rowsGone;
                if (now != rows) {
                    rows = now;
                    connect(rows, &QAbstractItemModel::rowsRemoved, this, [&] { ++rowsGone; });
                    connect(rows, &QAbstractItemModel::modelReset, this, [&] { ++rowsGone; });
                    connect(rows, &QAbstractItemModel::dataChanged, this, [&, rows](const QModelIndex& from) {
                        if (from.row() < rows->rowCount() - 2)
                            ++changedAbove;
                    });
                }
            }
            QVERIFY(tables <= 1);
        });
        QCOMPARE(tables, 1);
        QCOMPARE(rowsGone, 0);
        QCOMPARE(changedAbove, 0);
        // The rows as the view reads them, coloured.
        QVERIFY(rows->rowCount() >= testsupport::checkedOr(12, 40));
        const QStringList first = rows->index(0, 0).data(Qt::UserRole + 1).toStringList();
        QVERIFY(!first.isEmpty());
        QVERIFY(!first.join(QString()).contains(QLatin1String("<@")));
        model.setStreaming(false);
        MessageBlocksModel whole;
        whole.setText(source);
        QCOMPARE(rowsSeen(model), rowsSeen(whole));
    }

    // An ordered list streams as a bullet list does: the items before the
    // open one are finished rows that are not parsed again, and the open
    // item, parsed alone, shows its own number in the count of the whole
    // list. At every step the rows are a whole parse's (the short items),
    // or show a whole parse's numbers (items long enough to go in pieces).
    void orderedListsStreamByItems_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("whole");   // the rows equal a whole parse's at every step
        QTest::newRow("every marker 1") << repeated(40, [](int n) { return QStringLiteral("1. step %1 **b**\n").arg(n); }) << true;
        QTest::newRow("from 7, parentheses") << repeated(40, [](int n) { return QStringLiteral("%1) item `c%1`\n").arg(n + 6); }) << true;
        QTest::newRow("nested lists and code") << repeated(20, [](int n) {
            return QStringLiteral("%1. step %1\n   - nested *a*\n   - nested b\n   ```sh\n   make %1\n   ```\n   more of step %1\n").arg(n);
        }) << true;
        QTest::newRow("nested ordered") << repeated(20, [](int n) { return QStringLiteral("1. outer %1\n   1. inner\n   1. inner\n").arg(n); }) << true;
        QTest::newRow("lazy lines") << repeated(30, [](int n) { return QStringLiteral("1. item %1\nlazy line %1\n").arg(n); }) << true;
        QTest::newRow("empty items") << repeated(20, [](int n) { return n % 3 ? QStringLiteral("%1. a\n").arg(n) : QStringLiteral("%1.\n").arg(n); }) << true;
        QTest::newRow("after a paragraph, then bullets")
            << QStringLiteral("steps:\n") + repeated(20, [](int n) { return QStringLiteral("1. s%1\n").arg(n); }) + QStringLiteral("- x\n- y\n") << true;
        QTest::newRow("code still open in an item, every marker 1") << repeated(12, [](int n) {
            return QStringLiteral("1. step %1\n   ```sh\n   make %1\n   make install\n   ```\n").arg(n);
        }) << true;
        QTest::newRow("loose, every marker 1") << repeated(12, [](int n) { return QStringLiteral("1. step %1\n\n").arg(n); }) << true;
        QTest::newRow("loose, code in the items") << repeated(8, [](int n) {
            return QStringLiteral("1. step %1\n\n   ```\n   x\n   ```\n\n").arg(n);
        }) << true;
        // The list turns loose at the blank line, which the rows before it
        // show once it closes; their numbers are right all along.
        QTest::newRow("a later number after a blank line") << QStringLiteral("1. a\n2. b\n\n5. c\n6. d\n7. e\n") << false;
        QTest::newRow("task boxes") << repeated(20, [](int n) { return QStringLiteral("1. [%1] t%2\n").arg(n % 2 ? u'x' : u' ').arg(n); }) << true;
        QTest::newRow("long items") << repeated(testsupport::checkedOr(3, 6), [](int n) { return QStringLiteral("1. ") + longLine().left(500 + 40 * n) + u'\n'; })
                                    << false;
        QTest::newRow("items of many lines") << repeated(6, [](int n) {
            return QStringLiteral("1. item %1\n").arg(n) + repeated(12, [](int l) { return QStringLiteral("   line %1 of the item\n").arg(l); });
        }) << false;
    }
    void orderedListsStreamByItems()
    {
        QFETCH(QString, source);
        QFETCH(bool, whole);
        // A long open paragraph shows its kept start and the rest as one text.
        const auto shown = [](QList<Block> blocks) {
            for (Block& b : blocks) {
                b.html.prepend(b.lead);
                b.lead.clear();
            }
            return blocks;
        };
        const auto markers = [](const QList<Block>& blocks) {
            QStringList out;
            for (const Block& b : blocks)
                out << b.nest + u' ' + b.marker;
            return out;
        };
        QStringList wrong;
        for (int step : {1, 4, 13}) {
            markdown::StreamingMarkdown stream;
            stream.setStreaming(true);
            for (qsizetype n = step;; n += step) {
                const QString prefix = source.left(qMin(n, source.size()));
                // The first row of the item before the last (of the outermost
                // list): the last may be on the line still arriving, which
                // finishes the one before it.
                int open = -1, last = -1;
                for (int r = 0; r < stream.size(); ++r) {
                    if (!stream.at(r).marker.isEmpty() && stream.at(r).nest.lastIndexOf(u'i') == 0) {
                        open = last;
                        last = r;
                    }
                }
                const int first = stream.update(prefix).first;
                const QList<Block> parsed = markdown::parse(prefix);
                if (whole ? shown(stream.blocks()) != parsed : markers(stream.blocks()) != markers(parsed))
                    wrong << QStringLiteral("step %1, %2 characters: %3, not %4")
                                 .arg(step)
                                 .arg(prefix.size())
                                 .arg(markers(stream.blocks()).join(u','), markers(parsed).join(u','));
                // Finished items are not parsed again: the rows reported
                // changed are those of the open item and after it.
                if (first < open)
                    wrong << QStringLiteral("step %1, %2 characters: rows from %3 parsed again, the open item's from %4")
                                 .arg(step).arg(prefix.size()).arg(first).arg(open);
                if (!wrong.isEmpty() || prefix.size() == source.size())
                    break;
            }
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u'\n')));
        MessageBlocksModel model;
        streamInto(model, source, 5);
        model.setStreaming(false);
        MessageBlocksModel all;
        all.setText(source);
        QCOMPARE(rowsSeen(model), rowsSeen(all));
    }

    // A byte order mark that opens the text is dropped; anywhere else it is
    // a character of the text, in a chunk after a blank line too: streamed,
    // the rows are a whole parse's at every step.
    void byteOrderMarksStreamAsAWholeParse_data()
    {
        QTest::addColumn<QString>("source");
        const QString bom(QChar(0xFEFF));
        QTest::newRow("a chunk that begins with one") << "a\n\n" + bom + "# b\n\nc\n";
        QTest::newRow("a chunk of a list that begins with one") << "a\n\n" + bom + "- x\n- y\n";
        QTest::newRow("a chunk of a fence that begins with one") << "a\n\n" + bom + "```\nx\n```\n";
        QTest::newRow("a block that begins with one") << "# h\n" + bom + "text\n";
        QTest::newRow("a line that begins with one") << "a\n" + bom + "b\n";
        QTest::newRow("opening a heading") << bom + "# Heading\n\ntext\n";
        QTest::newRow("opening a fence with a blank line") << bom + "```\ncode\n\nmore\n```\nafter\n";
        QTest::newRow("opening a table") << bom + "| a |\n|---|\n| b |\n";
        QTest::newRow("opening a list") << bom + "1. a\n2. b\n";
        QTest::newRow("two of them") << bom + bom + "# a\n\n" + bom + bom + "# b\n";
    }
    void byteOrderMarksStreamAsAWholeParse()
    {
        QFETCH(QString, source);
        QStringList wrong;
        for (int step : {1, 2, 5}) {
            markdown::StreamingMarkdown stream;
            stream.setStreaming(true);
            for (qsizetype n = step;; n += step) {
                const QString prefix = source.left(qMin(n, source.size()));
                stream.update(prefix);
                if (stream.blocks() != markdown::parse(prefix))
                    wrong << QStringLiteral("step %1, %2 characters: %3").arg(step).arg(prefix.size()).arg(allHtml(stream.blocks()));
                if (!wrong.isEmpty() || prefix.size() == source.size())
                    break;
            }
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u'\n')));
    }

    // While streaming only the part parsed again is compared with the last
    // text: a shorter or different text starts over at once, a change
    // further back is put right when the stream ends.
    void streamingTextThatDoesNotExtend()
    {
        const QString list = repeated(40, [](int n) { return QStringLiteral("- item %1\n").arg(n); });
        MessageBlocksModel model;
        streamInto(model, list, 7);
        model.setText(QStringLiteral("另一个回复"));
        MessageBlocksModel other;
        other.setText(QStringLiteral("另一个回复"));
        QCOMPARE(rowsSeen(model), rowsSeen(other));

        model.setText(list + QStringLiteral("- more"));
        QString changed = list;
        changed.replace(QStringLiteral("item 3\n"), QStringLiteral("item three\n"));
        model.setText(changed + QStringLiteral("- more and more"));
        model.setStreaming(false);
        MessageBlocksModel whole;
        whole.setText(changed + QStringLiteral("- more and more"));
        QCOMPARE(rowsSeen(model), rowsSeen(whole));
    }

    // Pieces of rich text take the theme's colours, and take them again when
    // the theme changes, as the rest of the block does.
    void piecesTakeTheThemeColours()
    {
        const QString text = repeated(30, [](int n) { return QStringLiteral("line %1 with [a link](https://e.com/%1)\n").arg(n); });
        MessageBlocksModel model;
        streamInto(model, text, 9);
        auto* pieces = qobject_cast<QAbstractItemModel*>(model.index(0).data(MessageBlocksModel::PiecesRole).value<QObject*>());
        QVERIFY(pieces && pieces->rowCount() > 0);
        const auto piece = [&] { return pieces->index(0, 0).data(Qt::UserRole + 1).toString(); };
        QVERIFY(!piece().contains(QLatin1String("<@")));
        QVERIFY(piece().contains(Theme::instance()->primary().name()));
        QSignalSpy recolored(pieces, &QAbstractItemModel::dataChanged);
        Theme::instance()->setDark(!Theme::instance()->dark());
        QCOMPARE(recolored.size(), 1);
        QVERIFY(piece().contains(Theme::instance()->primary().name()));
        Theme::instance()->setDark(!Theme::instance()->dark());
    }

    // Inline code in the user's bubble (white text on the accent) keeps a
    // background of its own, a light veil rather than none.
    void inlineCodeOnTheBubbleHasABackground()
    {
        MessageBlocksModel model;
        model.setInverted(true);
        model.setText(QStringLiteral("运行 `make` 即可"));
        QTextDocument doc;
        doc.setHtml(model.data(model.index(0), MessageBlocksModel::HtmlRole).toString());
        QColor background;
        for (auto it = doc.begin().begin(); !it.atEnd(); ++it)
            if (it.fragment().text().contains(QLatin1String("make")))
                background = it.fragment().charFormat().background().color();
        QVERIFY(background.isValid());
        QVERIFY2(background.alpha() > 0 && background.alpha() < 255, qPrintable(background.name(QColor::HexArgb)));
        QCOMPARE(background.lightness(), 255);
    }

    // A block's delegate reads again only the roles its row says changed
    // (every role when it names none), and a new row whole: while a reply
    // streams, such a delegate holds at every step what the model shows.
    void changesNameEveryRoleThatChanged_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("step");
        // Words as a reply streams them: plain ones, a line feed now and
        // then, and marks among them.
        const QString words = repeated(300, [](int n) { return QStringLiteral("词%1").arg(n % 100) + (n % 8 == 7 ? u'\n' : u' '); });
        QTest::newRow("words with line feeds") << words << 4;
        QTest::newRow("words in one paragraph") << QString(words).replace(u'\n', u' ') << 4;
        QTest::newRow("words, then marks") << words.left(700) + QStringLiteral("*b* `c`  \nmore words\n\nnext") << 3;
        QTest::newRow("words in an item") << QStringLiteral("- ") + QString(words).replace(u'\n', u' ') + QStringLiteral("\n- next") << 4;
        for (const Sample& sample : streamSamples())
            QTest::newRow(sample.name) << sample.text << 7;
    }
    void changesNameEveryRoleThatChanged()
    {
        QFETCH(QString, source);
        QFETCH(int, step);
        MessageBlocksModel model;
        // Where a block starts is kept by the window of items, not by rows' changes.
        QList<int> roles = model.roleNames().keys();
        roles.removeOne(MessageBlocksModel::TopRole);
        QList<QHash<int, QVariant>> held;   // per row, what its delegate holds
        const auto read = [&](int row, const QList<int>& which) {
            for (int role : which)
                held[row][role] = model.index(row).data(role);
        };
        connect(&model, &QAbstractItemModel::rowsInserted, this, [&](const QModelIndex&, int from, int to) {
            for (int row = from; row <= to; ++row) {
                held.insert(row, {});
                read(row, roles);
            }
        });
        connect(&model, &QAbstractItemModel::rowsRemoved, this,
                [&](const QModelIndex&, int from, int to) { held.remove(from, to - from + 1); });
        connect(&model, &QAbstractItemModel::dataChanged, this,
                [&](const QModelIndex& from, const QModelIndex& to, const QList<int>& changed) {
                    for (int row = from.row(); row <= to.row(); ++row)
                        read(row, changed.isEmpty() ? roles : changed);
                });
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QStringList wrong;
        const auto check = [&](int n) {
            if (held.size() != model.rowCount()) {
                wrong << QStringLiteral("at %1: %2 rows held of %3").arg(n).arg(held.size()).arg(model.rowCount());
                return;
            }
            for (int row = 0; row < model.rowCount() && wrong.size() < 3; ++row)
                for (int role : std::as_const(roles))
                    if (held[row][role] != model.index(row).data(role))
                        wrong << QStringLiteral("at %1, row %2: %3").arg(n).arg(row).arg(QString(model.roleNames()[role]));
        };
        streamInto(model, source, step, check);
        model.setStreaming(false);
        check(int(source.size()));
        QCOMPARE(reset.size(), 0);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u'\n')));
    }

    void modelChangesOnlyTheTail()
    {
        MessageBlocksModel model;
        model.setText("段一\n\n段二\n\n段三");
        QCOMPARE(model.rowCount(), 3);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        model.setText("段一\n\n段二\n\n段三继续");
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed[0][0].toModelIndex().row(), 2);
        QCOMPARE(inserted.size(), 0);
        model.setText("段一\n\n段二\n\n段三继续\n\n```\nx");
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(inserted[0][1].toInt(), 3);
        QCOMPARE(model.data(model.index(3), MessageBlocksModel::KindRole).toString(), QString("code"));
        QCOMPARE(reset.size(), 0);
        // Shorter text: rows go.
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        model.setText("只剩一段");
        QCOMPARE(removed.size(), 1);
        QCOMPARE(model.rowCount(), 1);
        // The placeholders never reach the view.
        model.setText("`x` [a](https://e.com)");
        const QString html = model.data(model.index(0), MessageBlocksModel::HtmlRole).toString();
        QVERIFY(!html.contains('@'));
        // Text that reads like a placeholder shows as typed, in prose, code,
        // links and table cells.
        model.setText("@link@ `@code-bg@` [@link@](https://e.com/@code-bg@)\n\n| @link@ |\n|---|\n| @code-bg@ |");
        const QString typed = model.data(model.index(0), MessageBlocksModel::HtmlRole).toString();
        QCOMPARE(typed.count("@link@"), 2);
        QCOMPARE(typed.count("@code-bg@"), 2);
        QVERIFY(!typed.contains("<@"));
        const QStringList header = model.data(model.index(1), MessageBlocksModel::HeaderRole).toStringList();
        QCOMPARE(header, QStringList{"@link@"});
        const QVariantList rows = model.data(model.index(1), MessageBlocksModel::RowsRole).toList();
        QCOMPARE(rows.value(0).toStringList(), QStringList{"@code-bg@"});
    }
};

QTEST_MAIN(TestMarkdownBlocks)
#include "tst_markdown_blocks.moc"
