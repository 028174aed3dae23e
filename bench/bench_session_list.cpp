// How the sidebar's conversation list scales: grouping 100,000 against
// 10,000 conversations (in the server's newest-first order and shuffled),
// the sidebar's refresh of its rows on a change of the controller (with the
// list as it was, and with a freshly loaded list in which one conversation
// moved to the top), and one search keystroke, at 100,000 against 10,000
// conversations. Every list the sidebar gets is decoded from the server's
// JSON by the program's own record reader, as a reload brings it (a
// shuffled list is a reply in another order). The refreshes and the
// keystroke include reading every role of the first screenful of rows, as
// the list view does after the change.
// Each figure is the median of many interleaved runs of both sizes, in this
// thread's processor time.
//
// The reloads are measured on the program's path: the reply's list, a list
// of its own with equal records (or with other conversations), handed to the
// controller's directory, whose announcement reaches the workspace frame,
// which rebuilds its destination tiles and agent lists and refreshes its
// conversation rows (the old list released in it as in the program); in the
// server's newest-first order and shuffled, in this thread's processor time.
#include "bench_controller.h"
#include "bench_support.h"
#include "core/json.h"
#include "data/models.h"
#include "state/session_list.h"
#include "ui/shell/conversation_list_model.h"
#include "ui/shell/workspace_model.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>

namespace {

constexpr double kLimit = 11.0;
constexpr double kEqualListLimit = 10.0;
constexpr int kScreenful = 30;
constexpr int kRounds = 301;
constexpr int kWarmUp = 5;

// A year of conversations, newest first, as the server lists them: mixed
// Chinese and English titles, some untitled, one in a hundred pinned.
QList<Conversation> conversations(int count, qint64 now, quint32 seed)
{
    QRandomGenerator rng(seed);
    const QStringList words = {"方案", "Report", "周报", "release", "灵感", "Bug", "数据分析", "meeting",
                               "旅行清单", "Python", "合同审阅", "roadmap"};
    std::vector<qint64> times(static_cast<std::size_t>(count));
    for (qint64& t : times)
        t = now - qint64(rng.bounded(365 * 86'400));
    std::sort(times.begin(), times.end(), std::greater<>());
    QList<Conversation> list;
    list.reserve(count);
    for (int i = 0; i < count; ++i) {
        Conversation c;
        c.threadId = QStringLiteral("thr_%1_%2").arg(seed).arg(i);
        c.title = i % 17 == 0 ? QString()
                              : words[rng.bounded(int(words.size()))] + QStringLiteral(" %1 ").arg(i)
                                    + words[rng.bounded(int(words.size()))];
        c.lastActive = times[std::size_t(i)];
        c.createdAt = c.lastActive - 3600;
        c.pinned = i % 100 == 7;
        list.append(c);
    }
    return list;
}

// The server's reply listing `list`, as bytes of JSON.
QByteArray replyOf(const QList<Conversation>& list)
{
    QJsonArray array;
    for (const Conversation& c : list) {
        QJsonObject o{{"thread_id", c.threadId},
                      {"title", c.title},
                      {"session_key", QStringLiteral("agent:main:") + c.threadId},
                      {"pinned", c.pinned},
                      {"conversation_mode", QStringLiteral("craft")},
                      {"last_active", c.lastActive},
                      {"created_at", c.createdAt},
                      {"turn_active", c.turnActive},
                      {"awaiting_user", c.awaitingUser}};
        array.append(o);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// The list of a reply, decoded as the program decodes it: a list of its own
// with equal records, each text in memory of its own, as a reload gives.
QList<Conversation> decoded(const QByteArray& reply)
{
    QList<Conversation> list;
    for (const QJsonObject& o : models::objects(json::parseAny(reply)))
        list.append(Conversation::fromJson(o));
    return list;
}

QList<Conversation> reloaded(const QList<Conversation>& list)
{
    return decoded(replyOf(list));
}

// What the list view reads after a change: every role of the first rows.
qsizetype readScreenful(const ConversationListModel& rows)
{
    qsizetype seen = 0;
    const QList<int> roles = rows.roleNames().keys();
    for (int r = 0; r < std::min(kScreenful, rows.count()); ++r) {
        const QModelIndex at = rows.index(r);
        for (const int role : roles)
            seen += rows.data(at, role).isValid() ? 1 : 0;
    }
    return seen;
}

// The sidebar's rows with a listener on every signal a list view follows.
struct Sidebar {
    ConversationListModel rows;
    QObject context;
    qsizetype heard = 0;
    QList<Conversation> lists[2];
    int next = 0;

    Sidebar()
    {
        const auto count = [this] { ++heard; };
        QObject::connect(&rows, &QAbstractItemModel::rowsInserted, &context, count);
        QObject::connect(&rows, &QAbstractItemModel::rowsRemoved, &context, count);
        QObject::connect(&rows, &QAbstractItemModel::dataChanged, &context, count);
        QObject::connect(&rows, &QAbstractItemModel::modelReset, &context, count);
        QObject::connect(&rows, &ConversationListModel::countChanged, &context, count);
    }
};

// Both sizes' median times and the median of the ratios of runs taken
// side by side (so a busy moment of the machine weighs on both sides).
struct Pair {
    double small = 0;
    double large = 0;
    double ratio = 0;
};

Pair summarize(const std::vector<double>& small, const std::vector<double>& large)
{
    std::vector<double> ratios;
    for (std::size_t i = 0; i < small.size() && i < large.size(); ++i)
        ratios.push_back(large[i] / std::max(1e-9, small[i]));
    return {bench::median(small), bench::median(large), bench::median(ratios)};
}

// Runs of each side, interleaved, after a warm-up.
Pair measure(const std::function<void()>& small, const std::function<void()>& large)
{
    std::vector<double> a, b;
    for (int i = 0; i < kWarmUp + kRounds; ++i) {
        double start = bench::threadNanos();
        small();
        const double s = (bench::threadNanos() - start) / 1e6;
        start = bench::threadNanos();
        large();
        const double l = (bench::threadNanos() - start) / 1e6;
        if (i >= kWarmUp) {
            a.push_back(s);
            b.push_back(l);
        }
    }
    return summarize(a, b);
}

bool report(const char* name, const char* sizes, const Pair& p, double limit = kLimit)
{
    const bool ok = p.ratio <= limit;
    std::printf("%s (%s): %.3f ms vs %.3f ms\n", name, sizes, p.small, p.large);
    std::printf("RATIO %s: %.2f (limit %.2f) %s\n", name, p.ratio, limit, ok ? "ok" : "MISS");
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QDateTime now = QDateTime::currentDateTime();
    const qint64 nowSecs = now.toSecsSinceEpoch();
    const char* kTenToHundred = "10,000 vs 100,000";
    qsizetype sink = 0;
    bool ok = true;
    // An argument names the one part to run: grouping, refresh, reloads or search.
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const auto runs = [&only](const char* part) { return only.isEmpty() || only == QLatin1String(part); };

    // Grouping, newest first and shuffled.
    const auto shuffled = [](QList<Conversation> list) {
        std::shuffle(list.begin(), list.end(), std::mt19937(99));
        return list;
    };
    const QList<Conversation> tenKMade = conversations(10'000, nowSecs, 1);
    const QList<Conversation> hundredKMade = conversations(100'000, nowSecs, 2);
    const QList<Conversation> tenK = reloaded(tenKMade);
    const QList<Conversation> hundredK = reloaded(hundredKMade);
    const QList<Conversation> tenKShuffled = reloaded(shuffled(tenKMade));
    const QList<Conversation> hundredKShuffled = reloaded(shuffled(hundredKMade));
    const auto group = [&](const QList<Conversation>& list) {
        return [&] { sink += session_list::groupConversations(list, now, QString()).order.size(); };
    };
    if (runs("grouping")) {
        ok &= report("grouping newest first", kTenToHundred, measure(group(tenK), group(hundredK)));
        ok &= report("grouping shuffled", kTenToHundred, measure(group(tenKShuffled), group(hundredKShuffled)));
    }

    // The sidebar's refresh on a change of the controller. The list as it
    // was: another part of the state changed. A reload: the controller's list
    // is replaced by one in which a conversation from far down has new
    // activity and leads; the next reload brings the former order back.
    const QString selected = tenK.at(3).threadId;
    if (runs("refresh")) {
        const auto moveToTop = [nowSecs](QList<Conversation> list) {
            Conversation c = list.takeAt(list.size() * 3 / 4);
            c.lastActive = nowSecs;
            c.turnActive = true;
            list.prepend(c);
            return list;
        };
        Sidebar small, large;
        small.lists[0] = reloaded(tenKMade);
        small.lists[1] = reloaded(moveToTop(tenKMade));
        large.lists[0] = reloaded(hundredKMade);
        large.lists[1] = reloaded(moveToTop(hundredKMade));
        for (Sidebar* s : {&small, &large})
            s->rows.update(s->lists[0], now, QString(), selected);
        const auto unchanged = [&](Sidebar& s) {
            return [&] {
                s.rows.update(s.lists[s.next], now, QString(), selected);
                sink += readScreenful(s.rows);
            };
        };
        ok &= report("sidebar refresh, list unchanged", kTenToHundred, measure(unchanged(small), unchanged(large)));
        const auto reload = [&](Sidebar& s) {
            return [&] {
                s.next ^= 1;
                s.rows.update(s.lists[s.next], now, QString(), selected);
                sink += readScreenful(s.rows);
            };
        };
        const qsizetype heardBefore = large.heard;
        ok &= report("sidebar refresh, list reloaded", kTenToHundred, measure(reload(small), reload(large)));
        std::printf("sidebar refresh, list reloaded: %.1f signals per refresh at 100,000\n",
                    double(large.heard - heardBefore) / (kRounds + kWarmUp));
    }

    // Reloads as the program runs them: each run hands the directory a reply
    // of its own (made untimed), the same conversations as before or, in
    // turns, the other of two lists of different conversations.
    struct Program {
        bench::BenchController controller;
        WorkspaceModel workspace;
        QByteArray replies[2];
        int next = 0;
        qsizetype heard = 0;

        explicit Program(const QList<Conversation>& first, const QList<Conversation>& second)
        {
            replies[0] = replyOf(first);
            replies[1] = replyOf(second);
            workspace.setController(&controller.app);
            controller.app.directory().setThreads(decoded(replies[0]));
            QObject::connect(workspace.conversationsModel(), &QAbstractItemModel::modelReset, &workspace,
                             [this] { ++heard; });
        }
        // One reload, in ns of this thread's processor time.
        double reload(bool other, qsizetype& sink)
        {
            if (other)
                next ^= 1;
            QList<Conversation> reply = decoded(replies[next]);
            const double start = bench::threadNanos();
            controller.app.directory().setThreads(std::move(reply));
            sink += readScreenful(*workspace.conversationsModel());
            return bench::threadNanos() - start;
        }
    };
    constexpr int kProgramRounds = 41;
    const auto throughProgram = [&](const char* name, bool other, const QList<Conversation>& few,
                                    const QList<Conversation>& many, const QList<Conversation>& fewOther,
                                    const QList<Conversation>& manyOther, double limit) {
        Program small(few, fewOther), large(many, manyOther);
        std::vector<double> a, b;
        for (int i = 0; i < kWarmUp + kProgramRounds; ++i) {
            const double x = small.reload(other, sink) / 1e6;
            const double y = large.reload(other, sink) / 1e6;
            if (i >= kWarmUp) {
                a.push_back(x);
                b.push_back(y);
            }
        }
        ok &= report(name, kTenToHundred, summarize(a, b), limit);
        std::printf("%s: %lld resets in %d reloads at 100,000\n", name, qlonglong(large.heard),
                    kWarmUp + kProgramRounds);
    };
    if (runs("reloads")) {
        const QList<Conversation> tenKOther = conversations(10'000, nowSecs, 5);
        const QList<Conversation> hundredKOther = conversations(100'000, nowSecs, 6);
        throughProgram("setThreads, equal list, newest first", false, tenK, hundredK, tenK, hundredK,
                       kEqualListLimit);
        throughProgram("setThreads, equal list, shuffled", false, tenKShuffled, hundredKShuffled, tenKShuffled,
                       hundredKShuffled, kEqualListLimit);
        throughProgram("setThreads, other conversations, newest first", true, tenK, hundredK, tenKOther,
                       hundredKOther, kLimit);
        throughProgram("setThreads, other conversations, shuffled", true, tenKShuffled, hundredKShuffled,
                       shuffled(tenKOther), shuffled(hundredKOther), kLimit);
    }

    // One search keystroke: a query typed letter by letter, each keystroke
    // one more character; the field is cleared between rounds, untimed.
    if (runs("search")) {
        const QStringList typed[2] = {{"r", "re", "rep", "repo", "repor", "report"}, {"数", "数据", "数据分", "数据分析"}};
        Sidebar tenKSide, hundredKSide;
        tenKSide.lists[0] = reloaded(conversations(10'000, nowSecs, 3));
        hundredKSide.lists[0] = reloaded(conversations(100'000, nowSecs, 4));
        for (Sidebar* s : {&tenKSide, &hundredKSide})
            s->rows.update(s->lists[0], now, QString(), selected);
        std::vector<double> perKey[2];
        constexpr int kSearchRounds = 61;
        for (int round = 0; round < kWarmUp + kSearchRounds; ++round) {
            for (int side = 0; side < 2; ++side) {
                Sidebar& s = side ? hundredKSide : tenKSide;
                for (const QString& q : typed[round % 2]) {
                    const double start = bench::threadNanos();
                    s.rows.update(s.lists[0], now, q, selected);
                    sink += readScreenful(s.rows);
                    if (round >= kWarmUp)
                        perKey[side].push_back((bench::threadNanos() - start) / 1e6);
                }
                s.rows.update(s.lists[0], now, QString(), selected);
            }
        }
        ok &= report("search keystroke", kTenToHundred, summarize(perKey[0], perKey[1]));
    }

    return ok && sink > 0 ? 0 : 1;
}
