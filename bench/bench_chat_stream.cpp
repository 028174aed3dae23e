// What a streaming reply costs on the chat path the program runs: a "token"
// frame from the chat socket's text message on (the connection decodes and
// queues it, the turn's listener takes and applies it), every listener the
// workspace's screens connect (the root object, the workspace frame with its
// sidebar, the chat page with its transcript and composer), then the tick of
// the frame clock that the page's and the transcript's updates wait for, as
// its timer runs it (its timer event, delivered as the event loop delivers
// it; one token a frame, the worst case), and the roles the transcript row's
// delegate (MessageView.qml) declares read again and kept, as its required
// properties keep them, until the next frame. With the Markdown, also the
// streaming row's blocks model (MessageBlocks.qml's, following the row) and
// the roles its block delegates declare, those a changed block says changed
// and all of a block added, and the text of every piece added.
// Beside it, the cost of decoding the same frame alone with
// QJsonDocument::fromJson.
//
// Ratios, each against its limit:
//   - one frame, all listeners, vs fromJson, at 50 and at 5,000 conversations;
//   - one frame with the streaming row's Markdown, vs fromJson, for words
//     with a line feed every 8 words and for words in one paragraph;
//   - the same at 1,000 vs 10 earlier messages;
//   - the same with 50,000 characters already in the reply vs 1,000 (a word
//     is appended to the reply, never copying it);
//   - an older history page (50 messages) put in front at 2,000 vs 100 rows:
//     the controller's merge, its announcement and the transcript's rows,
//     the two in turns, in the thread's processor time.
#include "bench_controller.h"
#include "bench_support.h"
#include "core/detached.h"
#include "data/chat_connection.h"
#include "platform/platform.h"
#include "state/app_controller.h"
#include "ui/chat/chat_page.h"
#include "ui/chat/message_blocks_model.h"
#include "ui/components/frame_coalescer.h"
#include "ui/shell/orvanta_app.h"
#include "ui/shell/workspace_model.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHash>
#include <QJsonDocument>
#include <QSet>
#include <QPointer>
#include <QTimerEvent>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

using bench::BenchController;
using bench::conversations;
using bench::earlier;
using bench::transcript;

// The program's screens on one controller, updating on every notification.
struct Screens {
    BenchController controller;
    OrvantaApp root{nullptr};
    WorkspaceModel workspace;
    ChatPageModel chat;
    std::vector<QList<int>> changedRoles;   // what the transcript said changed
    int changedRows = 0;
    QHash<int, QVariant> held;               // what the delegate's properties hold

    // The streaming row's Markdown blocks, as its MessageBlocks follows it.
    std::unique_ptr<MessageBlocksModel> blocks;
    // Blocks changed or added, and the roles read again (none: all).
    QList<std::pair<int, QList<int>>> blockRows;
    QList<std::pair<QPointer<QAbstractItemModel>, int>> pieceRows;   // pieces added
    QHash<int, QVariant> heldBlocks;

    // Without `listeners`: the controller alone (for the breakdown).
    Screens(int conversationCount, int earlierCount, bool listeners = true)
    {
        controller.setState(conversations(conversationCount), transcript(earlierCount));
        if (!listeners)
            return;
        root.attachController(&controller.app, platform::Clock::system(), nullptr);
        workspace.setController(&controller.app);
        chat.setController(&controller.app);
        QObject::connect(chat.transcript(), &QAbstractItemModel::dataChanged, &chat,
                         [this](const QModelIndex& from, const QModelIndex& to, const QList<int>& roles) {
                             changedRows += to.row() - from.row() + 1;
                             changedRoles.push_back(roles);
                         });
    }

    // The Markdown of the last row from now on, streaming as its delegate
    // sets it for a pending reply.
    void followMarkdown()
    {
        blocks = std::make_unique<MessageBlocksModel>();
        blocks->setStreaming(true);
        blocks->setTranscript(chat.transcript());
        // A block's delegate reads again the roles its row says changed
        // (all when it names none), and all of a block added.
        const auto mark = [this](int from, int to, const QList<int>& roles) {
            for (int row = from; row <= to; ++row) {
                const auto at = std::find_if(blockRows.begin(), blockRows.end(),
                                             [row](const auto& marked) { return marked.first == row; });
                if (at == blockRows.end())
                    blockRows.push_back({row, roles});
                else if (roles.isEmpty() || at->second.isEmpty())
                    at->second.clear();
                else
                    for (int role : roles)
                        if (!at->second.contains(role))
                            at->second << role;
            }
        };
        QObject::connect(blocks.get(), &QAbstractItemModel::dataChanged, blocks.get(),
                         [mark](const QModelIndex& from, const QModelIndex& to, const QList<int>& roles) {
                             mark(from.row(), to.row(), roles);
                         });
        QObject::connect(blocks.get(), &QAbstractItemModel::rowsInserted, blocks.get(),
                         [mark](const QModelIndex&, int from, int to) { mark(from, to, {}); });
    }
    // The row streamed into (after setState).
    void markdownOn(const QString& messageId)
    {
        blocks->setMessageId(messageId);
        blockRows.clear();
        pieceRows.clear();
    }

    // The frame: the tick of the clock the page's updates wait for (its
    // timer keeps running while a word comes every frame), and what the
    // delegate of the changed row reads again: the roles it declares, kept
    // until they change.
    qsizetype update()
    {
        tick();
        qsizetype read = 0;
        TranscriptModel* t = chat.transcript();
        const QModelIndex row = t->index(t->rowCount() - 1);
        static const QSet<int> declared = delegateRoles();
        for (const QList<int>& roles : changedRoles)
            for (int role : roles) {
                if (!declared.contains(role))
                    continue;
                QVariant& value = held[role];
                value = t->data(row, role);
                read += value.isValid();
            }
        changedRoles.clear();
        if (blocks)
            read += readBlocks();
        return read;
    }

    // The frame clock's tick as the event loop runs it: its timer's event,
    // through the application's delivery (notify, the timer's event handler,
    // its timeout signal).
    void tick()
    {
        QTimer* timer = FrameClock::of(chat.transcript()->coalesceMs())->timer();
        if (!timer->isActive())
            return;
        QTimerEvent event(timer->timerId());
        QCoreApplication::sendEvent(timer, &event);
    }

    // What the block delegates read: of every block changed or added the
    // roles they declare that it says changed (all of a block added), and
    // the text of every piece added to a block.
    qsizetype readBlocks()
    {
        static const QList<int> declared = blockDelegateRoles(*blocks);
        static const int pieceRole = Qt::UserRole + 1;
        qsizetype read = 0;
        for (const auto& [row, changed] : std::as_const(blockRows)) {
            const QModelIndex index = blocks->index(row);
            for (int role : changed.isEmpty() ? declared : changed) {
                if (!declared.contains(role))
                    continue;
                QVariant& value = heldBlocks[role];
                value = index.data(role);
                if (role == MessageBlocksModel::PiecesRole)
                    if (auto* pieces = qobject_cast<QAbstractItemModel*>(value.value<QObject*>()))
                        follow(pieces);
                read += value.isValid();
            }
        }
        blockRows.clear();
        for (const auto& [pieces, row] : std::as_const(pieceRows))
            if (pieces)
                read += pieces->index(row, 0).data(pieceRole).toString().size();
        pieceRows.clear();
        return read;
    }
    // A block's piece model, whose added rows its delegate's repeater reads.
    void follow(QAbstractItemModel* pieces)
    {
        if (followed.contains(pieces))
            return;
        followed.insert(pieces);
        QObject::connect(pieces, &QAbstractItemModel::rowsInserted, blocks.get(),
                         [this, pieces](const QModelIndex&, int from, int to) {
                             for (int row = from; row <= to; ++row)
                                 pieceRows.push_back({pieces, row});
                         });
        QObject::connect(pieces, &QObject::destroyed, blocks.get(), [this, pieces] { followed.remove(pieces); });
    }
    QSet<QAbstractItemModel*> followed;

    // The roles MessageBlocks.qml's block delegate declares as required
    // properties (those this model has; its kind and text are required).
    static QList<int> blockDelegateRoles(const MessageBlocksModel& model)
    {
        static const char* names[] = {"blockRow", "blockTop", "kind", "html", "code",   "url",
                                      "alt",      "fetchable", "header", "tableRows", "aligns", "pieces", "lead"};
        QList<int> out;
        const QHash<int, QByteArray> roles = model.roleNames();
        for (const char* name : names) {
            const int role = roles.key(name, -1);
            if (role < 0 && (qstrcmp(name, "kind") == 0 || qstrcmp(name, "html") == 0)) {
                std::printf("FAILED: the blocks model has no role %s\n", name);
                std::exit(1);
            }
            if (role >= 0)
                out << role;
        }
        return out;
    }

    // The roles MessageView.qml declares as required properties.
    static QSet<int> delegateRoles()
    {
        static const char* names[] = {"messageId", "kind",     "userSide", "speaker",    "time",    "hasText",
                                      "toolText",  "pending",  "reasoning", "spinner",   "note",    "noteIsError",
                                      "toolRuns",  "toolChips", "attachments", "usage", "actions", "canRegenerate",
                                      "canFork"};
        QSet<int> out;
        const QHash<int, QByteArray> roles = TranscriptModel().roleNames();
        for (const char* name : names) {
            const int role = roles.key(name, -1);
            if (role < 0) {
                std::printf("FAILED: the transcript has no role %s\n", name);
                std::exit(1);
            }
            out.insert(role);
        }
        return out;
    }
};

// How the words of a reply are laid out.
enum class Words {
    Plain,       // "词N " words (the rows without the Markdown)
    LineFeeds,   // a line feed after every 8th word
    Paragraph,   // words of one paragraph
};

QStringList tokenFrames(int n, Words words = Words::Plain)
{
    QStringList out;
    for (int i = 0; i < n; ++i) {
        const QString end = words == Words::LineFeeds && i % 8 == 7 ? QStringLiteral("\\n") : QStringLiteral(" ");
        out << QStringLiteral(R"({"type":"token","thread_id":"th_bench","turn_id":"turn_1","content":"词%1%2"})")
                   .arg(i % 100)
                   .arg(end);
    }
    return out;
}

// Nanoseconds per frame of the whole path and of fromJson alone, and the
// ratio of the two: the medians over the measured rounds.
struct FrameFigures {
    double pathNs = 0;
    double jsonNs = 0;
    double ratio = 0;
};

// One configuration of the frame path, measured a round at a time: a round
// streams `perRound` frames into a reply of `replyChars` characters (its
// words are "词"), with fromJson measured right before and right after the
// path so both see the machine alike.
class FrameRun {
public:
    FrameRun(int conversationCount, int earlierCount, bool listeners, qsizetype replyChars, int perRound,
             Words words = Words::Plain)
        : m_screens(conversationCount, earlierCount, listeners), m_frames(tokenFrames(perRound, words)),
          m_listeners(listeners), m_replyChars(replyChars),
          // The conversation list and the earlier messages stay as they are
          // from round to round, as while a person reads one reply after
          // another: a round that freed thousands of them would leave the
          // allocator's merging of its free lists to the frames that follow.
          m_threads(conversations(conversationCount)), m_history(transcript(earlierCount))
    {
        for (const QString& f : m_frames)
            m_bytes << f.toUtf8();
        if (words != Words::Plain)
            m_screens.followMarkdown();
    }

    // Nanoseconds per frame of the path and of fromJson alone.
    std::pair<double, double> round()
    {
        // Each round streams a reply of the same length again, from a text
        // of its own (nothing else holds it).
        QList<ChatMessage> messages = m_history;
        messages.last().text = QString(m_replyChars, QChar(u'词'));
        const QString replyId = messages.last().id;
        m_screens.controller.setState(m_threads, std::move(messages));
        if (m_screens.blocks)
            m_screens.markdownOn(replyId);
        m_screens.update();
        m_screens.changedRoles.clear();
        m_screens.changedRows = 0;
        const double before = decodeAlone();
        m_timer.start();
        for (const QString& text : std::as_const(m_frames)) {
            m_screens.controller.feed(text);
            m_sink += m_screens.update();
        }
        const double path = double(m_timer.nsecsElapsed()) / double(m_frames.size());
        const double json = (before + decodeAlone()) / 2;
        if (m_listeners && !FrameClock::of(m_screens.chat.transcript()->coalesceMs())->running()) {
            std::printf("FAILED: the frame clock stopped while a word came every frame\n");
            std::exit(1);
        }
        if (m_listeners && m_screens.changedRows != m_frames.size()) {
            std::printf("FAILED: %d rows changed for %d frames\n", m_screens.changedRows, int(m_frames.size()));
            std::exit(1);
        }
        return {path, json};
    }

    ~FrameRun()
    {
        if (m_sink == 42)
            std::printf(" ");
    }

private:
    double decodeAlone()
    {
        m_timer.start();
        for (const QByteArray& b : std::as_const(m_bytes))
            m_sink += QJsonDocument::fromJson(b).object().size();
        return double(m_timer.nsecsElapsed()) / double(m_bytes.size());
    }

    Screens m_screens;
    const QStringList m_frames;
    QList<QByteArray> m_bytes;
    const bool m_listeners;
    const qsizetype m_replyChars;
    const QList<Conversation> m_threads;
    const QList<ChatMessage> m_history;
    QElapsedTimer m_timer;
    qsizetype m_sink = 0;
};

struct Rounds {
    std::vector<double> path, json, ratio;

    void add(std::pair<double, double> round)
    {
        path.push_back(round.first);
        json.push_back(round.second);
        ratio.push_back(round.first / round.second);
    }
    FrameFigures figures() const { return {bench::median(path), bench::median(json), bench::median(ratio)}; }
};

constexpr int kRounds = 21;
constexpr int kWarmUpRounds = 3;
constexpr int kFramesPerRound = 400;

FrameFigures measureFrames(int conversationCount, int earlierCount, bool listeners = true, qsizetype replyChars = 2,
                           Words words = Words::Plain)
{
    FrameRun run(conversationCount, earlierCount, listeners, replyChars, kFramesPerRound, words);
    Rounds rounds;
    for (int round = -kWarmUpRounds; round < kRounds; ++round) {
        const std::pair<double, double> figures = run.round();
        if (round >= 0)
            rounds.add(figures);
    }
    return rounds.figures();
}

// Two configurations measured in turns, round by round, so that a change of
// the machine's speed meets both alike: the figures of each, and the median
// of the rounds' ratios of the second's ratio to the first's.
struct PairFigures {
    FrameFigures first, second;
    double ratio = 0;
};

PairFigures measurePair(int firstEarlier, qsizetype firstReply, int secondEarlier, qsizetype secondReply)
{
    FrameRun first(50, firstEarlier, true, firstReply, kFramesPerRound);
    FrameRun second(50, secondEarlier, true, secondReply, kFramesPerRound);
    Rounds a, b;
    std::vector<double> ratio;
    for (int round = -kWarmUpRounds; round < kRounds; ++round) {
        const std::pair<double, double> x = first.round();
        const std::pair<double, double> y = second.round();
        if (round < 0)
            continue;
        a.add(x);
        b.add(y);
        ratio.push_back((y.first / y.second) / (x.first / x.second));
    }
    return {a.figures(), b.figures(), bench::median(ratio)};
}

// An older page of 50 messages put in front of about `rows` rows, as a
// person scrolls up: the controller's merge, its announcement and the
// transcript's rows, in this thread's processor time.
class OlderPages {
public:
    static constexpr int kPage = 50;

    explicit OlderPages(int rows) : m_screens(50, kPage - 1)
    {
        // Scrolled up page by page to `rows`.
        while (m_screens.controller.app.messages().size() < rows) {
            m_screens.controller.olderPage(page());
            m_screens.chat.flush();
        }
    }
    double put()
    {
        const QList<ChatMessage> p = page();
        const double start = bench::threadNanos();
        m_screens.controller.olderPage(p);
        m_screens.chat.flush();
        const double spent = bench::threadNanos() - start;
        if (m_screens.chat.transcript()->rowCount() != m_screens.controller.app.messages().size()) {
            std::printf("FAILED: the transcript does not show every message\n");
            std::exit(1);
        }
        return spent;
    }

private:
    QList<ChatMessage> page()
    {
        QList<ChatMessage> p;
        for (int i = 0; i < kPage; ++i)
            p << earlier(m_next--);
        return p;
    }

    Screens m_screens;
    int m_next = 100'000;
};

struct OlderPageFigures {
    double fewNs = 0, manyNs = 0, ratio = 0;
};

// Pages put in front at `few` and at `many` rows in turns, page by page, so
// a change of the machine's speed meets both alike: the median of each and
// of the pairs' ratios.
OlderPageFigures measureOlderPages(int few, int many, int attempts = 4, int pages = 12)
{
    std::vector<double> a, b, ratio;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        OlderPages first(few), second(many);
        for (int i = 0; i < pages; ++i) {
            const double x = first.put();
            const double y = second.put();
            a.push_back(x);
            b.push_back(y);
            ratio.push_back(y / x);
        }
    }
    return {bench::median(a), bench::median(b), bench::median(ratio)};
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    bench::Verdict verdict;
    // "frames [N]": only the frame path, many times over, after N earlier
    // messages (100 unless given), for a profiler.
    const QStringList arguments = app.arguments();
    if (const qsizetype at = arguments.indexOf(QStringLiteral("frames")); at > 0) {
        const int earlierCount = at + 1 < arguments.size() ? arguments.at(at + 1).toInt() : 100;
        for (int i = 0; i < 20; ++i)
            measureFrames(50, earlierCount);
        return 0;
    }

    // "markdown [lines]": only the frame path with the streaming row's
    // Markdown (words in one paragraph, or with line feeds), for a profiler.
    if (const qsizetype at = arguments.indexOf(QStringLiteral("markdown")); at > 0) {
        const bool lines = at + 1 < arguments.size() && arguments.at(at + 1) == QLatin1String("lines");
        for (int i = 0; i < 20; ++i)
            measureFrames(50, 100, true, 0, lines ? Words::LineFeeds : Words::Paragraph);
        return 0;
    }

    const FrameFigures at50 = measureFrames(50, 100);
    const FrameFigures at5000 = measureFrames(5'000, 100);
    std::printf("token frame, all listeners, 50 conversations:    %6.0f ns (fromJson %5.0f ns)\n", at50.pathNs, at50.jsonNs);
    std::printf("token frame, all listeners, 5,000 conversations: %6.0f ns (fromJson %5.0f ns)\n", at5000.pathNs,
                at5000.jsonNs);
    const FrameFigures bare = measureFrames(50, 100, false);
    std::printf("token frame, the controller alone: %6.0f ns (fromJson %5.0f ns), ratio %.2f\n", bare.pathNs, bare.jsonNs,
                bare.ratio);
    verdict.ratio("token frame vs fromJson, 50 conversations", at50.ratio, 2.0);
    verdict.ratio("token frame vs fromJson, 5000 conversations", at5000.ratio, 2.0);

    // With the streaming row's Markdown: the reply starts empty, as a new one does.
    const FrameFigures lineFeeds = measureFrames(50, 100, true, 0, Words::LineFeeds);
    const FrameFigures paragraph = measureFrames(50, 100, true, 0, Words::Paragraph);
    std::printf("token frame with the Markdown, a line feed every 8 words: %6.0f ns (fromJson %5.0f ns)\n",
                lineFeeds.pathNs, lineFeeds.jsonNs);
    std::printf("token frame with the Markdown, words in one paragraph:    %6.0f ns (fromJson %5.0f ns)\n",
                paragraph.pathNs, paragraph.jsonNs);
    verdict.ratio("token frame with the Markdown vs fromJson, a line feed every 8 words", lineFeeds.ratio, 3.0);
    verdict.ratio("token frame with the Markdown vs fromJson, words in one paragraph", paragraph.ratio, 3.0);

    // Each against its own fromJson, the two in turns.
    const PairFigures earlierMessages = measurePair(10, 2, 1'000, 2);
    std::printf("token frame, 10 earlier messages: %6.0f ns; 1,000: %6.0f ns\n", earlierMessages.first.pathNs,
                earlierMessages.second.pathNs);
    verdict.ratio("token frame, 1000 vs 10 earlier messages", earlierMessages.ratio, 1.2);

    const PairFigures replyLength = measurePair(100, 1'000, 100, 50'000);
    std::printf("token frame, 1,000 characters in the reply: %6.0f ns; 50,000: %6.0f ns\n", replyLength.first.pathNs,
                replyLength.second.pathNs);
    verdict.ratio("token frame, 50000 vs 1000 characters in the reply", replyLength.ratio, 1.1);

    const OlderPageFigures pages = measureOlderPages(100, 2'000);
    std::printf("older page of 50 put in front (processor time): at 100 rows %8.0f ns, at 2,000 rows %8.0f ns\n",
                pages.fewNs, pages.manyNs);
    verdict.ratio("older page at 2000 vs 100 rows", pages.ratio, 1.5);
    return verdict.exitCode();
}
