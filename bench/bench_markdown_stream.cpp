// Cost of one streaming update of a Markdown reply: a 50 KB reply arrives
// token by token and every token sets the whole text on the message's block
// model (what the transcript does once per frame). Prints the mean cost per
// token (median, so that page faults of the allocator do not dominate)
// around 1 KB and around 50 KB into the message; the second must stay
// within a factor of 2 of the first.
#include "bench_support.h"
#include "ui/chat/message_blocks_model.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <algorithm>
#include <cstdio>
#include <numeric>
#include <vector>

using bench::markdownSection;
using bench::mean;
using bench::median;

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    QString reply;
    for (int n = 1; reply.toUtf8().size() < 50 * 1024; ++n)
        reply += markdownSection(n);
    while (reply.toUtf8().size() > 50 * 1024)
        reply.chop(1);

    constexpr int kTokenChars = 4;
    constexpr qsizetype kWindow = 1024;   // measure over this many characters of text
    MessageBlocksModel model;
    QElapsedTimer timer;
    std::vector<double> early, late;
    const qsizetype earlyFrom = 1024, lateFrom = reply.size() - kWindow;
    QString previous;   // released outside the timed part
    for (qsizetype end = kTokenChars;; end += kTokenChars) {
        const qsizetype at = qMin(end, reply.size());
        QString text = reply.left(at);
        timer.start();
        model.setText(text);
        const qint64 ns = timer.nsecsElapsed();
        previous = std::move(text);
        if (at > earlyFrom && at <= earlyFrom + kWindow)
            early.push_back(double(ns) / 1000.0);
        else if (at > lateFrom)
            late.push_back(double(ns) / 1000.0);
        if (at == reply.size())
            break;
    }
    std::printf("markdown stream: %lld bytes, %d blocks, %d-character tokens\n",
                static_cast<long long>(reply.toUtf8().size()), model.count(), kTokenChars);
    const double earlyMedian = median(early), lateMedian = median(late);
    std::printf("markdown stream update at 1 KB: %.1f us per token (median; mean %.1f)\n", earlyMedian, mean(early));
    std::printf("markdown stream update at 50 KB: %.1f us per token (median; mean %.1f)\n", lateMedian, mean(late));
    std::printf("markdown stream ratio 50 KB / 1 KB: %.2f (limit 2.00)\n", lateMedian / earlyMedian);
    return lateMedian <= 2.0 * earlyMedian ? 0 : 1;
}
