// The client through a real front server (nginx before the stand-in, as in a
// deployment), on its HTTP/2 listener and on its HTTP/1.1 one: sign-in,
// restore and expiry; a send with its streamed reply; an approval and its
// resumed stream; an upload and a download; a request whose connection
// drops before the answer; and a send, a decision and a save each made after
// the front server closed the idle connections.
#include "state/app_controller.h"
#include "support/async_wait.h"
#include "support/fakes.h"
#include "support/front_server.h"
#include "support/standin.h"

#include "data/api_error.h"

#include <QtTest>

using testsupport::await;
using testsupport::FrontServer;
using namespace std::chrono_literals;

namespace {

const QString kAgent = QStringLiteral("ag_writer");
constexpr int kFrontKeepAliveSeconds = 3;

}  // namespace

class TestFrontServer : public QObject {
    Q_OBJECT

    testsupport::Standin standin;
    FrontServer front;
    std::shared_ptr<testsupport::FakeSecretBackend> secrets;

    static void addListeners()
    {
        QTest::addColumn<bool>("http2");
        QTest::newRow("HTTP/2") << true;
        QTest::newRow("HTTP/1.1") << false;
    }
    // The listener of the current row.
    static FrontServer::Listener listener()
    {
        QFETCH(bool, http2);
        return http2 ? FrontServer::Listener::Http2 : FrontServer::Listener::Http1;
    }

    std::unique_ptr<AppController> make()
    {
        PlatformApi::Config config = front.apiConfig(listener());
        config.timing.retryUnit = 10ms;
        config.timing.socketClose = 1000ms;
        config.timing.socketOpen = 5000ms;
        AppControllerSettings settings;
        settings.historyRetryDelay = 50ms;
        return std::make_unique<AppController>(new PlatformApi(config),
                                               std::make_shared<SecureSessionStore>(secrets), settings);
    }
    std::unique_ptr<AppController> signedIn(bool remember = false)
    {
        auto c = make();
        await(c->login(QStringLiteral("demo"), QStringLiteral("demo1234"), remember));
        [&] { QCOMPARE(c->agentId(), kAgent); }();
        standin.waitForSignInLoads();
        return c;
    }
    // Sends one message that pauses for an approval; returns the pending id.
    QString pauseForApproval(AppController& c)
    {
        c.setDraft(QStringLiteral("please approve the plan"));
        await(c.send());
        [&] { QTRY_VERIFY_WITH_TIMEOUT(c.hitlPending().has_value(), 10000); }();
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!c.streaming(), 10000); }();
        return c.hitlPending() ? c.hitlPending()->value("pending_id").toString() : QString();
    }
    // Nothing is asked for longer than the front server keeps an idle
    // connection open (it has closed those it kept, on either side).
    static void idleLongerThanTheKeepAlive() { QTest::qWait(kFrontKeepAliveSeconds * 1000 + 1500); }

    // The protocol of the front server's answers to `method path` on the listener.
    QStringList protocolsOf(const QString& method, const QString& path)
    {
        QStringList out;
        const QString port = QString::number(front.port(listener()));
        for (const QString& line : front.accessLog()) {
            const QStringList f = line.split(u' ');
            if (f.size() == 5 && f[0] == port && f[1] == method && f[2] == path)
                out << f[3];
        }
        return out;
    }
    QString expectedProtocol() const
    {
        return listener() == FrontServer::Listener::Http2 ? QStringLiteral("HTTP/2.0") : QStringLiteral("HTTP/1.1");
    }
    // `method path` reached the stand-in once and was answered with `status`.
    void receivedOnce(const QString& method, const QString& path, int status = 200)
    {
        const QJsonArray log = standin.requestsTo(method, path);
        QCOMPARE(log.size(), 1);
        QCOMPARE(log.first()["status"].toInt(), status);
    }

private slots:
    void initTestCase()
    {
        testsupport::clearProxyEnvironment();
        QVERIFY2(standin.start(), qPrintable(standin.error()));
        testsupport::FrontServerOptions options;
        options.keepAliveSeconds = kFrontKeepAliveSeconds;
        QVERIFY2(front.start(standin, options), qPrintable(front.error()));
    }
    void init()
    {
        standin.reset();
        secrets = std::make_shared<testsupport::FakeSecretBackend>();
    }

    void signInRestoreAndExpiry_data() { addListeners(); }
    void signInRestoreAndExpiry()
    {
        {
            auto first = signedIn(true);
            QCOMPARE(first->phase(), SessionPhase::workspace);
            QCOMPARE(protocolsOf("POST", "/api/auth/login"), QStringList{expectedProtocol()});
        }
        auto c = make();
        await(c->start());
        QCOMPARE(c->phase(), SessionPhase::workspace);
        QCOMPARE(c->userName(), QStringLiteral("demo"));
        QTRY_VERIFY_WITH_TIMEOUT(c->pushSocket() != nullptr, 10000);

        standin.script("GET", "/api/agents",
                       QJsonArray{QJsonObject{{"status", 401}, {"json", QJsonObject{{"message", "expired"}}}}});
        await(c->refreshAgents());
        QCOMPARE(c->phase(), SessionPhase::login);
        QCOMPARE(c->errorText(), AppController::kExpiredText);
        QVERIFY(!c->api()->token());
        QVERIFY(!secrets->values.contains(SecureSessionStore::kTokenKey));
        QTRY_VERIFY_WITH_TIMEOUT(!c->pushSocket(), 5000);
    }

    void sendWithItsStreamedReply_data() { addListeners(); }
    void sendWithItsStreamedReply()
    {
        auto c = signedIn();
        int streamingChanges = 0;
        connect(c.get(), &AppController::changed, this, [&] {
            if (c->streaming())
                ++streamingChanges;
        });
        c->setDraft(QStringLiteral("写一段总结"));
        await(c->send());
        QVERIFY2(!c->error(), qPrintable(c->errorText()));
        QTRY_VERIFY_WITH_TIMEOUT(!c->streaming(), 15000);
        QVERIFY2(!c->error(), qPrintable(c->errorText()));
        receivedOnce("POST", "/api/agents/ag_writer/threads");
        QVERIFY(c->messages().last().text.contains("结果概览"));
        // The reply came word by word, not all at once.
        QVERIFY2(streamingChanges > 5, qPrintable(QString::number(streamingChanges)));
    }

    void approvalAndItsResumedStream_data() { addListeners(); }
    void approvalAndItsResumedStream()
    {
        auto c = signedIn();
        const QString pendingId = pauseForApproval(*c);
        QVERIFY(!pendingId.isEmpty());
        QStringList resumedTexts;
        connect(c.get(), &AppController::changed, this, [&] {
            if (c->streaming() && !c->messages().isEmpty())
                resumedTexts << c->messages().last().text;
        });
        await(c->resume(QJsonArray{QJsonObject{{"type", "approve"}}}, pendingId, std::nullopt));
        QTRY_VERIFY_WITH_TIMEOUT(!c->streaming(), 15000);
        QVERIFY2(!c->error(), qPrintable(c->errorText()));
        receivedOnce("POST", "/api/agents/ag_writer/chat/hitl/resume");
        QCOMPARE(protocolsOf("POST", "/api/agents/ag_writer/chat/hitl/resume"), QStringList{expectedProtocol()});
        QVERIFY(!resumedTexts.isEmpty());
        QVERIFY(resumedTexts.last().contains("已完成"));
        // The events came one by one through the front server.
        resumedTexts.removeDuplicates();
        QVERIFY2(resumedTexts.size() > 2, qPrintable(resumedTexts.join(" | ")));
    }

    void uploadAndDownload_data() { addListeners(); }
    void uploadAndDownload()
    {
        auto c = signedIn();
        QByteArray bytes(3 * 1024 * 1024 + 17, Qt::Uninitialized);
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = char((i * 7919) % 251);
        const QJsonObject stored = await(c->api()->uploadWorkspace(kAgent, "/", "blob.bin", bytes));
        QCOMPARE(stored.value("size").toInteger(), qint64(bytes.size()));
        receivedOnce("POST", "/api/agents/ag_writer/workspace/upload");
        QCOMPARE(await(c->api()->download(kAgent, "/blob.bin")), bytes);
        QCOMPARE(protocolsOf("GET", "/api/agents/ag_writer/workspace/download"), QStringList{expectedProtocol()});
    }

    // The stand-in drops the connection before answering: the front server
    // answers 502 and sends nothing again, nor does the client.
    void dropBeforeTheAnswer_data()
    {
        QTest::addColumn<bool>("http2");
        QTest::addColumn<QString>("method");
        QTest::newRow("HTTP/2 POST") << true << "POST";
        QTest::newRow("HTTP/2 GET") << true << "GET";
        QTest::newRow("HTTP/1.1 POST") << false << "POST";
        QTest::newRow("HTTP/1.1 GET") << false << "GET";
    }
    void dropBeforeTheAnswer()
    {
        QFETCH(QString, method);
        PlatformApi api(front.apiConfig(listener()));
        api.setToken(QStringLiteral("tok"));
        standin.control("POST", "/_standin/script",
                        QJsonObject{{"method", method}, {"path", "/api/probe"}, {"repeat", true},
                                    {"responses", QJsonArray{QJsonObject{{"drop", true}}}}});
        PlatformApi::RequestArgs args;
        if (method != QLatin1String("GET"))
            args.body = json::Ordered::object({{"name", "x"}});
        try {
            await(api.request(method, "/probe", args));
            QFAIL("no failure");
        } catch (const AppError& error) {
            QCOMPARE(error.status(), std::optional<int>(502));
        }
        QTRY_COMPARE_WITH_TIMEOUT(protocolsOf(method, "/api/probe").size(), 1, 5000);
        QCOMPARE(standin.requestsTo(method, "/api/probe").size(), 1);
        QCOMPARE(protocolsOf(method, "/api/probe"), QStringList{expectedProtocol()});
    }

    // After the front server closed the idle connections, a send, a
    // decision and a save each reach the stand-in once and succeed.
    void actionsAfterAnIdleGap_data() { addListeners(); }
    void actionsAfterAnIdleGap()
    {
        auto c = signedIn();
        idleLongerThanTheKeepAlive();
        c->setDraft(QStringLiteral("please approve the plan"));
        await(c->send());
        QVERIFY2(!c->error(), qPrintable(c->errorText()));
        receivedOnce("POST", "/api/agents/ag_writer/threads");
        QTRY_VERIFY_WITH_TIMEOUT(c->hitlPending().has_value(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!c->streaming(), 10000);
        const QString pendingId = c->hitlPending()->value("pending_id").toString();

        idleLongerThanTheKeepAlive();
        await(c->resume(QJsonArray{QJsonObject{{"type", "approve"}}}, pendingId, std::nullopt));
        QTRY_VERIFY_WITH_TIMEOUT(!c->streaming(), 15000);
        QVERIFY2(!c->error(), qPrintable(c->errorText()));
        receivedOnce("POST", "/api/agents/ag_writer/chat/hitl/resume");
        QVERIFY(c->messages().last().text.contains("已完成"));

        QTRY_VERIFY_WITH_TIMEOUT(!c->busy(), 5000);
        idleLongerThanTheKeepAlive();
        await(c->api()->saveFile(kAgent, "/notes/idle.md", QStringLiteral("# 空闲之后")));
        receivedOnce("PUT", "/api/agents/ag_writer/workspace/file");
        QCOMPARE(await(c->api()->readFile(kAgent, "/notes/idle.md")), QStringLiteral("# 空闲之后"));
    }
};

QTEST_GUILESS_MAIN(TestFrontServer)
#include "tst_front_server.moc"
