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
// The reloads are measured on the program's path on the GUI thread: the
// reply's list, as the reload reads it off that thread (the records equal to
// those shown taken from them, the shown list itself when all are), handed
// to the controller's directory, whose announcement reaches the workspace
// frame, which rebuilds its destination tiles and agent lists and refreshes
// its conversation rows (the old list released off the thread as in the
// program); equal conversations or other ones, in the server's newest-first
// order and shuffled, in this thread's processor time.
//
// The window's longest stall during a reload at 100,000 conversations: the
// whole way as a user meets it, from the server's bytes (the stand-in's
// answer over loopback) through the controller's reload (the answer read,
// decoded, compared with the list shown and indexed for search off the GUI
// thread) to the workspace's refreshed rows and a screenful of them read. A
// timer ticking every millisecond on the GUI thread takes the longest time
// the thread did not come back to its event loop: its own processor time in
// that gap (the limit) and the wall time beside it. The reloads bring the
// list as it was and, in turns, one in which a conversation has new activity
// and leads. After each reload, the first search keystroke, at 100,000
// against 10,000 conversations. Last, reloads asked for every 0.4 s while a
// key is typed every 0.1 s: the reloads asked and fetched, the longest stall
// and the slowest key.
#include "bench_controller.h"
#include "bench_support.h"
#include "core/json.h"
#include "data/models.h"
#include "state/session_list.h"
#include "support/standin.h"
#include "ui/shell/conversation_list_model.h"
#include "ui/shell/workspace_model.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>

namespace {

constexpr double kLimit = 11.0;
constexpr double kEqualListLimit = 10.0;
// A keystroke grows no faster than the list, and fits a frame.
constexpr double kKeystrokeLimit = 10.0;
constexpr double kFrameMs = 16.0;
constexpr double kStallLimitMs = 50.0;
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

// The program's path of a reload against the stand-in: a controller whose
// agent `agentId` lists the conversations the stand-in is scripted to answer,
// and the workspace frame following it.
struct Served {
    AppController app;
    WorkspaceModel workspace;
    Agent agent;

    Served(const testsupport::Standin& standin, const QString& agentId)
        : app(new PlatformApi(standin.apiConfig()),
              std::make_shared<SecureSessionStore>(std::make_shared<bench::NullBackend>()))
    {
        agent.agentId = agentId;
        workspace.setController(&app);
    }
};

QCoro::Task<void> marking(QCoro::Task<void> task, bool* done)
{
    co_await std::move(task);
    *done = true;
}

// The longest gap between two turns of this thread's event loop while
// `task` runs and the rows are read after it: this thread's processor time
// in it and its wall time (ms), and the whole time of the task.
struct Stall {
    double cpu = 0;
    double wall = 0;
    double total = 0;
};

Stall stallDuring(QCoro::Task<void> task, const std::function<void()>& after)
{
    QElapsedTimer clock;
    clock.start();
    Stall stall;
    double lastWall = double(clock.nsecsElapsed());
    double lastCpu = bench::threadNanos();
    int ticks = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const double wall = double(clock.nsecsElapsed());
        const double cpu = bench::threadNanos();
        stall.wall = std::max(stall.wall, (wall - lastWall) / 1e6);
        stall.cpu = std::max(stall.cpu, (cpu - lastCpu) / 1e6);
        lastWall = wall;
        lastCpu = cpu;
        ++ticks;
    });
    tick.start();
    bool done = false;
    runDetached(marking(std::move(task), &done));
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    after();
    // The gap that holds the reading ends with the next turn of the loop.
    for (const int seen = ticks; ticks == seen;)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    stall.total = double(clock.nsecsElapsed()) / 1e6;
    return stall;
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
    // An argument names the one part to run: grouping, refresh, reloads, search or stall.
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
            // Read as a reload reads it off the GUI thread: the records equal
            // to the shown ones taken from them (the shown list itself when
            // all are), untimed.
            QList<Conversation> reply = models::sharingRecords(decoded(replies[next]), controller.app.threads());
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
        const Pair keystroke = summarize(perKey[0], perKey[1]);
        ok &= report("search keystroke", kTenToHundred, keystroke, kKeystrokeLimit);
        std::printf("search keystroke at 100,000: %.3f ms (limit %.2f) %s\n", keystroke.large, kFrameMs,
                    keystroke.large <= kFrameMs ? "ok" : "MISS");
        ok &= keystroke.large <= kFrameMs;
    }

    if (runs("stall")) {
        testsupport::clearProxyEnvironment();
        testsupport::Standin standin;
        if (!standin.start()) {
            std::fprintf(stderr, "the stand-in did not start: %s\n", qPrintable(standin.error()));
            return 2;
        }
        const auto movedToTop = [nowSecs](QList<Conversation> list) {
            Conversation c = list.takeAt(list.size() / 2);
            c.lastActive = nowSecs;
            c.turnActive = true;
            list.prepend(c);
            return list;
        };
        const QList<Conversation> lists[2] = {conversations(10'000, nowSecs, 7), conversations(100'000, nowSecs, 8)};
        const QByteArray bodies[2][2] = {{replyOf(lists[0]), replyOf(movedToTop(lists[0]))},
                                         {replyOf(lists[1]), replyOf(movedToTop(lists[1]))}};
        std::printf("reload answer at 100,000: %.1f MB\n", double(bodies[1][0].size()) / 1e6);
        const auto script = [&](int size, bool moving) {
            QJsonArray answers{QJsonObject{{"body", QString::fromUtf8(bodies[size][0])}}};
            if (moving)
                answers.append(QJsonObject{{"body", QString::fromUtf8(bodies[size][1])}});
            standin.control("POST", QStringLiteral("/_standin/script"),
                            QJsonObject{{"method", "GET"},
                                        {"path", QStringLiteral("/api/agents/ag_%1/threads").arg(size)},
                                        {"repeat", true},
                                        {"responses", answers}});
        };
        constexpr int kStallRounds = 8;
        for (const bool moving : {false, true}) {
            standin.reset();
            script(0, moving);
            script(1, moving);
            Served few(standin, QStringLiteral("ag_0"));
            Served many(standin, QStringLiteral("ag_1"));
            // The first load, untimed.
            for (Served* side : {&few, &many}) {
                bool chosen = false;
                runDetached(marking(side->app.chooseAgent(side->agent), &chosen));
                while (!chosen)
                    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
                if (side->app.threads().size() != (side == &few ? 10'000 : 100'000)) {
                    std::fprintf(stderr, "the first load listed %lld conversations\n",
                                 qlonglong(side->app.threads().size()));
                    return 2;
                }
            }
            std::vector<double> cpu, wall, total, keys[2];
            qsizetype resets = 0;
            QObject::connect(many.workspace.conversationsModel(), &QAbstractItemModel::modelReset, &many.workspace,
                             [&resets] { ++resets; });
            for (int round = 0; round < kWarmUp + kStallRounds; ++round) {
                for (Served* side : {&few, &many}) {
                    const QString leading = side->app.threads().constFirst().threadId;
                    const Stall stall = stallDuring(side->app.refreshConversations(), [&] {
                        sink += readScreenful(*side->workspace.conversationsModel());
                    });
                    if (moving && side->app.threads().constFirst().threadId == leading) {
                        std::fprintf(stderr, "a reload did not bring the other list\n");
                        return 2;
                    }
                    // The first keystroke of a search after the reload.
                    const double start = bench::threadNanos();
                    side->workspace.setQuery(QStringLiteral("re"));
                    sink += readScreenful(*side->workspace.conversationsModel());
                    const double key = (bench::threadNanos() - start) / 1e6;
                    side->workspace.setQuery(QString());
                    sink += side->workspace.conversationsModel()->count();
                    if (round < kWarmUp)
                        continue;
                    keys[side == &many].push_back(key);
                    if (side == &many) {
                        cpu.push_back(stall.cpu);
                        wall.push_back(stall.wall);
                        total.push_back(stall.total);
                    }
                }
            }
            const char* name = moving ? "reload stall, one conversation moved to the top" : "reload stall, list as it was";
            const double longest = *std::max_element(cpu.begin(), cpu.end());
            const bool stallOk = longest <= kStallLimitMs;
            ok &= stallOk;
            std::printf("%s (100,000): longest %.1f ms of processor time (%.1f ms wall), median %.1f ms; "
                        "reload %.0f ms, %lld resets in %d reloads\n",
                        name, longest, *std::max_element(wall.begin(), wall.end()), bench::median(cpu),
                        bench::median(total), qlonglong(resets), kWarmUp + kStallRounds);
            std::printf("STALL %s: %.1f ms (limit %.2f) %s\n", name, longest, kStallLimitMs, stallOk ? "ok" : "MISS");
            const char* keyName = moving ? "first search keystroke after a reload, one moved"
                                         : "first search keystroke after a reload, as it was";
            ok &= report(keyName, kTenToHundred, summarize(keys[0], keys[1]), kKeystrokeLimit);
            const double slowest = *std::max_element(keys[1].begin(), keys[1].end());
            std::printf("%s: slowest at 100,000 %.1f ms (limit %.2f) %s\n", keyName, slowest, kFrameMs,
                        slowest <= kFrameMs ? "ok" : "MISS");
            ok &= slowest <= kFrameMs;
            if (!moving)
                continue;

            // Reloads pushed every 0.4 s for 4 s (as a busy server's pushes
            // ask for them) while a key is typed every 0.1 s: the reloads
            // asked for while one runs are folded into one, and the window
            // keeps answering.
            standin.clearLog();
            int asked = 0;
            double slowestKey = 0;
            QTimer push;
            push.setInterval(400);
            QObject::connect(&push, &QTimer::timeout, [&] {
                ++asked;
                runDetached(many.app.refreshConversations());
            });
            QTimer typing;
            typing.setInterval(100);
            int typed = 0;
            QObject::connect(&typing, &QTimer::timeout, [&] {
                const double start = bench::threadNanos();
                many.workspace.setQuery(++typed % 2 ? QStringLiteral("r") : QStringLiteral("re"));
                sink += readScreenful(*many.workspace.conversationsModel());
                slowestKey = std::max(slowestKey, (bench::threadNanos() - start) / 1e6);
            });
            const auto pushing = [](Served* side) -> QCoro::Task<void> {
                co_await QCoro::sleepFor(std::chrono::seconds(4));
                QCoro::Task<void> last = side->app.refreshConversations();
                co_await std::move(last);
            };
            push.start();
            typing.start();
            const Stall busy = stallDuring(pushing(&many), [&] {
                push.stop();
                typing.stop();
                many.workspace.setQuery(QString());
                sink += readScreenful(*many.workspace.conversationsModel());
            });
            const qsizetype fetched = standin.requestsTo("GET", "/api/agents/ag_1/threads").size();
            const bool busyOk = busy.cpu <= kStallLimitMs;
            ok &= busyOk;
            std::printf("reloads pushed every 0.4 s while typing (100,000): %d asked, %lld fetched, longest stall "
                        "%.1f ms of processor time (%.1f ms wall), slowest key %.1f ms\n",
                        asked + 1, qlonglong(fetched), busy.cpu, busy.wall, slowestKey);
            std::printf("STALL reloads pushed while typing: %.1f ms (limit %.2f) %s\n", busy.cpu, kStallLimitMs,
                        busyOk ? "ok" : "MISS");
        }
    }

    return ok && sink > 0 ? 0 : 1;
}
