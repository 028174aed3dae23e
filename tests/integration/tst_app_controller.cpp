// AppController against the stand-in: sign-in, restore, expiry, the
// notification stream and its back-off, agents, conversations, history and
// drafts.
#include "state/app_controller.h"
#include "support/async_wait.h"
#include "support/fakes.h"
#include "support/held_calls.h"
#include "support/standin.h"
#include "ui/chat/chat_page.h"

#include "core/detached.h"
#include "data/api_error.h"
#include "data/chat_connection.h"

#include <QSignalSpy>
#include <QtTest>

using testsupport::await;
using namespace std::chrono_literals;

namespace {

// The chat connection of a turn, as far as the controller's tear-down sees it.
class FakeChat final : public ChatConnection {
public:
    // The flag is written through this pointer and stays the caller's, so the bool has to live at
    // least until close() has run.
    explicit FakeChat(bool* closed) : m_closed(closed) {}
    // Finishes without yielding, so a reader of the events sees an empty sequence that ends at
    // once.
    QCoro::AsyncGenerator<ChatEvent> events() override { co_return; }
    void send(const json::Ordered&) override {}
    // A QCoro task runs at once up to its first suspension, and there is none here. The flag is
    // therefore set by the call itself, even if the caller never awaits the result.
    QCoro::Task<void> close() override
    {
        *m_closed = true;
        co_return;
    }

private:
    bool* m_closed;
};

// Stands in for re-attaching to a running turn (by default nothing
// attaches: these tests run no turn machinery) and notes what was shown.
class AttachStandIn final : public QObject {
    Q_OBJECT
public:
    // Chooses how attachNow() ends: nothing returns false, fails throws an AppError, attaches
    // returns true.
    enum class Attach { nothing, fails, attaches };
    Attach attach = Attach::nothing;
    int calls = 0;
    // The transcript's size at the last notification, and at the start of re-attaching.
    qsizetype notifiedMessages = -1;
    // Stays -1 until re-attaching starts, so a test can tell "never asked" from "asked while
    // nothing was shown" (0).
    qsizetype shownWhenAttaching = -1;

    // The controller becomes the parent. That keeps this object alive as long as the controller
    // and lets attachStandIn() find it again.
    explicit AttachStandIn(AppController* c) : QObject(c)
    {
        // Keeps the size as it was when listeners were last told, not the current one. Messages
        // added without a notification don't count, which is the difference shownWhenAttaching is
        // there to expose.
        connect(c, &AppController::changed, this, [this, c] { notifiedMessages = c->messages().size(); });
        // Replaces the controller's way of attaching to a turn. The epoch passed in is ignored, so
        // a stale call would be counted like a current one.
        c->conversation().turn().setAttach([this](AppController::Epoch) { return attachNow(); });
    }

private:
    // Counts the call and takes the snapshot before the outcome is decided, so both are recorded
    // for an attempt that throws too.
    QCoro::Task<bool> attachNow()
    {
        ++calls;
        shownWhenAttaching = notifiedMessages;
        if (attach == Attach::fails)
            throw AppError(QStringLiteral("对话连接未建立，请检查网络后重试。"));
        co_return attach == Attach::attaches;
    }
};

// An empty name matches any child, so the search goes by type among the direct children. The
// result is dereferenced unchecked: the controller must come from make(), which adds the child.
AttachStandIn& attachStandIn(AppController& c)
{
    return *c.findChild<AttachStandIn*>(QString(), Qt::FindDirectChildrenOnly);
}

// A turn streams on a chat connection that notes its closing.
void pretendStreaming(AppController& c, bool* closed)
{
    // The turn takes ownership of the connection, while the flag stays with the test. After this
    // call streaming() can be expected to turn false, and the flag true, when the controller tears
    // the chat down.
    c.conversation().turn().setStreaming(true, std::make_unique<FakeChat>(closed));
}

// An empty id leaves the key out of the object altogether, which is how the tests make the
// controller invent a fallback id.
QJsonObject message(const QString& id, const QString& text, const QString& role = QStringLiteral("user"))
{
    QJsonObject o{{"role", role}, {"content", text}};
    if (!id.isEmpty())
        o.insert("id", id);
    return o;
}

// Builds one history answer. By default it is the last page: nothing older, a null cursor, no
// running turn and no loading on the server. Tests override from the left, so passing turnActive
// means spelling out the cursor as well.
QJsonObject page(const QJsonArray& messages, bool hasMore = false, const QJsonValue& cursor = QJsonValue::Null,
                 bool turnActive = false, bool loading = false)
{
    return QJsonObject{{"messages", messages},     {"has_more", hasMore},        {"next_cursor", cursor},
                       {"turn_active", turnActive}, {"history_loading", loading}, {"hitl_pending", QJsonValue::Null}};
}

QStringList ids(const QList<ChatMessage>& messages)
{
    QStringList out;
    for (const ChatMessage& m : messages)
        out << m.id;
    return out;
}

// Counts over the whole frame log it is given, so a result is a total for the log and not a number
// since the last check.
int count(const QJsonArray& frames, const QString& socket, const QString& event)
{
    int n = 0;
    for (const QJsonValue& f : frames)
        if (f["socket"].toString() == socket && f["event"].toString() == event)
            ++n;
    return n;
}

// Awaits `task`, then sets `*done`.
QCoro::Task<void> marking(QCoro::Task<void> task, bool* done)
{
    // If the task throws, the flag stays false. A test polling the flag then runs into its time
    // limit instead of taking the failure for a completed call.
    co_await std::move(task);
    *done = true;
}

// A conversation list answer: one conversation per id, newest first.
QJsonArray listOf(const QStringList& ids)
{
    QJsonArray list;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Each entry is a minute older than the one before: three ids get now, now - 60 and now - 120
    // seconds. The clock is read once before the loop, so the order cannot be upset by a second
    // passing in between.
    for (qsizetype i = 0; i < ids.size(); ++i)
        list.append(QJsonObject{{"thread_id", ids[i]}, {"title", "对话 " + ids[i]}, {"last_active", now - i * 60}});
    return list;
}

QStringList idsOf(const QList<Conversation>& list)
{
    QStringList out;
    for (const Conversation& c : list)
        out << c.threadId;
    return out;
}

}  // namespace

// The tests share one server, started once and reset before each test function and data row. Each
// builds its own controller through make() or signedIn(), scripts the server's answers, drives the
// controller and then checks its state against the request and frame logs. Scripts for a sign-in's
// own loads must be set before it; scripts for later loads go after signedIn(), which has let the
// background loads settle.
class TestAppController : public QObject {
    Q_OBJECT

    testsupport::Standin standin;
    // Shared with each controller make() builds, so a second controller in the same test finds
    // what the first one stored, as after a restart of the program.
    std::shared_ptr<testsupport::FakeSecretBackend> secrets;

    // Builds a controller that has neither started nor signed in, with waits cut short so that
    // retries and refused sockets fit into a test.
    std::unique_ptr<AppController> make(AppControllerSettings settings = {})
    {
        PlatformApi::Config config = standin.apiConfig();
        config.timing.retryUnit = 10ms;
        config.timing.socketClose = 1000ms;
        config.timing.socketOpen = 1000ms;   // some refused handshakes end only at this limit
        // Only ever shortens the delay: a longer setting is cut to 100 ms, a shorter one asked for
        // by a test is kept.
        settings.historyRetryDelay = std::min(settings.historyRetryDelay, std::chrono::milliseconds(100));
        auto c = std::make_unique<AppController>(new PlatformApi(config),
                                                 std::make_shared<SecureSessionStore>(secrets), settings);
        // Not leaked: the constructor makes it a child of the controller, which deletes it.
        new AttachStandIn(c.get());
        return c;
    }
    // Signed in as "demo", with the sign-in's background loads settled.
    std::unique_ptr<AppController> signedIn(bool remember = false)
    {
        auto c = make();
        await(c->login(QStringLiteral("demo"), QStringLiteral("demo1234"), remember));
        // Without this wait, a late load of the sign-in could use up an answer scripted afterwards
        // or add to a request count the test is about to compare.
        standin.waitForSignInLoads();
        return c;
    }
    // Gives an empty string both when no token is stored and when an empty one is. Tests that need
    // the difference look the key up with contains().
    QString storedToken() const { return secrets->values.value(SecureSessionStore::kTokenKey); }
    void scriptHistory(const QJsonArray& responses, bool repeat = false)
    {
        // The wildcard covers every conversation, but only of the agent ag_writer. Answers are
        // handed out in the order given; with repeat, a single one can serve a whole series of
        // retries.
        QJsonObject route{{"method", "GET"},
                         {"path", "/api/agents/ag_writer/threads/*/history"},
                         {"responses", responses},
                         {"repeat", repeat}};
        standin.control("POST", "/_standin/script", route);
    }
    // Returns a copy, so it stays usable after the list is reloaded or the conversation deleted.
    // The list must not be empty, as first() requires an element.
    Conversation firstThread(AppController& c)
    {
        return c.threads().first();
    }

private slots:
    // A failure here makes Qt Test skip the test functions, so none runs against a server that did
    // not start.
    void initTestCase() { QVERIFY2(standin.start(), qPrintable(standin.error())); }
    void init()
    {
        standin.reset();
        // A new store also resets the failure switches, the held removals and the removal counter
        // that an earlier test may have changed.
        secrets = std::make_shared<testsupport::FakeSecretBackend>();
    }

    void passwordSignInEntersTheWorkspace()
    {
        auto c = make();
        QSignalSpy changed(c.get(), &AppController::changed);
        // The blanks around the name are deliberate: the user name below is expected without them.
        await(c->login(QStringLiteral("  demo "), QStringLiteral("demo1234"), true));
        QCOMPARE(c->phase(), SessionPhase::workspace);
        QCOMPARE(c->userName(), QStringLiteral("demo"));
        QVERIFY(!c->busy());
        QVERIFY(!c->error());
        // What was saved is compared with the token in use, so storing a different one would show.
        QCOMPARE(storedToken(), *c->api()->token());
        // Agents, models and the first agent's conversations are loaded and it is selected.
        QVERIFY(!c->agents().isEmpty());
        QVERIFY(!c->models().isEmpty());
        QCOMPARE(c->agentId(), c->agents().first().agentId);
        QVERIFY(!c->threads().isEmpty());
        // With no conversation open, the draft is filed under the agent's id followed by "/new".
        QCOMPARE(c->draftKey(), c->agentId() + "/new");
        // A lower bound only, so that an extra notification along the way does not break the test.
        QVERIFY(changed.count() >= 2);

        // Choosing the agent right after sign-in leaves the notification stream open.
        QTRY_VERIFY_WITH_TIMEOUT(c->pushSocket() != nullptr, 10000);
        // Leaves time for an unwanted second opening or a closing to reach the frame log before
        // the counts are compared.
        QTest::qWait(200);
        QVERIFY(c->pushSocket());
        const QJsonArray frames = standin.frameLog();
        QCOMPARE(count(frames, "notifications", "open"), 1);
        QCOMPARE(count(frames, "notifications", "close"), 0);
    }

    // What a sign-in asks for: the agents, the models and the chosen agent's
    // conversations once each, whether marking the chosen agent read works
    // or not; once marked read, the agent counts nothing unread.
    void signInLoadsEachOnceBeforeMarkingRead_data()
    {
        QTest::addColumn<int>("readStatus");
        QTest::addColumn<qint64>("unread");   // the chosen agent's count afterwards
        // The list starts with 4 unread. Marking read brings that to 0; when the server answers
        // 500, the 4 has to remain.
        QTest::newRow("marked read") << 200 << qint64(0);
        QTest::newRow("mark-read refused") << 500 << qint64(4);
    }
    void signInLoadsEachOnceBeforeMarkingRead()
    {
        QFETCH(int, readStatus);
        QFETCH(qint64, unread);
        const int rounds = 1;
        // Has to come before the sign-in, since the count of 4 must already be in the first agent
        // list the controller loads.
        standin.control("POST", "/_standin/world", QJsonObject{{"agents", QJsonArray{
            QJsonObject{{"agent_id", "ag_writer"}, {"owner", "demo"}, {"name", "写作助手"}, {"unread_count", 4}}}}});
        if (readStatus != 200)
            standin.script("POST", "/api/agents/ag_writer/read",
                           QJsonArray{QJsonObject{{"status", readStatus}, {"json", QJsonObject{{"detail", "no"}}}}});
        auto c = signedIn();
        QTest::qWait(300);
        // Checked on the selected agent and on its entry in the list, because the two must not
        // drift apart.
        QCOMPARE(c->agent()->unreadCount, unread);
        QCOMPARE(c->agents().first().unreadCount, unread);
        // Other requests of a sign-in are filtered out, so that they cannot disturb the order and
        // the counts below.
        const QStringList watched{"GET /api/agents", "GET /api/providers/resolved", "GET /api/agents/ag_writer/threads",
                                  "POST /api/agents/ag_writer/read"};
        QStringList seen;
        for (const QJsonValue& r : standin.requestLog()) {
            const QString line = r["method"].toString() + " " + r["path"].toString();
            if (watched.contains(line))
                seen << line;
        }
        QStringList expected{"GET /api/agents", "GET /api/providers/resolved", "POST /api/agents/ag_writer/read",
                             "GET /api/agents/ag_writer/threads"};
        // Only the first two requests have a fixed order: agents, then models. Marking read and
        // loading the conversations are merely counted, so either may come first.
        QCOMPARE(seen.mid(0, 2), expected.mid(0, 2));
        QCOMPARE(seen.count("POST /api/agents/ag_writer/read"), 1);
        for (const char* load : {"GET /api/agents", "GET /api/providers/resolved", "GET /api/agents/ag_writer/threads"})
            QVERIFY2(seen.count(load) == rounds, qPrintable(seen.join(", ")));

        // Another agent: its conversations once, and no list again.
        standin.clearLog();
        // Copies the first agent that is not selected. The result is empty if there is only one
        // agent, and the check after it then fails the test instead of dereferencing nothing.
        const std::optional<Agent> other = [&]() -> std::optional<Agent> {
            for (const Agent& a : c->agents())
                if (a.agentId != c->agentId())
                    return a;
            return std::nullopt;
        }();
        QVERIFY(other);
        await(c->chooseAgent(*other));
        standin.waitForSignInLoads();
        QStringList loads;
        for (const QJsonValue& r : standin.requestLog())
            if (r["method"].toString() == "GET")
                loads << r["path"].toString();
        // Compares every GET since the log was cleared, so one extra load of any kind fails here,
        // as does a second load of the conversations.
        QCOMPARE(loads, QStringList{"/api/agents/" + other->agentId + "/threads"});
    }

    void wrongPasswordStaysAtLogin()
    {
        auto c = make();
        await(c->login(QStringLiteral("demo"), QStringLiteral("nope"), true));
        QCOMPARE(c->phase(), SessionPhase::starting);   // login() does not pass through start()
        QCOMPARE(c->errorText(), AppController::kWrongPasswordText);
        QVERIFY(!c->busy());
        QVERIFY(!c->signedIn());
    }

    void phoneCodeSignIn()
    {
        auto c = make();
        const PhoneCodeResult code = await(c->requestPhoneCode(QStringLiteral("13800000000")));
        QVERIFY(!code.challengeId.isEmpty());
        // Number and code are passed with blanks around them and must still be accepted. The
        // challenge id has to be the one the code request returned.
        await(c->loginWithPhone(QStringLiteral(" 13800000000 "), QStringLiteral(" 123456 "), code.challengeId, false));
        QCOMPARE(c->phase(), SessionPhase::workspace);
        QVERIFY(c->signedIn());
        // Without "stay signed in" nothing is stored.
        QVERIFY(!secrets->values.contains(SecureSessionStore::kTokenKey));
        // Signing in without being remembered still deletes once, so that a session stored earlier
        // cannot come back at the next start.
        QCOMPARE(secrets->removes, 1);
    }

    void storedTokenRestoresStraightIntoTheWorkspace()
    {
        {
            // The inner block destroys this controller before the next one is made. Only the
            // secret store links the two.
            auto first = make();
            await(first->login(QStringLiteral("demo"), QStringLiteral("demo1234"), true));
        }
        auto c = make();
        QList<SessionPhase> phases;
        // Connected before start() so that the first phase is caught. Repeated notifications in
        // the same phase are folded, which leaves the sequence of phases whatever the number of
        // signals.
        connect(c.get(), &AppController::changed, this, [&] {
            if (phases.isEmpty() || phases.last() != c->phase())
                phases << c->phase();
        });
        await(c->start());
        QCOMPARE(phases, (QList<SessionPhase>{SessionPhase::starting, SessionPhase::connecting, SessionPhase::workspace}));
        QCOMPARE(c->userName(), QStringLiteral("demo"));
        QVERIFY(!c->agentId().isEmpty());
    }

    void startWithoutUsableToken_data()
    {
        QTest::addColumn<bool>("unreadable");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("error");
        QTest::newRow("none") << false << QString() << QString();
        // A null string means no entry and an empty one means an entry holding nothing. Both have
        // to lead to the sign-in page without an error.
        QTest::newRow("empty") << false << QString("") << QString();
        QTest::newRow("unreadable") << true << QString() << AppController::kUnreadableStorageText;
    }
    void startWithoutUsableToken()
    {
        QFETCH(bool, unreadable);
        QFETCH(QString, stored);
        QFETCH(QString, error);
        // Tests for null and not for empty; otherwise the "empty" row would store nothing and
        // repeat the "none" row.
        if (!stored.isNull())
            secrets->values.insert(SecureSessionStore::kTokenKey, stored);
        secrets->failReads = unreadable;
        auto c = make();
        await(c->start());
        QCOMPARE(c->phase(), SessionPhase::login);
        QCOMPARE(c->errorText(), error);
        // With no token to present, the server must not be asked who the user is.
        QVERIFY(standin.requestsTo("GET", "/api/auth/me").isEmpty());
    }

    void revokedStoredTokenExpires()
    {
        // The token can be read but the server does not know it, so the refusal comes from the
        // server and not from the store as in the rows above.
        secrets->values.insert(SecureSessionStore::kTokenKey, QStringLiteral("no-such-token"));
        auto c = make();
        await(c->start());
        QCOMPARE(c->phase(), SessionPhase::login);
        QCOMPARE(c->errorText(), AppController::kExpiredText);
        QVERIFY(!secrets->values.contains(SecureSessionStore::kTokenKey));
    }

    void unauthorisedAnswerEndsTheSession()
    {
        auto c = signedIn(true);
        // The stream has to be open before the session ends, or the closing counted further down
        // could not happen.
        QTRY_VERIFY_WITH_TIMEOUT(c->pushSocket() != nullptr, 10000);
        bool chatClosed = false;
        pretendStreaming(*c, &chatClosed);
        c->setDraft(QStringLiteral("half a thought"));
        QVERIFY(!storedToken().isEmpty());

        // An ordinary reload gets the 401, not a sign-in call. The text shown must be the
        // controller's own and not the server's message.
        standin.script("GET", "/api/agents", QJsonArray{QJsonObject{{"status", 401}, {"json", QJsonObject{{"message", "expired"}}}}});
        await(c->refreshAgents());
        QCOMPARE(c->phase(), SessionPhase::login);
        QCOMPARE(c->errorText(), AppController::kExpiredText);
        QVERIFY(!c->signedIn());
        // From here on, everything that belonged to the session is checked: token, agents,
        // selection, running turn, drafts, both connections and the stored session.
        QVERIFY(!c->api()->token());
        QVERIFY(c->agents().isEmpty());
        QVERIFY(!c->agent());
        QVERIFY(!c->streaming());
        QVERIFY(c->drafts().isEmpty());
        QVERIFY(chatClosed);
        QVERIFY(!c->pushSocket());
        QVERIFY(!secrets->values.contains(SecureSessionStore::kTokenKey));
        // The closing reaches the server some time after the controller has let go of the socket,
        // hence the polling.
        QTRY_COMPARE_WITH_TIMEOUT(count(standin.frameLog(), "notifications", "close"), 1, 5000);
        // No reconnection outside the workspace.
        QTest::qWait(300);
        QCOMPARE(count(standin.frameLog(), "notifications", "open"), 1);
    }

    // The end of the program waits for what a sign-out leaves running: the
    // stored session's deletion and the server's sign-out request, each held
    // here until the test lets it go, or until the exit limit is up. With
    // nothing pending it does not wait at all.
    void exitWaitsForSignOutToTake_data()
    {
        QTest::addColumn<bool>("signOut");
        QTest::addColumn<bool>("holdDelete");
        QTest::addColumn<bool>("holdRequest");
        QTest::addColumn<bool>("release");   // false: the limit ends the wait
        QTest::newRow("nothing pending") << false << false << false << true;
        QTest::newRow("signed out, all done") << true << false << false << true;
        QTest::newRow("deletion held") << true << true << false << true;
        QTest::newRow("request held") << true << false << true << true;
        QTest::newRow("deletion held past the limit") << true << true << false << false;
        QTest::newRow("request held past the limit") << true << false << true << false;
    }
    void exitWaitsForSignOutToTake()
    {
        QFETCH(bool, signOut);
        QFETCH(bool, holdDelete);
        QFETCH(bool, holdRequest);
        QFETCH(bool, release);
        // Long enough to let go of a held part before it runs out, short enough to sit through in
        // the two rows where it ends the wait.
        const auto limit = 400ms;
        AppControllerSettings settings;
        settings.exitWorkLimit = limit;
        auto c = make(settings);
        await(c->login(QStringLiteral("demo"), QStringLiteral("demo1234"), true));
        standin.waitForSignInLoads();
        QVERIFY(!storedToken().isEmpty());

        testsupport::HeldCalls<bool> deletes;
        // Each removal now waits in deletes until it is answered. The lambda refers to that local
        // object, so the hook must not outlive this function.
        if (holdDelete)
            secrets->holdRemoves = [&deletes]() -> QCoro::Task<void> { co_await deletes.call(); };
        if (holdRequest)
            standin.script("POST", "/api/auth/logout", QJsonArray{QJsonObject{{"hold", "logout"}, {"json", QJsonObject{}}}});
        if (signOut) {
            c->logout();
            QVERIFY(standin.waitForRequests("POST", "/api/auth/logout", 1));
            // The part that is not held is waited for here, so that exactly one thing is left
            // pending when finishPendingWork() is called.
            if (!holdRequest)
                QVERIFY(standin.waitAnswered("POST", "/api/auth/logout"));
            if (!holdDelete)
                QTRY_VERIFY_WITH_TIMEOUT(storedToken().isEmpty(), 5000);
        }

        // Started before the call, so the measured time covers the entire wait.
        QElapsedTimer clock;
        clock.start();
        QCoro::Task<void> exit = c->finishPendingWork();
        if (!holdDelete && !holdRequest) {
            // Nothing to wait for: done before the event loop runs again.
            QVERIFY(exit.isReady());
            return;
        }
        // The task has run to its first suspension by now, so not being ready means that it really
        // waits for the held part.
        QVERIFY(!exit.isReady());
        if (release) {
            // Held while the other part has long finished.
            QCoreApplication::processEvents();
            // One turn of the event loop has passed. A wait that ended as soon as any part was
            // finished, instead of all of them, would be ready here.
            QVERIFY(!exit.isReady());
            if (holdDelete)
                deletes.answer(0, true);
            else
                standin.openGate(QStringLiteral("logout"));
            QTRY_VERIFY_WITH_TIMEOUT(exit.isReady(), 5000);
            QVERIFY(storedToken().isEmpty());
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(exit.isReady(), 5000);
            // Allows for a timer that fires slightly early: with a limit of 400 ms, 380 ms and
            // more pass.
            QVERIFY2(clock.elapsed() >= limit.count() - 20, qPrintable(QString::number(clock.elapsed())));
            // Given up on: a deletion still held leaves the session stored.
            QCOMPARE(storedToken().isEmpty(), !holdDelete);
            // Answers the request that is still held, so that it is not left open on the server
            // when the test ends.
            if (holdRequest)
                standin.openGate(QStringLiteral("logout"));
        }
        // The secret store is a member and outlives this call, while the hook points at a local,
        // so the hook is taken out before returning.
        secrets->holdRemoves = nullptr;
    }

    void failedCleanupAtExpiryIsReported()
    {
        // Signs in remembered, so there is a stored session whose deletion can fail.
        auto c = signedIn(true);
        secrets->failRemoves = true;
        c->expire();
        QCOMPARE(c->errorText(), AppController::kCleanupFailedText);
        // Signing out clears the cleanup error as well. It is checked right after the call, before
        // the event loop runs again.
        c->logout();
        QVERIFY(!c->error());
        QVERIFY(!c->notice());
    }

    void laterOfTwoSignInsApplies()
    {
        auto c = make();
        // The earlier sign-in answers late, with a valid session of another user.
        const QString demoToken = standin.control("POST", "/_standin/token", QJsonObject{{"username", "demo"}})["token"].toString();
        standin.script("POST", "/api/auth/phone/login", QJsonArray{QJsonObject{{"hold", "phone"},
            {"json", QJsonObject{{"access_token", demoToken}, {"user", QJsonObject{{"id", 1}, {"username", "demo"}}}}}}});
        // Runs up to the held answer and stays suspended there, so this sign-in is still under way
        // when the next one begins.
        auto first = c->loginWithPhone(QStringLiteral("13800000000"), QStringLiteral("123456"), QStringLiteral("ch"), true);
        QVERIFY(c->busy());
        await(c->login(QStringLiteral("lin"), QStringLiteral("lin12345"), true));
        QVERIFY2(!c->error(), qPrintable(c->errorText()));
        QCOMPARE(c->userName(), QStringLiteral("lin"));
        QVERIFY(!c->busy());
        standin.openGate("phone");
        // The overtaken sign-in must still come to an end. Its valid answer is dropped, and
        // neither the user, the token in use nor the stored token may change to demo's.
        await(std::move(first));
        QCOMPARE(c->userName(), QStringLiteral("lin"));
        QCOMPARE(c->phase(), SessionPhase::workspace);
        QVERIFY(*c->api()->token() != demoToken);
        QCOMPARE(storedToken(), *c->api()->token());
    }

    void failedDeletionOfEarlierTokenKeepsNothing()
    {
        secrets->values.insert(SecureSessionStore::kTokenKey, QStringLiteral("earlier"));
        secrets->failRemoves = true;
        // Not remembered, so the earlier token has to be deleted, and that fails. Despite the
        // helper's name the controller is not signed in afterwards: entering the workspace would
        // leave another session's token in the store.
        auto c = signedIn();
        QCOMPARE(c->errorText(), kConnectionFailedText);
        QVERIFY(c->phase() != SessionPhase::workspace);
        QVERIFY(!c->signedIn());
        QVERIFY(!c->api()->token());
        QVERIFY(!c->busy());
        QVERIFY(!c->pushSocket());
    }

    void renewedTokenIsStoredOnlyWhenRemembered_data()
    {
        QTest::addColumn<bool>("remember");
        QTest::newRow("remembered") << true;
        QTest::newRow("not remembered") << false;
    }
    void renewedTokenIsStoredOnlyWhenRemembered()
    {
        QFETCH(bool, remember);
        auto c = signedIn(remember);
        // The server hands out a new token with a later answer. Refreshing the identity is enough
        // for the controller to switch to it.
        standin.control("POST", "/_standin/renew", QJsonObject{{"token", "renewed-token"}});
        await(c->refreshIdentity());
        QCOMPARE(*c->api()->token(), QStringLiteral("renewed-token"));
        // Compares two booleans. Remembered: polls until the new token is stored, true against
        // true. Not remembered: false against false passes at once, so the next check makes sure
        // that no token is stored at all.
        QTRY_COMPARE_WITH_TIMEOUT(storedToken() == QStringLiteral("renewed-token"), remember, 2000);
        if (!remember)
            QVERIFY(!secrets->values.contains(SecureSessionStore::kTokenKey));
    }

    void keptStateDoesNotCarryOverToAnotherUser()
    {
        auto c = signedIn();
        // Has one entry, so it cannot be mistaken for the empty layout expected at the end.
        const NavLayout layout({}, {NavLayoutItem{QStringLiteral("tasks"), std::nullopt, true}});
        await(c->saveNavLayout(layout));
        QCOMPARE(c->sidebarNav(), layout);
        c->expire();
        QCOMPARE(c->sidebarNav(), layout);   // kept for the same user

        // The other user's preferences cannot be read: the old layout must not show.
        standin.script("GET", "/api/preferences", QJsonArray{QJsonObject{{"status", 500}}});
        await(c->login(QStringLiteral("lin"), QStringLiteral("lin12345"), false));
        QCOMPARE(c->userName(), QStringLiteral("lin"));
        // Gives the failing preferences request time to finish, so that the check does not pass
        // merely because the answer was still on its way.
        QTest::qWait(200);
        QVERIFY(c->sidebarNav().isEmpty());
    }

    void sameUserKeepsItsLayoutAcrossExpiry()
    {
        auto c = signedIn();
        const NavLayout layout({}, {NavLayoutItem{QStringLiteral("tasks"), std::nullopt, true}});
        await(c->saveNavLayout(layout));
        c->expire();
        // With the preferences unreadable, the layout seen afterwards can only be the one kept in
        // memory. Together with the test above, this ties the keeping to the user name.
        standin.script("GET", "/api/preferences", QJsonArray{QJsonObject{{"status", 500}}});
        await(c->login(QStringLiteral("demo"), QStringLiteral("demo1234"), false));
        QTest::qWait(200);
        QCOMPARE(c->sidebarNav(), layout);
    }

    void historyPagesMerge()
    {
        auto c = signedIn();
        const Conversation t = firstThread(*c);
        // One answer for each of the four reads below, used in this order: the newest page, two
        // older ones, then the newest again.
        scriptHistory(QJsonArray{
            QJsonObject{{"json", page({message("m3", "c"), message("", "no id"), message("m4", "d")}, true, "2")}},
            // Older, overlapping m3; its messages without an id get the same fallback ids.
            QJsonObject{{"json", page({message("", "older no id"), message("m2", "b"), message("m3", "c")}, true, "1")}},
            // Older, all shown already: nothing changes but the cursor.
            QJsonObject{{"json", page({message("m2", "b")}, false)}},
            // The newest page comes back empty: the transcript stays.
            QJsonObject{{"json", page({}, false)}},
        });
        await(c->chooseConversation(t));
        QCOMPARE(c->threadId(), t.threadId);
        // The message without an id gets "history-" and its position on its own page, here 1.
        QCOMPARE(ids(c->messages()), (QStringList{"m3", "history-1", "m4"}));
        QVERIFY(c->hasMore());
        QCOMPARE(c->nextCursor(), std::optional<QString>("2"));

        // The second argument asks for the page before the ones shown, using the stored cursor;
        // without it the newest page is read.
        await(c->refreshHistory(0, true));
        // Of the older page's three messages, m3 is shown already and is not added twice. The
        // other two go in front: 2 + 3 = 5. The one without an id stood at position 0, so its
        // fallback id does not clash with history-1.
        QCOMPARE(ids(c->messages()), (QStringList{"history-0", "m2", "m3", "history-1", "m4"}));
        // Announced as the messages put in front, so a view inserts those rows only.
        using Change = AppController::MessagesChange;
        // The 2 is the number of messages put in front, not the size of the page, which was 3.
        QCOMPARE(c->messagesChange(), (Change{Change::Kind::Prepended, -1, 2}));
        const qint64 revision = c->messagesRevision();
        QCOMPARE(c->messages().first().text, QStringLiteral("older no id"));
        QCOMPARE(c->nextCursor(), std::optional<QString>("1"));
        const QJsonArray older = standin.requestsTo("GET", "/api/agents/ag_writer/threads/" + t.threadId + "/history");
        // The request carries the cursor "2" of the first page. The "1" that came back with this
        // answer is for the next request.
        QCOMPARE(older.last()["query"]["cursor"].toString(), QStringLiteral("2"));

        // This page holds only m2, which is shown already. Its null cursor and has_more false
        // still have to be taken over, which ends the paging.
        await(c->refreshHistory(0, true));
        QCOMPARE(c->messages().size(), 5);
        QCOMPARE(c->messagesRevision(), revision);   // a page of nothing new leaves the messages unannounced
        QVERIFY(!c->hasMore());
        QVERIFY(!c->nextCursor());

        await(c->refreshHistory());
        QCOMPARE(c->messages().size(), 5);
        QVERIFY(!c->busy());
    }

    // The newest page read again (as at a turn's end) replaces what it
    // covers, from its oldest message on: older pages loaded before stay in
    // front, and the next older page is still the one after them. A page
    // that shares nothing with what is shown replaces it all.
    void newestPageKeepsTheOlderPagesLoaded()
    {
        auto c = signedIn();
        const Conversation t = firstThread(*c);
        scriptHistory(QJsonArray{
            QJsonObject{{"json", page({message("m3", "c"), message("m4", "d", "assistant")}, true, "2")}},
            QJsonObject{{"json", page({message("m1", "a"), message("m2", "b", "assistant")}, true, "1")}},
            // After a turn: m3 is no longer on the newest page, m5 and m6 are new.
            QJsonObject{{"json", page({message("m4", "d", "assistant"), message("m5", "e"),
                                       message("m6", "f", "assistant")}, true, "3")}},
            QJsonObject{{"json", page({message("m8", "h"), message("m9", "i", "assistant")}, true, "7")}},
        });
        await(c->chooseConversation(t));
        await(c->refreshHistory(0, true));
        QCOMPARE(ids(c->messages()), (QStringList{"m1", "m2", "m3", "m4"}));
        QCOMPARE(c->nextCursor(), std::optional<QString>("1"));

        // The page starts at m4, which is at index 3 of the four shown. The three before it stay
        // and the rest is replaced by m4, m5 and m6, giving six.
        await(c->refreshHistory());
        QCOMPARE(ids(c->messages()), (QStringList{"m1", "m2", "m3", "m4", "m5", "m6"}));
        QVERIFY(c->hasMore());
        // Still "1" and not the "3" of the page just read: that one points to messages older than
        // m4, which are shown already.
        QCOMPARE(c->nextCursor(), std::optional<QString>("1"));

        await(c->refreshHistory());
        // Neither m8 nor m9 is among those shown, so there may be a gap between the two sets.
        // Everything older goes, and this time the page's own cursor "7" is taken.
        QCOMPARE(ids(c->messages()), (QStringList{"m8", "m9"}));
        QCOMPARE(c->nextCursor(), std::optional<QString>("7"));
    }

    void historyRetriesWhileLoading()
    {
        auto c = signedIn();
        const Conversation t = firstThread(*c);
        const QString path = "/api/agents/ag_writer/threads/" + t.threadId + "/history";
        // An empty page that says the history is still loading, repeated for every request, so
        // that the retries can only end by giving up.
        scriptHistory(QJsonArray{QJsonObject{{"json", page({}, false, QJsonValue::Null, false, true)}}}, true);
        await(c->chooseConversation(t));
        QTRY_COMPARE_WITH_TIMEOUT(c->noticeText(), AppController::kHistorySyncingText, 5000);
        // Five requests in all, the first included, and then the notice appears.
        QCOMPARE(standin.requestsTo("GET", path).size(), 5);
        // Well above the 100 ms that make() allows for a retry delay, so a sixth request would
        // have shown up.
        QTest::qWait(300);
        QCOMPARE(standin.requestsTo("GET", path).size(), 5);
        QVERIFY(!c->busy());
    }

    void historyRetriesStopOnSelectionChange()
    {
        auto c = signedIn();
        const Conversation t = firstThread(*c);
        const QString path = "/api/agents/ag_writer/threads/" + t.threadId + "/history";
        scriptHistory(QJsonArray{QJsonObject{{"json", page({}, false, QJsonValue::Null, false, true)}}}, true);
        await(c->chooseConversation(t));
        // Two requests prove that a retry has already happened and the series is under way when
        // the selection changes.
        QTRY_VERIFY_WITH_TIMEOUT(standin.requestsTo("GET", path).size() >= 2, 5000);
        await(c->chooseConversation(std::nullopt));
        const int asked = int(standin.requestsTo("GET", path).size());
        QTest::qWait(500);
        QCOMPARE(standin.requestsTo("GET", path).size(), asked);
        // Fewer than five shows that the change of selection stopped the series and not its own
        // limit.
        QVERIFY(asked < 5);
        QVERIFY(!c->notice());
        // With no conversation open, modes and model are back at their defaults.
        QCOMPARE(c->conversationMode(), QStringLiteral("craft"));
        QCOMPARE(c->reasoningMode(), QStringLiteral("auto"));
        QVERIFY(!c->model());
    }

    void reattachToRunningTurn_data()
    {
        // The enum is passed as an int because it is not registered as a metatype; the test casts
        // it back.
        QTest::addColumn<int>("attach");
        QTest::addColumn<bool>("streaming");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("messages");
        // Two messages: m1 from the page and the pending reply. In the other rows the reply is
        // taken away again, which leaves one.
        QTest::newRow("attaches") << int(AttachStandIn::Attach::attaches) << true << QString() << 2;
        QTest::newRow("fails") << int(AttachStandIn::Attach::fails) << false
                               << QStringLiteral("对话连接未建立，请检查网络后重试。") << 1;
        QTest::newRow("no turn machinery") << int(AttachStandIn::Attach::nothing) << false << QString() << 1;
    }
    void reattachToRunningTurn()
    {
        QFETCH(int, attach);
        QFETCH(bool, streaming);
        QFETCH(QString, error);
        QFETCH(int, messages);
        auto c = make();
        attachStandIn(*c).attach = AttachStandIn::Attach(attach);
        await(c->login(QStringLiteral("demo"), QStringLiteral("demo1234"), false));
        standin.waitForSignInLoads();
        // The page reports a running turn, which is what makes the controller try to attach after
        // loading it.
        scriptHistory(QJsonArray{QJsonObject{{"json", page({message("m1", "hi")}, false, QJsonValue::Null, true)}}});
        await(c->chooseConversation(firstThread(*c)));
        QCOMPARE(attachStandIn(*c).calls, 1);
        // The loaded page (and the pending reply) showed before the socket was waited for.
        QCOMPARE(attachStandIn(*c).shownWhenAttaching, 2);
        QCOMPARE(c->streaming(), streaming);
        QCOMPARE(c->errorText(), error);
        QCOMPARE(c->messages().size(), messages);
        if (streaming)
            QVERIFY(c->messages().last().pending);
        QVERIFY(!c->busy());
    }

    void emptyAgentListResetsTheSelectionAndTheChat()
    {
        auto c = signedIn();
        await(c->chooseConversation(firstThread(*c)));
        QVERIFY(!c->messages().isEmpty());
        bool chatClosed = false;
        pretendStreaming(*c, &chatClosed);
        // A successful answer with an empty list, which is different from a failed load: the
        // selection goes, but the user stays signed in.
        standin.script("GET", "/api/agents", QJsonArray{QJsonObject{{"json", QJsonArray{}}}});
        await(c->refreshAgents());
        QVERIFY(!c->agent());
        QVERIFY(!c->thread());
        QVERIFY(c->messages().isEmpty());
        QVERIFY(c->threads().isEmpty());
        QVERIFY(!c->streaming());
        QVERIFY(chatClosed);
        QCOMPARE(c->phase(), SessionPhase::workspace);
    }

    void deletedAgentIsReplacedByTheFirst()
    {
        auto c = make();
        standin.control("POST", "/_standin/world", QJsonObject{{"agents", QJsonArray{
            QJsonObject{{"agent_id", "ag_second"}, {"owner", "demo"}, {"name", "二号"}}}}});
        await(c->login(QStringLiteral("demo"), QStringLiteral("demo1234"), false));
        standin.waitForSignInLoads();
        QVERIFY(c->agents().size() >= 2);
        const int agentLoads = int(standin.requestsTo("GET", "/api/agents").size());
        // Chooses the last agent, so that falling back to the first one later is a visible change.
        await(c->chooseAgent(c->agents().last()));
        // Choosing marks the agent read, which loads no list again.
        standin.waitForSignInLoads();
        QCOMPARE(int(standin.requestsTo("GET", "/api/agents").size()), agentLoads);
        const QString chosen = c->agentId();
        QVERIFY(chosen != c->agents().first().agentId);
        // The server's next list is the current one without the chosen agent, as if it had been
        // deleted elsewhere.
        QJsonArray rest;
        for (const Agent& a : c->agents())
            if (a.agentId != chosen)
                rest.append(QJsonObject{{"agent_id", a.agentId}, {"name", a.name}});
        standin.script("GET", "/api/agents", QJsonArray{QJsonObject{{"json", rest}}});
        await(c->refreshAgents());
        QCOMPARE(c->agentId(), rest.first()["agent_id"].toString());
    }

    void draftsComeBackPerAgentAndConversation()
    {
        auto c = make();
        standin.control("POST", "/_standin/world", QJsonObject{{"agents", QJsonArray{
            QJsonObject{{"agent_id", "ag_second"}, {"owner", "demo"}, {"name", "二号"}}}}});
        await(c->login(QStringLiteral("demo"), QStringLiteral("demo1234"), false));
        const Agent first = c->agents().first();
        Agent second;
        for (const Agent& a : c->agents())
            if (a.agentId == "ag_second")
                second = a;
        QVERIFY(!second.agentId.isEmpty());
        await(c->chooseAgent(first));

        QSignalSpy changed(c.get(), &AppController::changed);
        c->setDraft(QStringLiteral("new-conversation text"));
        QCOMPARE(changed.count(), 0);   // setDraft does not notify
        const Conversation t = firstThread(*c);
        await(c->chooseConversation(t));
        // Opening a conversation switches to its own draft, which is empty, and leaves the text of
        // the new conversation filed under the agent.
        QCOMPARE(c->draft(), QString());
        c->setDraft(QStringLiteral("thread text"));

        await(c->chooseAgent(second));
        QCOMPARE(c->draft(), QString());
        c->setDraft(QStringLiteral("second agent text"));

        await(c->chooseAgent(first));
        // Choosing an agent opens none of its conversations, so the "/new" draft comes back first
        // and the thread's text only once the thread is opened.
        QCOMPARE(c->draft(), QStringLiteral("new-conversation text"));
        await(c->chooseConversation(t));
        QCOMPARE(c->draft(), QStringLiteral("thread text"));
        await(c->chooseAgent(second));
        QCOMPARE(c->draft(), QStringLiteral("second agent text"));
        // The key is the agent id, a slash and the thread id, so equal thread ids under two agents
        // would not share a draft.
        QCOMPARE(c->drafts().value(first.agentId + "/" + t.threadId), QStringLiteral("thread text"));
    }

    void deleteAndRenameThreads()
    {
        auto c = signedIn();
        const Conversation t = firstThread(*c);
        await(c->chooseConversation(t));
        json::Ordered body = json::Ordered::object();
        body.insert(QStringLiteral("title"), QStringLiteral("改名"));
        await(c->updateThread(t, body));
        QCOMPARE(standin.requestsTo("PATCH", "/api/agents/ag_writer/threads/" + t.threadId).size(), 1);
        await(c->deleteThread(t));
        // Deleting the open conversation also closes it.
        QVERIFY(!c->thread());
        for (const Conversation& other : c->threads())
            QVERIFY(other.threadId != t.threadId);
        // A failure reaches the caller and changes nothing.
        standin.script("DELETE", "/api/agents/ag_writer/threads/*", QJsonArray{QJsonObject{{"status", 500}}});
        const int before = int(c->threads().size());
        // failureOf() hands back the exception instead of letting it escape, so a null result
        // means that the action succeeded.
        QVERIFY(testsupport::failureOf(c->deleteThread(c->threads().first())));
        QCOMPARE(c->threads().size(), before);

        // A conversation without an id: nothing is asked and nothing fails.
        Conversation unnamed = firstThread(*c);
        unnamed.threadId.clear();
        standin.clearLog();
        QVERIFY(!testsupport::failureOf(c->updateThread(unnamed, body)));
        QVERIFY(!testsupport::failureOf(c->deleteThread(unnamed)));
        for (const QJsonValue& r : standin.requestLog())
            QVERIFY(r["method"].toString() != "PATCH" && r["method"].toString() != "DELETE");
    }

    // Reloads asked for while one runs wait for one more after it, whatever
    // their number: the server is asked twice, and the second answer is shown.
    void reloadsAskedWhileOneRunsAreFoldedIntoOne()
    {
        auto c = signedIn();
        const QString path = "/api/agents/ag_writer/threads";
        // Both answers are held by separate gates, which lets the test look at the state between
        // them. Reloads after these two get the server's normal answer.
        standin.script("GET", path,
                       QJsonArray{QJsonObject{{"hold", "first"}, {"json", listOf({"th_first"})}},
                                  QJsonObject{{"hold", "second"}, {"json", listOf({"th_second", "th_first"})}}});
        standin.clearLog();
        bool done[4] = {};
        // Runs detached because the reload cannot finish until its gate opens; awaiting it here
        // would block the test.
        runDetached(marking(c->refreshConversations(), &done[0]));
        // The first request must have arrived before the others are started, otherwise they would
        // not be overlapping a running load.
        QVERIFY(standin.waitForRequests("GET", path, 1));
        for (int i = 1; i < 4; ++i)
            runDetached(marking(c->refreshConversations(), &done[i]));
        QTest::qWait(100);
        QCOMPARE(standin.requestsTo("GET", path).size(), 1);

        standin.openGate("first");
        QTRY_VERIFY(done[0]);
        // The first answer is shown as soon as it arrives and not held back for the reload that is
        // still to come.
        QCOMPARE(idsOf(c->threads()), QStringList{"th_first"});
        QVERIFY(standin.waitForRequests("GET", path, 2));
        // The waiting callers must not finish with the first load, since it may have been answered
        // before they asked.
        QVERIFY(!done[1] && !done[2] && !done[3]);

        standin.openGate("second");
        QTRY_VERIFY(done[1] && done[2] && done[3]);
        QCOMPARE(idsOf(c->threads()), (QStringList{"th_second", "th_first"}));
        QTest::qWait(100);
        QCOMPARE(standin.requestsTo("GET", path).size(), 2);
        // Once they are done, a reload asks again.
        await(c->refreshConversations());
        QCOMPARE(standin.requestsTo("GET", path).size(), 3);
    }

    // A list whose answer comes late never replaces one a newer load has
    // shown (of the same assistant, of another one), nor lands after sign-out.
    void lateListNeverReplacesANewerOne_data()
    {
        QTest::addColumn<QString>("newer");
        QTest::newRow("a later load of the same assistant") << "same assistant";
        QTest::newRow("another assistant chosen") << "other assistant";
        QTest::newRow("signed out") << "sign-out";
    }
    void lateListNeverReplacesANewerOne()
    {
        QFETCH(QString, newer);
        auto c = signedIn();
        const Conversation opened = c->threads().at(0);
        await(c->chooseConversation(opened));
        const QString path = "/api/agents/ag_writer/threads";
        // The held answer goes to the first request and the second is given at once, so the later
        // load overtakes the earlier. The second list includes the open conversation, which
        // therefore counts as still existing.
        standin.script("GET", path,
                       QJsonArray{QJsonObject{{"hold", "late"}, {"json", listOf({"th_late"})}},
                                  QJsonObject{{"json", listOf({opened.threadId, "th_newer"})}}});
        bool lateShown = false;
        // Stays true once the late list has been seen. Looking only at the final state would miss
        // a list that was shown briefly and then replaced.
        connect(c.get(), &AppController::partsChanged, this,
                [&] { lateShown = lateShown || idsOf(c->threads()).contains("th_late"); });
        bool reloaded = false;
        runDetached(marking(c->refreshConversations(), &reloaded));
        // The slow request has to be at the server first, or the newer load would be given the
        // held answer.
        QVERIFY(standin.waitForRequests("GET", path, 1));

        QStringList shown;
        if (newer == "same assistant") {
            // A rename whose answer is lost reads the list back at once.
            standin.script("PATCH", path + "/" + opened.threadId, QJsonArray{QJsonObject{{"pass", true}, {"drop", true}}});
            json::Ordered body = json::Ordered::object();
            body.insert(QStringLiteral("title"), QStringLiteral("改过的名字"));
            // Counts as failed here although the server applied the rename: the scripted list read
            // back carries the title made by listOf() and not the new one, so it does not confirm
            // the change.
            QVERIFY(testsupport::failureOf(c->updateThread(opened, body)));
            shown = QStringList{opened.threadId, "th_newer"};
        } else if (newer == "other assistant") {
            std::optional<Agent> other;
            for (const Agent& a : c->agents())
                if (a.agentId != c->agentId())
                    other = a;
            QVERIFY(other);
            await(c->chooseAgent(*other));
            shown = idsOf(c->threads());
            QVERIFY(!shown.isEmpty());
        } else {
            c->logout();
            QTRY_COMPARE(c->phase(), SessionPhase::login);
        }
        // After a sign-out, shown was never filled, so the list has to be empty.
        QCOMPARE(idsOf(c->threads()), shown);

        standin.openGate("late");
        QVERIFY(standin.waitAnswered("GET", path));
        testsupport::settle();
        QTest::qWait(100);
        QCOMPARE(idsOf(c->threads()), shown);
        QVERIFY(!lateShown);
    }

    // A thread action whose answer is lost after the server carried it out:
    // the list read back shows the server's state (a deleted open
    // conversation is left), and since it shows the action done, the action
    // has succeeded. A failure the server answered changed nothing there:
    // nothing is read back and the caller gets the failure.
    void threadActionWithLostAnswerReadsTheListBack_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("applied");   // else answered 500
        // Four actions, each once applied with the answer lost and once refused, make eight rows.
        for (const char* action : {"rename", "pin", "delete open", "delete other"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1, applied and the answer lost").arg(action)))
                << QString::fromLatin1(action) << true;
            QTest::newRow(qPrintable(QStringLiteral("%1, answered 500").arg(action)))
                << QString::fromLatin1(action) << false;
        }
    }
    void threadActionWithLostAnswerReadsTheListBack()
    {
        QFETCH(QString, action);
        QFETCH(bool, applied);
        auto c = signedIn();
        // "delete other" takes its target from the second place in the list.
        QVERIFY(c->threads().size() >= 2);
        const Conversation opened = c->threads().at(0);
        const Conversation target = action == "delete other" ? c->threads().at(1) : opened;
        await(c->chooseConversation(opened));
        const QString path = "/api/agents/ag_writer/threads/" + target.threadId;
        const QString method = action.startsWith("delete") ? "DELETE" : "PATCH";
        // Applied: the server carries the request out and then drops the connection without an
        // answer. Otherwise it answers 500 and its data stays as it was.
        standin.script(method, path,
                       QJsonArray{applied ? QJsonObject{{"pass", true}, {"drop", true}}
                                          : QJsonObject{{"status", 500}, {"json", QJsonObject{{"message", "服务出错"}}}}});
        // Counted as a difference, because the sign-in has already loaded the list.
        const int loadsBefore = int(standin.requestsTo("GET", "/api/agents/ag_writer/threads").size());

        json::Ordered body = json::Ordered::object();
        if (action == "rename")
            body.insert(QStringLiteral("title"), QStringLiteral("改过的名字"));
        else if (action == "pin")
            body.insert(QStringLiteral("pinned"), !target.pinned);
        const std::exception_ptr failure = testsupport::failureOf(
            method == "DELETE" ? c->deleteThread(target) : c->updateThread(target, body));
        QCOMPARE(bool(failure), !applied);
        if (failure)
            QCOMPARE(failureMessage(failure), QStringLiteral("服务出错"));
        // A write whose answer is lost must not be repeated blindly; the list is read to find out
        // what happened.
        QCOMPARE(standin.requestsTo(method, path).size(), 1);   // sent once
        // Read back once; a write that succeeded loads the list once more.
        QCOMPARE(int(standin.requestsTo("GET", "/api/agents/ag_writer/threads").size()), loadsBefore + (applied ? 2 : 0));

        // Empty when the target is no longer listed, which is expected only for a deletion that
        // was applied.
        std::optional<Conversation> listed;
        for (const Conversation& t : c->threads())
            if (t.threadId == target.threadId)
                listed = t;
        const bool deleted = applied && method == "DELETE";
        QCOMPARE(listed.has_value(), !deleted);
        if (action == "rename")
            QCOMPARE(listed->title, applied ? QStringLiteral("改过的名字") : target.title);
        if (action == "pin")
            QCOMPARE(listed->pinned, applied ? !target.pinned : target.pinned);
        // The open conversation is left only when it is the one that is gone.
        QCOMPARE(c->threadId(), deleted && action == "delete open" ? QString() : opened.threadId);
    }

    // A conversation whose history cannot be read is not an empty one: the
    // chat page shows no welcome for it while the error strip says why, and
    // a later reading that succeeds takes the strip away and shows the
    // messages.
    void historyThatFailsIsNotAnEmptyConversation()
    {
        auto c = signedIn();
        const Conversation t = firstThread(*c);
        const QString path = "/api/agents/ag_writer/threads/" + t.threadId + "/history";
        // Repeats the 503 so that another reading of the history cannot succeed by accident before
        // the script is removed.
        standin.control("POST", "/_standin/script",
                        QJsonObject{{"method", "GET"}, {"path", path}, {"repeat", true},
                                    {"responses", QJsonArray{QJsonObject{{"status", 503},
                                                                         {"json", QJsonObject{{"message", "历史暂不可用"}}}}}}});
        // Declared after the controller it is given, so it is destroyed first.
        ChatPageModel page;
        page.setController(c.get());
        await(c->chooseConversation(t));
        QVERIFY(c->messages().isEmpty());
        QVERIFY(c->historyFailed());
        QCOMPARE(c->errorText(), QStringLiteral("历史暂不可用"));
        // With no messages the page would otherwise have nothing to show. The failed reading keeps
        // it on the transcript instead of the welcome.
        QVERIFY(page.showTranscript());

        standin.control("DELETE", "/_standin/script");
        await(c->refreshHistory());
        QVERIFY(!c->historyFailed());
        QVERIFY(!c->messages().isEmpty());
        QCOMPARE(c->errorText(), QString());
        QVERIFY(page.showTranscript());
    }

    void pushesAreCounted()
    {
        auto c = signedIn();
        QTRY_VERIFY_WITH_TIMEOUT(c->pushSocket() != nullptr, 10000);
        // The sign-in's load; marking the chosen agent read loads nothing.
        QTRY_COMPARE_WITH_TIMEOUT(standin.requestsTo("GET", "/api/agents").size(), 1, 5000);
        QTest::qWait(100);
        const int agentLoads = int(standin.requestsTo("GET", "/api/agents").size());

        // Of the three pushes only the last may count: this one is not JSON and the next has
        // another type. Expecting exactly 1 covers all three at once.
        standin.control("POST", "/_standin/push", QJsonObject{{"raw", "not json"}});
        standin.control("POST", "/_standin/push", QJsonObject{{"frame", QJsonObject{{"type", "other"}, {"text", "x"}}}});
        standin.control("POST", "/_standin/push", QJsonObject{{"text", "完成了"}, {"agent_id", "ag_other"}});
        QTRY_COMPARE_WITH_TIMEOUT(c->notifications().unread(), 1, 5000);
        QCOMPARE(c->notifications().items().first().text, QStringLiteral("完成了"));
        // The accepted push also reloads the agents, once. The two ignored ones must not.
        QTRY_COMPARE_WITH_TIMEOUT(standin.requestsTo("GET", "/api/agents").size(), agentLoads + 1, 5000);
        qint64 agentsUnread = 0;
        for (const Agent& a : c->agents())
            agentsUnread += a.unreadCount;
        // The total is the agents' own unread counts plus the one notification.
        QCOMPARE(c->totalUnread(), agentsUnread + 1);
        c->markNotificationsRead();
        QCOMPARE(c->notifications().unread(), 0);
    }

    void openingTwiceKeepsOneStream()
    {
        auto c = signedIn();
        // Two overlapping reconnections each open the stream.
        auto one = c->reconnect();
        // Finishes while the first reconnection may still be running, so the two openings compete
        // for the one place in pushSocket().
        await(c->reconnect());
        await(std::move(one));
        // The sign-in's opening and two reconnections make 3 openings. With 2 closings, exactly
        // one stream is left.
        QTRY_COMPARE_WITH_TIMEOUT(count(standin.frameLog(), "notifications", "open"), 3, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(count(standin.frameLog(), "notifications", "close"), 2, 10000);
        QVERIFY(c->pushSocket());
        // A stream that was replaced but still listened to would count this message a second time.
        standin.control("POST", "/_standin/push", QJsonObject{{"text", "一次"}});
        QTRY_COMPARE_WITH_TIMEOUT(c->notifications().unread(), 1, 5000);
        QTest::qWait(200);
        QCOMPARE(c->notifications().unread(), 1);
    }

    void pushBackOffGrowsAndResets()
    {
        AppControllerSettings settings;
        // Shortens the real waits. The signal still reports 2 to 60, so the sequence can be
        // checked without sitting through it.
        settings.pushRetryUnit = 5ms;
        auto c = make(settings);
        QList<int> delays;
        connect(c.get(), &AppController::pushRetryScheduled, this, [&](int s) { delays << s; });
        await(c->login(QStringLiteral("demo"), QStringLiteral("demo1234"), false));
        QTRY_VERIFY_WITH_TIMEOUT(c->pushSocket() != nullptr, 10000);

        // Refuses each new opening until the script is removed, so the back-off has no success
        // that would reset it.
        standin.control("POST", "/_standin/script", QJsonObject{{"method", "GET"}, {"path", "/api/notifications/ws"},
            {"responses", QJsonArray{QJsonObject{{"status", 503}}}}, {"repeat", true}});
        standin.control("POST", "/_standin/drop", QJsonObject{{"socket", "notifications"}, {"close_code", 1001}});
        // The generous limit is needed because a refused handshake may take the full second that
        // make() allows, and seven delays have to be collected. On a timeout the delays seen so
        // far are printed.
        QTRY_VERIFY2_WITH_TIMEOUT(delays.size() >= 7, qPrintable(QString("delays %1").arg(QStringList([&] {
            QStringList t; for (int d : delays) t << QString::number(d); return t; }()).join(','))), 40000);
        // Doubles from 2 up to 32; the next would be 64 and is cut to 60, where it stays.
        QCOMPARE(delays.mid(0, 7), (QList<int>{2, 4, 8, 16, 32, 60, 60}));

        // The server takes the stream again: the next drop starts over at 2.
        standin.control("DELETE", "/_standin/script");
        QTRY_VERIFY_WITH_TIMEOUT(c->pushSocket() != nullptr, 10000);
        // Cleared only once the stream is open again, so the next entry belongs to the new drop.
        delays.clear();
        standin.control("POST", "/_standin/drop", QJsonObject{{"socket", "notifications"}});
        QTRY_VERIFY_WITH_TIMEOUT(!delays.isEmpty(), 5000);
        QCOMPARE(delays.first(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(c->pushSocket() != nullptr, 10000);
    }

    void nothingAfterDispose()
    {
        AppControllerSettings settings;
        settings.pushRetryUnit = 5ms;
        auto c = make(settings);
        await(c->login(QStringLiteral("demo"), QStringLiteral("demo1234"), false));
        QTRY_VERIFY_WITH_TIMEOUT(c->pushSocket() != nullptr, 10000);
        // Created after the sign-in, so the counts start at 0 and only signals from disposal
        // onwards are recorded.
        QSignalSpy changed(c.get(), &AppController::changed);
        QSignalSpy retries(c.get(), &AppController::pushRetryScheduled);
        // Starts a load that is still on its way when dispose() is called. It must end normally
        // when awaited, but announce nothing.
        auto late = c->refreshAgents();
        c->dispose();
        await(std::move(late));
        standin.control("POST", "/_standin/push", QJsonObject{{"text", "late"}});
        QTest::qWait(300);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(retries.count(), 0);
        QCOMPARE(c->notifications().unread(), 0);
        // Compared with itself after a pause, because only new openings matter here and not how
        // many there were.
        const int opens = count(standin.frameLog(), "notifications", "open");
        QTest::qWait(200);
        QCOMPARE(count(standin.frameLog(), "notifications", "open"), opens);
    }
};

// The classes with Q_OBJECT are defined in this .cpp, so their moc output has to be included after
// them.
QTEST_MAIN(TestAppController)
#include "tst_app_controller.moc"
