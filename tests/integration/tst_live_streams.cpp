// The live streams against the stand-in: the chat socket (token only in the
// query, pings, close code 1000, frame decoding), the notification and
// terminal sockets, refused and slow handshakes, socket addresses kept out of
// logs, the proxied sockets that close() releases, and the approval resume
// read as server-sent events.
#include "support/await_task.h"
#include "support/standin.h"

#include "data/api.h"
#include "data/api_error.h"
#include "data/chat_connection.h"
#include "data/notifications.h"
#include "data/stream_stop.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>
#include <QWebSocket>
#include <QtTest>

#include <functional>

using testsupport::awaitTask;
using testsupport::Standin;

namespace {

// The expected paths below spell this id out, as in "/api/agents/ag_writer/chat/ws", so a new
// value here must be carried into those literals too.
const QString kAgent = QStringLiteral("ag_writer");

// Keeps what arrived apart from how the stream ended, so a test can check the events that came
// before a failure as well as the failure. `failure` is null when the stream ended normally.
struct Collected {
    QList<QJsonObject> events;
    std::exception_ptr failure;
};

// The stream's events until it ends; `onEvent` is told each one as it comes.
QCoro::Task<Collected> collect(QCoro::AsyncGenerator<QJsonObject> stream,
                               std::function<void()> onEvent = {})
{
    // The generator and the callback are by-value parameters, so they live in the coroutine frame
    // and survive its suspensions even when the caller passed temporaries.
    Collected out;
    try {
        auto it = co_await stream.begin();
        while (it != stream.end()) {
            out.events.append(*it);
            if (onEvent)
                onEvent();
            // The callback has already run when the next event is asked for. A stop made inside it
            // is therefore in place before the generator runs on.
            co_await ++it;
        }
    } catch (...) {
        // The exception is stored and not rethrown, since a throw from here would lose the events
        // already gathered in `out`.
        out.failure = std::current_exception();
    }
    co_return out;
}

// Takes the connection by reference, so it must outlive the task. A frame that can't be decoded is
// an element of the list with its `error` set; it doesn't end the loop.
QCoro::Task<QList<ChatEvent>> collectChat(ChatConnection& chat)
{
    QList<ChatEvent> out;
    auto stream = chat.events();
    auto it = co_await stream.begin();
    while (it != stream.end()) {
        out.append(*it);
        co_await ++it;
    }
    co_return out;
}

// Opens a socket and, as a page does right after the co_await, starts
// collecting its text frames: the server's first frame must not be lost.
template <typename Open>
QCoro::Task<QWebSocket*> openCollecting(Open open, QStringList* sink)
{
    QWebSocket* socket = co_await open();
    // Nothing goes back to the event loop between the resumption and this connect, so no frame can
    // be delivered unheard. The socket is also the context object, so the handler goes away with
    // it; `sink` has to live at least as long as the socket.
    QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
                     [sink](const QString& text) { sink->append(text); });
    // The callers put this bare pointer into a unique_ptr, which deletes the socket when a failed
    // check returns from the test early.
    co_return socket;
}

// Runs the task to its end and hands back what it threw, or null when it succeeded. A result is
// dropped, so this suits only tasks that are expected to fail.
template <typename T>
std::exception_ptr failureOf(QCoro::Task<T> task)
{
    try {
        awaitTask(std::move(task));
    } catch (...) {
        return std::current_exception();
    }
    return {};
}

// An exception_ptr can be looked into only by rethrowing it. A null pointer and an exception of
// another type both give nullopt, so a following QVERIFY fails for "nothing was thrown" as well as
// for "the wrong thing was thrown".
std::optional<AppError> appError(const std::exception_ptr& failure)
{
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const AppError& e) {
        return e;
    } catch (...) {
    }
    return std::nullopt;
}

using testsupport::holds;

// QJsonObject holds its keys sorted, so expected strings must list them alphabetically: an event
// scripted as type, text is compared as {"text":"a","type":"token"}.
QString compact(const QJsonObject& o)
{
    return QString::fromUtf8(json::write(o));
}

// Every message Qt and the client write while alive.
QStringList* g_messages = nullptr;
// Qt takes a plain function pointer as message handler, which can't capture anything; the list to
// fill is therefore reached through the global pointer. With the pointer null, messages are
// dropped.
void collectMessage(QtMsgType, const QMessageLogContext&, const QString& text)
{
    if (g_messages)
        g_messages->append(text);
}

}  // namespace

class TestLiveStreams : public QObject {
    Q_OBJECT
    Standin m_standin;
    // Issued anew by `init()` for each row. Tests compare it with the recorded query strings and
    // headers, and search messages for it.
    QString m_token;
    std::unique_ptr<PlatformApi> m_api;

    // Builds a client with short timings: a 100 ms ping lets several pings arrive within a test,
    // and the 3000 ms limits bound a handshake or a response head that never comes. With
    // `withToken` false the client stays signed out.
    std::unique_ptr<PlatformApi> makeApi(bool withToken = true)
    {
        PlatformApi::Config config = m_standin.apiConfig();
        config.timing.socketPing = std::chrono::milliseconds(100);
        config.timing.socketOpen = std::chrono::milliseconds(3000);
        config.timing.resumeHead = std::chrono::milliseconds(3000);
        auto api = std::make_unique<PlatformApi>(config);
        if (withToken)
            api->setToken(m_token);
        return api;
    }

    // Fetches the log again on each call, so a result is a snapshot: frames recorded later need
    // another call. The recorded order is kept.
    QJsonArray framesOf(const QString& socket)
    {
        QJsonArray out;
        for (const QJsonValue& v : m_standin.frameLog())
            if (v.toObject().value("socket").toString() == socket)
                out.append(v);
        return out;
    }
    static int count(const QJsonArray& frames, const QString& event)
    {
        int n = 0;
        // The comparison adds 0 or 1, so the events open, ping, ping give 2 for "ping".
        for (const QJsonValue& v : frames)
            n += v.toObject().value("event").toString() == event;
        return n;
    }
    static QJsonObject first(const QJsonArray& frames, const QString& event)
    {
        for (const QJsonValue& v : frames)
            if (v.toObject().value("event").toString() == event)
                return v.toObject();
        // An empty object makes a missing entry fail the caller's comparison in the ordinary way:
        // its "close_code" reads as 0, not 1000.
        return {};
    }
    // Waits until the stand-in has recorded `event` on `socket`.
    bool waitForFrame(const QString& socket, const QString& event, int atLeast = 1)
    {
        // Up to 100 rounds of 50 ms, so about 5 seconds plus the time of the log queries. `qWait`
        // keeps the event loop turning, which the client's ping timers and sockets need in order
        // to produce the awaited frame.
        for (int i = 0; i < 100; ++i) {
            if (count(framesOf(socket), event) >= atLeast)
                return true;
            QTest::qWait(50);
        }
        return false;
    }

private slots:
    // A failure here makes Qt Test skip all the test functions, since none of them can run without
    // the server.
    void initTestCase() { QVERIFY2(m_standin.start(), qPrintable(m_standin.error())); }

    void init()
    {
        // A reply is ended once: the transport never reports a second
        // failure for one (an abort of a reply that had already failed).
        QTest::failOnWarning(QRegularExpression(QStringLiteral("must only be called once")));
        m_standin.reset();
        // Frames left from an earlier row would count in `waitForFrame()` and let it return before
        // the current socket had done anything.
        m_standin.control("DELETE", "/_standin/frames");
        m_token = m_standin.control("POST", "/_standin/token", QJsonObject{{"username", "demo"}})
                      .toObject()
                      .value("token")
                      .toString();
        // When this check fails, Qt Test doesn't run the test function, so no test works with an
        // empty token.
        QVERIFY(!m_token.isEmpty());
        m_api = makeApi();
    }
    // Runs after failed tests too. Chats and sockets are locals of the test functions, so they are
    // already destroyed when the client goes.
    void cleanup() { m_api.reset(); }

    void noTokenFailsBeforeAnyNetworkUse_data()
    {
        // The number picks the case in the test's switch; 4 is handled by its default branch.
        QTest::addColumn<int>("which");
        QTest::newRow("connect") << 0;
        QTest::newRow("notificationsSocket") << 1;
        QTest::newRow("terminalSocket") << 2;
        QTest::newRow("terminalSocketUrl") << 3;
        QTest::newRow("browserStreamUrl") << 4;
    }
    void noTokenFailsBeforeAnyNetworkUse()
    {
        QFETCH(int, which);
        auto api = makeApi(false);
        std::exception_ptr failure;
        // The socket calls fail through their task and the two address calls throw directly, so
        // one try block around the switch catches both kinds.
        try {
            switch (which) {
            case 0: awaitTask(api->connect(kAgent)); break;
            case 1: awaitTask(api->notificationsSocket()); break;
            case 2: awaitTask(api->terminalSocket(kAgent, 80, 24, "s1")); break;
            case 3: api->terminalSocketUrl(kAgent, 80, 24, "s1"); break;
            default: api->browserStreamUrl(); break;
            }
        } catch (...) {
            failure = std::current_exception();
        }
        const std::optional<AppError> error = appError(failure);
        QVERIFY(error);
        QCOMPARE(error->message(), QStringLiteral("请先登录。"));
        // The empty logs checked below show that no server gave this 401: the client makes it up
        // itself.
        QCOMPARE(error->status(), std::optional<int>(401));
        QVERIFY(m_standin.requestLog().isEmpty());
        QVERIFY(m_standin.frameLog().isEmpty());
    }

    void chatSocketCarriesTokenOnlyInQueryPingsAndClosesWith1000()
    {
        std::unique_ptr<ChatConnection> chat = awaitTask(m_api->connect(kAgent));
        QVERIFY(chat);
        // Three pings at 100 ms need about 300 ms. They have to be awaited before the close, as a
        // closed socket sends no more.
        QVERIFY(waitForFrame("chat", "ping", 3));
        awaitTask(chat->close());
        QVERIFY(waitForFrame("chat", "close"));

        const QJsonArray frames = framesOf("chat");
        const QJsonObject open = first(frames, "open");
        QCOMPARE(open.value("path").toString(), QStringLiteral("/api/agents/ag_writer/chat/ws"));
        // Comparing the whole query object also fails on an extra parameter, not just on a wrong
        // or missing token.
        QCOMPARE(open.value("query").toObject(), (QJsonObject{{"token", m_token}}));
        QCOMPARE(first(frames, "close").value("close_code").toInt(), 1000);

        const QJsonArray handshakes = m_standin.requestsTo("GET", "/api/agents/ag_writer/chat/ws");
        // Exactly one handshake: a silent second attempt by the client would fail here.
        QCOMPARE(handshakes.size(), 1);
        const QJsonObject headers = handshakes.first().toObject().value("headers").toObject();
        QVERIFY(!headers.contains("authorization"));
        QCOMPARE(headers.value("upgrade").toString().toLower(), QStringLiteral("websocket"));
    }

    void chatFramesAreDecoded()
    {
        // Six frames are scripted and five events are expected. The text frames keep their order,
        // so after the dropped binary frame the scripted text value is event 3 and the turn end is
        // event 4. The closing step ends the collection below.
        m_standin.scriptChat(QJsonObject{
            {"frames", QJsonArray{QJsonObject{{"type", "token"}, {"content", "a"}, {"thread_id", "$thread_id"}},
                                  QJsonArray{1, 2},
                                  QJsonObject{{"raw", "not json"}},
                                  QJsonObject{{"binary_base64", "AAEC"}},
                                  QJsonObject{{"raw", "\"text\""}},
                                  QJsonObject{{"raw", "{\"type\":\"turn.ended\"}"}}}},
            {"then", "close"}});
        std::unique_ptr<ChatConnection> chat = awaitTask(m_api->connect(kAgent));
        // The thread id sent here, th_welcome, is what the first scripted frame is expected to
        // carry in place of "$thread_id".
        chat->send(json::Ordered::object({{"type", "user_turn"}, {"thread_id", "th_welcome"}, {"text", "hi"}}));
        const QList<ChatEvent> events = awaitTask(collectChat(*chat));

        QCOMPARE(events.size(), 5);   // the binary frame is dropped
        QVERIFY(events.at(0).frame == (ChatFrame{QStringLiteral("th_welcome"), TokenFrame{QStringLiteral("a")}}));
        QVERIFY(!events.at(1).isError());
        QVERIFY(events.at(1).frame == ChatFrame{});   // an array reads as an empty object
        // The broken frame reports its error in its own event, and the events after it show that
        // the stream goes on.
        QVERIFY(holds<json::DecodeError>(events.at(2).error));
        QVERIFY(!holds<AppError>(events.at(2).error));
        QVERIFY(!events.at(3).isError());
        QVERIFY(events.at(3).frame == ChatFrame{});   // a text value too
        QVERIFY(events.at(4).frame.as<TurnEndedFrame>());

        // The frame went out as one text frame, keys in the order written.
        const QJsonObject sent = first(framesOf("chat"), "text");
        QCOMPARE(sent.value("data").toString(),
                 QStringLiteral("{\"type\":\"user_turn\",\"thread_id\":\"th_welcome\",\"text\":\"hi\"}"));
        // The stream is listened to once.
        QVERIFY(awaitTask(collectChat(*chat)).isEmpty());
        // The server has closed the connection by now, so sending has to throw instead of losing
        // the frame silently.
        QVERIFY_THROWS_EXCEPTION(StreamError, chat->send(json::Ordered::object({{"type", "cancel"}})));
    }

    void notificationSocketPingsAndDeliversPushes()
    {
        // Declared before the socket's owner, so it is destroyed after the socket whose handler
        // appends to it.
        QStringList texts;
        QWebSocket* socket = awaitTask(openCollecting([this] { return m_api->notificationsSocket(); }, &texts));
        QVERIFY(socket);
        std::unique_ptr<QWebSocket> owned(socket);
        // Sent only now because the handler must already be connected: `openCollecting` has
        // returned, so the push can't arrive before someone listens.
        m_standin.control("POST", "/_standin/push",
                          QJsonObject{{"text", "报告已生成"}, {"agent_id", kAgent}, {"agent_name", "写手"}});
        QTRY_VERIFY_WITH_TIMEOUT(texts.count() > 0, 5000);
        const std::optional<DashboardPush> push =
            DashboardPush::parse(json::parseAny(texts.first().toUtf8()));
        QVERIFY(push);
        QCOMPARE(push->text, QStringLiteral("报告已生成"));
        QVERIFY(waitForFrame("notifications", "ping", 2));
        QCOMPARE(first(framesOf("notifications"), "open").value("query").toObject(),
                 (QJsonObject{{"token", m_token}}));
        socket->close();
        QVERIFY(waitForFrame("notifications", "close"));
    }

    void terminalAddressesAndSocket()
    {
        const QUrl terminal = m_api->terminalSocketUrl(kAgent, 120, 40, "s 1");
        QCOMPARE(terminal.scheme(), QStringLiteral("wss"));
        QCOMPARE(terminal.path(), QStringLiteral("/api/agents/ag_writer/terminal/ws"));
        // The space in "s 1" is expected as a plus sign, and the arguments 120 and 40 must land in
        // cols and rows in that order.
        QCOMPARE(terminal.query(QUrl::FullyEncoded), "token=" + m_token + "&session_id=s+1&cols=120&rows=40");
        const QUrl browser = m_api->browserStreamUrl();
        QCOMPARE(browser.toString(QUrl::FullyEncoded),
                 QString("wss://127.0.0.1:%1/api/browser-stream/ws?token=%2").arg(m_standin.port()).arg(m_token));

        QStringList texts;
        QWebSocket* socket =
            awaitTask(openCollecting([this] { return m_api->terminalSocket(kAgent, 120, 40, "s1"); }, &texts));
        std::unique_ptr<QWebSocket> owned(socket);
        QTRY_VERIFY_WITH_TIMEOUT(texts.count() > 0, 5000);
        // The session frame the server sends right after the handshake.
        QCOMPARE(json::parseAny(texts.first().toUtf8()).toObject().value("session_id").toString(),
                 QStringLiteral("s1"));
        QTest::qWait(400);   // four ping intervals: the terminal socket sends none
        socket->close();
        QVERIFY(waitForFrame("terminal", "close"));
        // Read after the close was recorded, so the ping count covers the socket's whole life.
        const QJsonArray frames = framesOf("terminal");
        QCOMPARE(count(frames, "ping"), 0);
        QCOMPARE(first(frames, "open").value("query").toObject().value("cols").toString(), QStringLiteral("120"));
    }

    void refusedOrSlowHandshakeFails_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("slow");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("status");
        const QString chat = QStringLiteral("对话连接未建立，请检查网络后重试。");
        QTest::newRow("chat refused 403") << 0 << "/api/agents/ag_writer/chat/ws" << false << chat << 403;
        QTest::newRow("chat refused 401") << 0 << "/api/agents/ag_writer/chat/ws" << false << chat << 401;
        QTest::newRow("chat refused 500") << 0 << "/api/agents/ag_writer/chat/ws" << false << chat << 500;
        QTest::newRow("chat too slow") << 0 << "/api/agents/ag_writer/chat/ws" << true << chat << 101;
        QTest::newRow("notifications refused") << 1 << "/api/notifications/ws" << false
                                               << QStringLiteral("通知连接未建立，请检查网络后重试。") << 403;
        QTest::newRow("terminal too slow") << 2 << "/api/agents/ag_writer/terminal/ws" << true
                                           << QStringLiteral("终端连接未建立，请检查网络后重试。") << 101;
    }
    void refusedOrSlowHandshakeFails()
    {
        QFETCH(int, which);
        QFETCH(QString, path);
        QFETCH(bool, slow);
        QFETCH(QString, message);
        QFETCH(int, status);
        // Built without `makeApi()`, so the refused rows keep the configured opening limit and
        // only the slow ones shorten it.
        PlatformApi::Config config = m_standin.apiConfig();
        // A refused upgrade fails at once, long before the opening's own
        // time limit; a slow one at the limit.
        if (slow)
            config.timing.socketOpen = std::chrono::milliseconds(300);
        PlatformApi api(config);
        api.setToken(m_token);
        m_standin.script("GET", path,
                         QJsonArray{slow ? QJsonObject{{"hold", "never"}, {"status", 101}}
                                         : QJsonObject{{"status", status}, {"json", QJsonObject{{"message", "no"}}}}});
        QElapsedTimer clock;
        clock.start();

        QStringList messages;
        g_messages = &messages;
        // Installed after the setup, so the list holds just what is written during the opening and
        // the short wait after it.
        const QtMessageHandler previous = qInstallMessageHandler(collectMessage);
        std::exception_ptr failure;
        switch (which) {
        case 0: failure = failureOf(api.connect(kAgent)); break;
        case 1: failure = failureOf(api.notificationsSocket()); break;
        default: failure = failureOf(api.terminalSocket(kAgent, 80, 24, "s1")); break;
        }
        const qint64 elapsed = clock.elapsed();
        // Gives messages from the late teardown of the failed socket time to arrive while they are
        // still being collected.
        QTest::qWait(100);
        // The handler is put back and the pointer cleared before the first check. A failed check
        // returns at once, and would otherwise leave the global pointing at a destroyed local
        // list.
        qInstallMessageHandler(previous);
        g_messages = nullptr;

        const std::optional<AppError> error = appError(failure);
        QVERIFY(error);
        QCOMPARE(error->message(), message);
        if (!slow)
            QVERIFY2(elapsed < 1000, qPrintable(QString::number(elapsed)));
        // Even a 401 or 403 on the upgrade must not show up as a status: callers see the same
        // error as for a connection that never opened.
        QVERIFY(!error->status());
        // The address carries the token: it is in no message and no error text.
        QVERIFY(!QString::fromUtf8(error->what()).contains(m_token));
        for (const QString& text : messages)
            QVERIFY2(!text.contains(m_token), qPrintable(text));
    }

    void closeReleasesProxiedSockets()
    {
        QProcess proxy;
        // Port 0 lets the system choose a free port, which the process then prints as its first
        // line. If the test returns early, the QProcess destructor kills the process.
        proxy.start("/usr/bin/python3", {QString(TESSALY_SOURCE_DIR) + "/tools/standin/standin.py", "--proxy",
                                         "--port", "0"});
        QVERIFY(proxy.waitForStarted());
        QByteArray line;
        // Output can come in pieces, so it is gathered until a line break shows that the number is
        // complete, for at most 100 waits of 100 ms. Text that isn't a number becomes 0 and fails
        // the port check.
        for (int i = 0; i < 100 && !line.contains('\n'); ++i) {
            proxy.waitForReadyRead(100);
            line += proxy.readAllStandardOutput();
        }
        const int port = line.trimmed().toInt();
        QVERIFY(port > 0);
        // Set before the client is made and kept until its connection is open, so it holds at
        // whatever point in between it is read.
        qputenv("HTTPS_PROXY", QByteArray("http://127.0.0.1:") + QByteArray::number(port));
        auto api = makeApi();
        std::unique_ptr<ChatConnection> chat;
        std::exception_ptr failure;
        try {
            chat = awaitTask(api->connect(kAgent));
        } catch (...) {
            failure = std::current_exception();
        }
        // Exceptions are caught above and checked only after this line, so no failure can leave
        // the variable set for the tests that follow.
        qunsetenv("HTTPS_PROXY");
        QVERIFY(!failure);
        // The socket is visible only on the concrete class, and the test needs it to see which
        // proxy was used and when the connection is gone.
        auto* live = dynamic_cast<LiveChatConnection*>(chat.get());
        QVERIFY(live && live->socket());
        QCOMPARE(live->socket()->proxy().port(), quint16(port));
        QVERIFY(waitForFrame("chat", "open"));

        // A direct socket of another client is not affected.
        api->close();
        // The test still owns `chat`, so it is the client's `close()` that disconnects the socket,
        // not the chat's destruction. The state changes by way of the event loop, hence the
        // polling.
        QTRY_COMPARE(live->socket()->state(), QAbstractSocket::UnconnectedState);
        QVERIFY_THROWS_EXCEPTION(StreamError, chat->send(json::Ordered::object({{"type", "cancel"}})));

        QNetworkAccessManager nam;
        QNetworkReply* reply = nam.get(QNetworkRequest(QUrl(QString("http://127.0.0.1:%1/_proxy/log").arg(port))));
        QSignalSpy done(reply, &QNetworkReply::finished);
        QVERIFY(done.wait(5000));
        QVERIFY(reply->readAll().contains(QByteArray::number(m_standin.port())));
        reply->deleteLater();
        proxy.terminate();
        proxy.waitForFinished(3000);
    }

    void resumeStream_data()
    {
        QTest::addColumn<QJsonValue>("sse");      // the stand-in's event script, or none
        QTest::addColumn<QJsonValue>("answer");   // a scripted HTTP answer instead, or none
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QString>("outcome");     // "ok", "app", "stream", "decode"

        const QJsonValue none;
        QTest::newRow("events until the end")
            << QJsonValue(QJsonObject{{"frames", QJsonArray{QJsonObject{{"type", "token"}, {"text", "a"}},
                                                            QJsonObject{{"type", "turn.ended"}}}}})
            << none
            << QStringList{"{\"text\":\"a\",\"type\":\"token\"}", "{\"type\":\"turn.ended\"}"} << "ok";
        // The two data lines are joined by a line break, giving {"a": and 1} as one text that
        // parses to {"a":1}. The event and id fields, the comment and the spare blank lines must
        // add no event of their own.
        QTest::newRow("fields, comments, CR LF and data over two lines")
            << QJsonValue(QJsonObject{{"frames", QJsonArray{QJsonObject{
                                                     {"raw", "event: x\r\nid: 1\r\ndata: {\"a\":\r\ndata: 1}\r\n\r\n"
                                                             ": note\r\n\r\n\r\n"}}}}})
            << none << QStringList{"{\"a\":1}"} << "ok";
        // The second event has no blank line after it, so {"b":2} is never complete. The stream
        // still ends without an error.
        QTest::newRow("unterminated last event dropped")
            << QJsonValue(QJsonObject{{"frames", QJsonArray{QJsonObject{{"raw", "data: {\"a\":1}\n\ndata: {\"b\":2}"}}}}})
            << none << QStringList{"{\"a\":1}"} << "ok";
        QTest::newRow("no pending approval: 409 before any event")
            << none << none << QStringList{} << "app";
        QTest::newRow("scripted 409") << none
                                      << QJsonValue(QJsonObject{{"status", 409},
                                                                {"json", QJsonObject{{"message", "审批已处理。"}}}})
                                      << QStringList{} << "app";
        QTest::newRow("dropped after one event")
            << QJsonValue(QJsonObject{{"frames", QJsonArray{QJsonObject{{"type", "token"}}}}, {"then", "drop"}})
            << none << QStringList{"{\"type\":\"token\"}"} << "stream";
        QTest::newRow("data that is not JSON")
            << QJsonValue(QJsonObject{{"frames", QJsonArray{QJsonObject{{"type", "token"}},
                                                            QJsonObject{{"raw", "data: {oops\n\n"}}}}})
            << none << QStringList{"{\"type\":\"token\"}"} << "decode";
        // The head never comes, so this row runs into the 3000 ms `resumeHead` limit and must
        // report a stream error, not an HTTP one.
        QTest::newRow("no head in time")
            << none << QJsonValue(QJsonObject{{"hold", "never"}, {"status", 200}, {"body", ""}})
            << QStringList{} << "stream";
    }
    void resumeStream()
    {
        QFETCH(QJsonValue, sse);
        QFETCH(QJsonValue, answer);
        QFETCH(QStringList, events);
        QFETCH(QString, outcome);
        if (sse.isObject())
            m_standin.control("POST", "/_standin/sse", sse);
        if (answer.isObject())
            m_standin.script("POST", "/api/agents/ag_writer/chat/hitl/resume", QJsonArray{answer});
        const Collected got = awaitTask(collect(m_api->resumeApproval(
            kAgent, "th_welcome", json::Ordered::array({json::Ordered::object({{"type", "approve"}})}), QString(),
            std::nullopt)));
        QStringList texts;
        for (const QJsonObject& o : got.events)
            texts.append(compact(o));
        // Checked for each outcome: events that came before a drop or a broken event must still
        // have been delivered.
        QCOMPARE(texts, events);
        if (outcome == "ok") {
            QVERIFY(!got.failure);
        } else if (outcome == "app") {
            const std::optional<AppError> error = appError(got.failure);
            QVERIFY(error);
            QCOMPARE(error->status(), std::optional<int>(409));
            QVERIFY(error->message() == QStringLiteral("审批已处理。")
                    || error->message() == QStringLiteral("没有等待处理的审批请求。"));
        } else if (outcome == "stream") {
            QVERIFY(holds<StreamError>(got.failure));
        } else {
            QVERIFY(holds<json::DecodeError>(got.failure));
        }
    }

    void resumeRequest_data()
    {
        QTest::addColumn<QString>("pendingId");
        QTest::addColumn<bool>("withPolicy");
        QTest::addColumn<QString>("body");
        // The args keep z before a, the order they were written in. An empty pending id leaves its
        // key out of the body altogether, as does a missing policy.
        QTest::newRow("no pending id, no policy")
            << "" << false << "{\"thread_id\":\"th_welcome\",\"decisions\":[{\"type\":\"edit\",\"args\":{\"z\":1,\"a\":2}}]}";
        QTest::newRow("pending id and policy")
            << "p1" << true
            << "{\"thread_id\":\"th_welcome\",\"decisions\":[{\"type\":\"edit\",\"args\":{\"z\":1,\"a\":2}}],"
               "\"pending_id\":\"p1\",\"hitl_policy\":{\"mode\":\"auto\"}}";
    }
    void resumeRequest()
    {
        QFETCH(QString, pendingId);
        QFETCH(bool, withPolicy);
        QFETCH(QString, body);
        // A script without frames gives a stream that ends with no event, so the test can look at
        // the request alone.
        m_standin.control("POST", "/_standin/sse", QJsonObject{{"frames", QJsonArray{}}});
        const json::Ordered decisions = json::Ordered::array(
            {json::Ordered::object({{"type", "edit"}, {"args", json::Ordered::object({{"z", 1}, {"a", 2}})}})});
        std::optional<json::Ordered> policy;
        if (withPolicy)
            policy = json::Ordered::object({{"mode", "auto"}});
        auto stream = m_api->resumeApproval(kAgent, "th_welcome", decisions, pendingId, policy);
        // Lazy: nothing is sent before the stream is awaited.
        QTest::qWait(100);
        // The wait before this runs the event loop, so a request sent too early would have reached
        // the log by now.
        QVERIFY(m_standin.requestsTo("POST", "/api/agents/ag_writer/chat/hitl/resume").isEmpty());
        const Collected got = awaitTask(collect(std::move(stream)));
        QVERIFY(!got.failure);
        const QJsonArray sent = m_standin.requestsTo("POST", "/api/agents/ag_writer/chat/hitl/resume");
        QCOMPARE(sent.size(), 1);
        const QJsonObject request = sent.first().toObject();
        // Compared as text, not as parsed JSON, because the order of the keys is part of what is
        // checked.
        QCOMPARE(request.value("body").toString(), body);
        const QJsonObject headers = request.value("headers").toObject();
        QCOMPARE(headers.value("accept").toString(), QStringLiteral("text/event-stream"));
        QCOMPARE(headers.value("content-type").toString(), QStringLiteral("application/json"));
        QCOMPARE(headers.value("x-arvel-agent-id").toString(), kAgent);
        // Here the token travels in a header, unlike on the sockets, where it is in the query.
        QCOMPARE(headers.value("authorization").toString(), "Bearer " + m_token);
    }

    void resumeStopEndsTheStream_data()
    {
        QTest::addColumn<QJsonValue>("sse");
        QTest::addColumn<QJsonValue>("answer");
        QTest::addColumn<QString>("stopWhen");   // "start": before the first await, "sent", "event"
        QTest::addColumn<QStringList>("events");
        const QJsonValue none;
        QTest::newRow("before it starts") << QJsonValue(QJsonObject{{"frames", QJsonArray{}}}) << none << "start"
                                          << QStringList{};
        QTest::newRow("waiting for the head")
            << none << QJsonValue(QJsonObject{{"hold", "never"}, {"status", 200}, {"body", ""}}) << "sent"
            << QStringList{};
        QTest::newRow("stalled after an event")
            << QJsonValue(QJsonObject{{"frames", QJsonArray{QJsonObject{{"type", "token"}}}},
                                      {"then", "stall"}, {"stall_ms", 20000}})
            << none << "event" << QStringList{"{\"type\":\"token\"}"};
    }
    void resumeStopEndsTheStream()
    {
        QFETCH(QJsonValue, sse);
        QFETCH(QJsonValue, answer);
        QFETCH(QString, stopWhen);
        QFETCH(QStringList, events);
        const QString path = QStringLiteral("/api/agents/ag_writer/chat/hitl/resume");
        if (sse.isObject())
            m_standin.control("POST", "/_standin/sse", sse);
        if (answer.isObject())
            m_standin.script("POST", path, QJsonArray{answer});
        // Shared between the stream and the test, which keeps its own handle to stop with while
        // the stream is running.
        auto stop = std::make_shared<StreamStop>();
        auto stream = m_api->resumeApproval(kAgent, "th_welcome", json::Ordered::array(), QString(), std::nullopt, stop);
        QElapsedTimer clock;
        // The clock starts with the stop, so `clock.isValid()` also tells whether the stop has
        // been made.
        const auto stopNow = [&] {
            clock.start();
            stop->stop();
        };
        if (stopWhen == "start")
            stopNow();
        // A QCoro task begins running when it is created, so the request can go out before
        // `awaitTask()` is reached. The "sent" case depends on this.
        auto running = collect(std::move(stream), [&] {
            // The clock check lets only the first event stop the stream and keeps a later one from
            // restarting the time measurement.
            if (stopWhen == "event" && !clock.isValid())
                stopNow();
        });
        if (stopWhen == "sent") {
            QVERIFY(m_standin.waitForRequests("POST", path, 1));
            stopNow();
        }
        const Collected got = awaitTask(std::move(running));
        QVERIFY(clock.isValid());
        // Far below the scripted stall of 20000 ms, so the stream can't have ended by waiting that
        // out.
        QVERIFY(clock.elapsed() < 3000);
        // A stop is a normal end for the reader: no exception, whichever phase it hits.
        QVERIFY(!got.failure);
        QStringList texts;
        for (const QJsonObject& o : got.events)
            texts.append(compact(o));
        QCOMPARE(texts, events);
        // A stop made before the first await must prevent the request itself, not merely cut its
        // answer short.
        if (stopWhen == "start")
            QVERIFY(m_standin.requestsTo("POST", path).isEmpty());
    }

    void resumeRefusedTokenCallsTheHook()
    {
        int calls = 0;
        // The hook refers to a local counter. The client holding it is discarded in `cleanup()`,
        // so the next test starts without it.
        m_api->setOnUnauthorized([&calls] { ++calls; });
        m_standin.script("POST", "/api/agents/ag_writer/chat/hitl/resume",
                         QJsonArray{QJsonObject{{"status", 401}, {"json", QJsonObject{{"message", "expired"}}}}});
        const Collected got = awaitTask(collect(
            m_api->resumeApproval(kAgent, "th_welcome", json::Ordered::array(), QString(), std::nullopt)));
        const std::optional<AppError> error = appError(got.failure);
        QVERIFY(error);
        QCOMPARE(error->status(), std::optional<int>(401));
        // The hook is called once and the caller still gets the 401 as an error: one doesn't
        // replace the other.
        QCOMPARE(calls, 1);
    }
};

// Gives the tests a QCoreApplication, and so the event loop that sockets and timers need, without
// requiring a display.
QTEST_GUILESS_MAIN(TestLiveStreams)
#include "tst_live_streams.moc"
