// The controller's turns against the stand-in: the "user_turn" frame of a new
// conversation, streamed frames landing on the pending assistant message,
// frames of other conversations, error frames, the reloads at the end of a
// turn, approvals queued and resumed over the event stream, follow-up
// messages, stopping, lost connections, failures of sending, attachments as
// content blocks, re-attaching to a running turn; then the composer settings,
// slash commands, fork and regenerate, and the frame handling fed directly.
#include "state/app_controller.h"
#include "support/async_wait.h"
#include "support/fakes.h"
#include "support/standin.h"

#include "data/api_error.h"

#include <QSet>
#include <QSignalSpy>
#include <QtTest>

using testsupport::await;
using namespace std::chrono_literals;

namespace {

// The agent selected after signing in. The request paths in this file spell the id out, so they
// change with it.
const QString kAgent = QStringLiteral("ag_writer");
// Expected when a stream breaks after it has begun. A request that fails before its first event
// gets another text, as the approval tests show.
const QString kInterrupted =
    QStringLiteral("连接已中断。已显示的内容会保留，正在自动同步服务端状态；不会重复发送。");
// Shown when the server refuses a message that was added to a running turn.
const QString kRejected = QStringLiteral("追加消息未被接受，原文已保留。");


// JSON written with ' for " (the goldens stay readable).
QString J(const char* text)
{
    // Replaces each apostrophe, so a golden cannot contain one as text. Placeholders such as %1
    // survive and are filled afterwards with arg().
    return QString::fromUtf8(text).replace(QLatin1Char('\''), QLatin1Char('"'));
}

// Text that parses to something other than an object gives an empty one, whose fields then read as
// empty in the comparisons.
QJsonObject obj(const QString& text)
{
    return json::parseAny(text.toUtf8()).toObject();
}

// Every notification while a turn streams, with the transcript it showed.
struct Recorder {
    // A full copy of the transcript for each notification that came while streaming() was true.
    // The last one is the reply as it stood just before the turn ended, which is gone from
    // messages() once the reload has put the server's copy in its place.
    QList<QList<ChatMessage>> streamingTranscripts;
    int notifications = 0;
    void attach(AppController* c)
    {
        QObject::connect(c, &AppController::changed, c, [this, c] {
            ++notifications;
            if (c->streaming())
                streamingTranscripts.append(c->messages());
        });
    }
};

// One line for each run, with the fields parted by bars; an empty field leaves two bars side by
// side. A search that found something reads c1|search|检索|{"q":"x"}|3 个结果|ok. The values are filled
// in one pass, so a percent sign in a tool's output is not taken for a placeholder.
QStringList toolRuns(const ChatMessage& m)
{
    QStringList out;
    for (const ToolRun& r : m.toolRuns)
        out << QStringLiteral("%1|%2|%3|%4|%5|%6")
                   .arg(r.id, r.name, r.displayName, r.input, r.output, r.isError ? "err" : "ok");
    return out;
}

// Returns a copy of the row as the list has it now, or nothing when the conversation is not
// listed. Waiting checks call it anew on each try, so they see a list that was reloaded meanwhile.
std::optional<Conversation> threadOf(const AppController& c, const QString& id)
{
    for (const Conversation& t : c.threads())
        if (t.threadId == id)
            return t;
    return std::nullopt;
}

// Assistant messages that show nothing at all.
int blankReplies(const AppController& c)
{
    // Adds the condition up as 0 or 1. A reply that has words, reasoning, a tool or a file is not
    // blank; usage alone does not count as something shown.
    int n = 0;
    for (const ChatMessage& m : c.messages())
        n += m.role == QLatin1String("assistant") && m.text.isEmpty() && m.reasoning.isEmpty() && m.tools.isEmpty()
            && m.toolRuns.isEmpty() && m.attachments.isEmpty();
    return n;
}

// Kept in the code so that the upload tests need no file on disk.
QByteArray pngBytes()
{
    return QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==");
}

}  // namespace

class TestTurns : public QObject {
    Q_OBJECT

    testsupport::Standin standin;
    // Shared by the controllers a test makes and renewed for each test, so a session stored in one
    // test is not found by the next.
    std::shared_ptr<testsupport::FakeSecretBackend> secrets;
    // How long a resume waits for the head of its answer. make() copies the value, so a test that
    // wants another one has to set it before it signs in; init() puts it back.
    std::chrono::milliseconds resumeHead = 25000ms;

    // `quickPings`: the chat socket pings every 100 ms and gives up 300 ms
    // after a ping that nothing answered.
    std::unique_ptr<AppController> make(bool quickPings = false)
    {
        // The waiting times are cut down from what a user would meet, so retries, closing and
        // failed openings end well within the limits of the tests.
        PlatformApi::Config config = standin.apiConfig();
        config.timing.retryUnit = 10ms;
        config.timing.socketClose = 1000ms;
        config.timing.socketOpen = 2000ms;
        if (quickPings) {
            config.timing.socketPing = 100ms;
            config.timing.socketSilence = 300ms;
        }
        config.timing.resumeHead = resumeHead;
        AppControllerSettings settings;
        settings.historyRetryDelay = 50ms;
        // While a conversation that is not open still runs, the list is asked for again at this
        // interval. leftWhileStreamingStopsRunningWithItsTurn() relies on it.
        settings.runningListPoll = 200ms;
        return std::make_unique<AppController>(new PlatformApi(config),
                                               std::make_shared<SecureSessionStore>(secrets), settings);
    }
    std::unique_ptr<AppController> signedIn(bool quickPings = false)
    {
        auto c = make(quickPings);
        await(c->login(QStringLiteral("demo"), QStringLiteral("demo1234"), false));
        // QCOMPARE leaves by a plain return, which a function returning a pointer cannot contain,
        // so it sits in a lambda of its own. A failure is recorded, but the test goes on.
        [&] { QCOMPARE(c->agentId(), kAgent); }();
        // Later counts of the conversation loads see only what a test caused.
        standin.waitForSignInLoads();
        return c;
    }
    void choose(AppController& c, const QString& threadId)
    {
        // The conversation is looked up in the loaded list and opened by its copy, as a click on
        // its row would do. The await covers the loading of the history, so messages() can be read
        // right after. An id that is not listed is named in the failure.
        const std::optional<Conversation> t = threadOf(c, threadId);
        QVERIFY2(t, qPrintable(threadId));
        await(c.chooseConversation(*t));
    }
    void assistantDelay(int ms)
    {
        standin.control("POST", "/_standin/world", QJsonObject{{"assistant", QJsonObject{{"delay_ms", ms}}}});
    }
    // The client's text frames on chat sockets, decoded.
    QList<QJsonObject> chatFrames()
    {
        // The frame log also holds the opening and closing of sockets, so the event is checked as
        // well as the socket.
        QList<QJsonObject> out;
        for (const QJsonValue& f : standin.frameLog())
            if (f["socket"].toString() == "chat" && f["event"].toString() == "text")
                out << obj(f["data"].toString());
        return out;
    }
    QStringList chatFrameTexts()
    {
        // The same frames as sent, undecoded. Comparing these with a golden also fixes the key
        // order and shows which keys were left out.
        QStringList out;
        for (const QJsonValue& f : standin.frameLog())
            if (f["socket"].toString() == "chat" && f["event"].toString() == "text")
                out << f["data"].toString();
        return out;
    }
    // Waits until the stand-in has logged `n` client frames on chat sockets.
    void chatFramesArrive(int n)
    {
        // The count has to be met exactly. A frame too many is a failure as well, since the number
        // then no longer comes back to n before the timeout.
        QTRY_COMPARE_WITH_TIMEOUT(int(chatFrameTexts().size()), n, 5000);
    }
    int historyLoads(const QString& threadId)
    {
        // Counts from the last reset or cleared log, so opening a conversation with choose() has
        // already added one. Tests take the number before the step they check.
        return int(standin.requestsTo("GET", "/api/agents/ag_writer/threads/" + threadId + "/history").size());
    }
    int threadLoads() { return int(standin.requestsTo("GET", "/api/agents/ag_writer/threads").size()); }
    void scriptChat(const QJsonArray& frames, const QString& then = QStringLiteral("stay"))
    {
        standin.scriptChat(QJsonObject{{"frames", frames}, {"then", then}});
    }
    void scriptHistory(const QJsonObject& page)
    {
        // The star stands for the conversation. The script serves one load, so it has to be set
        // after those loads that should still see the real history.
        standin.script("GET", "/api/agents/ag_writer/threads/*/history", QJsonArray{QJsonObject{{"json", page}}});
    }
    void addThreeReplyThread()
    {
        // Adds two conversations: one with three questions and replies, and one whose second reply
        // is empty. It has to run before signedIn(), because choose() finds conversations in the
        // list loaded there.
        const auto msg = [](const char* role, const QJsonValue& content) {
            return QJsonObject{{"role", role}, {"content", content}};
        };
        standin.control("POST", "/_standin/world", QJsonObject{{"threads", QJsonObject{{kAgent, QJsonArray{
            QJsonObject{{"thread_id", "th_three"}, {"title", "三轮"}, {"days_ago", 0}, {"messages", QJsonArray{
                msg("user", "问题一"), msg("assistant", "回答一"), msg("user", "问题二"), msg("assistant", "回答二"),
                msg("user", "问题三"), msg("assistant", "回答三")}}},
            QJsonObject{{"thread_id", "th_blank"}, {"title", "空回复"}, {"days_ago", 0}, {"messages", QJsonArray{
                msg("user", "问题一"), msg("assistant", "回答一"), msg("user", "问题二"), msg("assistant", "")}}},
        }}}}});
    }
    // Sends one message that pauses for an approval; returns the pending id.
    QString pauseForApproval(AppController& c)
    {
        c.setDraft(QStringLiteral("please approve the plan"));
        await(c.send());
        // In a lambda for the same reason as in signedIn(): the macro returns without a value. If
        // no request came, the caller gets an empty id.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(c.hitlPending().has_value(), 10000); }();
        return c.hitlPending() ? c.hitlPending()->value("pending_id").toString() : QString();
    }

private slots:
    void initTestCase() { QVERIFY2(standin.start(), qPrintable(standin.error())); }
    void init()
    {
        standin.reset();
        assistantDelay(3);
        resumeHead = 25000ms;
        secrets = std::make_shared<testsupport::FakeSecretBackend>();
    }

    // --- sending ---------------------------------------------------------------------------

    void newConversationSendsTheTurn()
    {
        // Follows a first message from the composer to the reloaded transcript. No conversation is
        // open, so send() has to create one before it can connect, and everything chosen in the
        // composer has to turn up in the one frame.
        auto c = signedIn();
        QVERIFY(!c->thread());
        c->selectModel(QStringLiteral("standin/deep"));
        c->setConversationMode(QStringLiteral("plan"));
        c->setReasoningMode(QStringLiteral("enabled"));
        c->setReasoningEffort(QStringLiteral("high"));
        c->toggleKnowledgeBase(QStringLiteral("kb_1"), QStringLiteral("资料"), true);
        c->toggleSkill(QStringLiteral("sk_a"), QStringLiteral("A"), true);
        c->toggleSkill(QStringLiteral("sk_b"), QStringLiteral("B"), true);
        c->toggleSkill(QStringLiteral("sk_a"), QStringLiteral("A 改名"), true);   // keeps its place
        // The blanks and the line break around the text are cut: the message shown and both texts
        // in the frame hold the bare sentence.
        c->setDraft(QStringLiteral("  写一段总结 \n"));
        const int threadsBefore = threadLoads();

        await(c->send());
        QVERIFY2(!c->error(), qPrintable(c->errorText()));
        QVERIFY(c->thread());
        const QString threadId = c->threadId();
        QCOMPARE(standin.requestsTo("POST", "/api/agents/ag_writer/threads").size(), 1);
        QCOMPARE(c->draft(), QString());
        // The draft was kept under the key for a conversation not created yet. It must be gone
        // from there too, or it would return with the next new conversation.
        QCOMPARE(c->drafts().value(kAgent + "/new"), QString());
        QVERIFY(c->streaming());
        // The user's message and the still empty reply that the stream will fill.
        QCOMPARE(c->messages().size(), 2);
        const ChatMessage user = c->messages().at(0);
        QCOMPARE(user.role, QStringLiteral("user"));
        QCOMPARE(user.text, QStringLiteral("写一段总结"));
        QVERIFY(user.id.startsWith("local-"));
        // The id is generated on the client. Its length is that of a UUID without braces: 32
        // digits and 4 hyphens. It goes out as client_request_id, by which the server's echo finds
        // this message again.
        QVERIFY(user.clientId && user.clientId->size() == 36);
        QVERIFY(user.createdAt);
        QVERIFY(!user.pending && !user.queued && !user.failed);
        QCOMPARE(c->messages().at(1).role, QStringLiteral("assistant"));

        // The conversation id appears twice, once on its own and once after sk- in the session
        // key. The skills are in the order they were first switched on, and the labels given with
        // them are not sent.
        const QString golden = J("{'type':'user_turn','client_request_id':'%1','thread_id':'%2','session_key':'sk-%2',"
                                 "'text':'写一段总结','messages':[{'role':'user','content':'写一段总结'}],"
                                 "'model':'standin/deep','conversation_mode':'plan','reasoning_mode':'enabled',"
                                 "'reasoning_effort':'high','knowledge_base_ids':['kb_1'],'skills':['sk_a','sk_b']}")
                                   .arg(*user.clientId, threadId);
        chatFramesArrive(1);
        QCOMPARE(chatFrameTexts(), QStringList{golden});

        // The turn ends: the newest history page and the list are loaded again.
        QTRY_VERIFY_WITH_TIMEOUT(!c->streaming(), 15000);
        // The conversation is new and its history had not been loaded before, so the load at the
        // end of the turn is the first.
        QTRY_VERIFY_WITH_TIMEOUT(historyLoads(threadId) == 1 && !c->busy(), 5000);
        // One load after sending and one at the end of the turn. More are allowed here, since a
        // running conversation may make the list be read again.
        QVERIFY(threadLoads() >= threadsBefore + 2);
        QVERIFY(threadOf(*c, threadId));
        // The first message named the conversation: the open one has its
        // listed title, as the header shows it.
        QCOMPARE(threadOf(*c, threadId)->title, QStringLiteral("写一段总结"));
        QCOMPARE(c->thread()->title, QStringLiteral("写一段总结"));
        QVERIFY2(!c->error(), qPrintable(c->errorText()));
        QCOMPARE(c->messages().size(), 2);
        QVERIFY(c->messages().last().text.contains("结果概览"));
        // After the end nothing of the turn is left in the protocol, so the next message starts a
        // turn instead of joining this one.
        QCOMPARE(c->protocol().phase(), TurnPhase::idle);
        QVERIFY(!c->protocol().turnId());
    }

    // Sends one frame of each kind that adds to a reply and compares the message put together from
    // them. The recorder is needed because the reload at the end replaces the reply.
    void streamedFramesLandOnTheAssistant()
    {
        auto c = signedIn();
        choose(*c, "th_table");
        const QJsonObject attachment{{"type", "attachment"}, {"filename", "chart.png"}, {"media_type", "image/png"},
                                     {"access_url", "/api/media/sample/chart.png"}};
        const QJsonObject usage{{"input_tokens", 10}, {"output_tokens", 3}};
        // Two tool_call_chunk frames share the id c1 and a second tool appears by its result
        // alone. The second token brings its content as a list of parts. Some frames name the
        // conversation and some do not; both belong to this turn.
        scriptChat(QJsonArray{
            QJsonObject{{"type", "turn.started"}, {"thread_id", "$thread_id"}, {"turn_id", "t1"}},
            QJsonObject{{"type", "user"}, {"message", QJsonObject{{"content", "服务端文本"}, {"client_request_id", "$client_request_id"}}}},
            QJsonObject{{"type", "reasoning"}, {"content", "想"}},
            QJsonObject{{"type", "reasoning"}, {"content", "一想"}},
            QJsonObject{{"type", "tool_call_chunk"}, {"id", "c1"}, {"name", "search"}, {"display_name", "检索"}, {"input", "{\"q\""}},
            QJsonObject{{"type", "tool_call_chunk"}, {"id", "c1"}, {"name", "search"}, {"display_name", "检索"}, {"input", QJsonObject{{"q", "x"}}}},
            QJsonObject{{"type", "tool_result"}, {"id", "c1"}, {"name", "search"}, {"display_name", "检索"}, {"output", "3 个结果"}},
            QJsonObject{{"type", "tool_result"}, {"name", "write"}, {"output", "ok"}},
            QJsonObject{{"type", "token"}, {"content", "你"}},
            QJsonObject{{"type", "token"}, {"thread_id", "$thread_id"}, {"content", QJsonArray{"好", QJsonObject{{"text", "！"}}}}},
            QJsonObject{{"type", "usage"}, {"usage", usage}},
            attachment,
            QJsonObject{{"type", "turn.ended"}, {"turn_id", "t1"}},
        });
        Recorder recorder;
        recorder.attach(c.get());
        const int historyBefore = historyLoads("th_table");
        const int threadsBefore = threadLoads();
        c->setDraft(QStringLiteral("画个表"));
        await(c->send());
        QTRY_VERIFY_WITH_TIMEOUT(!c->streaming(), 10000);
        QVERIFY2(!c->error(), qPrintable(c->errorText()));

        // The assistant message kept its row and id through the whole stream.
        const qsizetype row = 4;   // the two of history, the user message, the assistant message
        // Twelve frames come before turn.ended, and each has to announce itself. Fewer snapshots
        // would mean that frames were put together or lost.
        QVERIFY(recorder.streamingTranscripts.size() >= 12);
        const QString assistantId = recorder.streamingTranscripts.first().last().id;
        for (const QList<ChatMessage>& t : std::as_const(recorder.streamingTranscripts)) {
            // The size stays at 4 in each snapshot. A frame that opened a message of its own would
            // show here, even if the final text were right.
            QCOMPARE(t.size(), row);
            QCOMPARE(t.last().id, assistantId);
        }
        const QList<ChatMessage> last = recorder.streamingTranscripts.last();
        // The server's echo replaced the typed text in place. It was matched by the
        // client_request_id that the client had sent, so no second user message appeared.
        QCOMPARE(last.at(row - 2).text, QStringLiteral("服务端文本"));
        const ChatMessage& a = last.last();
        // Still pending, since this snapshot was taken before the frame that ends the turn.
        QVERIFY(a.pending);
        // The first token gives 你. The parts of the second, 好 and ！, are joined with a line break
        // and appended, which makes 你好, a break and ！.
        QCOMPARE(a.text, QStringLiteral("你好\n！"));
        QCOMPARE(a.reasoning, QStringLiteral("想一想"));
        // The later input of c1 took the place of the half-written one instead of being added to
        // it, and the result went to the same run. The result without an id became a run of its
        // own, with its name as the id.
        QCOMPARE(toolRuns(a), (QStringList{"c1|search|检索|{\"q\":\"x\"}|3 个结果|ok", "write|write|||ok|ok"}));
        // The names shown for the tools: the display name where there is one, otherwise the plain
        // name, as for write.
        QCOMPARE(a.tools, (QStringList{"检索", "write"}));
        QCOMPARE(a.usage, std::optional<QJsonObject>(usage));
        QCOMPARE(a.attachments, QList<QJsonObject>{attachment});

        QTRY_COMPARE_WITH_TIMEOUT(historyLoads("th_table"), historyBefore + 1, 5000);
        // Sending reloads the list once and the end of the turn once more, which makes two.
        QTRY_COMPARE_WITH_TIMEOUT(threadLoads(), threadsBefore + 2, 5000);
        for (const ChatMessage& m : c->messages())
            QVERIFY(!m.pending);
    }

    // A frame that names another conversation is dropped whatever its type, so the foreign
    // turn.started and turn.ended neither set a turn id nor end this turn. A frame without a
    // conversation counts as this one's. Of the tokens X, A and B, the last two make AB.
    void frameOfAnotherConversationIsIgnored()
    {
        auto c = signedIn();
        choose(*c, "th_table");
        scriptChat(QJsonArray{
            QJsonObject{{"type", "turn.started"}, {"thread_id", "th_other"}, {"turn_id", "tx"}},
            QJsonObject{{"type", "token"}, {"thread_id", "th_other"}, {"content", "X"}},
            QJsonObject{{"type", "turn.ended"}, {"thread_id", "th_other"}},
            QJsonObject{{"type", "token"}, {"content", "A"}},
            QJsonObject{{"type", "token"}, {"thread_id", "$thread_id"}, {"content", "B"}},
        });
        c->setDraft(QStringLiteral("你好"));
        await(c->send());
        QTRY_COMPARE_WITH_TIMEOUT(c->messages().last().text, QStringLiteral("AB"), 5000);
        QVERIFY(c->streaming());
        QVERIFY(!c->protocol().turnId());
        // No turn.started of this conversation came, so the turn is still in the sending phase
        // although words have arrived.
        QCOMPARE(c->protocol().phase(), TurnPhase::sending);
        // The scripted connection stays open, so the test has to end the turn itself.
        await(c->stop());
        QVERIFY(!c->streaming());
    }

    // The server's message is shown as it stands if it is a text, is not empty, has at most 500
    // characters and holds neither Bearer nor token=. Otherwise the fixed text is shown. The rows
    // of 500 and 501 characters are the two sides of the limit.
    void errorFrames_data()
    {
        QTest::addColumn<QJsonValue>("message");
        QTest::addColumn<QString>("before");   // token text streamed first
        QTest::addColumn<QString>("shown");
        const QString fallback = kStreamFailedText;
        const QString five = QString(500, QChar(u'错'));
        QTest::newRow("500 characters shown") << QJsonValue(five) << QString() << five;
        QTest::newRow("501 characters") << QJsonValue(five + "x") << QString() << fallback;
        QTest::newRow("Bearer") << QJsonValue("bad Bearer abc") << QString() << fallback;
        QTest::newRow("token=") << QJsonValue("url?token=abc") << QString() << fallback;
        QTest::newRow("not a text") << QJsonValue(42) << QString() << fallback;
        QTest::newRow("empty") << QJsonValue("") << QString() << fallback;
        // The blanks around the message are kept, unlike those of a text the user types.
        QTest::newRow("after some text") << QJsonValue(" 模型不可用 ") << QStringLiteral("部分") << QStringLiteral(" 模型不可用 ");
    }
    void errorFrames()
    {
        QFETCH(QJsonValue, message);
        QFETCH(QString, before);
        QFETCH(QString, shown);
        auto c = signedIn();
        choose(*c, "th_table");
        QJsonArray frames{QJsonObject{{"type", "turn.started"}, {"turn_id", "t1"}}};
        // An error can hit a reply that has words already or one that is still empty; the two end
        // differently below.
        if (!before.isEmpty())
            frames.append(QJsonObject{{"type", "token"}, {"content", before}});
        frames.append(QJsonObject{{"type", "error"}, {"message", message}});
        scriptChat(frames);
        const int historyBefore = historyLoads("th_table");
        c->setDraft(QStringLiteral("你好"));
        await(c->send());
        QTRY_VERIFY_WITH_TIMEOUT(!c->streaming(), 5000);
        QCOMPARE(c->errorText(), shown);
        const ChatMessage a = c->messages().last();
        QVERIFY(a.failed);
        QVERIFY(!a.pending);
        // A reply that had begun keeps its words, and the error is found in errorText() alone. An
        // empty one takes the error as its text, so no blank bubble is left.
        QCOMPARE(a.text, before.isEmpty() ? shown : before);
        // No reload after an error frame.
        QTest::qWait(300);
        // A reload here would put the server's record in place of the failed reply, so the count
        // must not have moved after a fixed wait.
        QCOMPARE(historyLoads("th_table"), historyBefore);
        // The two messages of the history, the question and the failed reply.
        QCOMPARE(c->messages().size(), 4);
        // The stream is closed.
        QTRY_VERIFY_WITH_TIMEOUT([&] {
            for (const QJsonValue& f : standin.frameLog())
                if (f["socket"].toString() == "chat" && f["event"].toString() == "close")
                    return true;
            return false;
        }(), 3000);
    }

    // A turn that ends in an error or stops for an approval is no longer
    // shown as running in the conversation list.
    void listReloadsWhenTheTurnFailsOrWaits_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("awaiting");
        QTest::newRow("error") << QStringLiteral("boom now") << false;
        QTest::newRow("approval") << QStringLiteral("please approve it") << true;
    }
    void listReloadsWhenTheTurnFailsOrWaits()
    {
        QFETCH(QString, message);
        QFETCH(bool, awaiting);
        auto c = signedIn();
        choose(*c, "th_table");
        assistantDelay(30);
        const int loadsBefore = threadLoads();
        c->setDraft(message);
        await(c->send());
        QTRY_VERIFY_WITH_TIMEOUT(!c->streaming(), 10000);
        QCOMPARE(c->hitlPending().has_value(), awaiting);
        // The load after sending, and one at the end of the turn.
        QTRY_COMPARE_WITH_TIMEOUT(threadLoads(), loadsBefore + 2, 5000);
        // The row is looked up anew on each try, because the reload replaces the list. It has to
        // show no running turn and, for the approval, that an answer is awaited.
        QTRY_VERIFY_WITH_TIMEOUT(threadOf(*c, "th_table") && !threadOf(*c, "th_table")->turnActive
                                     && threadOf(*c, "th_table")->awaitingUser == awaiting, 5000);
        QCOMPARE(historyLoads("th_table"), 1);   // the transcript is not reloaded
    }

    // A first message can fail at two points: when the conversation is created, or after that when
    // the chat connection opens. A status of 0 marks the first case.
    void sendFailures_data()
    {
        QTest::addColumn<int>("socketStatus");   // 0: the socket is not reached
        QTest::addColumn<QString>("error");
        QTest::newRow("chat socket refused after creating the conversation")
            << 503 << QStringLiteral("对话连接未建立，请检查网络后重试。");
        // A refused handshake is a failed connection, not the end of the session.
        QTest::newRow("chat handshake answered 401")
            << 401 << QStringLiteral("对话连接未建立，请检查网络后重试。");
        QTest::newRow("conversation not created") << 0 << QStringLiteral("无法创建会话");
    }
    void sendFailures()
    {
        QFETCH(int, socketStatus);
        QFETCH(QString, error);
        const bool refuseSocket = socketStatus != 0;
        auto c = signedIn();
        // A file is attached so that the test can see it return to the composer with the text.
        await(c->attach(QStringLiteral("chart.png"), pngBytes()));
        QCOMPARE(c->pendingAttachments().size(), 1);
        const QJsonObject descriptor = c->pendingAttachments().first();
        if (refuseSocket)
            standin.script("GET", "/api/agents/ag_writer/chat/ws", QJsonArray{QJsonObject{{"status", socketStatus}}});
        else
            standin.script("POST", "/api/agents/ag_writer/threads",
                           QJsonArray{QJsonObject{{"status", 500}, {"json", QJsonObject{{"message", "无法创建会话"}}}}});
        c->setDraft(QStringLiteral(" 看图 "));
        await(c->send());
        QCOMPARE(c->errorText(), error);
        QVERIFY(!c->streaming());
        // The conversation is created before the connection opens, so a refused socket leaves it
        // selected. Without a conversation the selection stays empty.
        QCOMPARE(c->thread().has_value(), refuseSocket);
        // The text is back in the composer in its trimmed form, so sending again gives the same
        // message.
        QCOMPARE(c->draft(), QStringLiteral("看图"));
        QCOMPARE(c->drafts().value(c->draftKey()), QStringLiteral("看图"));
        // The draft is stored under the place the user is in now: the created conversation, or
        // still the key for a new one.
        QCOMPARE(c->draftKey(), refuseSocket ? kAgent + "/" + c->threadId() : kAgent + "/new");
        QCOMPARE(c->pendingAttachments(), QList<QJsonObject>{descriptor});
        // The failed message, and no empty reply after it.
        QCOMPARE(c->messages().size(), 1);
        QVERIFY(c->messages().first().failed);
        QCOMPARE(c->messages().first().attachments, QList<QJsonObject>{descriptor});
        for (const ChatMessage& m : c->messages())
            QVERIFY(!m.pending);
        // No user_turn went out in either case, so sending again cannot make the question appear
        // twice.
        QVERIFY(chatFrames().isEmpty());
        // The session stays.
        QVERIFY(c->signedIn());
        QCOMPARE(c->phase(), SessionPhase::workspace);
        QCOMPARE(c->agentId(), kAgent);
    }

    // A write of a turn whose answer is lost after the server carried it out
    // (the new conversation of a first message, a fork): the list read back
    // holds what the server made. The new conversation's failure shows as
    // now; the fork, seen made in the list, is done as if answered (the fork
    // opens, and it says so). A failure the server answered reads nothing
    // back.
    void createdWithLostAnswerIsListed_data()
    {
        // Two kinds of write, each with a lost and a refused answer. Only the lost one leaves open
        // whether the server did it, which is what reading the list again settles.
        QTest::addColumn<QString>("write");
        QTest::addColumn<bool>("applied");   // else answered 500
        QTest::newRow("new conversation, answer lost") << "send" << true;
        QTest::newRow("new conversation, answered 500") << "send" << false;
        QTest::newRow("fork, answer lost") << "fork" << true;
        QTest::newRow("fork, answered 500") << "fork" << false;
    }
    void createdWithLostAnswerIsListed()
    {
        QFETCH(QString, write);
        QFETCH(bool, applied);
        addThreeReplyThread();
        auto c = signedIn();
        if (write == "fork")
            choose(*c, "th_three");
        const QString path = write == "fork" ? QStringLiteral("/api/agents/ag_writer/threads/th_three/fork")
                                             : QStringLiteral("/api/agents/ag_writer/threads");
        standin.script("POST", path,
                       QJsonArray{applied ? QJsonObject{{"pass", true}, {"drop", true}}
                                          : QJsonObject{{"status", 500}, {"json", QJsonObject{{"message", "服务出错"}}}}});
        // Remembers the ids listed before, so the conversation made by the server can be told from
        // the others without knowing its id.
        QSet<QString> before;
        for (const Conversation& t : c->threads())
            before.insert(t.threadId);
        const int loadsBefore = threadLoads();

        if (write == "fork") {
            await(c->forkFromMessage(c->messages().at(1)));
        } else {
            c->setDraft(QStringLiteral("新的问题"));
            await(c->send());
        }
        // Just one of the four rows ends in success: the fork whose answer was lost but which the
        // list shows as made.
        const bool forked = applied && write == "fork";
        const QString error = forked ? QString() : applied ? kConnectionFailedText : QStringLiteral("服务出错");
        QCOMPARE(c->errorText(), error);
        // The write itself is not repeated after the lost answer. Repeating it would make a second
        // conversation.
        QCOMPARE(standin.requestsTo("POST", path).size(), 1);
        QStringList added;
        for (const Conversation& t : c->threads())
            if (!before.contains(t.threadId))
                added << t.threadId;
        QCOMPARE(added.size(), applied ? 1 : 0);
        if (forked) {
            QCOMPARE(c->threadId(), added.first());
            QCOMPARE(c->noticeText(), QStringLiteral("已从该回复分叉出新会话"));
        } else {
            // A lost answer costs one read of the list, an answered failure none. The fork is left
            // out of this check because opening its conversation has effects of its own.
            QCOMPARE(threadLoads(), loadsBefore + (applied ? 1 : 0));
            // Nothing else changed: the selection stays, a first message stays in the composer.
            QCOMPARE(c->threadId(), write == "fork" ? QStringLiteral("th_three") : QString());
        }
        if (write == "send") {
            QCOMPARE(c->draft(), QStringLiteral("新的问题"));
            QVERIFY(chatFrames().isEmpty());
        }
        // The count and the text are taken after the action has settled and compared again after a
        // pause, so a late reload or a text that changes would be noticed.
        const int loadsAfter = threadLoads();
        QTest::qWait(200);
        QCOMPARE(threadLoads(), loadsAfter);
        QCOMPARE(c->errorText(), error);
    }

    // A conversation without a name, whose list was read right after the
    // send and before the server named it: once the server has taken the
    // turn, the header shows the server's name, long before the reply ends.
    void titleFollowsTheServersNameDuringTheFirstReply()
    {
        // No title and no messages: with a blank title in the list, the header has nothing to show
        // until the server names the conversation.
        standin.control("POST", "/_standin/world", QJsonObject{{"threads", QJsonObject{{kAgent, QJsonArray{
            QJsonObject{{"thread_id", "th_unnamed"}, {"title", ""}, {"days_ago", 0}, {"messages", QJsonArray{}}}}}}}});
        auto c = signedIn();
        choose(*c, "th_unnamed");
        QCOMPARE(c->thread()->title, QString());
        // The entries with delay_ms are pauses of the script. The first, 600 ms, gives the test
        // time to rename the conversation before the server takes the turn; the second keeps the
        // reply running for another three seconds.
        scriptChat(QJsonArray{
            QJsonObject{{"delay_ms", 600}},
            QJsonObject{{"type", "turn.started"}, {"thread_id", "$thread_id"}, {"turn_id", "t1"}},
            QJsonObject{{"type", "token"}, {"thread_id", "$thread_id"}, {"content", "开始"}},
            QJsonObject{{"delay_ms", 3000}},
            QJsonObject{{"type", "turn.ended"}, {"thread_id", "$thread_id"}, {"turn_id", "t1"}}});
        const int loads = threadLoads();
        c->setDraft(QStringLiteral("起个名字"));
        // Only the start of the turn is awaited here; the scripted reply goes on in the
        // background.
        await(c->send());
        // The reload of the send, answered before the server names it.
        QVERIFY(standin.waitAnswered("GET", "/api/agents/ag_writer/threads", loads));
        // The new title is written straight through the API, so the controller does not learn of
        // it from an action of its own. It has to read it from the server.
        PlatformApi::RequestArgs args;
        args.body = json::Ordered::object({{QStringLiteral("title"), QStringLiteral("服务器起的名")}});
        await(c->api()->request("PATCH", "/agents/ag_writer/threads/th_unnamed", args));
        // The limit of 2500 ms is below the pause of 3000 ms in the script, so the title must have
        // come during the reply and not with the reload at its end.
        QTRY_COMPARE_WITH_TIMEOUT(c->thread()->title, QStringLiteral("服务器起的名"), 2500);
        QVERIFY(c->streaming());
    }

    // A conversation left while its reply streams: its row stops showing it
    // running once the server's turn has ended, without anything else
    // reloading the list.
    void leftWhileStreamingStopsRunningWithItsTurn()
    {
        addThreeReplyThread();
        // Slow enough for the conversation to be left while the reply is still coming.
        assistantDelay(60);
        auto c = signedIn();
        choose(*c, "th_three");
        c->setDraft(QStringLiteral("慢慢回答"));
        await(c->send());
        QTRY_VERIFY_WITH_TIMEOUT(!c->messages().isEmpty() && !c->messages().last().text.isEmpty(), 10000);
        // The list is read while the turn runs, so the row says so before the conversation is
        // left.
        await(c->refreshConversations());
        QVERIFY(threadOf(*c, "th_three")->turnActive);
        // Opening the other conversation ends the stream on the client but not the turn on the
        // server, so the row goes on saying that it runs.
        choose(*c, "th_blank");
        QVERIFY(threadOf(*c, "th_three")->turnActive);
        QTRY_VERIFY_WITH_TIMEOUT(!threadOf(*c, "th_three")->turnActive, 20000);
        // Nothing runs any more: the list is not asked for again.
        const int loads = threadLoads();
        // Three times the interval of 200 ms set in make(), so a poll that went on would have been
        // counted.
        QTest::qWait(600);
        QCOMPARE(threadLoads(), loads);
    }

    // Goes through the states in which send() must do nothing: the draft stays, no message appears
    // and no frame goes out.
    void sendDoesNothingWhenBlocked()
    {
        // No agent.
        {
            // Not signed in, so no agent is selected.
            auto c = make();
            c->setDraft(QStringLiteral("你好"));
            await(c->send());
            QCOMPARE(c->draft(), QStringLiteral("你好"));
            QVERIFY(c->messages().isEmpty());
        }
        auto c = signedIn();
        // Blank text and nothing attached.
        c->setDraft(QStringLiteral(" \u3000\n"));
        await(c->send());
        QVERIFY(c->messages().isEmpty());
        // An upload runs.
        standin.script("POST", "/api/agents/ag_writer/upload",
                       QJsonArray{QJsonObject{{"hold", "upload"}, {"json", QJsonObject{{"filename", "a.txt"}}}}});
        // attach() has set the uploading state by the time it returns, although the upload is not
        // finished. The task is kept and awaited after the gate opens.
        auto upload = c->attach(QStringLiteral("a.txt"), QByteArray("abc"));
        QVERIFY(c->uploading());
        c->setDraft(QStringLiteral("你好"));
        await(c->send());
        QCOMPARE(c->draft(), QStringLiteral("你好"));
        QVERIFY(c->messages().isEmpty());
        standin.openGate("upload");
        await(std::move(upload));
        QVERIFY(!c->uploading());
        QCOMPARE(c->pendingAttachments().size(), 1);
        // An approval is pending.
        scriptHistory(QJsonObject{{"messages", QJsonArray{}}, {"hitl_pending", QJsonObject{{"pending_id", "p1"}}}});
        choose(*c, "th_table");
        QVERIFY(c->hitlPending());
        c->setDraft(QStringLiteral("你好"));
        await(c->send());
        QCOMPARE(c->draft(), QStringLiteral("你好"));
        QVERIFY(c->messages().isEmpty());
        // Taken at the end so that it covers each of the cases above.
        QVERIFY(chatFrames().isEmpty());
    }

    // The same two files with and without a text. The text becomes the first block when there is
    // one; when it is empty no empty text block is sent.
    void attachmentsBecomeContentBlocks_data()
    {
        QTest::addColumn<QString>("draft");
        QTest::newRow("attachments only") << QString();
        QTest::newRow("text first") << QStringLiteral("看看这些");
    }
    void attachmentsBecomeContentBlocks()
    {
        QFETCH(QString, draft);
        auto c = signedIn();
        choose(*c, "th_table");
        await(c->attach(QStringLiteral("chart.png"), pngBytes()));
        // A descriptor without path or address: those are sent as null.
        standin.script("POST", "/api/agents/ag_writer/upload",
                       QJsonArray{QJsonObject{{"json", QJsonObject{{"filename", "data.bin"}}}}});
        // The length is given explicitly, since the bytes are data and not a text.
        await(c->attach(QStringLiteral("data.bin"), QByteArray("\x01\x02", 2)));
        QVERIFY2(!c->error(), qPrintable(c->errorText()));
        QCOMPARE(c->pendingAttachments().size(), 2);
        const QJsonObject image = c->pendingAttachments().first();
        QVERIFY(!image.value("access_url").toString().isEmpty());
        // An open connection without any frames: the turn stays at its start, so the transcript
        // can be compared in peace.
        scriptChat(QJsonArray{});
        c->setDraft(draft);
        await(c->send());
        QVERIFY2(!c->error(), qPrintable(c->errorText()));
        QVERIFY(c->pendingAttachments().isEmpty());
        // The last message is the pending reply, so the user's is the one before it.
        const ChatMessage user = c->messages().at(c->messages().size() - 2);
        QCOMPARE(user.text, draft);
        QCOMPARE(user.attachments.size(), 2);

        // A picture carries its address twice, as the source and as the preview. Another file has
        // no address at all, and what its descriptor lacks is sent as an empty media type and a
        // null path.
        QString blocks = J("{'type':'image','source':{'type':'url','url':'%1','media_type':'image/png'},"
                           "'preview_url':'%1','workspace_path':'%2','filename':'chart.png'},"
                           "{'type':'file','filename':'data.bin','media_type':'','workspace_path':null}")
                             .arg(image.value("access_url").toString(), image.value("path").toString());
        if (!draft.isEmpty())
            blocks = J("{'type':'text','text':'%1'},").arg(draft) + blocks;
        // Nothing was chosen in the composer, so the two modes go out with their defaults, while
        // model, effort, knowledge bases and skills are missing from the frame instead of being
        // sent empty.
        const QString golden = J("{'type':'user_turn','client_request_id':'%1','thread_id':'th_table',"
                                 "'session_key':'sk-th_table','text':'%2','messages':[{'role':'user','content':[%3]}],"
                                 "'conversation_mode':'craft','reasoning_mode':'auto'}")
                                   .arg(*user.clientId, draft, blocks);
        chatFramesArrive(1);
        QCOMPARE(chatFrameTexts(), QStringList{golden});
        await(c->stop());
    }

    // An upload belongs to the selection it was started in. Opening a conversation ends the
    // uploading state at once, and the answer that comes later must not attach its file to the
    // conversation now open.
    void attachAfterSelectionChangeAddsNothing()
    {
        auto c = signedIn();
        standin.script("POST", "/api/agents/ag_writer/upload",
                       QJsonArray{QJsonObject{{"hold", "upload"}, {"json", QJsonObject{{"filename", "late.txt"}}}}});
        auto upload = c->attach(QStringLiteral("late.txt"), QByteArray("x"));
        QVERIFY(c->uploading());
        choose(*c, "th_table");
        QVERIFY(!c->uploading());
        standin.openGate("upload");
        await(std::move(upload));
        QVERIFY(c->pendingAttachments().isEmpty());
        QVERIFY(!c->uploading());
        QVERIFY(!c->error());
        // A failed upload reports and adds nothing.
        standin.script("POST", "/api/agents/ag_writer/upload",
                       QJsonArray{QJsonObject{{"status", 413}, {"json", QJsonObject{{"message", "文件太大"}}}}});
        // With the selection unchanged a refusal is reported with the server's message, while the
        // upload overtaken above stayed silent.
        await(c->attach(QStringLiteral("big.bin"), QByteArray("x")));
        QCOMPARE(c->errorText(), QStringLiteral("文件太大"));
        QVERIFY(c->pendingAttachments().isEmpty());
        QVERIFY(!c->uploading());
    }

    // --- the end of a turn -------------------------------------------------------------------

    void droppedStreamIsInterrupted_data()
    {
        // The ways in which a stream can end without a turn.ended. The last row leaves the
        // connection open, so there the broken frame alone has to end the streaming.
        QTest::addColumn<QString>("then");
        QTest::addColumn<QJsonArray>("last");   // frames after the partial reply
        QTest::newRow("cut") << "drop" << QJsonArray();
        QTest::newRow("closed while streaming") << "close" << QJsonArray();
        // Open, but neither a frame nor a pong after a ping.
        QTest::newRow("silent after a ping") << "silent" << QJsonArray();
        // A frame that is not JSON is an error of the stream.
        QTest::newRow("malformed frame") << "stay" << QJsonArray{QJsonObject{{"raw", "{\"type\": \"token\", "}}};
    }
    void droppedStreamIsInterrupted()
    {
        QFETCH(QString, then);
        QFETCH(QJsonArray, last);
        // Quick pings are needed for the silent row: the connection looks open, and only the
        // missing pong, 300 ms after a ping, shows that it is dead.
        auto c = signedIn(true);
        choose(*c, "th_table");
        QJsonArray frames{QJsonObject{{"type", "turn.started"}, {"turn_id", "t1"}},
                          QJsonObject{{"type", "token"}, {"content", "部分"}}};
        // Just the malformed row adds something here. It comes after the partial reply, so there
        // are words to keep.
        for (const QJsonValue& frame : last)
            frames.append(frame);
        scriptChat(frames, then);
        Recorder recorder;
        recorder.attach(c.get());
        const int historyBefore = historyLoads("th_table");
        c->setDraft(QStringLiteral("你好"));
        await(c->send());
        QTRY_VERIFY_WITH_TIMEOUT(!c->streaming(), 5000);
        QCOMPARE(c->errorText(), kInterrupted);
        QVERIFY(!recorder.streamingTranscripts.isEmpty());
        // Read from the recorder because the reload that follows replaces the transcript with the
        // server's history.
        QCOMPARE(recorder.streamingTranscripts.last().last().text, QStringLiteral("部分"));
        QTRY_COMPARE_WITH_TIMEOUT(historyLoads("th_table"), historyBefore + 1, 5000);
        // Nothing is sent again.
        QTest::qWait(200);
        // The one frame is the user_turn of the message. Sending it again could run the same
        // question twice.
        QCOMPARE(chatFrames().size(), 1);
    }

    // The server goes away in the middle of a reply: the reply keeps what
    // came, and the conversation's row no longer shows a running turn,
    // although the list cannot be loaded again.
    void serverGoneMidReply()
    {
        auto c = signedIn(true);
        choose(*c, "th_table");
        // With 200 ms between the steps of the reply, the server is stopped well before it is
        // complete.
        assistantDelay(200);
        c->setDraft(QStringLiteral("你好"));
        await(c->send());
        QTRY_VERIFY_WITH_TIMEOUT(!c->messages().last().text.isEmpty(), 10000);
        // Makes sure the row shows the running turn first; otherwise the check after the stop
        // would prove nothing.
        await(c->refreshConversations());
        QVERIFY(threadOf(*c, "th_table")->turnActive);
        const QString shown = c->messages().last().text;
        // Runs on each way out of the test, a failed check included, so the tests that follow find
        // a running server.
        const auto restart = qScopeGuard([this] { QVERIFY2(standin.start(), qPrintable(standin.error())); });
        standin.stop();
        QTRY_VERIFY_WITH_TIMEOUT(!c->streaming(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!c->busy(), 5000);
        // No answer can have said so, since the server is down. The controller takes the mark off
        // its own copy of the list.
        QVERIFY(!threadOf(*c, "th_table")->turnActive);
        // Compared by its beginning, because more words may have arrived between reading the text
        // and the stop.
        QVERIFY(c->messages().last().text.startsWith(shown));
        QCOMPARE(blankReplies(*c), 0);
    }

    // The server's copy of a finished reply takes the live one's place: the
    // tool runs, the usage and the reasoning that the reply showed stay.
    void finishedReplyKeepsWhatItShowed()
    {
        // The stored record holds less than the stream showed. After the reload the two are put
        // together, and both are compared here: the last snapshot of the stream and the message
        // that took its place.
        auto c = signedIn();
        choose(*c, "th_table");
        Recorder recorder;
        recorder.attach(c.get());
        const int historyBefore = historyLoads("th_table");
        c->setDraft(QStringLiteral("你好"));
        await(c->send());
        QTRY_VERIFY_WITH_TIMEOUT(!c->streaming(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(historyLoads("th_table"), historyBefore + 1, 5000);
        // The history request is counted when it reaches the server. Waiting for the controller to
        // be idle makes sure that its answer has been taken in.
        QTRY_VERIFY_WITH_TIMEOUT(!c->busy(), 5000);
        QVERIFY(!recorder.streamingTranscripts.isEmpty());
        const ChatMessage live = recorder.streamingTranscripts.last().last();
        QVERIFY(!live.toolRuns.isEmpty());
        const ChatMessage stored = c->messages().last();
        QVERIFY2(!stored.id.startsWith("local-"), qPrintable(stored.id));   // the server's copy
        QCOMPARE(stored.text, live.text);
        QCOMPARE(toolRuns(stored), toolRuns(live));
        QVERIFY(stored.usage);
        QCOMPARE(stored.reasoning, live.reasoning);
        // A conversation opened afresh shows the server's record as it is.
        choose(*c, "th_table");
        QVERIFY(c->messages().last().toolRuns.isEmpty());
    }

    // A turn_status with active false ends a turn as turn.ended does, with the reload and without
    // an error. With active true it belongs to a running turn and ends nothing.
    void turnStatusInactiveEndsTheTurn()
    {
        auto c = signedIn();
        choose(*c, "th_table");
        scriptChat(QJsonArray{QJsonObject{{"type", "turn_status"}, {"active", true}, {"turn_id", "t7"}},
                              QJsonObject{{"type", "token"}, {"content", "x"}},
                              QJsonObject{{"type", "turn_status"}, {"active", false}}});
        const int historyBefore = historyLoads("th_table");
        c->setDraft(QStringLiteral("你好"));
        await(c->send());
        QTRY_VERIFY_WITH_TIMEOUT(!c->streaming(), 5000);
        QVERIFY(!c->error());
        QTRY_COMPARE_WITH_TIMEOUT(historyLoads("th_table"), historyBefore + 1, 5000);
    }

    void stopCancelsTheTurn()
    {
        auto c = signedIn();
        choose(*c, "th_table");
        assistantDelay(40);
        c->setDraft(QStringLiteral("你好"));
        await(c->send());
        // The first reasoning shows that the turn really runs on the server, so the stop has
        // something to cancel.
        QTRY_VERIFY_WITH_TIMEOUT(!c->messages().last().reasoning.isEmpty(), 5000);
        const int historyBefore = historyLoads("th_table");
        await(c->stop());
        QVERIFY(!c->streaming());
        QVERIFY(!c->error());
        // The first frame is the user_turn and the second the cancel. A third may follow if the
        // reload attaches again, hence at least two.
        QTRY_VERIFY_WITH_TIMEOUT(chatFrameTexts().size() >= 2, 5000);
        QCOMPARE(chatFrameTexts().at(1), J("{'type':'cancel','thread_id':'th_table'}"));
        QTRY_VERIFY_WITH_TIMEOUT(historyLoads("th_table") > historyBefore, 5000);
        // The reload may still find the turn winding down and re-attach to
        // its end; either way it ends, and every connection closes with 1000.
        QTRY_VERIFY_WITH_TIMEOUT(!c->streaming() && !c->busy(), 5000);
        // Counts the sockets opened and those closed with 1000, the code of a normal closure. The
        // two agree once no connection is left open or was simply cut.
        QTRY_VERIFY_WITH_TIMEOUT([&] {
            int opens = 0;
            int closes = 0;
            for (const QJsonValue& f : standin.frameLog()) {
                if (f["socket"].toString() != "chat")
                    continue;
                opens += f["event"].toString() == "open";
                closes += f["event"].toString() == "close" && f["close_code"].toInt() == 1000;
            }
            return opens >= 1 && closes == opens;
        }(), 5000);
        QVERIFY(!c->error());
    }

    // No turn runs on this client, but one may run on the server. So stop() opens a connection
    // just for the cancel, sends it and closes again, which gives exactly the three events
    // compared below.
    void stopWithoutConnection()
    {
        auto c = signedIn();
        choose(*c, "th_table");
        await(c->stop());
        QVERIFY(!c->error());
        QStringList events;
        QTRY_VERIFY_WITH_TIMEOUT([&] {
            // The condition is evaluated again on each try, so the list has to start empty each
            // time.
            events.clear();
            for (const QJsonValue& f : standin.frameLog())
                if (f["socket"].toString() == "chat")
                    events << f["event"].toString() + (f["event"].toString() == "close"
                                                           ? QString::number(f["close_code"].toInt())
                                                           : QString());
            return events.contains("close1000");
        }(), 3000);
        QCOMPARE(events, (QStringList{"open", "text", "close1000"}));
        QCOMPARE(chatFrameTexts(), QStringList{J("{'type':'cancel','thread_id':'th_table'}")});

        // The cancel cannot be delivered.
        standin.script("GET", "/api/agents/ag_writer/chat/ws", QJsonArray{QJsonObject{{"status", 503}}});
        await(c->stop());
        QCOMPARE(c->errorText(), QStringLiteral("停止请求未送达，请检查网络后重试。"));
    }

    // Stop before the turn went out: nothing reaches the server, nothing is reported.
    void stopWhileConnecting_data()
    {
        // The two slow steps before the first frame. The new conversation is held at its creation,
        // the existing one at the opening of its socket.
        QTest::addColumn<bool>("newConversation");
        QTest::newRow("while the conversation is created") << true;
        QTest::newRow("while the connection opens") << false;
    }
    void stopWhileConnecting()
    {
        QFETCH(bool, newConversation);
        auto c = signedIn();
        // The step is held and then really carried out, so the test also covers a success that
        // comes after the stop.
        const QJsonObject slow{{"pass", true}, {"hold", "connecting"}};
        const QString method = newConversation ? QStringLiteral("POST") : QStringLiteral("GET");
        const QString path = newConversation ? QStringLiteral("/api/agents/ag_writer/threads")
                                             : QStringLiteral("/api/agents/ag_writer/chat/ws");
        if (!newConversation)
            choose(*c, "th_table");
        standin.script(method, path, QJsonArray{slow});
        // Signing in and opening the conversation have left requests in the log; without them the
        // wait below counts from zero.
        standin.clearLog();
        c->setDraft(QStringLiteral("你好"));
        // Not awaited, because it cannot finish while the gate is shut.
        c->send();
        QVERIFY(standin.waitForRequests(method, path, 1));
        // Streaming begins with the call and not with the connection, so the user can stop in this
        // state.
        QVERIFY(c->streaming());
        await(c->stop());
        QVERIFY(!c->streaming());
        // The slow step finishes after the stop and changes nothing.
        standin.openGate("connecting");
        QTest::qWait(500);   // nothing to wait on: the late step changes nothing
        QVERIFY2(!c->error(), qPrintable(c->errorText()));
        QVERIFY(!c->streaming());
        // The question stays as the last message and is not marked as failed, since stopping was
        // the user's wish. The empty placeholder of the reply is gone.
        QVERIFY(!c->messages().isEmpty());
        const ChatMessage& last = c->messages().last();
        QCOMPARE(last.role, QStringLiteral("user"));
        QCOMPARE(last.text, QStringLiteral("你好"));
        QVERIFY(!last.failed);
        // Though the connection could be made in the end, neither the question nor a cancel was
        // sent on it.
        QVERIFY(chatFrameTexts().isEmpty());
    }

    // --- approvals ---------------------------------------------------------------------------

    void approvalQueuedThenResumed()
    {
        // The whole way of an approval: the turn pauses, sending is blocked, the decision goes out
        // over HTTP, and the rest of the turn comes back on the event stream of that same request.
        auto c = signedIn();
        const QString pendingId = pauseForApproval(*c);
        QVERIFY(!pendingId.isEmpty());
        const QString threadId = c->threadId();
        // The approval request ends the streaming, but the protocol stays in its own phase instead
        // of going idle.
        QVERIFY(!c->streaming());
        QCOMPARE(c->hitlQueue().size(), 1);
        QCOMPARE(c->protocol().phase(), TurnPhase::awaitingApproval);
        // No reload after the approval request.
        QTest::qWait(200);
        // The conversation was created by this message and had no load before, so zero shows that
        // the pause alone reloads nothing.
        QCOMPARE(historyLoads(threadId), 0);
        // Sending waits for the answer.
        c->setDraft(QStringLiteral("等等"));
        await(c->send());
        // The one frame is that of the first message. The new text stays in the composer until the
        // approval is answered.
        QCOMPARE(chatFrames().size(), 1);
        QCOMPARE(c->draft(), QStringLiteral("等等"));

        Recorder recorder;
        recorder.attach(c.get());
        // The three arguments are the decisions, the id of the request they answer, and a policy
        // that is sent as hitl_policy.
        await(c->resume(QJsonArray{QJsonObject{{"type", "approve"}}}, pendingId, QJsonObject{{"mode", "auto"}}));
        QVERIFY(c->streaming());
        // The answered request leaves the queue at once, before the server has replied. The tests
        // below show when it is put back.
        QVERIFY(!c->hitlPending());
        QVERIFY(c->hitlQueue().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!c->streaming(), 15000);
        QVERIFY2(!c->error(), qPrintable(c->errorText()));
        const QJsonArray resumes = standin.requestsTo("POST", "/api/agents/ag_writer/chat/hitl/resume");
        QCOMPARE(resumes.size(), 1);
        QCOMPARE(resumes.first()["body"].toString(),
                 J("{'thread_id':'%1','decisions':[{'type':'approve'}],'pending_id':'%2','hitl_policy':{'mode':'auto'}}")
                     .arg(threadId, pendingId));
        // The resumed stream went through the same frame handling.
        const ChatMessage resumed = recorder.streamingTranscripts.last().last();
        // The result came without its call in this stream, so the input field is empty. The name
        // and the display name come from the result itself.
        QCOMPARE(toolRuns(resumed), QStringList{"call_write_1|write_file|写入文件||已写入 notes/plan.md|ok"});
        QVERIFY(resumed.text.contains("已完成"));
        QTRY_COMPARE_WITH_TIMEOUT(historyLoads(threadId), 1, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!c->busy(), 5000);
        QVERIFY(!c->hitlPending());
        QVERIFY(c->messages().last().text.contains("已完成"));
    }

    // A resume that fails before its first event: only an error status says
    // the server took no decision; otherwise the reloaded history tells.
    void resumeFailingBeforeAnyEvent_data()
    {
        // Four failures, told apart by what the client can know. A status of 409 is an answer, so
        // the request returns to the queue. In the other three the decision may have been taken,
        // and the queue stays empty until the history says more.
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("requeued");
        QTest::addColumn<bool>("stillWaiting");   // on the server, as the history reports it
        QTest::newRow("refused") << "refused" << QStringLiteral("审批已过期") << true << true;
        QTest::newRow("the connection dropped") << "dropped" << kConnectionFailedText << false << true;
        QTest::newRow("no answer in time") << "late" << kConnectionFailedText << false << true;
        QTest::newRow("decided, then the answer lost") << "applied" << kConnectionFailedText << false << false;
    }
    void resumeFailingBeforeAnyEvent()
    {
        QFETCH(QString, how);
        QFETCH(QString, error);
        QFETCH(bool, requeued);
        QFETCH(bool, stillWaiting);
        // Set before signing in, because make() copies it. The row "late" needs it: its answer
        // waits at a gate that is not opened, and the resume gives up after a second.
        resumeHead = 1000ms;
        auto c = signedIn();
        const QString pendingId = pauseForApproval(*c);
        // Kept whole, so the request put back can be compared in full and not just by its id.
        const QJsonObject request = c->hitlQueue().first();
        const QString resumePath = QStringLiteral("/api/agents/ag_writer/chat/hitl/resume");
        if (how == "refused")
            standin.script("POST", resumePath,
                           QJsonArray{QJsonObject{{"status", 409}, {"json", QJsonObject{{"message", "审批已过期"}}}}});
        else if (how == "dropped")
            standin.control("POST", "/_standin/sse", QJsonObject{{"frames", QJsonArray{}}, {"then", "drop"}});
        else if (how == "applied")
            standin.script("POST", resumePath, QJsonArray{QJsonObject{{"pass", true}, {"drop", true}}});
        else
            standin.script("POST", resumePath, QJsonArray{QJsonObject{{"status", 200}, {"hold", "never"}}});
        await(c->resume(QJsonArray{QJsonObject{{"type", "approve"}}}, pendingId, std::nullopt));
        QTRY_VERIFY_WITH_TIMEOUT(!c->streaming(), 5000);
        QCOMPARE(c->errorText(), error);
        // Checked as soon as the streaming has ended. Putting the request back after a lost answer
        // would invite a second decision on something already decided.
        QCOMPARE(c->hitlQueue(), requeued ? QList<QJsonObject>{request} : QList<QJsonObject>{});
        QTRY_COMPARE_WITH_TIMEOUT(historyLoads(c->threadId()), 1, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!c->busy(), 5000);
        // hitlPending() also covers what the history reports. So a request still waiting on the
        // server is shown again although the queue is empty, and one already decided is not.
        QCOMPARE(c->hitlPending().has_value(), stillWaiting);
        if (stillWaiting)
            QCOMPARE(c->hitlPending()->value("pending_id").toString(), pendingId);
        // The sidebar's marker follows the server too.
        QTRY_VERIFY_WITH_TIMEOUT(threadOf(*c, c->threadId())
                                     && threadOf(*c, c->threadId())->awaitingUser == stillWaiting, 5000);
        // The reload succeeded, but the error of the resume still stands, so the user learns that
        // something went wrong.
        QCOMPARE(c->errorText(), error);
    }

    // The server is down: the decision never reached it, so the request is
    // back with the generic text and still waits for an answer (the send
    // button stays off), also after the reload that cannot reach it either;
    // the same for the live card and for the one the history reported.
    void resumeThatNeverReachedTheServerPutsTheRequestBack_data()
    {
        // A request can be known from the stream, then it is in the queue, or from the loaded
        // history, then the queue is empty. Both have to come back after the failure.
        QTest::addColumn<bool>("fromHistory");
        QTest::newRow("live card") << false;
        QTest::newRow("card from the history") << true;
    }
    void resumeThatNeverReachedTheServerPutsTheRequestBack()
    {
        QFETCH(bool, fromHistory);
        auto c = signedIn();
        const QString pendingId = pauseForApproval(*c);
        if (fromHistory) {
            // Opened again: only the history tells what waits.
            const Conversation opened = *c->thread();
            await(c->chooseConversation(std::nullopt));
            await(c->chooseConversation(opened));
            QVERIFY(c->hitlQueue().isEmpty());
            QVERIFY(c->hitlPending().has_value());
            QCOMPARE(c->hitlPending()->value("pending_id").toString(), pendingId);
        }
        // The card is read from the place where this case holds it, to compare it with what is put
        // back.
        const QJsonObject request = fromHistory ? *c->hitlPending() : c->hitlQueue().first();
        // Brings the server back for the tests that follow, also when a check fails before the
        // end.
        const auto restart = qScopeGuard([this] { QVERIFY2(standin.start(), qPrintable(standin.error())); });
        standin.stop();
        // A kept connection may not have seen the server go yet: a decision
        // written on it would be lost after it was sent, which is another
        // case. Past the idle time the decision goes on a new connection,
        // which the stopped server refuses.
        QTest::qWait(int(c->api()->timing().keepAliveIdle.count()) + 300);
        await(c->resume(QJsonArray{QJsonObject{{"type", "approve"}}}, pendingId, std::nullopt));
        QTRY_VERIFY_WITH_TIMEOUT(!c->streaming(), 5000);
        QCOMPARE(c->errorText(), kConnectionFailedText);
        // The request is in the queue now, also when it had come from the history and the queue
        // was empty before.
        QCOMPARE(c->hitlQueue(), QList<QJsonObject>{request});
        // The reply that never came leaves no empty bubble.
        QCOMPARE(blankReplies(*c), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!c->busy(), 5000);
        // Gives the failed reload time to do harm. An answer that did not come must not be read as
        // a history without an approval.
        QTest::qWait(300);
        QVERIFY(c->hitlPending().has_value());
        QCOMPARE(c->hitlPending()->value("pending_id").toString(), pendingId);
        // Checked for the live card alone, where the phase had been reached through the stream.
        if (!fromHistory)
            QCOMPARE(c->protocol().phase(), TurnPhase::awaitingApproval);
    }

    // The id does not match what is queued, so nothing is taken out of the queue. The decision is
    // sent all the same, and the server's refusal is what the user sees.
    void resumeWithUnknownPendingIdStillAsks()
    {
        auto c = signedIn();
        const QString pendingId = pauseForApproval(*c);
        await(c->resume(QJsonArray{QJsonObject{{"type", "reject"}}}, QStringLiteral("nope"), std::nullopt));
        // Nothing matched: the queued request stays the one shown.
        QCOMPARE(c->hitlQueue().size(), 1);
        QCOMPARE(c->hitlPending()->value("pending_id").toString(), pendingId);
        QTRY_VERIFY_WITH_TIMEOUT(!c->streaming(), 5000);
        const QJsonArray resumes = standin.requestsTo("POST", "/api/agents/ag_writer/chat/hitl/resume");
        QCOMPARE(resumes.size(), 1);
        QCOMPARE(resumes.first()["json"]["pending_id"].toString(), QStringLiteral("nope"));
        QCOMPARE(c->errorText(), QStringLiteral("没有等待处理的审批请求。"));
        // Still one: after the refusal the request is neither lost nor queued a second time.
        QCOMPARE(c->hitlQueue().size(), 1);
    }

    // The stream breaks after its first events, so the server did accept the decision. That makes
    // it an interrupted turn with its own text, in contrast to a resume that fails before any
    // event.
    void resumeStreamCut()
    {
        auto c = signedIn();
        const QString pendingId = pauseForApproval(*c);
        // Prepares the event stream of the resume: a start, half a reply, then a cut without an
        // end.
        standin.control("POST", "/_standin/sse",
                        QJsonObject{{"frames", QJsonArray{QJsonObject{{"type", "turn.resumed"}, {"turn_id", "t"}},
                                                          QJsonObject{{"type", "token"}, {"content", "一半"}}}},
                                    {"then", "drop"}});
        Recorder recorder;
        recorder.attach(c.get());
        await(c->resume(QJsonArray{QJsonObject{{"type", "approve"}}}, pendingId, std::nullopt));
        QTRY_VERIFY_WITH_TIMEOUT(!c->streaming(), 5000);
        QCOMPARE(c->errorText(), kInterrupted);
        QCOMPARE(recorder.streamingTranscripts.last().last().text, QStringLiteral("一半"));
        QVERIFY(c->hitlQueue().isEmpty());   // answered: it does not come back
    }

    void approvalWithoutRequestObjectEndsAndReloads()
    {
        // A request that is not an object cannot be queued or shown. The turn still ends, and the
        // history is loaded to find out what waits.
        auto c = signedIn();
        choose(*c, "th_table");
        scriptChat(QJsonArray{QJsonObject{{"type", "turn.started"}, {"turn_id", "t1"}},
                              QJsonObject{{"type", "hitl_required"}, {"request", "not an object"}}});
        // The reload is what carries the request.
        scriptHistory(QJsonObject{{"messages", QJsonArray{}}, {"hitl_pending", QJsonObject{{"pending_id", "p9"}}}});
        const int historyBefore = historyLoads("th_table");
        c->setDraft(QStringLiteral("你好"));
        await(c->send());
        QTRY_VERIFY_WITH_TIMEOUT(!c->streaming(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(historyLoads("th_table"), historyBefore + 1, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(c->hitlPending().has_value(), 5000);
        QCOMPARE(c->hitlPending()->value("pending_id").toString(), QStringLiteral("p9"));
        // Reported by the history, the request is shown but not queued. The queue holds what came
        // over the stream.
        QVERIFY(c->hitlQueue().isEmpty());
        QVERIFY(!c->error());
    }

    // --- follow-up messages -------------------------------------------------------------------

    void followUpIntoRunningTurn()
    {
        // A message sent while a turn runs joins that turn. It is shown as queued, sent with the
        // id of the turn it is meant for, and marked as taken once the server has used it.
        auto c = signedIn();
        choose(*c, "th_table");
        assistantDelay(15);
        c->setDraft(QStringLiteral("你好"));
        await(c->send());
        // The follow-up names the turn it expects to join, so the id has to be known before it is
        // sent.
        QTRY_VERIFY_WITH_TIMEOUT(c->protocol().turnId().has_value(), 5000);
        const QString turnId = *c->protocol().turnId();
        Recorder recorder;
        recorder.attach(c.get());
        c->setDraft(QStringLiteral(" 再补充一点 "));
        await(c->send());
        QVERIFY(!c->error());
        QCOMPARE(c->draft(), QString());
        // Found by its text, because it need not be the last message. If there were none, the
        // empty message returned would fail the next check.
        const ChatMessage followUp = [&] {
            for (const ChatMessage& m : c->messages())
                if (m.text == QStringLiteral("再补充一点"))
                    return m;
            return ChatMessage();
        }();
        QVERIFY(followUp.clientId);
        // Here the id and the client id are the same, unlike in a first message with its local-
        // prefix. The id is also sent as client_pending_id, by which the later frames about this
        // message find it.
        QCOMPARE(followUp.id, *followUp.clientId);
        QVERIFY(followUp.queued && followUp.pending);
        QVERIFY(!followUp.createdAt);
        // The protocol keeps a record of the message under that id, and its status is checked at
        // the end.
        QVERIFY(c->protocol().steer(followUp.id));
        chatFramesArrive(2);
        const QStringList sent = chatFrameTexts();
        // Shorter than the frame of a first message: the modes, the model and the mounts are not
        // repeated, since the running turn has its own.
        QCOMPARE(sent.last(), J("{'type':'user_turn','thread_id':'th_table','delivery':'auto','expected_turn_id':'%1',"
                                "'client_pending_id':'%2','text':'再补充一点',"
                                "'messages':[{'role':'user','content':'再补充一点'}]}")
                                  .arg(turnId, followUp.id));

        QTRY_VERIFY_WITH_TIMEOUT(!c->streaming(), 15000);
        QVERIFY2(!c->error(), qPrintable(c->errorText()));
        QCOMPARE(c->protocol().steer(followUp.id)->status, SteerStatus::applied);
        // Queued while it waited, taken into the turn before the turn ended.
        bool sawQueued = false;
        bool sawTaken = false;
        for (const QList<ChatMessage>& t : std::as_const(recorder.streamingTranscripts))
            for (const ChatMessage& m : t)
                if (m.clientId == followUp.id) {
                    sawQueued |= m.queued;
                    // A snapshot counts as taken only after an earlier one showed the message
                    // queued, so the order is checked along with the two states.
                    sawTaken |= sawQueued && !m.queued && !m.pending;
                }
        QVERIFY(sawQueued);
        QVERIFY(sawTaken);
    }

    void followUpRejected()
    {
        // The server refuses the follow-up with a frame of its own. That touches the added message
        // alone: it is marked as failed and keeps its text, while the running turn goes on.
        auto c = signedIn();
        choose(*c, "th_table");
        // A turn the stand-in does not run: it refuses follow-ups.
        scriptChat(QJsonArray{QJsonObject{{"type", "turn.started"}, {"turn_id", "t1"}}});
        c->setDraft(QStringLiteral("你好"));
        await(c->send());
        QTRY_VERIFY_WITH_TIMEOUT(c->protocol().turnId().has_value(), 5000);
        c->setDraft(QStringLiteral("还有"));
        await(c->send());
        QTRY_COMPARE_WITH_TIMEOUT(c->errorText(), kRejected, 5000);
        const ChatMessage followUp = c->messages().at(c->messages().size() - 1);
        QCOMPARE(followUp.text, QStringLiteral("还有"));
        QVERIFY(followUp.failed);
        QVERIFY(!followUp.queued && !followUp.pending);
        QVERIFY(c->streaming());
        // The scripted turn has no end, so it is stopped here.
        await(c->stop());
    }

    // The resumed turn arrives on an event stream, which cannot carry a message to the server. The
    // follow-up therefore opens a chat connection, and that connection takes over the rest of the
    // turn.
    void followUpWhileResumeStreams()
    {
        auto c = signedIn();
        const QString pendingId = pauseForApproval(*c);
        assistantDelay(15);
        await(c->resume(QJsonArray{QJsonObject{{"type", "approve"}}}, pendingId, std::nullopt));
        // The resumed turn runs on the server.
        QTRY_COMPARE_WITH_TIMEOUT(c->protocol().phase(), TurnPhase::running, 5000);
        const int framesBefore = int(chatFrames().size());
        c->setDraft(QStringLiteral("顺便"));
        await(c->send());
        QVERIFY2(!c->error(), qPrintable(c->errorText()));
        chatFramesArrive(framesBefore + 1);
        const QList<QJsonObject> sent = chatFrames();
        // The key delivery marks a message added to a running turn. The frame of a first message
        // does not have it.
        QCOMPARE(sent.last()["delivery"].toString(), QStringLiteral("auto"));
        // The rest of the turn comes over the chat connection; the cancelled
        // resume stream reports nothing.
        QTRY_VERIFY_WITH_TIMEOUT(!c->streaming(), 15000);
        QVERIFY2(!c->error(), qPrintable(c->errorText()));
        QTRY_VERIFY_WITH_TIMEOUT(!c->busy(), 5000);
        // After the last reload the transcript comes from the server, so finding the text there
        // shows that the message was really taken in.
        bool echoed = false;
        for (const ChatMessage& m : c->messages())
            echoed |= m.text == QStringLiteral("顺便");
        QVERIFY(echoed);
    }

    void reattachSubscribesToTheRunningTurn()
    {
        // The first connection is given up when the conversation is opened again. The history says
        // that a turn still runs, and a subscribe frame asks for the rest of it without sending
        // the question again.
        auto c = signedIn();
        choose(*c, "th_table");
        assistantDelay(15);
        c->setDraft(QStringLiteral("你好"));
        await(c->send());
        QTRY_VERIFY_WITH_TIMEOUT(c->protocol().turnId().has_value(), 5000);
        // Opening the conversation again while its turn runs re-attaches.
        choose(*c, "th_table");
        QVERIFY(c->streaming());
        // The user_turn of the first connection and the subscribe of the second.
        chatFramesArrive(2);
        QCOMPARE(chatFrameTexts().last(), J("{'type':'subscribe','thread_id':'th_table'}"));
        QTRY_VERIFY_WITH_TIMEOUT(!c->streaming(), 15000);
        QVERIFY2(!c->error(), qPrintable(c->errorText()));
        QTRY_VERIFY_WITH_TIMEOUT(!c->busy(), 5000);
        // The transcript is whole in the end although the reply came over two connections.
        QVERIFY(c->messages().last().text.contains("结果概览"));
    }

    void choosingAnotherAgentResetsTheProtocol()
    {
        // A second agent is needed for the switch. It is added before signing in, so that the
        // loaded list has it.
        standin.control("POST", "/_standin/world", QJsonObject{{"agents", QJsonArray{
            QJsonObject{{"agent_id", "ag_second"}, {"owner", "demo"}, {"name", "二号"}}}}});
        auto c = signedIn();
        choose(*c, "th_table");
        // A turn that starts and does not end, so a turn id and a follow-up are both still open
        // when the agent changes.
        scriptChat(QJsonArray{QJsonObject{{"type", "turn.started"}, {"turn_id", "t1"}}});
        c->setDraft(QStringLiteral("你好"));
        await(c->send());
        QTRY_VERIFY_WITH_TIMEOUT(c->protocol().turnId().has_value(), 5000);
        c->setDraft(QStringLiteral("追加"));
        await(c->send());
        QVERIFY(!c->protocol().steers().empty());
        Agent second;
        for (const Agent& a : c->agents())
            if (a.agentId == "ag_second")
                second = a;
        // The turn id and the noted follow-ups belong to the old agent's conversation. Left in
        // place, the next message would be sent as a follow-up to a turn of the other agent.
        await(c->chooseAgent(second));
        QVERIFY(!c->protocol().turnId());
        QVERIFY(c->protocol().steers().empty());
        QCOMPARE(c->protocol().phase(), TurnPhase::idle);
        QVERIFY(!c->streaming());
    }

    // --- composer settings and slash commands -----------------------------------------------------

    void reasoningSettings_data()
    {
        // Start values, one call with its value, then the values expected and the number of
        // notifications. The two settings depend on each other: an effort makes no sense with
        // reasoning disabled, so either call may change the other setting.
        QTest::addColumn<QString>("startMode");
        QTest::addColumn<QString>("startEffort");
        QTest::addColumn<QString>("call");      // "mode" or "effort"
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("effort");
        QTest::addColumn<int>("notifications");
        QTest::newRow("effort lifts disabled to auto") << "disabled" << "" << "effort" << "high" << "auto" << "high" << 1;
        QTest::newRow("empty effort keeps the mode") << "disabled" << "" << "effort" << "" << "disabled" << "" << 1;
        QTest::newRow("disabled clears the effort") << "enabled" << "high" << "mode" << "disabled" << "disabled" << "" << 1;
        QTest::newRow("enabled keeps the effort") << "auto" << "low" << "mode" << "enabled" << "enabled" << "low" << 1;
        QTest::newRow("unknown mode ignored") << "auto" << "low" << "mode" << "max" << "auto" << "low" << 0;
    }
    void reasoningSettings()
    {
        QFETCH(QString, startMode);
        QFETCH(QString, startEffort);
        QFETCH(QString, call);
        QFETCH(QString, value);
        QFETCH(QString, mode);
        QFETCH(QString, effort);
        QFETCH(int, notifications);
        auto c = make();
        // The mode is set a second time because setting an effort can move it from disabled to
        // auto.
        c->setReasoningMode(startMode);
        c->setReasoningEffort(startEffort);
        c->setReasoningMode(startMode);
        // Created after the preparation, so it counts the one call under test. An unknown mode has
        // to give 0.
        QSignalSpy changed(c.get(), &AppController::changed);
        if (call == "mode")
            c->setReasoningMode(value);
        else
            c->setReasoningEffort(value);
        QCOMPARE(c->reasoningMode(), mode);
        QCOMPARE(c->reasoningEffort(), effort);
        QCOMPARE(changed.count(), notifications);
    }

    // The names of the modes are compared exactly: Plan with a capital is not known, changes
    // nothing and does not notify.
    void composerSettings()
    {
        auto c = make();
        QSignalSpy changed(c.get(), &AppController::changed);
        c->setConversationMode(QStringLiteral("Plan"));
        QCOMPARE(c->conversationMode(), QStringLiteral("craft"));
        QCOMPARE(changed.count(), 0);
        c->setConversationMode(QStringLiteral("ask"));
        QCOMPARE(c->conversationMode(), QStringLiteral("ask"));
        QCOMPARE(changed.count(), 1);

        c->selectModel(QStringLiteral("standin/fast"));
        QCOMPARE(c->model(), std::optional<QString>("standin/fast"));
        c->selectModel(std::nullopt);
        QVERIFY(!c->model());
        // One for the conversation mode and one for each of the two calls of selectModel().
        QCOMPARE(changed.count(), 3);

        c->toggleSkill(QStringLiteral("a"), QStringLiteral("A"), true);
        c->toggleSkill(QStringLiteral("b"), QStringLiteral("B"), true);
        // Switching on a skill that is already there renames it in place, so A2 stays in front of
        // B.
        c->toggleSkill(QStringLiteral("a"), QStringLiteral("A2"), true);
        c->toggleKnowledgeBase(QStringLiteral("k"), QStringLiteral("K"), true);
        // Switches off something that was not mounted. The list stays as it is, but the call still
        // notifies, as the count below shows.
        c->toggleKnowledgeBase(QStringLiteral("gone"), QStringLiteral("G"), false);
        using Mounts = QList<std::pair<QString, QString>>;
        QCOMPARE(c->mountedSkills(), (Mounts{{"a", "A2"}, {"b", "B"}}));
        QCOMPARE(c->mountedKnowledgeBases(), (Mounts{{"k", "K"}}));
        c->toggleSkill(QStringLiteral("a"), QString(), false);
        QCOMPARE(c->mountedSkills(), (Mounts{{"b", "B"}}));
        c->clearTurnMounts();
        QVERIFY(c->mountedSkills().isEmpty() && c->mountedKnowledgeBases().isEmpty());
        // Three from before, five calls of the toggles, one more for taking the skill out and one
        // for clearing both lists make 10.
        QCOMPARE(changed.count(), 10);

        // Positions outside the list change nothing and do not notify.
        c->removeAttachment(0);
        c->removeAttachment(-1);
        QCOMPARE(changed.count(), 10);
    }

    // After the first removal two files are left, so position 5 is outside the list and must not
    // notify. The names left show that the one in the middle went.
    void removeAttachmentByPosition()
    {
        auto c = signedIn();
        for (const char* name : {"a.txt", "b.txt", "c.txt"})
            await(c->attach(QString::fromLatin1(name), QByteArray("x")));
        QCOMPARE(c->pendingAttachments().size(), 3);
        QSignalSpy changed(c.get(), &AppController::changed);
        c->removeAttachment(1);
        c->removeAttachment(5);
        QCOMPARE(changed.count(), 1);
        QStringList names;
        for (const QJsonObject& d : c->pendingAttachments())
            names << d.value("filename").toString();
        QCOMPARE(names, (QStringList{"a.txt", "c.txt"}));
    }

    void slashCommandsLoadOnceAndRetry()
    {
        auto c = signedIn();
        // The first load fails. This stays silent, since the commands are only an aid in the
        // composer, and the list stays empty, which is what makes the next call ask again.
        standin.script("GET", "/api/slash/commands", QJsonArray{QJsonObject{{"status", 500}}});
        await(c->loadSlashCommands());
        QVERIFY(c->slashCommands().isEmpty());
        QVERIFY(!c->error());
        await(c->loadSlashCommands());
        QCOMPARE(c->slashCommands().size(), 2);
        await(c->loadSlashCommands());
        // Three calls but two requests: the third finds the list filled and sends nothing.
        QCOMPARE(standin.requestsTo("GET", "/api/slash/commands").size(), 2);
        QCOMPARE(standin.requestsTo("GET", "/api/slash/commands").last()["query"]["origin"].toString(), "ui");

        // Two loads while the list is empty both ask; the answer that comes last stays.
        auto other = make();
        await(other->login(QStringLiteral("demo"), QStringLiteral("demo1234"), false));
        standin.waitForSignInLoads();
        // The first answer is held, the second comes at once. They also have different shapes, an
        // object with commands and a bare list, and both are understood.
        standin.script("GET", "/api/slash/commands",
                       QJsonArray{QJsonObject{{"hold", "late"},
                                              {"json", QJsonObject{{"commands", QJsonArray{QJsonObject{{"name", "late"}}}}}}},
                                  QJsonObject{{"json", QJsonArray{QJsonObject{{"name", "early"}}}}}});
        const int asked = int(standin.requestsTo("GET", "/api/slash/commands").size());
        auto first = other->loadSlashCommands();
        // The first request has to be at the server before the second is sent, or they would swap
        // their answers.
        QVERIFY(standin.waitForRequests("GET", "/api/slash/commands", asked + 1));
        auto second = other->loadSlashCommands();
        await(std::move(second));
        QCOMPARE(other->slashCommands().first().value("name").toString(), QStringLiteral("early"));
        standin.openGate("late");
        await(std::move(first));
        QCOMPARE(other->slashCommands().size(), 1);
        // Unlike on the pages with a list, the answer that arrives last is kept, even though it
        // was asked for first.
        QCOMPARE(other->slashCommands().first().value("name").toString(), QStringLiteral("late"));
        // Two from the first controller and two from this one.
        QCOMPARE(standin.requestsTo("GET", "/api/slash/commands").size(), 4);
    }

    // --- thread actions -------------------------------------------------------------------------

    void forkFromMessage()
    {
        addThreeReplyThread();
        auto c = signedIn();
        choose(*c, "th_three");
        QCOMPARE(c->messages().size(), 6);
        // Questions stand at the even positions and replies at the odd ones, so 3 is the second
        // reply.
        const ChatMessage second = c->messages().at(3);
        QCOMPARE(second.text, QStringLiteral("回答二"));
        await(c->forkFromMessage(second));
        QVERIFY2(!c->error(), qPrintable(c->errorText()));
        const QJsonArray forks = standin.requestsTo("POST", "/api/agents/ag_writer/threads/th_three/fork");
        QCOMPARE(forks.size(), 1);
        // The reply is named by its id, which the server knows because the transcript was loaded
        // from its history.
        QCOMPARE(forks.first()["body"].toString(), J("{'message_id':'%1'}").arg(second.id));
        QVERIFY(c->threadId() != QStringLiteral("th_three"));
        QVERIFY(threadOf(*c, c->threadId()));
        QCOMPARE(c->noticeText(), QStringLiteral("已从该回复分叉出新会话"));
        // History up to and including the chosen reply.
        QCOMPARE(c->messages().size(), 4);
        QCOMPARE(c->messages().last().text, QStringLiteral("回答二"));
    }

    // The fork is answered with success, but the reloaded list does not hold the conversation
    // named. Without its row there is nothing to open, so the old one stays selected and no notice
    // is shown.
    void forkIntoAnUnknownThreadSelectsNothing()
    {
        addThreeReplyThread();
        auto c = signedIn();
        choose(*c, "th_three");
        c->clearError();
        standin.script("POST", "/api/agents/ag_writer/threads/th_three/fork",
                       QJsonArray{QJsonObject{{"json", QJsonObject{{"thread_id", "th_missing"}}}}});
        const int threadsBefore = threadLoads();
        await(c->forkFromMessage(c->messages().at(1)));
        // The list was read once to look for the new conversation.
        QCOMPARE(threadLoads(), threadsBefore + 1);
        QCOMPARE(c->threadId(), QStringLiteral("th_three"));
        QVERIFY(!c->notice());
        QVERIFY(!c->error());

        // A failed fork reports.
        standin.script("POST", "/api/agents/ag_writer/threads/th_three/fork",
                       QJsonArray{QJsonObject{{"status", 404}, {"json", QJsonObject{{"message", "找不到要分叉的消息。"}}}}});
        await(c->forkFromMessage(c->messages().at(1)));
        QCOMPARE(c->errorText(), QStringLiteral("找不到要分叉的消息。"));
    }

    // The fork has to end before the question that is asked again, so the number counts the
    // replies from the end down to the one before the chosen. For the third of three that is 2,
    // which keeps 4 messages; for the second it is 3, which keeps 2. Where no fork is possible the
    // question goes into a new conversation.
    void regenerateFrom_data()
    {
        QTest::addColumn<QString>("thread");
        QTest::addColumn<int>("reply");        // position in the transcript
        QTest::addColumn<QString>("body");     // fork body, "" for a new conversation
        QTest::addColumn<QString>("question");
        QTest::addColumn<int>("kept");         // messages of the fork
        QTest::newRow("third of three") << "th_three" << 5 << J("{'assistant_turns_from_end':2}") << "问题三" << 4;
        QTest::newRow("second of three") << "th_three" << 3 << J("{'assistant_turns_from_end':3}") << "问题二" << 2;
        QTest::newRow("first reply: new conversation") << "th_three" << 1 << QString() << "问题一" << 0;
        QTest::newRow("reply without text: new conversation") << "th_blank" << 3 << QString() << "问题二" << 0;
    }
    void regenerateFrom()
    {
        QFETCH(QString, thread);
        QFETCH(int, reply);
        QFETCH(QString, body);
        QFETCH(QString, question);
        QFETCH(int, kept);
        addThreeReplyThread();
        auto c = signedIn();
        choose(*c, thread);
        // The connection stays open without frames, so the question and its pending reply remain
        // as they were sent.
        scriptChat(QJsonArray{});
        const ChatMessage message = c->messages().at(reply);
        await(c->regenerateFrom(message));
        QVERIFY2(!c->error(), qPrintable(c->errorText()));
        const QJsonArray forks = standin.requestsTo("POST", "/api/agents/ag_writer/threads/" + thread + "/fork");
        const QJsonArray created = standin.requestsTo("POST", "/api/agents/ag_writer/threads");
        if (body.isEmpty()) {
            QVERIFY(forks.isEmpty());
            QCOMPARE(created.size(), 1);
            // The question and the pending reply. After a fork the kept messages come before these
            // two.
            QCOMPARE(c->messages().size(), 2);
        } else {
            QCOMPARE(forks.size(), 1);
            QCOMPARE(forks.first()["body"].toString(), body);
            QVERIFY(created.isEmpty());
            QCOMPARE(c->messages().size(), kept + 2);
        }
        QVERIFY(c->threadId() != thread);
        chatFramesArrive(1);
        const QList<QJsonObject> sent = chatFrames();
        // The text of the question was taken from the message in front of the chosen reply, not
        // from the composer.
        QCOMPARE(sent.first()["text"].toString(), question);
        QCOMPARE(sent.first()["thread_id"].toString(), c->threadId());
        QCOMPARE(c->noticeText(), QStringLiteral("已在新会话中重新生成"));
        QCOMPARE(c->messages().at(c->messages().size() - 2).text, question);
        await(c->stop());
    }

    void regenerateWhoseSendFailsIsNotReported()
    {
        // The two steps of regenerating can fail apart: here the fork succeeds and the connection
        // for the question is refused.
        addThreeReplyThread();
        auto c = signedIn();
        choose(*c, "th_three");
        standin.script("GET", "/api/agents/ag_writer/chat/ws", QJsonArray{QJsonObject{{"status", 503}}});
        await(c->regenerateFrom(c->messages().at(5)));
        // The fork is selected, the question waits in the composer, and no
        // notice claims a regeneration that did not happen.
        QCOMPARE(standin.requestsTo("POST", "/api/agents/ag_writer/threads/th_three/fork").size(), 1);
        QVERIFY(c->threadId() != QStringLiteral("th_three"));
        QCOMPARE(c->errorText(), QStringLiteral("对话连接未建立，请检查网络后重试。"));
        QVERIFY(!c->notice());
        QCOMPARE(c->draft(), QStringLiteral("问题三"));
        QCOMPARE(c->drafts().value(c->draftKey()), QStringLiteral("问题三"));
    }

    void regenerateIntoANewConversationLeavesTheOldOnesApprovalAndFiles()
    {
        // A new conversation must not inherit what waits in the old one. An approval carried over
        // would block the send, and a file carried over would go out with the wrong question.
        addThreeReplyThread();
        auto c = signedIn();
        choose(*c, "th_three");
        // The old conversation waits for an approval and holds a file for its next turn.
        scriptChat(QJsonArray{QJsonObject{{"type", "turn.started"}, {"turn_id", "t1"}},
                              QJsonObject{{"type", "hitl_required"},
                                          {"request", QJsonObject{{"pending_id", "p_old"}, {"action_requests", QJsonArray{}}}}}});
        c->setDraft(QStringLiteral("继续"));
        await(c->send());
        QTRY_VERIFY_WITH_TIMEOUT(c->hitlPending().has_value(), 5000);
        await(c->attach(QStringLiteral("笔记.txt"), QByteArray("notes")));
        QCOMPARE(c->pendingAttachments().size(), 1);

        scriptChat(QJsonArray{});
        // Position 1 is the first reply. No reply comes before it, so a new conversation is
        // created and not a fork.
        await(c->regenerateFrom(c->messages().at(1)));
        QVERIFY2(!c->error(), qPrintable(c->errorText()));
        QVERIFY(c->threadId() != QStringLiteral("th_three"));
        QVERIFY(!c->hitlPending());
        QVERIFY(c->hitlQueue().isEmpty());
        QVERIFY(c->pendingAttachments().isEmpty());
        // One frame from the turn that paused and one for the question asked again.
        chatFramesArrive(2);
        const QJsonObject sent = chatFrames().last();
        QCOMPARE(sent["thread_id"].toString(), c->threadId());
        QCOMPARE(sent["text"].toString(), QStringLiteral("问题一"));
        // A plain text and not a list of blocks, so the file of the old conversation was not sent
        // with it.
        QCOMPARE(sent["messages"].toArray().first()["content"].toString(), QStringLiteral("问题一"));
        QCOMPARE(c->noticeText(), QStringLiteral("已在新会话中重新生成"));
        await(c->stop());
    }

    void regenerateNeedsAReplyAndAQuestion()
    {
        addThreeReplyThread();
        auto c = signedIn();
        choose(*c, "th_three");
        // A user message, a message not in the transcript: nothing happens.
        await(c->regenerateFrom(c->messages().at(0)));
        // It has the right role and a text, but an id that the transcript does not hold, so no
        // question can be found for it.
        ChatMessage stranger(QStringLiteral("nowhere"), QStringLiteral("assistant"));
        stranger.text = QStringLiteral("x");
        await(c->regenerateFrom(stranger));
        QCOMPARE(c->threadId(), QStringLiteral("th_three"));
        QVERIFY(standin.requestsTo("POST", "/api/agents/ag_writer/threads/th_three/fork").isEmpty());
        QVERIFY(!c->notice());

        // A fork the list does not know fails with the generic text.
        standin.script("POST", "/api/agents/ag_writer/threads/th_three/fork",
                       QJsonArray{QJsonObject{{"json", QJsonObject{{"thread_id", "th_missing"}}}}});
        await(c->regenerateFrom(c->messages().at(5)));
        // Here the missing conversation is an error, unlike in a plain fork, because the question
        // has nowhere to go.
        QCOMPARE(c->errorText(), kConnectionFailedText);
        QVERIFY(!c->notice());
        QVERIFY(chatFrames().isEmpty());
    }

    // --- frames fed directly -----------------------------------------------------------------------

    void userEcho_data()
    {
        // Each row is an echo of the user's own message, written in one of the forms the client
        // accepts. The id may stand in the inner message or in the frame itself, and the pending
        // id goes before the request id.
        QTest::addColumn<QString>("frame");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("reconciled");
        QTest::newRow("inside message") << J("{'type':'user','message':{'client_request_id':'c1','content':'服务端'}}")
                                        << "服务端" << true;
        QTest::newRow("the frame itself, content blocks")
            << J("{'type':'user','client_request_id':'c1','content':[{'type':'text','text':'块'}]}") << "块" << true;
        QTest::newRow("pending id of the frame")
            << J("{'type':'user','message':{'content':'x'},'client_pending_id':'c1'}") << "x" << true;
        QTest::newRow("pending id before request id")
            << J("{'type':'user','message':{'client_pending_id':'c1','client_request_id':'zz','content':'p'}}")
            << "p" << true;
        QTest::newRow("text when no content") << J("{'type':'user','message':{'client_request_id':'c1','text':'来自 text'}}")
                                              << "来自 text" << true;
        // An echo with empty content still confirms the message, but must not wipe out the text
        // the user typed.
        QTest::newRow("empty content keeps the text")
            << J("{'type':'user','message':{'client_request_id':'c1','content':''}}") << "本地" << true;
        // Without a matching id the echo changes nothing. In particular it does not add a second
        // message.
        QTest::newRow("no client id") << J("{'type':'user','message':{'content':'别的'}}") << "本地" << false;
        QTest::newRow("another client id") << J("{'type':'user','client_request_id':'c2','content':'别的'}") << "本地"
                                           << false;
    }
    void userEcho()
    {
        QFETCH(QString, frame);
        QFETCH(QString, text);
        QFETCH(bool, reconciled);
        auto c = make();
        // The message as it stands before the server has answered: a local id, the client id c1,
        // queued and pending.
        ChatMessage mine(QStringLiteral("local-1-0"), QStringLiteral("user"));
        mine.text = QStringLiteral("本地");
        mine.clientId = QStringLiteral("c1");
        mine.pending = true;
        mine.queued = true;
        // The transcript is filled directly, so no server and no sign-in are needed.
        c->conversation().transcript().replace({mine});
        QSignalSpy changed(c.get(), &AppController::changed);
        // The decoded frame is applied together with the current selection epoch, as belonging to
        // the conversation that is open now.
        c->conversation().turn().apply(ChatProtocol::decode(obj(frame)), c->selectionEpoch());
        // One notification in each row, also for the echoes that match nothing.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(c->messages().size(), 1);
        QCOMPARE(c->messages().first().text, text);
        // The two flags are cleared together by a matching echo and stay together without one.
        QCOMPARE(c->messages().first().pending, !reconciled);
        QCOMPARE(c->messages().first().queued, !reconciled);
    }

    // While a reply streams only its row is announced; any other frame
    // announces every part of the state.
    void replyFramesAnnounceOnlyTheirRow()
    {
        using Change = AppController::MessagesChange;
        auto c = make();
        // With one question in place the reply becomes row 1, the row expected in the changes
        // below.
        c->conversation().transcript().replace({ChatMessage(QStringLiteral("q1"), QStringLiteral("user"))});
        // The frames are fed without a send, so the streaming state has to be set by hand.
        c->conversation().turn().setStreaming(true);
        QSignalSpy messages(c.get(), &AppController::messagesChanged);
        QSignalSpy parts(c.get(), &AppController::partsChanged);
        QSignalSpy session(c.get(), &AppController::sessionChanged);
        QSignalSpy turn(c.get(), &AppController::turnChanged);
        QSignalSpy changed(c.get(), &AppController::changed);
        const auto feed = [&](const QString& frame) {
            // The spies are emptied before each frame, so the counts that follow belong to that
            // frame alone.
            for (QSignalSpy* spy : {&messages, &parts, &session, &turn, &changed})
                spy->clear();
            c->conversation().turn().apply(ChatProtocol::decode(obj(frame)), c->selectionEpoch());
        };

        // The first token brings the reply's message: the list itself changed.
        feed(J("{'type':'token','content':'a'}"));
        QCOMPARE(messages.count(), 1);
        QCOMPARE(c->messagesChange().kind, Change::Kind::Any);
        // Remembered after the first token, so that the replies counted at the end start from
        // here.
        const qint64 revision = c->messagesRevision();
        // One frame of each further kind that fills a reply. The first two bring words, the others
        // set or replace parts of the message.
        const QStringList replyFrames{
            J("{'type':'token','content':'b'}"),
            J("{'type':'reasoning','content':'r'}"),
            J("{'type':'tool_call_chunk','id':'c1','name':'search','input':'{}'}"),
            J("{'type':'tool_result','id':'c1','output':'ok'}"),
            J("{'type':'usage','usage':{'input_tokens':3}}"),
            J("{'type':'attachment','file_id':'f1','filename':'a.txt'}"),
        };
        for (const QString& frame : replyFrames) {
            feed(frame);
            QCOMPARE(messages.count(), 1);
            // Words only add to the reply's texts (the transcript appends them).
            const QString type = QJsonDocument::fromJson(frame.toUtf8()).object().value("type").toString();
            const bool words = type == QLatin1String("token") || type == QLatin1String("reasoning");
            // Announcing the row alone lets a view redraw one message. The last value tells
            // whether the texts merely grew at their end, which holds for the token and the
            // reasoning and not for tools, usage or files.
            QCOMPARE(c->messagesChange(), (Change{Change::Kind::Row, 1, 0, words}));
            // The three counts are added up; none can be negative, so a sum of zero clears them
            // all.
            QCOMPARE(parts.count() + session.count() + turn.count(), 0);
            QCOMPARE(changed.count(), 1);
        }
        // The revision goes up by one for each of the six frames.
        QCOMPARE(c->messagesRevision(), revision + replyFrames.size());
        QCOMPARE(c->messages().size(), 2);
        QCOMPARE(c->messages().last().text, QStringLiteral("ab"));

        // The turn's end changes more than the reply.
        feed(J("{'type':'turn.ended'}"));
        // Ending the turn touches the state of the turn and the message flags as well, so it is
        // announced as a change of everything and the view cannot rely on a single row.
        QCOMPARE(turn.count(), 1);
        QCOMPARE(parts.count(), 1);
        // The signal carries the changed parts as a set of flags; here they are all set.
        QCOMPARE(parts.first().first().toUInt(), unsigned(AppController::AllParts));
        QCOMPARE(c->messagesChange().kind, Change::Kind::Any);
        QVERIFY(!c->streaming());
    }

    void framesNotifyOnceEach()
    {
        // The number of notifications for each frame is checked with what the frame does. One
        // controller goes through them in sequence, so each step builds on the state the earlier
        // ones left.
        auto c = make();
        ChatMessage followUp(QStringLiteral("s1"), QStringLiteral("user"));
        followUp.clientId = QStringLiteral("s1");
        followUp.queued = followUp.pending = true;
        ChatMessage other(QStringLiteral("s2"), QStringLiteral("user"));
        other.clientId = QStringLiteral("s2");
        other.queued = other.pending = true;
        c->conversation().transcript().replace({followUp, other});
        c->conversation().turn().setStreaming(true);
        QSignalSpy changed(c.get(), &AppController::changed);
        // Returns how many notifications the one frame caused. The epoch is read for each call, so
        // it fits the current selection.
        const auto feed = [&](const QString& frame) {
            changed.clear();
            c->conversation().turn().apply(ChatProtocol::decode(obj(frame)), c->selectionEpoch());
            return changed.count();
        };

        QCOMPARE(feed(J("{'type':'token','content':'a'}")), 1);
        QCOMPARE(c->messages().size(), 3);   // a pending assistant after the follow-ups
        const QString assistantId = c->messages().last().id;
        QCOMPARE(feed(J("{'type':'token','content':'b'}")), 1);
        QCOMPARE(feed(J("{'type':'reasoning','content':'r'}")), 1);
        // A frame of another conversation is dropped before it can change anything, and so it is
        // the case that gives 0.
        QCOMPARE(feed(J("{'type':'token','thread_id':'th_elsewhere','content':'X'}")), 0);
        QCOMPARE(feed(J("{'type':'turn.started','thread_id':'th_elsewhere','turn_id':'tx'}")), 0);
        QVERIFY(!c->protocol().turnId());
        // A frame of this conversation notifies even if its content is of no use; the value itself
        // is not stored.
        QCOMPARE(feed(J("{'type':'usage','usage':'not an object'}")), 1);
        QVERIFY(!c->messages().last().usage);
        QCOMPARE(feed(J("{'type':'something.else'}")), 1);
        // After all these frames the reply is still the same message, with the words of two tokens
        // and one reasoning.
        QCOMPARE(c->messages().last().id, assistantId);
        QCOMPARE(c->messages().last().text, QStringLiteral("ab"));
        QCOMPARE(c->messages().last().reasoning, QStringLiteral("r"));

        // Withdrawn: the message goes; refused: it stays, failed.
        QCOMPARE(feed(J("{'type':'steer.removed','client_pending_id':'s1'}")), 1);
        QCOMPARE(c->messages().size(), 2);
        QCOMPARE(c->messages().first().id, QStringLiteral("s2"));
        QCOMPARE(feed(J("{'type':'steer.rejected','client_pending_id':'s2'}")), 1);
        QVERIFY(c->messages().first().failed);
        QCOMPARE(c->errorText(), kRejected);

        // Approval requests: once per pending id, always without one; each
        // frame ends the turn with its own single notification.
        QCOMPARE(feed(J("{'type':'hitl_required','request':{'pending_id':'p1','n':1}}")), 1);
        QVERIFY(!c->streaming());
        QVERIFY(!c->messages().last().pending);
        QCOMPARE(feed(J("{'type':'hitl_required','request':{'pending_id':'p1','n':2}}")), 1);
        QCOMPARE(feed(J("{'type':'hitl_required','request':{'n':3}}")), 1);
        QCOMPARE(feed(J("{'type':'hitl_required','request':{'n':3}}")), 1);
        QCOMPARE(c->hitlQueue().size(), 3);
        QCOMPARE(c->hitlQueue().first().value("n").toInt(), 1);
        // The request shown is the oldest in the queue.
        QCOMPARE(c->hitlPending(), std::optional<QJsonObject>(c->hitlQueue().first()));
        QCOMPARE(c->protocol().phase(), TurnPhase::awaitingApproval);

        // A token after the end starts a new assistant message.
        QCOMPARE(feed(J("{'type':'token','content':'new'}")), 1);
        // The earlier reply was finished by the approval request, so it must not be written to
        // again.
        QVERIFY(c->messages().last().id != assistantId);
        QCOMPARE(feed(J("{'type':'turn.ended'}")), 1);
        QCOMPARE(c->protocol().phase(), TurnPhase::idle);
    }
};

QTEST_MAIN(TestTurns)
#include "tst_turns.moc"
