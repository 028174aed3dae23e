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
#include "bench_support.h"
#include "main.h"
#include "ui/workbench/terminal_page.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickItem>
#include <QQuickWindow>

#include <cstdio>
#include <ctime>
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

}  // namespace

int main(int argc, char** argv)
{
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
    QStringList frames;
    for (qsizetype at = 0; at < text.size(); at += kFrame)
        frames << QString::fromUtf8(QJsonDocument(QJsonObject{{"type", "output"}, {"data", text.mid(at, kFrame)}})
                                        .toJson(QJsonDocument::Compact));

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
    return same && height > 0 ? verdict.exitCode() : 1;
}
