// Cost of one streaming update of a Markdown reply: a 50 KB reply arrives
// token by token and every token sets the whole text on the message's block
// model (what the transcript does once per frame). Prints the mean cost per
// token (median, so that page faults of the allocator do not dominate)
// around 1 KB and around 50 KB into the message; the second must stay
// within a factor of 2 of the first.
#include "ui/message_blocks_model.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <algorithm>
#include <cstdio>
#include <numeric>
#include <vector>

namespace {

QString section(int n)
{
    return QStringLiteral(
               "## 第 %1 部分\n\n"
               "这是一段说明文字，包含 **加粗**、*斜体*、`inline code` 和一个[链接](https://example.com/%1)。\n"
               "第二行紧跟着第一行，软换行保留为换行。\n\n"
               "- 第一项\n- 第二项，带有 ~~删除线~~\n- [x] 已完成的任务\n\n"
               "```cpp\nint value%1 = compute(%1);\nstd::cout << value%1 << std::endl;\n```\n\n"
               "| 名称 | 数量 | 说明 |\n|---|--:|---|\n| 苹果 | %1 | 新鲜 |\n| 香蕉 | 12 | 一般 |\n\n"
               "> 引用的一句话。\n\n")
        .arg(n);
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double mean(const std::vector<double>& v)
{
    return v.empty() ? 0 : std::accumulate(v.begin(), v.end(), 0.0) / double(v.size());
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    QString reply;
    for (int n = 1; reply.toUtf8().size() < 50 * 1024; ++n)
        reply += section(n);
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
