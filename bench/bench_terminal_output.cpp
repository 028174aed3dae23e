// Terminal output through the terminal page's model: 10 MB of typical shell
// output (colours, progress lines redrawn with carriage returns, long and
// short lines) in "output" frames of 4 KB. Prints the time per frame early
// and late in the stream; the kept text is bounded and only its last line is
// cleaned again, so the late frames must cost no more than the early ones.
//
// Then the same stream with the page's output panel (TerminalOutputPanel, its
// laid-out text views in a shown window of the page's size), into a page
// that keeps 100 K units and one that keeps 256 K: each frame is handed to
// the model and timed (processor time) until the window has drawn it, and so
// is a frame of the window with nothing new, whose time is what drawing the
// window costs whatever it shows. The frames while about
// 100 K units are kept are compared with those at the bound (about 256 K,
// dropping old lines as new ones come): the view takes what arrived and
// drops what fell off, so the larger kept text must not cost more per frame.
//
// Then three floods, each in a process of its own on an Xvfb server of its
// own (the program's drawing settings), through the output panel in a shown
// window of the page's size, keeping 256 K units: twenty lines of 57,000
// characters; one line of 301,030 characters (longer than all that is kept)
// and two short ones; and 10 MB of a real `ls -laR --color=always` over a
// folder made for it, with the line ends a terminal device writes. Each in
// 4 KB "output" frames arriving one every 16 ms (a display frame), each
// handed to the page when it has arrived, as the socket does: a busy page
// takes those that came meanwhile at once. Printed against their limits: the resident memory's peak over
// the idle panel (100 MB: the kept text is bounded, and so must be what
// shows it), and how long after the frame that drew the last output the
// process (every thread of it, the rasterizer's too) still spends more than
// a twentieth of a processor (1 s). A flood fails when the panel does not
// end at the output's end.
#include "bench_support.h"
#include "bench_window.h"
#include "core/ansi.h"
#include "main.h"
#include "ui/workbench/terminal_page.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <functional>
#include <malloc.h>
#include <memory>

namespace {

QString shellOutput(qsizetype units)
{
    QString out;
    out.reserve(units + 256);
    int n = 0;
    while (out.size() < units) {
        switch (n % 5) {
        case 0:
            out += QStringLiteral("\x1B[1;32m✔\x1B[0m test_case_%1 passed in 0.%2s\r\n").arg(n).arg(n % 97);
            break;
        case 1:
            out += QStringLiteral("downloading package-%1 10%\r40%\r75%\r100%\r\n").arg(n);
            break;
        case 2:
            out += QStringLiteral("\x1B]0;build %1\x07[%1/99999] compiling src/module_%1/file.cpp -o build/obj/module_%1.o "
                                  "-O2 -Wall -Wextra\r\n").arg(n);
            break;
        case 3:
            out += QStringLiteral("warning: unused variable 'x%1' [-Wunused]\n").arg(n);
            break;
        default:
            out += QStringLiteral("demo@standin:~/workspace$ ls\x08\x08ls -la\r\n");
        }
        ++n;
    }
    return out;
}

// The processor time of this thread (the window draws on it), in ms.
double threadMillis()
{
    return bench::threadNanos() / 1e6;
}

// The page's output panel over `page` in a shown window of the page's size.
struct Panel {
    QQuickWindow window;
    QQmlEngine engine;
    std::unique_ptr<QObject> panel;
    QQuickItem* list = nullptr;
    int drawn = 0;   // frames drawn

    explicit Panel(TerminalPageModel& page)
    {
        window.resize(1280, 820);
        QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [this] { ++drawn; });
        tessalyPrepareEngine(engine);
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/TessalyAi/ui/workbench/TerminalOutputPanel.qml")));
        if (!component.isReady()) {
            std::printf("the panel did not load: %s\n", qPrintable(component.errorString()));
            return;
        }
        panel.reset(component.createWithInitialProperties({{QStringLiteral("model"), QVariant::fromValue<QObject*>(&page)}}));
        auto* item = qobject_cast<QQuickItem*>(panel.get());
        if (!item) {
            std::printf("the panel did not load: %s\n", qPrintable(component.errorString()));
            return;
        }
        item->setParentItem(window.contentItem());
        item->setSize(QSizeF(1000, 560));
        window.show();
        list = item->findChild<QQuickItem*>(QStringLiteral("terminalOutputList"));
    }
};

// The "output" frames of `text`, `frame` units of data each.
QStringList outputFrames(const QString& text, qsizetype frame)
{
    QStringList frames;
    for (qsizetype at = 0; at < text.size(); at += frame)
        frames << QString::fromUtf8(QJsonDocument(QJsonObject{{"type", "output"}, {"data", text.mid(at, frame)}})
                                        .toJson(QJsonDocument::Compact));
    return frames;
}

// --- floods ------------------------------------------------------------------------------------

constexpr qsizetype kFloodFrame = 4096;
// A frame of output every display frame.
constexpr qint64 kFloodFrameMs = 16;
constexpr double kFloodMemoryLimitMb = 100.0;
constexpr double kBusyLimitS = 1.0;
// A tenth of a second in which the process spent more than this much
// processor time counts as busy.
constexpr double kBusyShare = 0.05;

// Twenty lines of 57,000 characters (a count written out, so that any cut
// shows), each ended as a terminal device ends it.
QString longLines()
{
    QString out;
    for (int line = 0; line < 20; ++line) {
        QString text = QStringLiteral("line %1: ").arg(line);
        for (int n = 0; text.size() < 57'000; ++n)
            text += QString::number(n) + u'.';
        text.truncate(57'000);
        out += text + QStringLiteral("\r\n");
    }
    return out;
}

// A line longer than all that is kept (301,030 characters), then two more.
QString hugeLine()
{
    QString out;
    for (int n = 0; out.size() < 301'030; ++n)
        out += QString::number(n) + u'.';
    out.truncate(301'030);
    return out + QStringLiteral("\r\nafter-huge\r\n$ ");
}

// A folder of a few thousand files, links and executables in nested
// folders, always the same.
bool makeTree(const QString& root)
{
    static const char* const folders[] = {"src", "lib", "build", "docs", "test", "assets", "include", "tools"};
    static const char* const kinds[] = {".c", ".h", ".py", ".sh", ".md", ".png", ".tar.gz", "", ".json", ".o"};
    quint32 seed = 7;
    const auto next = [&seed](quint32 below) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % below;
    };
    std::function<bool(const QString&, int)> fill = [&](const QString& dir, int depth) {
        if (!QDir().mkpath(dir))
            return false;
        const int files = 8 + int(next(13));
        for (int i = 0; i < files; ++i) {
            const QString kind = QString::fromLatin1(kinds[next(10)]);
            QFile file(dir + QStringLiteral("/file_%1_%2").arg(depth).arg(i) + kind);
            if (!file.open(QIODevice::WriteOnly))
                return false;
            file.write(QByteArray(int(next(3000)), 'x'));
            if (kind == QLatin1String(".sh"))
                file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeGroup);
        }
        QFile::link(QStringLiteral("file_%1_0").arg(depth), dir + QStringLiteral("/link"));
        if (depth < 3) {
            for (int f = 0; f < 4; ++f)
                if (!fill(dir + u'/' + QString::fromLatin1(folders[(f * 3 + depth + int(next(2))) % 8]), depth + 1))
                    return false;
        }
        return true;
    };
    return fill(root, 0);
}

// `ls -laR --color=always` over such a folder, again and again up to
// `units`, with its line feeds as a terminal device writes them ("\r\n").
QString colourListing(qsizetype units)
{
    QTemporaryDir dir;
    if (!dir.isValid() || !makeTree(dir.path() + QStringLiteral("/tree")))
        return {};
    QProcess ls;
    ls.setWorkingDirectory(dir.path());
    ls.start(QStringLiteral("ls"), {QStringLiteral("-laR"), QStringLiteral("--color=always"), QStringLiteral("tree")});
    if (!ls.waitForFinished(30'000) || ls.exitCode() != 0)
        return {};
    QString once = QString::fromUtf8(ls.readAllStandardOutput());
    once.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    if (once.isEmpty())
        return {};
    QString out;
    out.reserve(units + once.size());
    while (out.size() < units)
        out += once;
    return out;
}

// Processor time of every thread of the process, in seconds.
double processSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The event loop waiting (not spinning) for `ms`.
void idleFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

constexpr const char* kPanelWindow = R"(
import QtQuick
import QtQuick.Controls.Material
import TessalyAi
Window {
    id: host
    property var model: null
    width: 1280
    height: 820
    visible: true
    Material.theme: Theme.dark ? Material.Dark : Material.Light
    TechBackdrop {
        anchors.fill: parent
        TerminalOutputPanel {
            objectName: "panel"
            anchors.fill: parent
            anchors.margins: 20
            anchors.topMargin: 110
            anchors.bottomMargin: 110
            model: host.model
        }
    }
}
)";

// One flood in this process (on an X server of its own): "long-lines",
// "huge-line" or "colour-listing".
int flood(int argc, char** argv, const QString& shape)
{
    bench::Xvfb xvfb;
    if (!bench::startDisplay(xvfb))
        return 2;
    QGuiApplication app(argc, argv);
    const QString text = shape == QLatin1String("long-lines")  ? longLines()
                         : shape == QLatin1String("huge-line") ? hugeLine()
                                                               : colourListing(10 * 1024 * 1024);
    if (text.isEmpty()) {
        std::printf("FAILED: no output made for %s\n", qPrintable(shape));
        return 2;
    }
    const QStringList frames = outputFrames(text, kFloodFrame);
    QQmlEngine engine;
    int warnings = 0;
    bench::prepareEngine(engine, warnings);
    auto page = std::make_unique<TerminalPageModel>();
    QQmlComponent component(&engine);
    component.setData(kPanelWindow, QUrl(QStringLiteral("bench_terminal_flood.qml")));
    std::unique_ptr<QObject> root(
        component.createWithInitialProperties({{"model", QVariant::fromValue<QObject*>(page.get())}}));
    auto* window = qobject_cast<QQuickWindow*>(root.get());
    if (!window) {
        std::printf("FAILED: %s\n", qPrintable(component.errorString()));
        return 2;
    }
    bench::settle(2000);
    malloc_trim(0);
    idleFor(500);
    const qint64 idle = bench::statusKib("VmRSS");
    bench::resetPeak();

    // Frame i arrives at i × kFloodFrameMs and is handed to the page when
    // it has arrived (a busy page takes those that came meanwhile at once);
    // then until a frame is drawn with all of them.
    bool synced = false;
    int drawn = 0;
    QObject::connect(page.get(), &TerminalPageModel::outputChanged, window, [&] { synced = true; });
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
        if (synced)
            ++drawn;
    });
    QElapsedTimer clock;
    clock.start();
    const double cpuAtStart = processSeconds();
    qsizetype next = 0;
    while (next < frames.size() || !synced || drawn == 0) {
        bool fed = false;
        while (next < frames.size() && next * kFloodFrameMs <= clock.elapsed()) {
            page->handleText(frames.at(next++));
            fed = true;
        }
        if (fed) {
            synced = false;
            drawn = 0;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        if (clock.elapsed() > 600'000) {
            std::printf("FAILED: %s not drawn within 10 minutes\n", qPrintable(shape));
            return 1;
        }
    }
    const double fedSeconds = double(clock.elapsed()) / 1000.0;
    const double cpuFed = processSeconds() - cpuAtStart;

    // After the last frame drawn: tenths of a second, each busy when the
    // process spent more than kBusyShare of it; until 3 s pass idle.
    int drawnAfter = 0;
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] { ++drawnAfter; });
    const qint64 lastDrawn = clock.elapsed();
    double busyUntil = 0;
    double lastCpu = processSeconds();
    const double afterStart = lastCpu;
    qint64 tick = lastDrawn;
    while (clock.elapsed() - lastDrawn < 180'000) {
        idleFor(100);
        const double cpu = processSeconds();
        const qint64 now = clock.elapsed();
        if (cpu - lastCpu > kBusyShare * double(now - tick) / 1000.0)
            busyUntil = double(now - lastDrawn) / 1000.0;
        lastCpu = cpu;
        tick = now;
        if (double(now - lastDrawn) / 1000.0 - busyUntil > 3.0)
            break;
    }
    const double cpuAfter = lastCpu - afterStart;
    const qint64 peak = bench::statusKib("VmHWM");
    const qint64 settled = bench::statusKib("VmRSS");
    // What it measured: the segments hold the kept text, which ends as the
    // output does, and the list was drawn at its end.
    auto* list = qobject_cast<QQuickItem*>(bench::findNamed(window->contentItem(), QStringLiteral("terminalOutputList")));
    const QString cleanEnd = ansi::sanitizeTerminalOutput(text.right(8192)).right(64);
    const bool shown = list && list->property("atYEnd").toBool() && page->outputSegments()->text() == page->output()
                       && page->output().endsWith(cleanEnd);
    const qsizetype kept = page->output().size();

    QElapsedTimer closing;
    closing.start();
    root.reset();
    page.reset();
    const double closed = double(closing.nsecsElapsed()) / 1e9;

    const QByteArray name = shape.toUtf8();
    std::printf("terminal flood, %s: %.1f MB of output in %lld frames of %lld units arriving one every %lld ms, "
                "drawn %.1f s after the first (%.1f processor-s); %lld units kept\n",
                name.constData(), double(text.size()) / (1024.0 * 1024.0), qlonglong(frames.size()),
                qlonglong(kFloodFrame), qlonglong(kFloodFrameMs), fedSeconds, cpuFed, qlonglong(kept));
    std::printf("  resident: idle %.1f MB, peak %.1f MB, %.1f MB at the end; after the last frame drawn: %.2f "
                "processor-s, busy for %.1f s, %d frames drawn; the panel closed in %.2f s\n",
                idle / 1024.0, peak / 1024.0, settled / 1024.0, cpuAfter, busyUntil, drawnAfter, closed);
    bench::Verdict verdict;
    verdict.ratio(("terminal flood, " + name + ": MB of resident peak over idle").constData(), (peak - idle) / 1024.0,
                  kFloodMemoryLimitMb);
    verdict.ratio(("terminal flood, " + name + ": s busy after the last frame drawn").constData(), busyUntil,
                  kBusyLimitS);
    if (!shown) {
        std::printf("FAILED: the panel does not show the output's end\n");
        return 1;
    }
    if (warnings > 0) {
        std::printf("FAILED: %d QML warnings\n", warnings);
        return 1;
    }
    return verdict.exitCode();
}

// Each flood in a process of its own; non-zero when any missed or failed.
int floods(const char* self)
{
    int code = 0;
    for (const char* shape : {"long-lines", "huge-line", "colour-listing"}) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QString::fromLocal8Bit(self), {QStringLiteral("flood"), QString::fromLatin1(shape)});
        if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
            std::printf("terminal flood, %s: missed or failed\n", shape);
            code = 1;
        }
    }
    return code;
}

}  // namespace

int main(int argc, char** argv)
{
    // bench_terminal_output flood <shape>: one flood, in this process;
    // bench_terminal_output floods: both floods alone.
    if (argc >= 3 && qstrcmp(argv[1], "flood") == 0)
        return flood(argc, argv, QString::fromLatin1(argv[2]));
    if (argc >= 2 && qstrcmp(argv[1], "floods") == 0)
        return floods(argv[0]);
    // The program draws on its own thread (see its entry point).
    if (qEnvironmentVariableIsEmpty("QSG_RENDER_LOOP"))
        qputenv("QSG_RENDER_LOOP", "basic");
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    constexpr qsizetype kTotal = 10 * 1024 * 1024;
    constexpr qsizetype kFrame = 4096;
    constexpr double kRatioLimit = 1.5;
    constexpr double kViewRatioLimit = 1.3;
    constexpr double kViewFrameLimitMs = 4.0;
    bench::Verdict verdict;

    const QString text = shellOutput(kTotal);
    const QStringList frames = outputFrames(text, kFrame);

    TerminalPageModel page;
    std::vector<double> micros;
    micros.reserve(size_t(frames.size()));
    QElapsedTimer timer;
    for (const QString& frame : frames) {
        timer.start();
        page.handleText(frame);
        micros.push_back(double(timer.nsecsElapsed()) / 1000.0);
    }

    const size_t tenth = micros.size() / 10;
    const std::vector<double> early(micros.begin(), micros.begin() + long(tenth));
    const std::vector<double> late(micros.end() - long(tenth), micros.end());
    const double ratio = bench::mean(late) / bench::mean(early);
    std::printf("terminal output: %lld frames of %lld units, %.1f MB in total\n", qlonglong(frames.size()),
                qlonglong(kFrame), double(text.size()) / (1024.0 * 1024.0));
    std::printf("  kept text: %lld units (limit %lld)\n", qlonglong(page.output().size()),
                qlonglong(page.outputText().limit()));
    std::printf("  per frame: first tenth %.1f us (median %.1f), last tenth %.1f us (median %.1f), all %.1f us\n",
                bench::mean(early), bench::median(early), bench::mean(late), bench::median(late), bench::mean(micros));
    verdict.ratio("terminal output, late/early frames", ratio, kRatioLimit);

    // With the view: a page keeping 100 K units and one keeping 256 K, each
    // with its panel, fed the same frames in turn. Once both drop old lines,
    // each frame is timed (the thread's processor time) from its arrival to
    // the end of the frame that draws it: the model, the view's segments,
    // their layout and the scene graph's update.
    TerminalPageModel hundred(nullptr, 100'000);
    TerminalPageModel bound(nullptr, TerminalOutput::kDefaultLimit);
    Panel hundredPanel(hundred);
    Panel boundPanel(bound);
    if (!hundredPanel.list || !boundPanel.list)
        return 1;
    const auto frameOf = [&](TerminalPageModel* page, Panel& panel, const QString& frame) {
        const double start = threadMillis();
        if (page)
            page->handleText(frame);
        const int drawn = panel.drawn;
        panel.window.update();
        QElapsedTimer wall;
        wall.start();
        while (panel.drawn == drawn && wall.elapsed() < 1000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        return threadMillis() - start;
    };
    // A frame of the window with nothing new: what drawing the window costs
    // whatever it shows, taken off each frame's time below.
    const auto redraw = [&](Panel& panel) { return frameOf(nullptr, panel, QString()); };
    std::vector<double> atHundred, atBound, drawHundred, drawBound;
    for (int i = 0; i < frames.size() && atBound.size() < 300; ++i) {
        const double h = frameOf(&hundred, hundredPanel, frames.at(i));
        const double b = frameOf(&bound, boundPanel, frames.at(i));
        if (bound.outputText().dropped() > 0) {
            atHundred.push_back(h);
            atBound.push_back(b);
            drawHundred.push_back(redraw(hundredPanel));
            drawBound.push_back(redraw(boundPanel));
        }
    }
    const bool same = hundred.outputSegments()->text() == hundred.output()
                      && bound.outputSegments()->text() == bound.output();
    const qreal height = boundPanel.list->property("contentHeight").toReal();
    const double hundredNet = std::max(0.0, bench::mean(atHundred) - bench::mean(drawHundred));
    const double boundNet = std::max(0.0, bench::mean(atBound) - bench::mean(drawBound));
    std::printf("terminal view: per frame drawn with 100 K kept %.2f ms (median %.2f), with %lld kept %.2f ms "
                "(median %.2f), %zu frames each; the window drawn with nothing new %.2f / %.2f ms; the views %s "
                "the kept text\n",
                bench::mean(atHundred), bench::median(atHundred), qlonglong(bound.outputText().limit()),
                bench::mean(atBound), bench::median(atBound), atBound.size(), bench::mean(drawHundred),
                bench::mean(drawBound), same ? "show" : "DO NOT show");
    std::printf("terminal view: what a frame of output costs beyond drawing the window: %.2f ms at 100 K, %.2f ms "
                "at 256 K\n",
                hundredNet, boundNet);
    verdict.ratio("terminal view, frame drawn at 256 K / at 100 K", bench::mean(atBound) / bench::mean(atHundred),
                  kViewRatioLimit);
    verdict.ratio("terminal view, ms of output per frame at 256 K", boundNet, kViewFrameLimitMs);
    const int floodsCode = floods(argv[0]);
    return same && height > 0 && floodsCode == 0 ? verdict.exitCode() : 1;
}
