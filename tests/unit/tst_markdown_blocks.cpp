// Markdown of chat messages into blocks: the block kinds, escaping (raw HTML
// shows as text), links, images (which ones may be fetched), and streaming
// (an extended text re-parses only its tail and ends with the blocks of a
// whole parse).
#include "data/api.h"
#include "ui/chat/markdown_blocks.h"
#include "ui/chat/message_blocks_model.h"

#include <QSignalSpy>
#include <QTextBlock>
#include <QTextDocument>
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
        QTest::newRow("bullet list") << "- 一\n- 二" << "text" << QStringList{"<ul", "<li", "一", "二"};
        QTest::newRow("ordered list keeps start") << "3. 三\n4. 四" << "text" << QStringList{"<ol start=\"3\""};
        QTest::newRow("task list") << "- [x] 完成\n- [ ] 待办" << "text"
                                   << QStringList{"\u2611 完成", "\u2610 待办"};
        QTest::newRow("inline code") << "用 `a<b` 比较" << "text"
                                     << QStringList{"a&lt;b", markdown::kCodeBackground};
        QTest::newRow("rule") << "上\n\n---\n\n下" << "text,rule,text" << QStringList{};
        QTest::newRow("quote") << "> 引用\n> 第二行" << "quote" << QStringList{"引用<br/>第二行"};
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
        QTest::newRow("image inside list is a link") << "- ![图](https://e.com/a.png)" << "text"
                                                     << QStringList{"<a href=\"https://e.com/a.png\">", "图"};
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
            const int first = stream.update(prefix);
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
        QCOMPARE(stream.update("新的回复"), 0);
        QCOMPARE(::kinds(stream.blocks()), QString("text"));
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
