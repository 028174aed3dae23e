// Cost of the JSON helpers on chat-frame sized values.
#include "core/json.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

// Times parsing and then writing a small chat frame, each averaged over kRounds passes, and prints
// nanoseconds per pass; no limit applies, so slow figures do not fail the run.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QByteArray frame = R"({"type":"token","thread_id":"thr_1","turn_id":"turn_1","content":"Hello, 世界 "})";
    constexpr int kRounds = 200000;
    QElapsedTimer timer;
    timer.start();
    qsizetype total = 0;
    for (int i = 0; i < kRounds; ++i)
        total += json::parseAny(frame).toObject().size();
    const double parseNs = double(timer.nsecsElapsed()) / kRounds;
    timer.restart();
    // Built anew each round, so the write figure includes constructing the object as well as
    // serialising it.
    for (int i = 0; i < kRounds; ++i)
        total += json::Ordered::object({{"type", "user_turn"}, {"thread_id", "thr_1"}, {"content", "hi"}}).toJson().size();
    const double writeNs = double(timer.nsecsElapsed()) / kRounds;
    std::printf("json.parseAny(token frame): %.0f ns\n", parseNs);
    std::printf("json.Ordered write(user_turn frame): %.0f ns\n", writeNs);
    // Using the summed sizes here keeps the optimiser from discarding the timed calls' results.
    return total > 0 ? 0 : 1;
}
