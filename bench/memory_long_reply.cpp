// Resident memory of the running program after a long reply. The real
// TessalyAi of this build is started as the end-to-end tests start it (its
// own Xvfb, D-Bus session and unlocked keyring, the stand-in over verified
// TLS with the test CA) and signed in with the password form. It opens the
// second conversation of the sidebar and, once idle there, the first, and,
// once idle there, sends a message; the stand-in streams a 2 MB Markdown
// reply in token frames of about 4 KB, one every 16 ms, and, as the server
// does, keeps the message and the reply in the conversation's
// history before it ends the turn: the history the program reads once the
// turn has ended holds the reply, which stays on screen. Once the program is
// idle again, the user opens the second conversation again, and the
// resident size is read once it has stopped moving (at most 40 s later).
//
// Figure, against its limit: the resident memory after leaving the
// conversation over the idle figure (the same program, signed in, at the
// first conversation before the reply): at most 50 MB; beside it, the same
// over the second conversation idle before the reply. It also prints where
// the memory lies at each reading (the heap and other anonymous memory,
// mapped files, the rest), and with --allocator the glibc arenas of the
// program (malloc_stats, read through gdb).
//
//     bench/memory/memory_long_reply [--allocator]
#include "bench_support.h"
#include "e2e_fixture.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <optional>

using namespace e2e;

namespace {

constexpr qsizetype kReplyBytes = 2 * 1024 * 1024;
constexpr qsizetype kFrameBytes = 4 * 1024;
constexpr int kFrameMs = 16;
// The pause between the reply's last token and the end of the turn, in which
// the reply is stored in the conversation's history.
constexpr int kSaveMs = 5000;
constexpr double kLimitMb = 50.0;
const QString kLastWord = QStringLiteral("全文结束标记");

// Idle: the stand-in has had no request for kQuietMs and the resident size
// moved by less than kStableFraction over the last kStableMs.
constexpr int kQuietMs = 3000;
constexpr int kStableMs = 3000;
constexpr double kStableFraction = 0.005;
constexpr int kSampleMs = 250;
constexpr int kIdleTimeoutMs = 60000;
// After leaving: stable over a longer window, looked at no sooner than this
// and no later than kLeftAtMostMs after the click.
constexpr int kLeftStableMs = 5000;
constexpr int kLeftAtLeastMs = 10000;
constexpr int kLeftAtMostMs = 40000;

qint64 rssKib(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// Where the resident memory lies, in MB: the heap and other anonymous
// mappings, the mapped files (libraries, fonts, the QML cache), the rest
// (shared memory with the X server, devices).
QString whereItLies(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/smaps").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    static const QRegularExpression head(QStringLiteral("^[0-9a-f]+-[0-9a-f]+ "));
    qint64 heap = 0, anonymous = 0, files = 0, other = 0;
    QString mapping;
    for (const QByteArray& raw : f.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw);
        if (head.match(line).hasMatch()) {
            const QStringList fields = line.split(' ', Qt::SkipEmptyParts);
            mapping = fields.size() > 5 ? fields.mid(5).join(' ') : QString();
        } else if (line.startsWith(QStringLiteral("Rss:"))) {
            const qint64 kib = line.split(' ', Qt::SkipEmptyParts).value(1).toLongLong();
            if (mapping == QStringLiteral("[heap]"))
                heap += kib;
            else if (mapping.isEmpty() || mapping.startsWith(QStringLiteral("[stack")))
                anonymous += kib;
            else if (mapping.startsWith('/') && !mapping.startsWith(QStringLiteral("/dev/"))
                     && !mapping.startsWith(QStringLiteral("/memfd:")))
                files += kib;
            else
                other += kib;
        }
    }
    return QStringLiteral("[heap] %1, other anonymous %2, files %3, other %4 MB")
        .arg(heap / 1024.0, 0, 'f', 1)
        .arg(anonymous / 1024.0, 0, 'f', 1)
        .arg(files / 1024.0, 0, 'f', 1)
        .arg(other / 1024.0, 0, 'f', 1);
}

// The program's glibc arenas as malloc_stats prints them (on its stderr),
// asked through gdb.
void printArenas(Program& program)
{
    const qint64 pid = program.process().processId();
    program.errors();
    QProcess gdb;
    gdb.start(QStringLiteral("gdb"), {QStringLiteral("-p"), QString::number(pid), QStringLiteral("-batch"),
                                      QStringLiteral("-ex"), QStringLiteral("call (void)malloc_stats()")});
    if (!gdb.waitForFinished(60000)) {
        std::printf("  (gdb did not answer)\n");
        return;
    }
    waitUntil([] { return false; }, 300);
    const QString before = program.errors();
    const qsizetype at = before.lastIndexOf(QStringLiteral("Arena 0:"));
    if (at < 0) {
        std::printf("  (no malloc_stats output)\n");
        return;
    }
    // Each arena's system and in-use bytes; the small ones of short-lived
    // threads as one line.
    static const QRegularExpression bytes(QStringLiteral(R"(^\s*(system|in use) bytes\s*=\s*(\d+))"));
    const QStringList lines = before.mid(at).split('\n', Qt::SkipEmptyParts);
    QString name;
    qint64 system = 0;
    int small = 0;
    qint64 smallSystem = 0, smallUsed = 0;
    for (const QString& line : lines) {
        const QRegularExpressionMatch m = bytes.match(line);
        if (!m.hasMatch()) {
            if (line.startsWith(QStringLiteral("Arena")) || line.startsWith(QStringLiteral("Total")))
                name = line.trimmed().chopped(1);
            else if (line.startsWith(QStringLiteral("max mmap")))
                std::printf("    %s\n", qPrintable(line.simplified()));
            continue;
        }
        const qint64 value = m.captured(2).toLongLong();
        if (m.captured(1) == QStringLiteral("system")) {
            system = value;
            continue;
        }
        if (system < 1024 * 1024 && name.startsWith(QStringLiteral("Arena"))) {
            ++small;
            smallSystem += system;
            smallUsed += value;
        } else {
            std::printf("    %s: %.1f MB from the system, %.1f MB in use\n", qPrintable(name), system / 1048576.0,
                        value / 1048576.0);
        }
    }
    std::printf("    %d arenas of less than 1 MB: %.1f MB from the system, %.1f MB in use\n", small,
                smallSystem / 1048576.0, smallUsed / 1048576.0);
}

struct Reading {
    qint64 kib = 0;
    QString where;
};

// Waits until the program is idle (see kQuietMs and kStableMs), looking no
// sooner than `atLeastMs` and no later than `atMostMs`; at `atMostMs` it
// takes what it has. Fails (nullopt) when the program has ended.
std::optional<Reading> readWhenIdle(Harness& h, Program& program, int stableMs, int atLeastMs, int atMostMs,
                                    bool lateIsFailure)
{
    const qint64 pid = program.process().processId();
    QElapsedTimer clock;
    clock.start();
    QList<QPair<qint64, qint64>> samples;
    qsizetype seen = -1;
    qint64 quietSince = 0;
    for (;;) {
        if (program.process().state() != QProcess::Running)
            return std::nullopt;
        const qint64 now = clock.elapsed();
        const qsizetype requests = h.standin().requestLog().size();
        if (requests != seen) {
            seen = requests;
            quietSince = now;
        }
        const qint64 kib = rssKib(pid);
        samples.append({now, kib});
        qint64 low = kib, high = kib;
        for (const auto& [at, size] : samples) {
            if (at >= now - stableMs) {
                low = qMin(low, size);
                high = qMax(high, size);
            }
        }
        const bool stable = now >= stableMs + kSampleMs && double(high - low) <= kStableFraction * double(high);
        if ((stable && now - quietSince >= kQuietMs && now >= atLeastMs) || now >= atMostMs) {
            if (now >= atMostMs && lateIsFailure)
                return std::nullopt;
            return Reading{kib, whereItLies(pid)};
        }
        waitUntil([] { return false; }, kSampleMs);
    }
}

// The stand-in's script of the turn: the reply in token frames of about
// kFrameBytes of UTF-8, one every kFrameMs, and the end of the turn kSaveMs
// after the last one.
QJsonObject scriptedTurn(const QString& reply)
{
    QJsonArray frames{QJsonObject{{"type", "turn.started"}, {"turn_id", "tu_long"}, {"thread_id", "$thread_id"}}};
    for (const QString& piece : bench::pieces(reply, kFrameBytes))
        frames << QJsonObject{{"type", "token"}, {"thread_id", "$thread_id"}, {"content", piece}};
    frames << QJsonObject{{"delay_ms", kSaveMs}};
    frames << QJsonObject{{"type", "turn.ended"}, {"turn_id", "tu_long"}, {"thread_id", "$thread_id"},
                          {"status", "completed"}};
    return QJsonObject{{"frames", frames}, {"delay_ms", kFrameMs}, {"then", "stay"}};
}

// Stores the turn in the conversation's history on the stand-in, as the
// server does before the turn's end: the user's message and the reply.
bool storeTurn(Harness& h, const QString& threadId, const QString& message, const QString& reply)
{
    const QJsonObject world = h.standin().control("GET", "/_standin/world").toObject();
    const QJsonObject byAgent = world.value("threads").toObject();
    for (auto it = byAgent.begin(); it != byAgent.end(); ++it) {
        for (const QJsonValue& thread : it.value().toArray()) {
            if (thread.toObject().value("thread_id").toString() != threadId)
                continue;
            const qint64 now = QDateTime::currentSecsSinceEpoch();
            const QJsonArray messages{
                QJsonObject{{"id", threadId + "-long-user"}, {"role", "user"}, {"content", message}, {"created_at", now}},
                QJsonObject{{"id", threadId + "-long-reply"},
                            {"role", "assistant"},
                            {"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", reply}}}},
                            {"created_at", now},
                            {"status", "completed"},
                            {"turn_id", "tu_long"}}};
            const QJsonObject patch{{"threads", QJsonObject{{it.key(), QJsonArray{QJsonObject{
                                                                          {"thread_id", threadId}, {"messages", messages}}}}}}};
            h.standin().control("POST", "/_standin/world", patch);
            return true;
        }
    }
    return false;
}

// The sidebar's conversations, top first.
QStringList sidebarThreads(Program& program)
{
    QList<Item> items = program.find(Find{QStringLiteral("thread-")});
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.rect.y() < b.rect.y(); });
    QStringList names;
    for (const Item& item : items)
        if (item.objectName.startsWith(QStringLiteral("thread-")) && !names.contains(item.objectName))
            names << item.objectName;
    return names;
}

int fail(Program* program, const char* what)
{
    std::printf("FAILED: %s\n", what);
    if (program)
        std::printf("program output:\n%s\n", qPrintable(program->errors()));
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bool allocator = app.arguments().contains(QStringLiteral("--allocator"));
    testsupport::clearProxyEnvironment();
    Harness h;
    QString error;
    if (!h.startOnce(&error) || !h.beginCase(&error)) {
        std::printf("FAILED: %s\n", qPrintable(error));
        return 2;
    }
    Program* program = h.launch();
    if (!program)
        return fail(nullptr, "the program did not show its window");
    if (!h.signIn())
        return fail(program, "the program did not sign in");

    // The conversations are below the destinations in the sidebar's list.
    h.scrollTo(Find{QStringLiteral("thread-")}, Find{QStringLiteral("conversationList"), true});
    QStringList threads;
    if (!waitUntil([&] { return (threads = sidebarThreads(*program)).size() >= 2; }))
        return fail(program, "the sidebar shows fewer than two conversations");
    // The conversation opened at the end first, for its idle figure beside
    // the one after the reply (the same screen, before and after).
    if (!h.click(Find{threads.at(1), true}) || !h.waitFor(Find{QStringLiteral("transcript"), true}))
        return fail(program, "the other conversation did not open");
    const std::optional<Reading> otherIdle = readWhenIdle(h, *program, kStableMs, 0, kIdleTimeoutMs, true);
    if (!otherIdle)
        return fail(program, "the program was not idle at the other conversation");
    std::printf("idle at the other conversation: %.1f MB (%s)\n", otherIdle->kib / 1024.0,
                qPrintable(otherIdle->where));
    if (!h.click(Find{threads.at(0), true}) || !h.waitFor(Find{QStringLiteral("transcript"), true}))
        return fail(program, "the first conversation did not open");
    const std::optional<Reading> idle = readWhenIdle(h, *program, kStableMs, 0, kIdleTimeoutMs, true);
    if (!idle)
        return fail(program, "the program was not idle at the first conversation");
    std::printf("idle at the first conversation: %.1f MB (%s)\n", idle->kib / 1024.0, qPrintable(idle->where));
    if (allocator)
        printArenas(*program);

    const QString reply = bench::longReply(kReplyBytes, kLastWord);
    const QJsonObject turn = scriptedTurn(reply);
    h.standin().control("POST", "/_standin/chat", turn);
    QElapsedTimer clock;
    clock.start();
    const QString message = QStringLiteral("请写一份很长的报告");
    if (!h.send(message))
        return fail(program, "the message was not sent");
    if (!h.waitFor(Find{kLastWord}, 120000))
        return fail(program, "the reply's last word was not shown");
    const double streamed = double(clock.elapsed()) / 1000.0;
    const QString threadId = threads.at(0).mid(QStringLiteral("thread-").size());
    if (!storeTurn(h, threadId, message, reply))
        return fail(program, "the conversation is not in the stand-in's world");
    if (clock.elapsed() > qint64(streamed * 1000) + kSaveMs / 2)
        return fail(program, "the reply was stored too late: the turn may have ended before");
    const bool over = waitUntil([program] {
        const QList<Item> icons = program->find(Find{"sendIcon", true, {}, {"name"}});
        return !icons.isEmpty() && icons.constFirst().props.value("name").toString() == "arrow_up";
    });
    if (!over)
        return fail(program, "the turn did not end");
    const std::optional<Reading> inside = readWhenIdle(h, *program, kStableMs, 0, kIdleTimeoutMs, true);
    if (!inside)
        return fail(program, "the program was not idle after the reply");
    // The history read after the turn holds the reply, which is still shown.
    if (program->find(Find{kLastWord}).isEmpty())
        return fail(program, "the reply was not shown from the history read after the turn");
    std::printf("in the conversation after the reply: %.1f MB (%s)\n", inside->kib / 1024.0,
                qPrintable(inside->where));
    if (allocator)
        printArenas(*program);

    if (!h.click(Find{threads.at(1), true}))
        return fail(program, "the other conversation could not be opened");
    const std::optional<Reading> left =
        readWhenIdle(h, *program, kLeftStableMs, kLeftAtLeastMs, kLeftAtMostMs, false);
    if (!left)
        return fail(program, "the program ended after the conversation was left");
    std::printf("after leaving it: %.1f MB (%s)\n", left->kib / 1024.0, qPrintable(left->where));
    if (allocator)
        printArenas(*program);

    const QStringList problems = program->qmlProblems();
    for (const QString& line : problems)
        std::printf("QML: %s\n", qPrintable(line));

    std::printf("long reply in the program: %lld characters in %lld token frames, one every %d ms, shown whole "
                "%.1f s after sending\n",
                static_cast<long long>(reply.size()),
                static_cast<long long>(turn.value("frames").toArray().size() - 2), kFrameMs, streamed);
    std::printf("after leaving, over the same conversation idle before the reply: +%.0f MB\n",
                double(left->kib - otherIdle->kib) / 1024.0);
    const double overIdle = double(left->kib - idle->kib) / 1024.0;
    const bool ok = overIdle <= kLimitMb;
    std::printf("long reply, after leaving: idle %.0f MB, in the conversation %.0f MB, after leaving %.0f MB "
                "(+%.0f MB, limit idle + %.0f MB) %s\n",
                idle->kib / 1024.0, inside->kib / 1024.0, left->kib / 1024.0, overIdle, kLimitMb,
                ok ? "ok" : "MISS");
    if (!problems.isEmpty()) {
        std::printf("FAILED: the program printed QML problems\n");
        return 2;
    }
    return ok ? 0 : 1;
}
