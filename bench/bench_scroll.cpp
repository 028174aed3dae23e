// Scrolling a long conversation as a person sees it: the program's chat page
// (an agent chosen, its transcript list, message delegates and Markdown
// blocks, on the window's backdrop) against a plain ListView of Text items
// holding the same texts. Each side runs in a process of its own, its window
// on the one Xvfb server of the run, made as the program makes its window
// (an application engine, so that rows in the list's cache are made across
// frames as in the program). Each conversation comes as the server's history
// JSON, read by the program's own record reader into the transcript:
//   - 1,000 Markdown messages of assorted shapes (short questions, a
//     paragraph, a long paragraph, sections with a list, code, a table and a
//     quote, a numbered list, a code block alone);
//   - one 2 MB reply (about 26,000 blocks) after a question; the plain list
//     holds its paragraphs, one Text each.
// Both lists start at their end (as a conversation opens), the page's is let
// go by a wheel turn of the person, and then each moves up by a fixed number
// of pixels per frame, in blocks of frames, the two sides in turns: while one
// side runs its block the other's process waits on its pipe and draws
// nothing. A frame's cost is its process's processor time, every thread's
// (the rasterizer's, llvmpipe, on the drawing thread), from the move until
// the frame was swapped and the work it left for the event loop ran; its
// parts are the layout (the events, polish and sync, and the work after the
// swap) and the drawing (render and swap). Both themes.
//
// Checks: every timed frame of a side swapped its own window once and the
// list's rows were drawn in it (the list shown, rows in its view; the page's
// empty state hidden); between its blocks a side's window drew no frame, so
// no frame of one side drew the other's window. A picture of each side at
// the end goes to the build's screens folder.
//
// Figures: the median and the 95th percentile of a frame, the page over the
// plain list, per conversation and theme. Limits: the median 1.5x, the 95th
// percentile 2x.
#include "bench_controller.h"
#include "bench_support.h"
#include "bench_window.h"
#include "core/tech_theme.h"
#include "data/models.h"
#include "ui/chat/chat_page.h"
#include "ui/shell/workspace_model.h"

#include <QDir>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr qreal kStepPixels = 64;
constexpr int kFrames = 1200;      // per side, at most
constexpr int kBlockFrames = 20;   // a side's frames in a turn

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

struct Case {
    const char* name;
    QStringList texts;   // the messages
    QStringList plain;   // what the plain list holds
};

std::vector<Case> cases()
{
    QStringList assorted;
    for (int i = 0; i < 1000; ++i)
        assorted << assortedText(i);
    const QStringList longReply{QStringLiteral("请写一份完整的长篇说明。"),
                                bench::longReply(2 * 1024 * 1024, QStringLiteral("全文结束"))};
    QStringList paragraphs{longReply[0]};
    paragraphs += longReply[1].split(QStringLiteral("\n\n"), Qt::SkipEmptyParts);
    return {{"1,000 Markdown messages", assorted, assorted}, {"a 2 MB reply", longReply, paragraphs}};
}

// The processor time of the whole process (every thread), in ns.
double processNanos()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

// --- a side: its own process -------------------------------------------------------------

const char* const kPlainWindow = R"(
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
)";

// One side's window and list, and the frames it times.
class Side {
public:
    QQuickWindow* window = nullptr;
    QQuickItem* list = nullptr;
    QQuickItem* emptyState = nullptr;   // the page's, hidden while it has an agent
    int swaps = 0;                      // every frame the window drew

    void follow()
    {
        // Direct: on the thread that draws (the basic render loop's, this one).
        QObject::connect(window, &QQuickWindow::afterSynchronizing, window, [this] { m_synced = processNanos(); },
                         Qt::DirectConnection);
        QObject::connect(window, &QQuickWindow::frameSwapped, window, [this] {
            m_swappedAt = processNanos();
            ++swaps;
        }, Qt::DirectConnection);
    }

    // Up to `count` frames of scrolling up; prints each frame's cost and
    // parts, then the block's checks.
    void frames(int count)
    {
        const int drawnBefore = swaps;
        const int idleSwaps = swaps - m_swapsAtBlockEnd;
        int undrawn = 0;
        int timed = 0;
        for (; timed < count && !m_atTop; ++timed) {
            const int before = swaps;
            const double from = processNanos();
            const qreal top = list->property("originY").toReal() - list->property("topMargin").toReal();
            const qreal y = list->property("contentY").toReal();
            m_atTop = y - kStepPixels <= top;
            list->setProperty("contentY", qMax(top, y - kStepPixels));
            window->update();
            // Waiting for the frame (asleep: the wait costs no processor time).
            QEventLoop wait;
            const auto drawn = QObject::connect(window, &QQuickWindow::frameSwapped, &wait, &QEventLoop::quit,
                                                Qt::QueuedConnection);
            QTimer::singleShot(5000, &wait, &QEventLoop::quit);
            if (swaps == before)
                wait.exec();
            QObject::disconnect(drawn);
            QCoreApplication::processEvents();
            const double total = processNanos() - from;
            const double drawing = m_swappedAt - m_synced;
            std::printf("@frame %.0f %.0f %.0f\n", total, total - drawing, drawing);
            if (!rowsShown())
                ++undrawn;
        }
        std::printf("@block %d %d %d %d\n", m_atTop ? 1 : 0, undrawn, swaps - drawnBefore - timed, idleSwaps);
        std::fflush(stdout);
        m_swapsAtBlockEnd = swaps;
    }
    void restart() { m_atTop = false; }
    void idle() { m_swapsAtBlockEnd = swaps; }

private:
    // The list is shown, nothing covers it, and rows stand in its view.
    bool rowsShown() const
    {
        if (!window->isExposed() || !list->isVisible() || (emptyState && emptyState->isVisible()))
            return false;
        QQuickItem* content = list->property("contentItem").value<QQuickItem*>();
        if (!content)
            return false;
        int inView = 0;
        for (QQuickItem* row : content->childItems()) {
            if (!row->isVisible() || row->height() <= 0)
                continue;
            const QRectF at = row->mapRectToItem(list, QRectF(0, 0, row->width(), row->height()));
            if (at.bottom() > 0 && at.top() < list->height())
                ++inView;
        }
        return inView > 0;
    }

    double m_synced = 0;
    double m_swappedAt = 0;
    int m_swapsAtBlockEnd = 0;
    bool m_atTop = false;
};

// A wheel turn up over the list: the person has moved it (the page stops
// following the end, and stays where the list is put from then on).
void wheelUp(const Side& side)
{
    const QPointF at = side.list->mapToScene(QPointF(side.list->width() / 2, side.list->height() / 2));
    QWheelEvent wheel(at, side.window->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(side.window, &wheel);
    bench::settle(800);
}

// The side's process: commands on its input, one a line ("theme <dark>",
// "case <n> <list height>", "frames <n>", "shot <file>", "quit"), answers on
// its output in lines that start with "@"; anything else it prints is the
// run's to show.
int runSide(int argc, char** argv, bool isPage)
{
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    int warnings = 0;
    bench::prepareEngine(engine, warnings);

    bench::BenchController controller(true);
    WorkspaceModel workspace;
    workspace.setController(&controller.app);
    controller.app.directory().setThreads(bench::conversations(50));
    bench::settle(300);
    if (isPage) {
        engine.setInitialProperties({{"controller", QVariant::fromValue<QObject*>(&controller.app)},
                                     {"workspace", QVariant::fromValue<QObject*>(&workspace)}});
        engine.loadData(bench::kChatPageWindow, QUrl(QStringLiteral("bench_scroll_page.qml")));
    } else {
        engine.loadData(kPlainWindow, QUrl(QStringLiteral("bench_scroll_plain.qml")));
    }
    auto* window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    if (!window) {
        std::printf("FAILED: the %s window was not made\n", isPage ? "page's" : "plain list's");
        return 2;
    }
    bench::settle(1000);
    Side side;
    side.window = window;
    QObject* page = bench::findNamed(window->contentItem(), QStringLiteral("page"));
    auto* chat = page ? page->property("model").value<ChatPageModel*>() : nullptr;
    if (isPage) {
        side.list = page ? page->property("list").value<QQuickItem*>() : nullptr;
        side.emptyState = qobject_cast<QQuickItem*>(bench::findNamed(page, QStringLiteral("chatEmpty")));
        if (!chat || !chat->hasAgent()) {
            std::printf("FAILED: the page has no agent\n");
            return 2;
        }
    } else {
        side.list = qobject_cast<QQuickItem*>(bench::findNamed(window->contentItem(), QStringLiteral("plain")));
    }
    if (!side.list) {
        std::printf("FAILED: the list was not made\n");
        return 2;
    }
    side.follow();
    const std::vector<Case> all = cases();

    std::string line;
    while (std::getline(std::cin, line)) {
        const QStringList words = QString::fromStdString(line).split(QLatin1Char(' '));
        const QString command = words.value(0);
        if (command == QLatin1String("theme")) {
            Theme::instance()->setDark(words.value(1) == QLatin1String("1"));
            bench::settle(300);
            std::printf("@ok\n");
        } else if (command == QLatin1String("case")) {
            const Case& c = all.at(size_t(words.value(1).toInt()));
            if (isPage) {
                // The history page through the program's reader.
                const HistoryPage history =
                    HistoryPage::fromJson(QJsonDocument::fromJson(historyJson(c.texts)).object());
                controller.app.conversation().turn().setStreaming(false);
                controller.app.conversation().transcript().replace(history.messages);
            } else {
                window->setProperty("texts", c.plain);
                window->setProperty("listHeight", words.value(2).toDouble());
            }
            bench::settle(1500);
            for (int i = 0; i < 3; ++i) {
                QMetaObject::invokeMethod(side.list, "positionViewAtEnd");
                bench::settle(300);
            }
            if (isPage)
                wheelUp(side);
            side.restart();
            side.idle();
            std::printf("@ready %.0f\n", side.list->height());
        } else if (command == QLatin1String("frames")) {
            side.frames(words.value(1).toInt());
        } else if (command == QLatin1String("shot")) {
            window->grabWindow().save(words.value(1));
            side.idle();
            std::printf("@ok\n");
        } else {
            break;
        }
        std::fflush(stdout);
    }
    if (warnings > 0) {
        std::printf("FAILED: %d QML warnings\n", warnings);
        return 1;
    }
    return 0;
}

// --- the run: both sides, in turns ----------------------------------------------------------

// A side's process as the run sees it.
class SideProcess {
public:
    explicit SideProcess(const char* which) : m_name(which)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--side"), QString::fromLatin1(which)});
    }
    ~SideProcess()
    {
        if (m_process.state() == QProcess::Running) {
            m_process.write("quit\n");
            if (!m_process.waitForFinished(10000))
                m_process.kill();
            m_process.waitForFinished(2000);
        }
    }
    bool started() { return m_process.waitForStarted(10000); }
    // Sends a command and reads the answer's lines up to the one starting
    // with `last`; false when the process ended first.
    bool ask(const QByteArray& command, const char* last, QList<QByteArray>& answer)
    {
        answer.clear();
        m_process.write(command + '\n');
        for (;;) {
            while (!m_process.canReadLine()) {
                if (m_process.state() != QProcess::Running || !m_process.waitForReadyRead(300000)) {
                    std::printf("FAILED: the %s side ended (%d)\n", m_name, m_process.exitCode());
                    return false;
                }
            }
            const QByteArray line = m_process.readLine().trimmed();
            if (!line.startsWith('@')) {
                std::printf("%s: %s\n", m_name, line.constData());
                if (line.startsWith("QML:") || line.startsWith("FAILED"))
                    m_failed = true;
                continue;
            }
            answer << line;
            if (line.startsWith(QByteArray("@") + last))
                return true;
        }
    }
    bool failed() const { return m_failed; }
    int finish()
    {
        m_process.write("quit\n");
        m_process.waitForFinished(30000);
        for (const QByteArray& line : m_process.readAll().split('\n'))
            if (!line.trimmed().isEmpty())
                std::printf("%s: %s\n", m_name, line.trimmed().constData());
        return m_process.exitCode();
    }

private:
    const char* m_name;
    QProcess m_process;
    bool m_failed = false;
};

// One side's frames of a conversation: ns each, in total and parts.
struct Frames {
    std::vector<double> total, layout, drawing;
    bool atTop = false;
    int undrawn = 0;       // frames in which the list's rows were not shown
    int extraSwaps = 0;    // frames drawn besides the timed ones in a block
    int idleSwaps = 0;     // frames drawn while the other side ran

    // Runs a block and takes its figures; false on a failure of the process.
    bool block(SideProcess& side)
    {
        QList<QByteArray> answer;
        if (!side.ask("frames " + QByteArray::number(kBlockFrames), "block", answer))
            return false;
        for (const QByteArray& line : answer) {
            const QList<QByteArray> f = line.split(' ');
            if (f.value(0) == "@frame") {
                total.push_back(f.value(1).toDouble());
                layout.push_back(f.value(2).toDouble());
                drawing.push_back(f.value(3).toDouble());
            } else if (f.value(0) == "@block") {
                atTop = f.value(1) == "1";
                undrawn += f.value(2).toInt();
                extraSwaps += f.value(3).toInt();
                idleSwaps += f.value(4).toInt();
            }
        }
        return true;
    }
};

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * double(v.size())))];
}

double ms(double ns) { return ns / 1e6; }

int runBoth(int argc, char** argv)
{
    bench::Xvfb xvfb;
    if (!bench::startDisplay(xvfb))
        return 2;
    // The rasterizer on the thread that draws (its time is the frame's).
    qputenv("LP_NUM_THREADS", "0");
    QCoreApplication app(argc, argv);
    const QString screens = QCoreApplication::applicationDirPath() + QStringLiteral("/../screens");
    QDir().mkpath(screens);

    SideProcess page("page");
    SideProcess plain("plain");
    if (!page.started() || !plain.started()) {
        std::printf("FAILED: the sides did not start\n");
        return 2;
    }
    bench::Verdict verdict;
    bool checked = true;
    QList<QByteArray> answer;
    const std::vector<Case> all = cases();
    for (const bool dark : {true, false}) {
        const char* theme = dark ? "dark" : "light";
        const QByteArray themeCommand = QByteArray("theme ") + (dark ? "1" : "0");
        if (!page.ask(themeCommand, "ok", answer) || !plain.ask(themeCommand, "ok", answer))
            return 2;
        for (size_t n = 0; n < all.size(); ++n) {
            if (!page.ask("case " + QByteArray::number(qulonglong(n)) + " 0", "ready", answer))
                return 2;
            const QByteArray height = answer.last().split(' ').value(1);
            if (!plain.ask("case " + QByteArray::number(qulonglong(n)) + ' ' + height, "ready", answer))
                return 2;
            Frames pageFrames;
            Frames plainFrames;
            while (!(pageFrames.atTop && plainFrames.atTop)
                   && (pageFrames.total.size() < size_t(kFrames) || plainFrames.total.size() < size_t(kFrames))) {
                if (!pageFrames.atTop && pageFrames.total.size() < size_t(kFrames) && !pageFrames.block(page))
                    return 2;
                if (!plainFrames.atTop && plainFrames.total.size() < size_t(kFrames) && !plainFrames.block(plain))
                    return 2;
            }
            const QByteArray shot = (screens + QStringLiteral("/bench_scroll_%1_%2_").arg(n).arg(QLatin1String(theme))).toUtf8();
            if (!page.ask("shot " + shot + "page.png", "ok", answer) || !plain.ask("shot " + shot + "plain.png", "ok", answer))
                return 2;

            const auto line = [](const char* who, const Frames& f) {
                std::printf("  %-10s %4zu frames: median %6.2f ms (layout %6.2f, drawing %6.2f); "
                            "p95 %6.2f ms (layout %6.2f, drawing %6.2f)\n",
                            who, f.total.size(), ms(bench::median(f.total)), ms(bench::median(f.layout)),
                            ms(bench::median(f.drawing)), ms(percentile(f.total, 0.95)),
                            ms(percentile(f.layout, 0.95)), ms(percentile(f.drawing, 0.95)));
            };
            std::printf("%s, %s theme, a list %s px high, %.0f px a frame, blocks of %d frames in turns:\n",
                        all[n].name, theme, height.constData(), kStepPixels, kBlockFrames);
            line("page", pageFrames);
            line("plain list", plainFrames);
            std::printf("  checks: frames without rows shown %d / %d; frames besides the timed ones %d / %d; "
                        "frames drawn while the other side ran %d / %d\n",
                        pageFrames.undrawn, plainFrames.undrawn, pageFrames.extraSwaps, plainFrames.extraSwaps,
                        pageFrames.idleSwaps, plainFrames.idleSwaps);
            for (const Frames* f : {&pageFrames, &plainFrames})
                checked = checked && f->undrawn == 0 && f->idleSwaps == 0 && !f->total.empty();
            const QByteArray name = QByteArray("scroll, ") + all[n].name + ", " + theme + " theme: a frame's ";
            verdict.ratio((name + "median over the plain list's").constData(),
                          bench::median(pageFrames.total) / bench::median(plainFrames.total), 1.5);
            verdict.ratio((name + "p95 over the plain list's").constData(),
                          percentile(pageFrames.total, 0.95) / percentile(plainFrames.total, 0.95), 2.0);
        }
    }
    const int pageEnd = page.finish();
    const int plainEnd = plain.finish();
    if (!checked) {
        std::printf("FAILED: a side's frames did not draw its rows, or a side drew while the other ran\n");
        return 1;
    }
    if (pageEnd != 0 || plainEnd != 0 || page.failed() || plain.failed()) {
        std::printf("FAILED: a side ended with %d / %d\n", pageEnd, plainEnd);
        return 1;
    }
    return verdict.exitCode();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--side")
        return runSide(argc, argv, std::string(argv[2]) == "page");
    return runBoth(argc, argv);
}
