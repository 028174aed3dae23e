// The terminal and remote-browser pages as a person sees them, against the
// stand-in: the terminal's empty state, header, output panel, input row and
// footer; the browser's toolbar, tabs, picture, notices, and the pointer,
// wheel and key input that reaches the remote page only from the picture
// area once it has the focus; screenshots in both themes.
#include "core/tech_theme.h"
#include "data/session_store.h"
#include "state/app_controller.h"
#include "support/async_wait.h"
#include "support/fakes.h"
#include "support/images.h"
#include "support/language.h"
#include "support/page_view.h"
#include "support/signed_in.h"
#include "support/standin.h"
#include "support/view_fixture.h"
#include "ui/workbench/browser_page.h"
#include "ui/workbench/terminal_page.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QPainterPath>
#include <QProcess>
#include <QAbstractTextDocumentLayout>
#include <QQuickTextDocument>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QFontMetricsF>
#include <QQuickItem>
#include <QtTest>

using namespace std::chrono_literals;
using testsupport::await;

namespace {

// A picture of a remote page: a site header, a headline, text lines, cards.
QString pagePicture()
{
    QImage image(1280, 800, QImage::Format_RGB32);
    image.fill(QColor("#ffffff"));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(QRect(0, 0, 1280, 72), QColor("#1f3b57"));
    p.setPen(QColor("#ffffff"));
    QFont title = p.font();
    title.setPixelSize(26);
    title.setBold(true);
    p.setFont(title);
    p.drawText(QRect(48, 0, 600, 72), Qt::AlignVCenter, QStringLiteral("Example Domain"));
    p.setPen(QColor("#1b1f24"));
    title.setPixelSize(44);
    p.setFont(title);
    p.drawText(QRect(48, 120, 1100, 70), Qt::AlignVCenter, QStringLiteral("Welcome to the remote page"));
    for (int line = 0; line < 5; ++line)
        p.fillRect(QRect(48, 220 + line * 30, line == 4 ? 620 : 1000, 12), QColor("#d5dbe3"));
    for (int card = 0; card < 3; ++card) {
        QPainterPath path;
        path.addRoundedRect(QRectF(48 + card * 400, 420, 370, 300), 18, 18);
        p.fillPath(path, QColor(card == 1 ? "#e7f0fb" : "#f3f5f8"));
        p.fillRect(QRect(80 + card * 400, 460, 200, 18), QColor("#8aa4c0"));
        p.fillRect(QRect(80 + card * 400, 500, 300, 10), QColor("#c9d2dc"));
        p.fillRect(QRect(80 + card * 400, 524, 260, 10), QColor("#c9d2dc"));
    }
    p.end();
    return QString::fromLatin1(testsupport::pngBytes(image).toBase64());
}

// Types the text into whatever has the focus, one key event per character.
void typeText(QQuickWindow* window, const QString& text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(window, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(window, &release);
    }
}

}  // namespace

class TestWorkbenchViews : public QObject {
    Q_OBJECT
    testsupport::Standin m_standin;

    std::unique_ptr<AppController> controller(bool signIn)
    {
        PlatformApi::Config config = m_standin.apiConfig();
        config.timing.socketClose = 1000ms;
        return signIn ? testsupport::signedIn(config) : testsupport::makeController(config);
    }

    std::unique_ptr<testsupport::ViewFixture> open(const QString& component, AppController* c,
                                                   QSize size = QSize(1280, 820))
    {
        auto view = std::make_unique<testsupport::ViewFixture>();
        QObject* root = view->load(
            testsupport::themedPageHost("    " + component.toUtf8() + " { anchors.fill: parent; controller: host.controller }"),
            {{"controller", QVariant::fromValue<QObject*>(c)}}, size);
        if (!root) {
            qWarning().noquote() << view->errors();
            return nullptr;
        }
        view->settle(100);
        return view;
    }

    void shoot(testsupport::ViewFixture& v, const QString& name)
    {
        for (bool dark : {false, true}) {
            Theme::instance()->setDark(dark);
            v.settle(150);
            v.screenshot(name + (dark ? "_dark" : "_light"));
        }
        Theme::instance()->setDark(false);
        v.settle(50);
    }

    QStringList browserFrames(qsizetype from = 0)
    {
        QStringList out;
        for (const QJsonValue& e : m_standin.frameLog())
            if (e["socket"].toString() == "browser" && e["event"].toString() == "text")
                out << e["data"].toString();
        return out.mid(from);
    }

    // The terminal's output panel alone over `term`, in a window of `size`.
    static bool loadPanel(testsupport::ViewFixture& v, TerminalPageModel& term, QSize size)
    {
        return v.load(testsupport::themedPageHost("    TerminalOutputPanel { anchors.fill: parent; model: host.model }"),
                      {{"model", QVariant::fromValue<QObject*>(&term)}}, size);
    }
    // One "output" frame of `data` as the stream brings it.
    static void outputFrame(TerminalPageModel& term, const QString& data)
    {
        term.handleText(QString::fromUtf8(
            QJsonDocument(QJsonObject{{"type", "output"}, {"data", data}}).toJson(QJsonDocument::Compact)));
    }

    // The list's text items, top to bottom (not the ones it keeps for reuse).
    static QList<QQuickItem*> liveItems(QQuickItem* list)
    {
        QList<QQuickItem*> out;
        const int count = list->property("count").toInt();
        for (int row = 0; row < count; ++row) {
            QQuickItem* item = nullptr;
            QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, row));
            if (item)
                out << item;
        }
        return out;
    }

    // The text items `items` (top to bottom) show `line` in pieces that
    // follow each other row for row: no gap between two items, every row
    // of a piece full but the line's last.
    static void checkRows(const QList<QQuickItem*>& items, const QString& line)
    {
        const qreal rowHeight = std::round(QFontMetricsF(TerminalPageModel::monoFont(12)).lineSpacing() * 1.35);
        int perRow = 0;
        for (qsizetype k = 0; k < items.size(); ++k) {
            QQuickItem* item = items.at(k);
            const QString text = item->property("text").toString();
            if (!line.contains(text.left(40)))
                continue;
            const int rows = item->property("lineCount").toInt();
            QVERIFY(qAbs(item->height() - rows * rowHeight) < 1);
            if (k + 1 < items.size())
                QVERIFY2(qAbs(items.at(k + 1)->y() - item->y() - item->height()) < 0.5,
                         qPrintable(QStringLiteral("a gap between two items: %1 + %2, then %3")
                                        .arg(item->y()).arg(item->height()).arg(items.at(k + 1)->y())));
            if (perRow == 0) {
                QRectF a, b;
                for (int at = 1; at < text.size() && perRow == 0; ++at) {
                    QMetaObject::invokeMethod(item, "positionToRectangle", Q_RETURN_ARG(QRectF, a), Q_ARG(int, at));
                    QMetaObject::invokeMethod(item, "positionToRectangle", Q_RETURN_ARG(QRectF, b), Q_ARG(int, 0));
                    if (a.top() > b.top())
                        perRow = at;
                }
            }
            // A piece that the line goes on after holds whole rows.
            if (!text.endsWith(u'\n') && k + 1 < items.size() && line.contains(text.right(40)))
                QVERIFY2(perRow > 0 && text.size() == qsizetype(rows) * perRow,
                         qPrintable(QStringLiteral("%1 units in %2 rows of %3").arg(text.size()).arg(rows).arg(perRow)));
        }
    }

private slots:
    void initTestCase() { QVERIFY2(m_standin.start(), qPrintable(m_standin.error())); }
    void init()
    {
        m_standin.control("DELETE", "/_standin/script");
        m_standin.control("DELETE", "/_standin/frames");
    }
    void cleanup() { Theme::instance()->setDark(false); }

    // Opened in English, both pages keep their fixed Chinese texts and show
    // no other text of the table in Chinese.
    void englishAtStart_data()
    {
        QTest::addColumn<QString>("component");
        QTest::addColumn<QStringList>("asWritten");
        QTest::newRow("terminal") << QString("TerminalPage") << QStringList{"已连接"};
        QTest::newRow("browser") << QString("BrowserWorkbenchPage") << QStringList{};
    }
    void englishAtStart()
    {
        QFETCH(QString, component);
        QFETCH(QStringList, asWritten);
        testsupport::StartLanguage english;
        auto c = controller(true);
        auto v = open(component, c.get());
        QVERIFY(v);
        v->settle(300);
        QVERIFY2(v->untranslatedTexts(asWritten).isEmpty(), qPrintable(v->untranslatedTexts(asWritten).join(" | ")));
    }

    void terminalWithoutAgent()
    {
        auto c = controller(false);
        auto v = open("TerminalPage", c.get());
        QVERIFY(v);
        QVERIFY(v->visible("terminalEmpty"));
        QCOMPARE(v->text("terminalEmptyTitle"), QStringLiteral("先选择一个助手"));
        QCOMPARE(v->text("terminalEmptyMessage"), QStringLiteral("终端运行在助手的工作区中。"));
        QVERIFY(!v->visible("terminalInput"));
        QTest::qWait(200);
        QVERIFY(m_standin.frameLog().isEmpty());
    }

    // The status chip and "重新连接" stay where they are when the context
    // line arrives, also one longer than the header (cut with an ellipsis),
    // and so does the header's height.
    void terminalHeaderStaysWhenTheContextLoads()
    {
        const QString folder = QStringLiteral("/home/demo/workspace/") + QStringLiteral("项目资料/").repeated(40);
        const QString line = QStringLiteral("Linux · bash · ") + folder;
        m_standin.script("GET", "/api/agents/*/terminal/context",
                         QJsonArray{QJsonObject{{"hold", "context"},
                                                {"json", QJsonObject{{"os", "Linux"}, {"shell", "bash"},
                                                                     {"workspace_dir", folder}}}}});
        auto c = controller(true);
        auto v = open("TerminalPage", c.get());
        QVERIFY(v);
        QTRY_COMPARE(v->item("terminalStatus")->property("text").toString(), QStringLiteral("已连接"));
        const QString contextPath = QStringLiteral("/api/agents/%1/terminal/context").arg(c->agent()->agentId);
        QTRY_VERIFY(!m_standin.requestsTo("GET", contextPath).isEmpty());
        v->settle(100);
        QCOMPARE(v->text("terminalContext"), QString());
        const auto place = [&](const char* name) {
            return v->sceneRect(name);
        };
        const QRectF chip = place("terminalStatus");
        const QRectF reconnect = place("terminalReconnect");
        QVERIFY(!chip.isEmpty() && !reconnect.isEmpty());
        m_standin.control("POST", "/_standin/gate", QJsonObject{{"open", "context"}});
        QTRY_COMPARE(v->text("terminalContext"), line);
        v->settle(100);
        QCOMPARE(place("terminalStatus"), chip);
        QCOMPARE(place("terminalReconnect"), reconnect);
        v->screenshot("terminal_header_context_loaded");
    }

    void terminalWithOutput()
    {
        auto c = controller(true);
        auto v = open("TerminalPage", c.get());
        QVERIFY(v);
        auto* term = v->find("terminalPage")->property("model").value<TerminalPageModel*>();
        QVERIFY(term);
        QTRY_COMPARE(v->item("terminalStatus")->property("text").toString(), QStringLiteral("已连接"));
        QTRY_VERIFY(v->enabled("terminalInput"));
        QVERIFY(v->enabled("terminalRun"));
        QTRY_COMPARE(v->text("terminalContext"), QStringLiteral("Linux · bash · /home/demo/workspace"));
        QCOMPARE(v->item("terminalInput")->property("placeholderText").toString(), QStringLiteral("输入命令，回车执行"));
        QCOMPARE(v->text("terminalFooter"),
                 QStringLiteral("文本级终端：颜色与光标控制被化简，全屏程序（vim/top）显示可能异常。"));

        // Typed and run with Enter: the field empties and keeps the focus.
        QQuickItem* input = v->item("terminalInput");
        input->forceActiveFocus();
        for (const QString& line : {QStringLiteral("pwd"), QStringLiteral("echo 构建完成 ✓"), QStringLiteral("size")}) {
            typeText(v->window(), line);
            QTest::keyClick(v->window(), Qt::Key_Return);
            QCOMPARE(input->property("text").toString(), QString());
            QVERIFY(input->hasActiveFocus());
        }
        QTRY_VERIFY(term->output().contains(QStringLiteral("160x27")));
        m_standin.control("POST", "/_standin/send",
                          QJsonObject{{"socket", "terminal"},
                                      {"frames", QJsonArray{QJsonObject{{"type", "output"},
                                                                        {"data", "\x1b[32m✔\x1b[0m tests 42 passed\r\n"
                                                                                 "downloading 10%\rdownloading 55%\rdownloading 100%\r\n"
                                                                                 "demo@standin:~/workspace$ "}}}}});
        QTRY_VERIFY(v->text("terminalOutput").contains(QStringLiteral("✔ tests 42 passed\ndownloading 100%\n")));
        v->settle(100);
        shoot(*v, "terminal_output");

        // An error frame, then the end of the session.
        m_standin.control("POST", "/_standin/send",
                          QJsonObject{{"socket", "terminal"},
                                      {"frames", QJsonArray{QJsonObject{{"type", "error"}}, QJsonObject{{"type", "exit"}}}}});
        QTRY_COMPARE(v->text("terminalFooter"), QStringLiteral("会话已结束，点击右上角重新连接。"));
        QCOMPARE(v->item("terminalStatus")->property("text").toString(), QStringLiteral("已退出"));
        QVERIFY(v->visible("terminalError"));
        QCOMPARE(v->item("terminalError")->property("message").toString(), QStringLiteral("终端不可用"));
        QVERIFY(!v->enabled("terminalInput"));
        QVERIFY(!v->enabled("terminalRun"));
        QVERIFY(v->enabled("terminalReconnect"));
        shoot(*v, "terminal_exited");
    }

    // The output reads as one text across its segments: a line longer than
    // a segment is drawn by text items that follow each other row for row
    // (no short row where one ends), a drag from the first line to the last
    // selects all of them over two segments and Ctrl+C copies them, and a
    // second drag leaves nothing of the first drawn as selected.
    void terminalOutputReadsAsOneText()
    {
        testsupport::failOnQmlWarnings();
        TerminalPageModel term;
        testsupport::ViewFixture v;
        QVERIFY2(loadPanel(v, term, QSize(1280, 1900)), qPrintable(v.errors()));
        const auto output = [&](const QString& data) { outputFrame(term, data); };
        const auto items = [&] { return liveItems(v.item("terminalOutputList")); };

        // 37 lines of 230 characters: more than one segment holds.
        QStringList lines;
        for (int n = 0; n < 37; ++n)
            lines << QStringLiteral("%1 ").arg(n, 2, 10, QLatin1Char('0')) + QString(227, QChar(u'a' + n % 26));
        output(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
        QTRY_VERIFY(term.outputSegments()->rowCount() == 2);
        QTRY_COMPARE(items().size(), 2);
        v.settle(100);
        QList<QQuickItem*> shown = items();
        QQuickItem* list = v.item("terminalOutputList");
        QVERIFY(list);
        // From the first character of line 00 to the end of line 36.
        const auto pointAt = [&](QQuickItem* item, int position) {
            QRectF r;
            QMetaObject::invokeMethod(item, "positionToRectangle", Q_RETURN_ARG(QRectF, r), Q_ARG(int, position));
            return item->mapToScene(r.center()).toPoint();
        };
        const QString lastShown = shown.last()->property("text").toString();
        const QPoint start = pointAt(shown.first(), 0) + QPoint(1, 0);
        const QPoint end = pointAt(shown.last(), int(lastShown.size()) - 1) + QPoint(2, 0);
        QTest::mousePress(v.window(), Qt::LeftButton, {}, start);
        for (int step = 1; step <= 10; ++step)
            QTest::mouseMove(v.window(), start + (end - start) * step / 10);
        QTest::mouseRelease(v.window(), Qt::LeftButton, {}, end);
        v.settle(50);
        QCOMPARE(term.outputSegments()->selectedText(), lines.join(u'\n'));
        QString drawn;
        for (QQuickItem* item : shown)
            drawn += item->property("selectedText").toString().replace(QChar(0x2029), u'\n') + u'\n';
        QCOMPARE(drawn.chopped(1), lines.join(u'\n'));
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(v.window(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), lines.join(u'\n'));
        shoot(v, "terminal_selection");

        // A second drag, within lines 03 to 05: nothing else stays selected.
        const QPoint again = pointAt(shown.first(), int(3 * 231));
        const QPoint until = pointAt(shown.first(), int(5 * 231 + 4));
        QTest::mousePress(v.window(), Qt::LeftButton, {}, again);
        QTest::mouseMove(v.window(), until);
        QTest::mouseRelease(v.window(), Qt::LeftButton, {}, until);
        v.settle(50);
        const QString second = lines.mid(3, 3).join(u'\n').left(2 * 231 + 4);
        QCOMPARE(term.outputSegments()->selectedText(), second);
        QCOMPARE(shown.first()->property("selectedText").toString().replace(QChar(0x2029), u'\n'), second);
        QCOMPARE(shown.last()->property("selectedText").toString(), QString());
        shoot(v, "terminal_second_selection");

        // A line longer than a segment, among others: in pieces, one text
        // item each, that follow each other row for row.
        QString longLine;
        for (int n = 0; longLine.size() < 20'000; ++n)
            longLine += QString::number(n) + u'.';
        output(QStringLiteral("before\r\n") + longLine + QStringLiteral("\r\nafter\r\n"));
        QTRY_VERIFY(term.outputSegments()->text().endsWith(QStringLiteral("after\n")));
        v.settle(100);
        QMetaObject::invokeMethod(list, "positionViewAtEnd");
        v.settle(100);
        QString onScreen;
        for (QQuickItem* item : items())
            onScreen += item->property("text").toString() + u'\n';
        QVERIFY(onScreen.contains(longLine.right(3000)));
        checkRows(items(), longLine);
        v.screenshot("terminal_long_line");
    }

    // What the panel shows of real output, as a person reads it: a line
    // longer than all that is kept is drawn (its newest part) with the note
    // above it that earlier output was dropped; Chinese and Latin rows all
    // the same height; colours and character sets gone whole; a program's
    // lines written through a terminal device keep their text.
    void terminalPanelShowsWhatIsKept()
    {
        testsupport::failOnQmlWarnings();
        TerminalPageModel term;
        testsupport::ViewFixture v;
        QVERIFY2(loadPanel(v, term, QSize(1000, 560)), qPrintable(v.errors()));
        const auto output = [&](const QString& data) { outputFrame(term, data); };
        QQuickItem* list = v.item("terminalOutputList");
        QVERIFY(list);
        QVERIFY(!v.visible("terminalDropped"));

        // Real output through a terminal device: a program's "\r\n" arrives
        // as "\r\r\n", tput's reset as ESC "[m" ESC "(B".
        QProcess pty;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TERM"), QStringLiteral("xterm-256color"));
        pty.setProcessEnvironment(env);
        pty.start(QStringLiteral("script"),
                  {QStringLiteral("-qec"),
                   QStringLiteral("printf 'Reading package lists... Done\\r\\nBuilding dependency tree... Done\\r\\n'; "
                                  "printf 'ERROR'; tput setaf 1; tput sgr0; printf ': build failed\\r\\n'; "
                                  "printf '\\033[1;32m通过\\033[0m tests\\r\\n'"),
                   QStringLiteral("/dev/null")});
        QVERIFY(pty.waitForFinished(10'000));
        const QString written = QString::fromUtf8(pty.readAllStandardOutput());
        QVERIFY2(written.contains(QStringLiteral("Done\r\r\n")), qPrintable(written.toUtf8().toPercentEncoding()));
        QVERIFY(written.contains(QStringLiteral("\x1B(B")));
        output(written);
        // Chinese among Latin lines.
        QStringList mixed;
        for (int n = 0; n < 6; ++n)
            mixed << (n % 2 ? QStringLiteral("构建完成：第 %1 步，共六步 ✓").arg(n) : QStringLiteral("step %1 of 6 done").arg(n));
        output(mixed.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n$ "));
        QTRY_VERIFY(term.output().endsWith(QStringLiteral("$ ")));
        v.settle(100);
        const QStringList shown = term.output().split(u'\n');
        for (const char* line : {"Reading package lists... Done", "Building dependency tree... Done",
                                 "ERROR: build failed", "通过 tests"})
            QVERIFY2(shown.contains(QString::fromUtf8(line)), line);
        QVERIFY(!term.output().contains(u'\x1B'));
        QVERIFY(!term.output().contains(QStringLiteral("(B")));
        // Every row of the output, Chinese or not, the same height: the
        // font's own spacing times 1.35, in whole pixels.
        QVERIFY(!liveItems(list).isEmpty());
        QQuickItem* first = liveItems(list).first();
        const qreal rowHeight = std::round(QFontMetricsF(TerminalPageModel::monoFont(12)).lineSpacing() * 1.35);
        QTextDocument* document = first->property("textDocument").value<QQuickTextDocument*>()->textDocument();
        QList<qreal> tops;
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            const qreal top = document->documentLayout()->blockBoundingRect(block).top();
            // Each row's box: the block's top, then the rows under it (the
            // text of a row stands where its font puts it inside the box).
            const qreal first = block.layout()->lineAt(0).y();
            for (int row = 0; row < block.layout()->lineCount(); ++row)
                tops << top + block.layout()->lineAt(row).y() - first;
        }
        QVERIFY(tops.size() >= 10);
        for (qsizetype n = 1; n < tops.size(); ++n)
            QVERIFY2(qAbs(tops.at(n) - tops.at(n - 1) - rowHeight) < 0.01,
                     qPrintable(QStringLiteral("row %1: %2 px under the one before, not %3")
                                    .arg(n).arg(tops.at(n) - tops.at(n - 1)).arg(rowHeight)));
        QCOMPARE(first->height(), tops.size() * rowHeight);
        shoot(v, "terminal_rows_and_colours");

        // A line longer than all that is kept, then more.
        QString huge;
        for (int n = 0; huge.size() < 301'030; ++n)
            huge += QString::number(n) + u'.';
        huge.truncate(301'030);
        for (qsizetype at = 0; at < huge.size(); at += 4096)
            output(huge.mid(at, 4096));
        output(QStringLiteral("\r\nafter-huge\r\n$ "));
        QTRY_VERIFY(term.output().endsWith(QStringLiteral("\nafter-huge\n$ ")));
        QTRY_VERIFY(v.visible("terminalDropped"));
        QCOMPARE(v.item("terminalDropped")->property("text").toString(), QStringLiteral("更早的输出已丢弃"));
        QVERIFY(term.output().size() > TerminalOutput::kDefaultLimit / 2);
        v.settle(200);
        // The kept part of the line is drawn, in pieces of whole rows, the
        // note above the list.
        QList<QQuickItem*> drawn;
        for (QQuickItem* item : liveItems(list))
            if (item->mapRectToItem(list, item->boundingRect()).intersects(list->boundingRect()))
                drawn << item;
        QVERIFY(drawn.size() >= 1);
        QString onScreen;
        for (QQuickItem* item : drawn)
            onScreen += item->property("text").toString();
        QVERIFY(onScreen.contains(huge.right(2000)));
        QVERIFY(onScreen.endsWith(QStringLiteral("after-huge\n$ ")));
        for (QQuickItem* item : drawn)
            QVERIFY(item->property("text").toString().size() <= TerminalSegments::kSegmentLength);
        checkRows(drawn, huge);
        // No current row, and so no highlight moving after the rows as the
        // dropped head moves them (a frame drawn for every step of it).
        QCOMPARE(list->property("currentIndex").toInt(), -1);
        QVERIFY(!list->property("highlightItem").value<QQuickItem*>());
        const QRectF note = v.item("terminalDropped")->mapRectToScene(v.item("terminalDropped")->boundingRect());
        QVERIFY(note.bottom() <= list->mapRectToScene(list->boundingRect()).top());
        shoot(v, "terminal_huge_line");
        // A narrower window: the line's pieces follow its new rows, and the
        // view stays at the end.
        v.window()->resize(760, 560);
        v.settle(300);
        QVERIFY(list->property("atYEnd").toBool());
        QCOMPARE(term.outputSegments()->text(), term.output());
        drawn.clear();
        for (QQuickItem* item : liveItems(list))
            if (item->mapRectToItem(list, item->boundingRect()).intersects(list->boundingRect()))
                drawn << item;
        checkRows(drawn, huge);
        v.window()->resize(1000, 560);
        v.settle(300);
        // Scrolled back to the top: the line's oldest kept part under the note.
        list->setProperty("contentY", list->property("originY"));
        v.settle(200);
        shoot(v, "terminal_huge_line_top");
    }

    void browserIdle()
    {
        auto c = controller(true);
        auto v = open("BrowserWorkbenchPage", c.get());
        QVERIFY(v);
        QCOMPARE(v->text("browserStart"), QStringLiteral("启动浏览器"));
        QVERIFY(v->enabled("browserStart"));
        QVERIFY(!v->visible("browserStop"));
        for (const char* name : {"browserBack", "browserForward", "browserReload", "browserGo"})
            QVERIFY2(!v->enabled(name), name);
        QCOMPARE(v->item("browserStatus")->property("text").toString(), QStringLiteral("idle"));
        QCOMPARE(v->text("browserAddress"), QStringLiteral("https://example.com/"));
        QVERIFY(v->visible("browserEmpty"));
        QCOMPARE(v->text("browserEmptyTitle"), QStringLiteral("尚未启动浏览器"));
        QVERIFY(!v->visible("browserTabs"));
        QVERIFY(!v->visible("browserEnvNotice"));
        shoot(*v, "browser_idle");
    }

    void browserEnvironmentNotReady()
    {
        m_standin.script("GET", "/api/browser/env-status",
                         QJsonArray{QJsonObject{{"json", QJsonObject{{"playwright", false}}}}});
        auto c = controller(true);
        auto v = open("BrowserWorkbenchPage", c.get());
        QVERIFY(v);
        QTRY_VERIFY(v->visible("browserEnvNotice"));
        QCOMPARE(v->item("browserEnvNotice")->property("message").toString(),
                 QStringLiteral("服务端浏览器环境未就绪，请管理员安装 Playwright/Chromium 后重试。"));
        QVERIFY(!v->enabled("browserStart"));
    }

    void browserWithPictureAndInput()
    {
        m_standin.control("POST", "/_standin/browser",
                          QJsonObject{{"frames",
                                       QJsonArray{QJsonObject{{"type", "status"}, {"status", "running"}},
                                                  QJsonObject{{"type", "tabs"},
                                                              {"tabs", QJsonArray{QJsonObject{{"id", "t1"}, {"title", "Example Domain"},
                                                                                              {"url", "https://example.com/"}, {"active", true}},
                                                                                  QJsonObject{{"id", "t2"}, {"url", "https://docs.example.org/guide"}},
                                                                                  QJsonObject{{"title", "新标签页"}}}}},
                                                  QJsonObject{{"type", "session_update"}, {"current_url", "https://example.com/"}},
                                                  QJsonObject{{"type", "frame"}, {"data", pagePicture()}}}}});
        auto c = controller(true);
        auto v = open("BrowserWorkbenchPage", c.get());
        QVERIFY(v);
        QQuickItem* picture = v->item("browserPicture");
        auto* browser = v->find("browserPage")->property("model").value<BrowserPageModel*>();

        // Before the first picture: the empty state, and nothing is forwarded.
        QMetaObject::invokeMethod(v->item("browserStart"), "clicked");
        QTRY_VERIFY(browser->hasConnection());
        QTRY_COMPARE(browserFrames().size(), 1);

        QTRY_VERIFY(v->visible("browserPicture"));
        QVERIFY(!v->visible("browserEmpty"));
        QCOMPARE(v->text("browserStart"), QStringLiteral("重启"));
        QVERIFY(v->visible("browserStop"));
        for (const char* name : {"browserBack", "browserForward", "browserReload", "browserGo", "browserNewTab"})
            QVERIFY2(v->enabled(name), name);
        QTRY_VERIFY(v->visible("browserTabs"));
        QVERIFY(v->visible("browserTabClose0"));
        QVERIFY(v->visible("browserTabClose1"));
        QVERIFY(!v->visible("browserTabClose2"));
        const QStringList texts = v->visibleTexts();
        for (const char* label : {"Example Domain", "https://docs.example.org/guide", "新标签页", "running"})
            QVERIFY2(texts.contains(QString::fromUtf8(label)), label);
        shoot(*v, "browser_page");

        // Keys typed into the address field stay there.
        QQuickItem* address = v->item("browserAddress");
        address->forceActiveFocus();
        typeText(v->window(), "x");
        QTest::qWait(150);
        QCOMPARE(browserFrames().size(), 1);

        // Pointer input, positions mapped onto the 1280 by 800 page.
        const QSizeF area(picture->width(), picture->height());
        const double scale = std::min(area.width() / 1280, area.height() / 800);
        const auto at = [&](double px, double py) {
            const QPointF local((area.width() - 1280 * scale) / 2 + px * scale,
                                (area.height() - 800 * scale) / 2 + py * scale);
            return picture->mapToScene(local).toPoint();
        };
        const auto pageOf = [&](QPoint scene) {
            const QPointF local = picture->mapFromScene(QPointF(scene));
            return QPoint(int(std::lround((local.x() - (area.width() - 1280 * scale) / 2) / scale)),
                          int(std::lround((local.y() - (area.height() - 800 * scale) / 2) / scale)));
        };
        const QPoint down = at(640, 400);
        const QPoint moved = at(700, 420);
        QTest::mousePress(v->window(), Qt::RightButton, {}, down);
        QTest::mouseMove(v->window(), moved);
        QTest::mouseRelease(v->window(), Qt::RightButton, {}, moved);
        QVERIFY(picture->hasActiveFocus());
        const QPoint p0 = pageOf(down), p1 = pageOf(moved);
        QTRY_COMPARE(browserFrames(1).size(), 3);
        QCOMPARE(browserFrames(1),
                 (QStringList{QStringLiteral("{\"type\":\"mousedown\",\"x\":%1,\"y\":%2,\"button\":\"left\",\"buttons\":1}").arg(p0.x()).arg(p0.y()),
                              QStringLiteral("{\"type\":\"mousemove\",\"x\":%1,\"y\":%2,\"buttons\":2}").arg(p1.x()).arg(p1.y()),
                              QStringLiteral("{\"type\":\"mouseup\",\"x\":%1,\"y\":%2,\"button\":\"left\",\"buttons\":0}").arg(p1.x()).arg(p1.y())}));

        // A double click: both presses and releases, then "dblclick" at the second press.
        const QPoint twice = at(100, 50);
        const QPoint q = pageOf(twice);
        QTest::mouseDClick(v->window(), Qt::LeftButton, {}, twice);
        QTRY_COMPARE(browserFrames(4).size(), 5);
        QStringList kinds;
        for (const QString& f : browserFrames(4))
            kinds << QJsonDocument::fromJson(f.toUtf8()).object()["type"].toString();
        QCOMPARE(kinds, (QStringList{"mousedown", "mouseup", "mousedown", "mouseup", "dblclick"}));
        QCOMPARE(browserFrames(4).last(), QStringLiteral("{\"type\":\"dblclick\",\"x\":%1,\"y\":%2}").arg(q.x()).arg(q.y()));

        // The wheel: the event's own amounts in pixels, the rounded page position.
        const QPoint wheelAt = at(320, 200);
        QWheelEvent wheel(QPointF(wheelAt), QPointF(v->window()->mapToGlobal(wheelAt)), QPoint(0, -36), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(v->window(), &wheel);
        const QPoint w = pageOf(wheelAt);
        QTRY_COMPARE(browserFrames(9).size(), 1);
        QCOMPARE(browserFrames(9)[0],
                 QStringLiteral("{\"type\":\"scroll\",\"x\":%1,\"y\":%2,\"deltaX\":0,\"deltaY\":36}").arg(w.x()).arg(w.y()));

        // Keys, now that the picture has the focus.
        QTest::keyClick(v->window(), 'a');
        QTest::keyClick(v->window(), 'B', Qt::ShiftModifier);
        QTest::keyClick(v->window(), Qt::Key_C, Qt::ControlModifier);
        QTest::keyClick(v->window(), Qt::Key_X, Qt::AltModifier);
        QTest::keyClick(v->window(), Qt::Key_Backspace);
        QTest::keyClick(v->window(), Qt::Key_Left);
        QTest::keyClick(v->window(), Qt::Key_Return);
        QTest::keyClick(v->window(), Qt::Key_Enter, Qt::KeypadModifier | Qt::ControlModifier);
        QTest::sendKeyEvent(QTest::KeyAction::Press, v->window(), Qt::Key_Z, "z", Qt::NoModifier);
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Z, Qt::NoModifier, "z", true);
        QCoreApplication::sendEvent(v->window(), &repeat);
        QTest::sendKeyEvent(QTest::KeyAction::Release, v->window(), Qt::Key_Z, "z", Qt::NoModifier);
        QTRY_COMPARE(browserFrames(10).size(), 6);
        QCOMPARE(browserFrames(10),
                 (QStringList{"{\"type\":\"type\",\"text\":\"a\"}", "{\"type\":\"type\",\"text\":\"B\"}",
                              "{\"type\":\"keydown\",\"key\":\"Enter\"}", "{\"type\":\"keydown\",\"key\":\"Enter\"}",
                              "{\"type\":\"type\",\"text\":\"z\"}", "{\"type\":\"type\",\"text\":\"z\"}"}));

        // Tabs: a tap switches, the close mark closes, the last tab has no id.
        QMetaObject::invokeMethod(v->item("browserTabClose1"), "clicked");
        QTRY_COMPARE(browserFrames(16).size(), 1);
        QCOMPARE(browserFrames(16)[0], QStringLiteral("{\"type\":\"tab_close\",\"tab_id\":\"t2\"}"));

        // "停止": the last picture and the tabs stay; input goes nowhere.
        QMetaObject::invokeMethod(v->item("browserStop"), "clicked");
        QTRY_COMPARE(v->item("browserStatus")->property("text").toString(), QStringLiteral("stopped"));
        QVERIFY(v->visible("browserPicture"));
        QVERIFY(v->visible("browserTabs"));
        QVERIFY(!v->visible("browserStop"));
        QCOMPARE(v->text("browserStart"), QStringLiteral("启动浏览器"));
        const qsizetype stopped = browserFrames().size();
        QTest::mouseClick(v->window(), Qt::LeftButton, {}, at(10, 10));
        QTest::keyClick(v->window(), Qt::Key_A);
        QTest::qWait(200);
        QCOMPARE(browserFrames().size(), stopped);
    }
};

QTEST_MAIN(TestWorkbenchViews)
#include "tst_workbench_views.moc"
