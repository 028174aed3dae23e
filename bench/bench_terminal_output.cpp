// Terminal output through the terminal page's model: 10 MB of typical shell
// output (colours, progress lines redrawn with carriage returns, long and
// short lines) in "output" frames of 4 KB. Prints the time per frame early
// and late in the stream; the kept text is bounded and only its last line is
// cleaned again, so the late frames must cost no more than the early ones.
//
// Then the same stream with the page's output panel (TerminalOutputPanel, a
// laid-out text view in a window of the page's size): each frame is handed
// to the model, the turn of the event loop that follows puts it into the
// view's document, and the view's layout is read. The frames while about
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
#include <QQuickTextDocument>
#include <QQuickWindow>
#include <QTextDocument>

#include <cstdio>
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

// The page's output panel over `page` in a shown window of the page's size.
struct Panel {
    QQuickWindow window;
    QQmlEngine engine;
    std::unique_ptr<QObject> panel;
    QQuickItem* text = nullptr;

    explicit Panel(TerminalPageModel& page)
    {
        window.resize(1280, 820);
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
        text = item->findChild<QQuickItem*>(QStringLiteral("terminalOutput"));
    }
};

}  // namespace

int main(int argc, char** argv)
{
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

    // With the view: frames until the kept text has been at its bound for a
    // while, each timed from its arrival to the view's layout of it.
    TerminalPageModel shown;
    Panel panel(shown);
    if (!panel.text)
        return 1;
    QTextDocument* document = panel.text->property("textDocument").value<QQuickTextDocument*>()->textDocument();
    const qsizetype limit = shown.outputText().limit();
    std::vector<double> atHundred, atBound;
    qreal height = 0;
    for (int i = 0; i < frames.size() && atBound.size() < 400; ++i) {
        timer.start();
        shown.handleText(frames.at(i));
        QCoreApplication::processEvents();
        height += panel.text->implicitHeight();
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        const qsizetype kept = shown.output().size();
        if (kept >= 90'000 && kept <= 110'000)
            atHundred.push_back(ms);
        else if (shown.outputText().dropped() > 0 && kept >= limit * 7 / 8)
            atBound.push_back(ms);
    }
    const bool same = document->toPlainText() == shown.output();
    const double viewRatio = bench::mean(atBound) / bench::mean(atHundred);
    std::printf("terminal view: per frame with ~100 K kept %.2f ms (median %.2f, %zu frames), at the bound "
                "(%lld) %.2f ms (median %.2f, %zu frames); the view %s the kept text\n",
                bench::mean(atHundred), bench::median(atHundred), atHundred.size(), qlonglong(limit),
                bench::mean(atBound), bench::median(atBound), atBound.size(), same ? "shows" : "DOES NOT show");
    verdict.ratio("terminal view, frame at 256 K / at 100 K", viewRatio, kViewRatioLimit);
    verdict.ratio("terminal view, ms per frame at 256 K", bench::mean(atBound), kViewFrameLimitMs);
    return same && height > 0 ? verdict.exitCode() : 1;
}
