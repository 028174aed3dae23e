// Cost of one keystroke in the sidebar search: filter 10,000 conversations
// and group them into day sections.
#include "state/session_list.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    constexpr int kConversations = 10'000;
    const QDateTime now = QDateTime::currentDateTime();
    const qint64 nowSecs = now.toSecsSinceEpoch();
    QRandomGenerator rng(42);
    const QStringList words = {"方案", "Report", "周报", "release", "灵感", "Bug", "数据分析", "meeting"};
    QList<Conversation> list;
    list.reserve(kConversations);
    for (int i = 0; i < kConversations; ++i) {
        Conversation c;
        c.threadId = QStringLiteral("thr_%1").arg(i);
        c.title = i % 17 == 0 ? QString()
                              : words[rng.bounded(int(words.size()))] + QStringLiteral(" %1 ").arg(i)
                                    + words[rng.bounded(int(words.size()))];
        c.lastActive = nowSecs - rng.bounded(60 * 86'400);
        c.pinned = i % 500 == 0;
        list.append(c);
    }

    // The queries a person types letter by letter, then clears.
    const QStringList keystrokes = {"", "r", "re", "rep", "repo", "repor", "report", "数", "数据", "灵", ""};
    constexpr int kRounds = 20;
    qsizetype shown = 0;
    QElapsedTimer timer;
    timer.start();
    for (int round = 0; round < kRounds; ++round) {
        for (const QString& q : keystrokes) {
            for (const auto& s : session_list::buildConversationSections(list, now, q))
                shown += s.conversations.size();
        }
    }
    const double perKeystrokeMs = double(timer.nsecsElapsed()) / 1e6 / (kRounds * keystrokes.size());
    std::printf("session_list.buildConversationSections(%d conversations): %.2f ms per keystroke\n",
                kConversations, perKeystrokeMs);
    return shown > 0 ? 0 : 1;
}
