// The chat's rendering pieces on screen: a message with every Markdown block
// kind (images fetched only from the server's media or a data address; no
// request for any other address), a user bubble, and an approval card driven
// to a decision; screenshots in both themes.
#include "core/i18n.h"
#include "core/tech_theme.h"
#include "data/api.h"
#include "support/fakes.h"
#include "support/images.h"
#include "support/language.h"
#include "support/page_view.h"
#include "support/standin.h"
#include "support/view_fixture.h"
#include "ui/chat/approval_card.h"
#include "ui/components/qml_ui_services.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QFile>
#include <QFontInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QtTest>

using testsupport::itemsBelow;

namespace {

QByteArray hostQml()
{
    QFile file(QStringLiteral(TESSALY_SOURCE_DIR "/tests/views/MessageRender.qml"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray png(QSize size, QColor from, QColor to)
{
    QImage image(size, QImage::Format_ARGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, size.width(), size.height());
    g.setColorAt(0, from);
    g.setColorAt(1, to);
    p.fillRect(image.rect(), g);
    p.setPen(QPen(Qt::white, 3));
    p.drawEllipse(QRect(QPoint(size.width() / 3, size.height() / 4), QSize(size.height() / 2, size.height() / 2)));
    p.end();
    return testsupport::pngBytes(image);
}

// How many pixels of `a` differ from `b` (same size), each of them being the
// pixel of `b` one row above or below; -1 when any other pixel differs.
int rowShiftedPixels(const QImage& a, const QImage& b)
{
    int differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            if (p == b.pixel(x, y))
                continue;
            if ((y == 0 || p != b.pixel(x, y - 1)) && (y + 1 == a.height() || p != b.pixel(x, y + 1)))
                return -1;
            ++differing;
        }
    }
    return differing;
}

}  // namespace

class TestMessageRender : public QObject {
    Q_OBJECT
    testsupport::Standin m_standin;

private slots:
    void initTestCase()
    {
        testsupport::clearProxyEnvironment();
        QVERIFY2(m_standin.start(), qPrintable(m_standin.error()));
    }
    void cleanup() { Theme::instance()->setDark(false); }

    void messageAndApprovalCard()
    {
        m_standin.reset();
        const QByteArray chart = png(QSize(900, 420), QColor("#4f6bed"), QColor("#22c3a6"));
        m_standin.script("GET", "/api/media/chart.png",
                         QJsonArray{QJsonObject{{"body_base64", QString::fromLatin1(chart.toBase64())},
                                                {"headers", QJsonObject{{"Content-Type", "image/png"}}}}});
        const QString base = m_standin.baseUrl();
        const QString dataImage = "data:image/png;base64,"
            + QString::fromLatin1(png(QSize(16, 16), QColor("#f59e0b"), QColor("#ef4444")).toBase64());

        const QString text = QStringLiteral(
            "## 季度数据概览\n\n"
            "下面是本季度的结果，详见[报告](https://example.com/report)，调用 `load_data()` 读取。\n"
            "这一行紧跟上一行（软换行保留）。<b>这不是粗体</b>\n\n"
            "- 收入增长 **12%**\n- 成本 ~~上升~~ 持平\n- [x] 数据已核对\n- [ ] 等待审批\n\n"
            "```python\nimport pandas as pd\ndf = pd.read_csv('sales.csv')  # a long line that needs to scroll sideways to be read in full, really long\nprint(df.describe())\n```\n\n"
            "| 地区 | 收入 | 同比 |\n|:--|--:|:-:|\n| 华东 | 1,204 | +8% |\n| 华南 | 986 | +15% |\n| 西北 | 312 | -2% |\n\n"
            "> 注意：以上数字未经审计。\n\n---\n\n"
            "![销售图表](%1/api/media/chart.png)\n\n"
            "![本地预览](%2)\n\n"
            "![外部图片](%1/static/remote.png)\n\n"
            "![另一站点](https://images.example.net/x.png)\n").arg(base, dataImage);

        PlatformApi::Config config;
        config.baseUrl = base;
        config.tls = testsupport::Standin::trustedTls();
        PlatformApi api(config);
        api.setToken(QStringLiteral("tok-view"));

        QList<QByteArray> decisions;
        ApprovalCard card(
            "thr-1-p1",
            QJsonDocument::fromJson(R"({"pending_id":"p1","action_requests":[
                {"name":"run_shell","description":"执行命令：删除临时文件","args":{"command":"rm -rf /tmp/build","cwd":"/work"}},
                {"name":"ask_user_question","args":{"questions":[{"question":"导出格式？","options":[{"label":"CSV"},{"label":"Excel"}]}]}}],
                "review_configs":[{"action_name":"run_shell","allowed_decisions":["approve","reject","edit"]}]})").object(),
            [&decisions](json::Ordered d, std::optional<json::Ordered>) -> QCoro::Task<void> {
                decisions << d.toJson();
                co_return;
            });

        testsupport::ViewFixture view;
        testsupport::FakeFileDialogs files;
        testsupport::FakeUrlOpener urls;
        QObject* root = view.load(hostQml(), {}, QSize(1100, 2280));
        QVERIFY2(root, qPrintable(view.errors()));
        QmlUiServices ui(&view.engine(), view.window()->contentItem(), files, urls);
        root->setProperty("services", QVariant::fromValue<QObject*>(&ui));
        root->setProperty("api", QVariant::fromValue<QObject*>(&api));
        root->setProperty("card", QVariant::fromValue<QObject*>(&card));
        root->setProperty("userText", "帮我看看本季度的数据，\n重点关注 `华南` 地区。");
        root->setProperty("assistantText", text);
        root->setProperty("toolOutput", QString("地区,收入\n") + QString(2100, u'9'));
        root->setProperty("usage", QVariantMap{{"prompt_tokens", 1200}, {"completion_tokens", 356}, {"total_tokens", 1556}});
        view.settle(100);

        // Tool runs and the usage line.
        QCOMPARE(view.text("toolRun0Row").isEmpty(), true);   // the row itself has no text property
        const QStringList texts = view.visibleTexts();
        QVERIFY(texts.contains("读取表格 · 完成"));
        QVERIFY(texts.contains("shell · 失败"));
        bool clipped = false;
        for (const QString& t : texts)
            clipped = clipped || (t.size() == 2001 && t.endsWith(QChar(0x2026)));
        QVERIFY(clipped);
        QCOMPARE(view.text("usageLine"), QString("用量：输入 1200 · 输出 356 · 合计 1556"));

        // Kinds in order.
        QObject* blocks = view.find("assistantBlocks");
        QVERIFY(blocks);
        auto* model = blocks->property("blocks").value<QAbstractItemModel*>();
        QVERIFY(model);
        QStringList kinds;
        for (int i = 0; i < model->rowCount(); ++i)
            kinds << model->index(i, 0).data(Qt::UserRole + 1).toString();
        QCOMPARE(kinds.join(','), QString("text,text,text,text,text,text,code,table,text,rule,image,image,image,image"));

        // Code: label, copy button, sideways scrolling instead of wrapping.
        QCOMPARE(view.text("mdCodeLabel_6"), QString("CODE"));
        QCOMPARE(view.text("mdCodeCopy_6"), QString("复制"));
        QQuickItem* scroll = view.item("mdCodeScroll_6");
        QVERIFY(scroll->property("contentWidth").toReal() > scroll->width());
        // Its scroll bar shows under the lines, in room of its own; the
        // table, which fits, shows none.
        const auto shownBars = [](QQuickItem* box) {
            int n = 0;
            for (QQuickItem* item : itemsBelow(box))
                n += item->inherits("QQuickScrollBar") && item->isVisible() ? 1 : 0;
            return n;
        };
        QCOMPARE(shownBars(scroll), 1);
        QCOMPARE(scroll->height(), scroll->property("contentHeight").toReal() + 8);
        QCOMPARE(shownBars(view.item("mdTable_7")), 0);

        // Raw HTML shows as its text.
        const QString html = view.item("mdText_1")->property("text").toString();
        QVERIFY(html.contains("&lt;b&gt;"));

        // Images: the server's and the data image load; the others offer a link.
        QTRY_COMPARE(view.find("mdNativeImage_10Paint")->property("status").toInt(), 2);   // Ready
        QTRY_COMPARE(view.find("mdNativeImage_11Paint")->property("status").toInt(), 2);
        QVERIFY(view.item("mdNativeImage_10")->height() <= 260.5);
        // A small image is scaled up to the image box, not shown as a dot.
        QTRY_COMPARE(view.item("mdNativeImage_11")->height(), 260.0);
        QCOMPARE(view.item("mdNativeImage_11")->width(), 260.0);
        QVERIFY(view.visible("mdOpenImage_12"));
        QVERIFY(view.visible("mdOpenImage_13"));
        QCOMPARE(view.text("mdOpenImage_12"), QString("打开图片"));
        // No request for an image outside the server's media.
        view.settle(200);
        int media = 0;
        for (const QJsonValue& r : m_standin.requestLog()) {
            const QString path = r.toObject().value("path").toString();
            QVERIFY2(!path.contains("remote.png"), qPrintable(path));
            if (path.startsWith("/api/media/chart.png"))
                ++media;
        }
        QCOMPARE(media, 1);

        // Streaming more text keeps the image's fetch (no new request).
        root->setProperty("assistantText", text + "\n补充说明。");
        view.settle(100);
        QCOMPARE(view.find("mdNativeImage_10Paint")->property("fetches").toInt(), 1);
        root->setProperty("assistantText", text);

        // A field whose text fits shows no scroll bar.
        QVERIFY(view.visible("approvalField_0"));
        for (QQuickItem* item : itemsBelow(view.item("approvalField_0")))
            QVERIFY2(!(item->inherits("QQuickScrollBar") && item->isVisible()), "a scroll bar shows");
        // Approval card: disabled until each action is decided.
        QCOMPARE(view.text("approvalTitle"), QString("需要你的决定"));
        QVERIFY(!view.enabled("approvalConfirm"));
        QCOMPARE(view.text("approvalChoice_0_approve"), QString("允许本次操作"));
        QVERIFY(view.visible("approvalDetails_0"));
        card.choose(0, "approve");
        card.pickOption(1, 0, 1);
        view.settle();
        QCOMPARE(view.text("approvalField_1Input"), QString("导出格式？：Excel"));
        QVERIFY(view.enabled("approvalConfirm"));
        view.item("approvalDetails_0")->setProperty("expanded", true);
        view.settle(100);

        for (bool dark : {false, true}) {
            Theme::instance()->setDark(dark);
            view.settle(200);
            QTest::mouseMove(view.window(), QPoint(view.window()->width() - 2, 2));
            view.screenshot(dark ? "message_blocks_dark" : "message_blocks_light");
        }

        // An edit that is not an object shows its error in the strip.
        Theme::instance()->setDark(false);
        card.choose(0, "edit");
        card.setFieldText(0, "[1]");
        view.settle(100);
        // The card's foot in view.
        for (QQuickItem* up = view.item("approvalConfirm"); up; up = up->parentItem()) {
            if (up->inherits("QQuickFlickable")) {
                up->setProperty("contentY", std::max(0.0, up->property("contentHeight").toReal() - up->height()));
                break;
            }
        }
        view.settle(100);
        // The error moves neither the confirm button nor the box above it:
        // the pointer that pressed the button still rests on it.
        const auto sceneY = [&](const char* name) { return view.item(name)->mapToScene(QPointF(0, 0)).y(); };
        const qreal confirmBefore = sceneY("approvalConfirm");
        const qreal allowBefore = sceneY("approvalAllow");
        card.confirm();
        QTRY_COMPARE(view.text("approvalErrorText"), QString("修改后的参数必须是 JSON 对象。"));
        QVERIFY(decisions.isEmpty());
        view.settle(100);
        QVERIFY(view.visible("approvalError"));
        QCOMPARE(sceneY("approvalConfirm"), confirmBefore);
        QCOMPARE(sceneY("approvalAllow"), allowBefore);
        view.screenshot("approval_card_error_light");
        card.choose(0, "approve");
        card.setFieldText(0, QString());
        card.confirm();
        QTRY_COMPARE(decisions.size(), 1);
        QCOMPARE(decisions[0], QByteArray(R"([{"type":"approve"},{"type":"respond","message":"导出格式？：Excel"}])"));
        QVERIFY(!view.visible("approvalError"));
    }

    // Numbered steps with a command each, a table in an item and a quote
    // with code: every code block is a code box in its place, indented with
    // its item's text, the numbers going on after it; each number shows once
    // with nothing before it. On the desktop the copy button copies the
    // block's code; the compact chat's boxes have no header.
    void codeAndTablesInItemsAndQuotes()
    {
        const QString text = QStringLiteral(
            "1. Build:\n\n   ```bash\n   npm run build\n   ```\n"
            "2. Run `npm start`:\n\n   ```bash\n   npm start\n   ```\n"
            "3. Check the ports:\n\n   | port | use |\n   |-|-|\n   | 80 | web |\n   | 5432 | db |\n\n"
            "> Note:\n>\n> ```js\n> x = 1\n> ```\n\n"
            "[![moon](https://images.example.net/m.png)](https://example.com/moon)\n");
        testsupport::ViewFixture view;
        testsupport::FakeFileDialogs files;
        testsupport::FakeUrlOpener urls;
        QObject* root = view.load(hostQml(), {}, QSize(900, 1100));
        QVERIFY2(root, qPrintable(view.errors()));
        QmlUiServices ui(&view.engine(), view.window()->contentItem(), files, urls);
        root->setProperty("services", QVariant::fromValue<QObject*>(&ui));
        root->setProperty("assistantText", text);
        for (bool compact : {false, true}) {
            root->setProperty("codeHeader", !compact);
            view.settle(100);
            auto* model = view.find("assistantBlocks")->property("blocks").value<QAbstractItemModel*>();
            QStringList kinds;
            for (int i = 0; i < model->rowCount(); ++i)
                kinds << model->index(i, 0).data(Qt::UserRole + 1).toString();
            QCOMPARE(kinds.join(u','), QString("text,code,text,code,text,table,text,code,image"));
            QCOMPARE(view.find("mdMarker_0")->property("markerText").toString(), QString("1."));
            QCOMPARE(view.find("mdMarker_2")->property("markerText").toString(), QString("2."));
            QCOMPARE(view.find("mdMarker_4")->property("markerText").toString(), QString("3."));
            // The item's text, its code and its table start at one x, right
            // of the number; the quote's code right of its bar.
            const auto left = [&](const char* name) { return view.item(name)->mapToScene(QPointF()).x(); };
            const auto markerRight = view.item("mdMarker_0")->mapToScene(QPointF(view.item("mdMarker_0")->width(), 0)).x();
            QCOMPARE(left("mdCode_1"), left("mdText_0"));
            QCOMPARE(left("mdCode_3"), left("mdText_0"));
            QCOMPARE(left("mdTable_5"), left("mdText_0"));
            QVERIFY(markerRight <= left("mdText_0"));
            QVERIFY(left("mdCode_7") > left("assistantBlocks") + 3);
            QVERIFY(left("mdCode_7") < left("mdText_0"));
            // Inline code in the monospace face.
            QVERIFY(view.item("mdText_2")->property("text").toString().contains(QFontInfo(Theme::mono(12.5)).family()));
            QCOMPARE(view.visible("mdCodeCopy_3"), !compact);
            QCOMPARE(view.visible("mdCodeLabel_7"), !compact);
            if (!compact) {
                QVERIFY(testsupport::clickItem(view, "mdCodeCopy_3"));
                QTRY_COMPARE(QGuiApplication::clipboard()->text(), QString("npm start"));
                QVERIFY(testsupport::clickItem(view, "mdCodeCopy_7"));
                QTRY_COMPARE(QGuiApplication::clipboard()->text(), QString("x = 1"));
            }
            // A picture inside a link keeps the way to its link.
            QCOMPARE(view.text("mdImageLink_8"), QString("打开链接"));
            if (!compact) {
                QVERIFY(testsupport::clickItem(view, "mdImageLink_8"));
                QTRY_VERIFY(urls.opened.contains(QUrl("https://example.com/moon")));
            }
            view.screenshot(compact ? "message_nested_blocks_compact" : "message_nested_blocks_desktop");
        }
    }

    // A reply that streams shows its long blocks (a paragraph, a code block)
    // in pieces and a list as a row per item, and looks exactly as the
    // finished reply does, which shows each block as one item again.
    void streamingPiecesLookAsTheWholeBlocks()
    {
        QString text;
        for (int n = 1; n <= 14; ++n)
            text += QStringLiteral("第 %1 行说明文字，带有 **加粗**、`code` 和[链接](https://example.com/%1)。\n").arg(n);
        for (int n = 1; n <= 30; ++n)
            text += QStringLiteral("- 第 %1 项，带有 *强调*\n").arg(n);
        text += QStringLiteral("```python\n");
        for (int n = 1; n <= 30; ++n)
            text += QStringLiteral("value_%1 = compute(%1)%2\n").arg(n).arg(n % 4 ? QString() : QStringLiteral("  # 注释"));
        text += QStringLiteral("```\n结尾。");

        testsupport::ViewFixture view;
        QObject* root = view.load(hostQml(), {}, QSize(1100, 2400));
        QVERIFY2(root, qPrintable(view.errors()));
        root->setProperty("userText", QStringLiteral("写一段长的回复"));
        root->setProperty("toolOutput", QStringLiteral("完成"));
        root->setProperty("streaming", true);
        root->setProperty("assistantText", text);
        view.settle(100);
        QQuickItem* blocks = view.item("assistantBlocks");
        QVERIFY(blocks);
        auto grabBlocks = [&] {
            const QImage all = view.window()->grabWindow();
            const QRectF area = blocks->mapRectToScene(QRectF(0, 0, blocks->width(), blocks->height()));
            return all.copy(area.toAlignedRect());
        };
        QVERIFY(view.visible("mdTextPiece_0_0"));
        // The list: a row per item.
        QCOMPARE(view.find("mdMarker_30")->property("markerText").toString(), QString("\u2022"));
        QVERIFY(view.visible("mdCodePiece_31_1"));
        QCOMPARE(view.text("mdCodeLabel_31"), QString("CODE"));
        for (bool dark : {false, true}) {
            Theme::instance()->setDark(dark);
            view.settle(150);
            view.screenshot(dark ? "message_blocks_streaming_dark" : "message_blocks_streaming_light");
        }
        Theme::instance()->setDark(false);
        view.settle(150);
        const QImage inPieces = grabBlocks();

        root->setProperty("streaming", false);
        view.settle(150);
        QVERIFY(!view.find("mdTextPiece_0_0"));
        QVERIFY(!view.find("mdCodePiece_31_0"));
        QVERIFY(view.visible("mdCodeText_31"));
        const QImage whole = grabBlocks();
        // Same size: no gaps. A piece of text starts at a fraction of a pixel,
        // where an inline code background may round to the next row.
        QCOMPARE(inPieces.size(), whole.size());
        const int differing = rowShiftedPixels(inPieces, whole);
        QVERIFY2(differing >= 0, "pieces differ from the whole blocks by more than a row's rounding");
        QVERIFY2(differing < inPieces.width() * inPieces.height() / 500, qPrintable(QString::number(differing)));
    }

    // A long table that streams is one table from its first row to its
    // last: its rows follow each other with no gap, and its columns are
    // where the finished reply has them (and a reply shown whole), so that
    // nothing moves when the turn ends.
    void streamingTableIsOneTable()
    {
        QString text = QStringLiteral("数据如下：\n\n| 名称 | 说明 | 数量 |\n|---|---|--:|\n");
        for (int n = 1; n <= 150; ++n) {
            // Now and then a row with a wider cell, which widens its column.
            const QString words = n % 37 == 0 ? QStringLiteral("较长的说明文字，这一行更宽一些 **加粗**") : QStringLiteral("说明 **加粗**");
            text += QStringLiteral("| 第 %1 行 | %2 `c%1` | %3 |\n").arg(n).arg(words).arg(n * 7);
        }
        text += QStringLiteral("\n结尾。");

        testsupport::ViewFixture view;
        QObject* root = view.load(hostQml(), {}, QSize(1000, 1200));
        QVERIFY2(root, qPrintable(view.errors()));
        root->setProperty("userText", QStringLiteral("列一张长表"));
        root->setProperty("toolOutput", QStringLiteral("完成"));
        root->setProperty("streaming", true);
        // Streamed a line's worth at a time, a frame after each.
        for (qsizetype at = 0; at < text.size();) {
            at = qMin(text.size(), at + 23);
            root->setProperty("assistantText", text.left(at));
            view.settle(0);
        }
        view.settle(100);
        QQuickItem* blocks = view.item("assistantBlocks");
        QVERIFY(blocks);
        const auto tables = [&] {
            int n = 0;
            for (QQuickItem* item : itemsBelow(blocks))
                n += item->objectName().startsWith(QLatin1String("mdTable_"));
            return n;
        };
        const auto columns = [&] {
            QList<qreal> x;
            for (const QString& line : {QStringLiteral("mdTableHead_1"), QStringLiteral("mdTableRow_1_0"),
                                        QStringLiteral("mdTableRow_1_36"), QStringLiteral("mdTableRow_1_149")}) {
                for (int c = 0; c < 3; ++c) {
                    QQuickItem* cell = view.item(line + QStringLiteral("_c%1").arg(c));
                    x << (cell ? cell->mapToScene(QPointF()).x() : -1) << (cell ? cell->width() : -1);
                }
            }
            return x;
        };
        QCOMPARE(tables(), 1);
        QVERIFY(view.item("mdTable_1"));
        QCOMPARE(view.item("mdTable_1")->property("visible").toBool(), true);
        // The rows one under the other, the header first, no gap.
        QQuickItem* above = view.item("mdTableHead_1");
        QVERIFY(above);
        QStringList gaps;
        for (int r = 0; r < 150; ++r) {
            QQuickItem* row = view.item(QStringLiteral("mdTableRow_1_%1").arg(r));
            if (!row) {
                gaps << QStringLiteral("row %1 missing").arg(r);
                break;
            }
            const qreal gap = row->mapToScene(QPointF()).y() - above->mapToScene(QPointF(0, above->height())).y();
            if (gap != 0)
                gaps << QStringLiteral("%1 px above row %2").arg(gap).arg(r);
            above = row;
        }
        QVERIFY2(gaps.isEmpty(), qPrintable(gaps.mid(0, 5).join(u'\n')));
        // The last row shows its cells.
        QStringList lastRow;
        for (QQuickItem* item : itemsBelow(view.item("mdTableRow_1_149")))
            if (item->isVisible() && !item->property("text").toString().isEmpty())
                lastRow << item->property("text").toString();
        QVERIFY2(lastRow.size() == 3 && lastRow[0].contains(QStringLiteral("第 150 行")), qPrintable(lastRow.join(u'|')));
        const QList<qreal> streamed = columns();
        QVERIFY(!streamed.contains(-1));
        // The wider rows widened the second column past its first rows' cells.
        QVERIFY(view.item("mdTableRow_1_36_c1")->width() > view.item("mdTableHead_1_c1")->implicitWidth());
        view.screenshot("message_table_streaming");

        root->setProperty("streaming", false);
        view.settle(100);
        QCOMPARE(tables(), 1);
        QCOMPARE(columns(), streamed);
        view.screenshot("message_table_finished");

        testsupport::ViewFixture whole;
        QObject* wholeRoot = whole.load(hostQml(), {}, QSize(1000, 1200));
        QVERIFY2(wholeRoot, qPrintable(whole.errors()));
        wholeRoot->setProperty("userText", QStringLiteral("列一张长表"));
        wholeRoot->setProperty("toolOutput", QStringLiteral("完成"));
        wholeRoot->setProperty("assistantText", text);
        whole.settle(100);
        QList<qreal> shownWhole;
        for (const QString& line : {QStringLiteral("mdTableHead_1"), QStringLiteral("mdTableRow_1_0"),
                                    QStringLiteral("mdTableRow_1_36"), QStringLiteral("mdTableRow_1_149")}) {
            for (int c = 0; c < 3; ++c) {
                QQuickItem* cell = whole.item(line + QStringLiteral("_c%1").arg(c));
                shownWhole << (cell ? cell->mapToScene(QPointF()).x() : -1) << (cell ? cell->width() : -1);
            }
        }
        QCOMPARE(shownWhole, streamed);
    }

    // Loaded with English selected, the message and the approval card show
    // no text of the translation table in Chinese (the details row and the
    // image link are shown as written).
    // Emoji in a heading, in text and in a table cell draw in colour (the
    // theme's fonts fall back to the colour emoji face), not as boxes drawn
    // in the text's colour.
    void emojiDrawInColour()
    {
        testsupport::ViewFixture view;
        QObject* root = view.load(hostQml(), {}, QSize(900, 700));
        QVERIFY2(root, qPrintable(view.errors()));
        root->setProperty("assistantText",
                          QStringLiteral("## 发布完成 🎉\n\n💡 提示：测试 ✅ 全部通过\n\n| 项 | 状态 |\n|-|-|\n| build | ✅ |\n"));
        view.settle(150);
        const QImage shot = view.screenshot("message_emoji");
        // Pixels of strong colour inside each block: the text around them is
        // grey on white, a box glyph too.
        const auto coloured = [&](const char* name) {
            QQuickItem* item = view.item(name);
            const QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
            const qreal dpr = shot.devicePixelRatio();
            int count = 0;
            for (int y = int(r.top() * dpr); y < int(r.bottom() * dpr) && y < shot.height(); ++y) {
                for (int x = int(r.left() * dpr); x < int(r.right() * dpr) && x < shot.width(); ++x) {
                    const QColor c = shot.pixelColor(x, y);
                    count += c.hsvSaturation() > 120 && c.value() > 120 ? 1 : 0;
                }
            }
            return count;
        };
        QVERIFY2(coloured("mdText_0") > 40, "the heading's emoji are not drawn in colour");
        QVERIFY2(coloured("mdText_1") > 40, "the text's emoji are not drawn in colour");
        QVERIFY2(coloured("mdTable_2") > 20, "the cell's emoji is not drawn in colour");
    }

    void englishShowsNoChineseTableText()
    {
        testsupport::StartLanguage english;
        PlatformApi::Config config;
        config.baseUrl = m_standin.baseUrl();
        config.tls = testsupport::Standin::trustedTls();
        PlatformApi api(config);
        ApprovalCard card(
            "thr-1-p2",
            QJsonDocument::fromJson(R"({"pending_id":"p2","action_requests":[
                {"name":"run_shell","description":"执行命令","args":{"command":"ls"}},
                {"name":"write_file","args":{"path":"a.md"}}],
                "review_configs":[{"action_name":"run_shell","allowed_decisions":["approve","reject","edit"]}]})").object(),
            [](json::Ordered, std::optional<json::Ordered>) -> QCoro::Task<void> { co_return; });
        testsupport::ViewFixture view;
        QObject* root = view.load(hostQml(), {}, QSize(1100, 1400));
        QVERIFY2(root, qPrintable(view.errors()));
        root->setProperty("api", QVariant::fromValue<QObject*>(&api));
        root->setProperty("card", QVariant::fromValue<QObject*>(&card));
        root->setProperty("userText", "看看 `代码`");
        root->setProperty("assistantText", "好的：\n\n```\nls -la\n```\n\n![外部](https://images.example.net/x.png)\n");
        view.settle(150);
        const bool cardShown = view.visible("approvalTitle") && view.visible("mdCodeCopy_1");
        const QString title = view.text("approvalTitle");
        const QStringList asWritten{QStringLiteral("查看操作详情"), QStringLiteral("打开图片")};
        const QStringList chinese = view.untranslatedTexts(asWritten);
        QVERIFY(cardShown);
        QVERIFY(!title.isEmpty() && title != QString::fromUtf8("需要你的决定"));
        QVERIFY2(chinese.isEmpty(), qPrintable(chinese.join(" | ")));
    }
};

QTEST_MAIN(TestMessageRender)
#include "tst_message_render.moc"
