// Scrolling a long conversation: the program's chat page (its transcript
// list, message delegates and Markdown blocks) in a window on an Xvfb server
// of its own, against a plain ListView of Text items holding the same texts
// in a window beside it, in the same process. Each conversation comes as the
// server's history JSON, read by the program's own record reader into the
// transcript:
//   - 1,000 Markdown messages of assorted shapes (short questions, a
//     paragraph, a long paragraph, sections with a list, code, a table and a
//     quote, a numbered list, a code block alone);
//   - one 2 MB reply (about 26,000 blocks) after a question; the plain list
//     holds its paragraphs, one Text each.
// Both lists start at their end (as a conversation opens), are let go by a
// wheel turn of the person, and then move up by a fixed number of pixels per
// frame, the two sides in turns, frame after frame. A frame's cost is the
// GUI thread's processor time from the move until the frame was swapped and
// the work it left for the event loop ran (the program draws on its own
// thread: the basic render loop).
//
// Figures: the median and the 95th percentile of a frame, the page over the
// plain list, per conversation. Limits: the median 1.5x, the 95th
// percentile 2x.
#include "bench_controller.h"
#include "bench_support.h"
#include "bench_window.h"
#include "data/models.h"
#include "ui/shell/workspace_model.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QWheelEvent>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr qreal kStepPixels = 64;
constexpr int kFrames = 1200;

// One message of the assorted conversation, by its place.
QString assortedText(int i)
{
    if (i % 2 == 0) {
        if (i % 10 == 0)
            return QStringLiteral("这段代码为什么会报错？\n\n```python\nprint(items[%1])\n```").arg(i);
        return QStringLiteral("第 %1 个问题：能再解释一下 **这一步** 吗？").arg(i);
    }
    switch ((i / 2) % 6) {
    case 0:
        return QStringLiteral("好的。第 %1 条回答是一段普通的文字，带有 **加粗**、*斜体* 和 `代码`，"
                              "还有一个[链接](https://example.com/%1)。")
            .arg(i);
    case 1: return bench::markdownSection(i);
    case 2: {
        QString out;
        for (int p = 0; p < 6; ++p)
            out += QStringLiteral("这是第 %1 段较长的说明，讲清楚每一个步骤的来龙去脉以及需要注意的地方，"
                                  "文字会在气泡里换成好几行。\n\n")
                       .arg(p + 1);
        return out;
    }
    case 3:
        return QStringLiteral("步骤如下：\n\n1. 打开设置\n2. 选择 **账户**\n3. 点击保存\n   - 等待提示\n   - 完成\n\n"
                              "> 注意：第 %1 步之后需要重启。")
            .arg(i);
    case 4:
        return QStringLiteral("```cpp\nfor (int k = 0; k < %1; ++k)\n    total += values[k];\nreturn total;\n```")
            .arg(i);
    default:
        return QStringLiteral("## 小结 %1\n\n一共三点。\n\n- 第一\n- 第二\n- 第三\n\n"
                              "| 项目 | 结果 |\n|---|---|\n| A | 通过 |\n| B | 失败 |")
            .arg(i);
    }
}

// The history page as the server sends it.
QByteArray historyJson(const QStringList& texts)
{
    QJsonArray messages;
    for (int i = 0; i < texts.size(); ++i) {
        messages.append(QJsonObject{{"id", QStringLiteral("msg_%1").arg(i)},
                                    {"role", i % 2 == 0 ? "user" : "assistant"},
                                    {"content", texts[i]},
                                    {"created_at", "2024-05-01T08:00:00Z"}});
    }
    return QJsonDocument(QJsonObject{{"messages", messages}, {"has_more", false}}).toJson(QJsonDocument::Compact);
}

// One side: a window whose list scrolls, and what its frames cost.
struct Side {
    QQuickWindow* window = nullptr;
    QQuickItem* list = nullptr;
    std::vector<double> frames;   // ns
    bool atTop = false;
};

// One frame of scrolling up by `step`: the GUI thread's processor time from
// the move until the frame was swapped and the event loop had run what it
// left.
void scrollFrame(Side& side, qreal step)
{
    bool swapped = false;
    const auto done = QObject::connect(side.window, &QQuickWindow::frameSwapped, side.window, [&swapped] { swapped = true; });
    const double from = bench::threadNanos();
    const qreal top = side.list->property("originY").toReal() - side.list->property("topMargin").toReal();
    const qreal y = side.list->property("contentY").toReal();
    side.atTop = y - step <= top;
    side.list->setProperty("contentY", qMax(top, y - step));
    side.window->update();
    QElapsedTimer wait;
    wait.start();
    while (!swapped && wait.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    QCoreApplication::processEvents();
    side.frames.push_back(bench::threadNanos() - from);
    QObject::disconnect(done);
}

// A wheel turn up over the list: the person has moved it (the page stops
// following the end, and stays where the list is put from then on).
void wheelUp(Side& side)
{
    const QPointF at = side.list->mapToScene(QPointF(side.list->width() / 2, side.list->height() / 2));
    QWheelEvent wheel(at, side.window->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(side.window, &wheel);
    bench::settle(800);
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * double(v.size())))];
}

struct Figures {
    double median = 0;
    double p95 = 0;
};

// Both sides scrolled from their ends, in turns.
std::pair<Figures, Figures> scrollBoth(Side& page, Side& plain)
{
    wheelUp(page);
    for (Side* s : {&page, &plain}) {
        s->frames.clear();
        s->atTop = false;
        for (int i = 0; i < 3; ++i) {
            QMetaObject::invokeMethod(s->list, "positionViewAtEnd");
            bench::settle(300);
        }
    }
    for (int i = 0; i < kFrames && !(page.atTop && plain.atTop); ++i) {
        if (!page.atTop)
            scrollFrame(page, kStepPixels);
        if (!plain.atTop)
            scrollFrame(plain, kStepPixels);
    }
    const auto figures = [](const Side& s) {
        return Figures{bench::median(s.frames) / 1e6, percentile(s.frames, 0.95) / 1e6};
    };
    return {figures(page), figures(plain)};
}

}  // namespace

int main(int argc, char** argv)
{
    bench::Xvfb xvfb;
    if (!bench::startDisplay(xvfb))
        return 2;
    QGuiApplication app(argc, argv);
    QQmlEngine engine;
    int warnings = 0;
    bench::prepareEngine(engine, warnings);

    bench::BenchController controller;
    WorkspaceModel workspace;
    workspace.setController(&controller.app);
    controller.app.directory().setThreads(bench::conversations(50));

    QQmlComponent pageComponent(&engine);
    pageComponent.setData(bench::kChatPageWindow, QUrl(QStringLiteral("bench_scroll_page.qml")));
    std::unique_ptr<QObject> pageRoot(pageComponent.createWithInitialProperties(
        {{"controller", QVariant::fromValue<QObject*>(&controller.app)},
         {"workspace", QVariant::fromValue<QObject*>(&workspace)}}));
    QQmlComponent plainComponent(&engine);
    plainComponent.setData(R"(
import QtQuick
import TessalyAi
Window {
    id: host
    property var texts: []
    property real listHeight: 600
    width: 1280
    height: 820
    visible: true
    color: Theme.surface
    ListView {
        objectName: "plain"
        width: host.width
        height: host.listHeight
        model: host.texts
        delegate: Text {
            required property string modelData
            x: (ListView.view.width - width) / 2
            width: 780
            topPadding: 10
            bottomPadding: 10
            text: modelData
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.font(Theme.leadSize)
            color: Theme.onSurface
        }
    }
}
)",
                           QUrl(QStringLiteral("bench_scroll_plain.qml")));
    std::unique_ptr<QObject> plainRoot(plainComponent.create());
    auto* pageWindow = qobject_cast<QQuickWindow*>(pageRoot.get());
    auto* plainWindow = qobject_cast<QQuickWindow*>(plainRoot.get());
    if (!pageWindow || !plainWindow) {
        std::printf("FAILED: %s%s\n", qPrintable(pageComponent.errorString()), qPrintable(plainComponent.errorString()));
        return 2;
    }
    bench::settle(1000);
    auto* page = qobject_cast<QQuickItem*>(bench::findNamed(pageWindow->contentItem(), QStringLiteral("page")));
    Side pageSide;
    pageSide.window = pageWindow;
    pageSide.list = page ? page->property("list").value<QQuickItem*>() : nullptr;
    Side plainSide;
    plainSide.window = plainWindow;
    plainSide.list = qobject_cast<QQuickItem*>(bench::findNamed(plainWindow->contentItem(), QStringLiteral("plain")));
    if (!pageSide.list || !plainSide.list) {
        std::printf("FAILED: the lists were not made\n");
        return 2;
    }
    // The bench's controller has no agent, which hides the page's chat
    // column: shown here, so that the rows are laid out and drawn as in the
    // program.
    for (QQuickItem* up = pageSide.list; up && up != page; up = up->parentItem()) {
        if (!up->isVisible())
            up->setVisible(true);
    }

    struct Case {
        const char* name;
        QStringList texts;   // the messages
        QStringList plain;   // what the plain list holds
    };
    QStringList assorted;
    for (int i = 0; i < 1000; ++i)
        assorted << assortedText(i);
    const QStringList longReply{QStringLiteral("请写一份完整的长篇说明。"),
                                bench::longReply(2 * 1024 * 1024, QStringLiteral("全文结束"))};
    QStringList paragraphs{longReply[0]};
    paragraphs += longReply[1].split(QStringLiteral("\n\n"), Qt::SkipEmptyParts);
    const Case cases[] = {{"1,000 Markdown messages", assorted, assorted},
                                          {"a 2 MB reply", longReply, paragraphs}};

    bench::Verdict verdict;
    for (const Case& c : cases) {
        // The history page through the program's reader.
        const HistoryPage history = HistoryPage::fromJson(QJsonDocument::fromJson(historyJson(c.texts)).object());
        controller.app.conversation().turn().setStreaming(false);
        controller.app.conversation().transcript().replace(history.messages);
        plainWindow->setProperty("texts", c.plain);
        bench::settle(1500);
        plainWindow->setProperty("listHeight", pageSide.list->height());

        const auto [pageFigures, plainFigures] = scrollBoth(pageSide, plainSide);
        std::printf("%s, a list %.0f px high: %zu and %zu frames of %.0f px: page median %.2f ms, p95 %.2f ms; "
                    "plain list median %.2f ms, p95 %.2f ms\n",
                    c.name, pageSide.list->height(), pageSide.frames.size(), plainSide.frames.size(), kStepPixels,
                    pageFigures.median, pageFigures.p95, plainFigures.median, plainFigures.p95);
        const QByteArray median = QByteArray("scroll, ") + c.name + ": a frame's median over the plain list's";
        const QByteArray p95 = QByteArray("scroll, ") + c.name + ": a frame's p95 over the plain list's";
        verdict.ratio(median.constData(), pageFigures.median / plainFigures.median, 1.5);
        verdict.ratio(p95.constData(), pageFigures.p95 / plainFigures.p95, 2.0);
    }
    if (warnings > 0) {
        std::printf("FAILED: %d QML warnings\n", warnings);
        return 1;
    }
    return verdict.exitCode();
}
