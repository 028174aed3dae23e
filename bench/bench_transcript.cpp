// Cost of streaming a reply into the transcript: a conversation of 400
// messages gets a pending assistant reply, and 10,000 tokens (about 50 KB of
// Markdown) are appended to it one by one, each followed by the update the
// chat screen makes for it: the transcript model takes the controller's list
// (TranscriptModel::apply) and the reply's row hands its text to its block
// model (MessageBlocksModel::setText). Prints the time per token (median and
// mean) near the start and near the end of the reply, and how many rows each
// update touched (only the streaming row may change).
#include "bench_support.h"
#include "data/models.h"
#include "ui/chat/message_blocks_model.h"
#include "ui/chat/transcript_model.h"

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

    constexpr int kHistory = 400;
    constexpr int kTokens = 10000;
    constexpr int kWindow = 500;   // tokens measured at each end

    QList<ChatMessage> messages;
    for (int i = 0; i < kHistory; ++i) {
        ChatMessage m(QStringLiteral("h%1").arg(i), i % 2 ? QStringLiteral("assistant") : QStringLiteral("user"));
        m.text = i % 2 ? markdownSection(i) : QStringLiteral("第 %1 个问题").arg(i);
        messages << m;
    }
    ChatMessage reply(QStringLiteral("local-1"), QStringLiteral("assistant"));
    reply.pending = true;
    messages << reply;

    QString source;
    for (int n = 1; source.size() < kTokens * 5; ++n)
        source += markdownSection(n);

    TranscriptModel::Context context;
    context.agentName = QStringLiteral("助手");
    context.threadSelected = true;
    context.streaming = true;
    TranscriptModel transcript;
    transcript.apply(messages, context);
    MessageBlocksModel blocks;
    const int row = transcript.rowOf(QStringLiteral("local-1"));

    QElapsedTimer timer;
    std::vector<double> earlyModel, lateModel, earlyTotal, lateTotal;
    const qint64 touchedBefore = transcript.rowsTouched();
    qsizetype at = 0;
    for (int token = 0; token < kTokens; ++token) {
        const qsizetype length = 3 + token % 5;
        messages.last().text += source.mid(at, length);
        at += length;
        timer.start();
        transcript.apply(messages, context);
        const qint64 modelNs = timer.nsecsElapsed();
        blocks.setText(transcript.data(transcript.index(row), TranscriptModel::TextRole).toString());
        const qint64 totalNs = timer.nsecsElapsed();
        if (token < kWindow + 200 && token >= 200) {
            earlyModel.push_back(modelNs / 1000.0);
            earlyTotal.push_back(totalNs / 1000.0);
        } else if (token >= kTokens - kWindow) {
            lateModel.push_back(modelNs / 1000.0);
            lateTotal.push_back(totalNs / 1000.0);
        }
    }
    const qint64 touched = transcript.rowsTouched() - touchedBefore;
    const double kb = messages.last().text.toUtf8().size() / 1024.0;

    std::printf("transcript stream: %d history rows, %d tokens, reply %.1f KB, %d blocks\n", kHistory, kTokens, kb,
                blocks.count());
    std::printf("transcript rows touched per token: %.3f (limit 1)\n", double(touched) / kTokens);
    std::printf("transcript model update near the start: %.1f us per token (median; mean %.1f)\n", median(earlyModel),
                mean(earlyModel));
    std::printf("transcript model update near the end: %.1f us per token (median; mean %.1f)\n", median(lateModel),
                mean(lateModel));
    std::printf("transcript update with the row's blocks near the start: %.1f us per token (median; mean %.1f)\n",
                median(earlyTotal), mean(earlyTotal));
    std::printf("transcript update with the row's blocks near the end: %.1f us per token (median; mean %.1f)\n",
                median(lateTotal), mean(lateTotal));
    const double ratio = median(lateTotal) / std::max(0.001, median(earlyTotal));
    std::printf("transcript ratio end / start: %.2f (limit 2.00)\n", ratio);
    return touched <= kTokens && ratio <= 2.0 ? 0 : 1;
}
