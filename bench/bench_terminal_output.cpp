// Terminal output through the terminal page's model: 10 MB of typical shell
// output (colours, progress lines redrawn with carriage returns, long and
// short lines) in "output" frames of 4 KB. Prints the time per frame early
// and late in the stream; the kept text is bounded and only its last line is
// cleaned again, so the late frames must cost no more than the early ones.
#include "bench_support.h"
#include "ui/workbench/terminal_page.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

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

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    constexpr qsizetype kTotal = 10 * 1024 * 1024;
    constexpr qsizetype kFrame = 4096;
    constexpr double kRatioLimit = 1.5;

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
    std::printf("  ratio late/early %.2f (limit %.2f): %s\n", ratio, kRatioLimit, ratio <= kRatioLimit ? "ok" : "TOO SLOW");
    return ratio <= kRatioLimit ? 0 : 1;
}
