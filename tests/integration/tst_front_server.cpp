// The client through a real front server (nginx before the stand-in, as in a
// deployment), on its HTTP/2 listener and on its HTTP/1.1 one: sign-in,
// restore and expiry; a send with its streamed reply; an approval and its
// resumed stream; an upload and a download; a request whose connection
// drops before the answer; a send, a decision and a save each made after
// the front server closed the idle connections; requests that a front server
// ending its connections after every second request (nginx's
// keepalive_requests) refused; the front server's own error pages; and a
// streamed turn through a CONNECT proxy (Debian's tinyproxy).
#include "state/app_controller.h"
#include "support/async_wait.h"
#include "support/fakes.h"
#include "support/front_server.h"
#include "support/idle_writes.h"
#include "support/standin.h"

#include "data/api_error.h"

#include <QDir>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

using testsupport::await;
using testsupport::FrontServer;
using namespace std::chrono_literals;

namespace {

const QString kAgent = QStringLiteral("ag_writer");
constexpr int kFrontKeepAliveSeconds = 3;

// A loopback port where nothing listens (a moment ago).
int freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

// The routes of the front server's error pages: an upstream that is down, a
// maintenance page, an upstream slower than the front server waits, a rate
// limit, a body limit, and the login page of a captive portal answering 200.
QString errorPageRoutes(int deadPort)
{
    return QStringLiteral(R"(
        location = /api/down { proxy_pass https://127.0.0.1:%1; }
        location = /api/maintenance {
            default_type text/html;
            return 503 "<html><body><h1>System maintenance</h1><p>Back soon.</p></body></html>";
        }
        location = /api/late { proxy_pass https://127.0.0.1:@UPSTREAM_PORT@; proxy_read_timeout 1s; }
        location = /api/limited {
            limit_req zone=tight;
            limit_req_status 429;
            proxy_pass https://127.0.0.1:@UPSTREAM_PORT@;
        }
        location = /api/auth/me/avatar { client_max_body_size 1k; proxy_pass https://127.0.0.1:@UPSTREAM_PORT@; }
        location = /api/portal {
            default_type text/html;
            return 200 "<html><body><form>Sign in to the Wi-Fi of this hotel</form></body></html>";
        }
)").arg(deadPort);
}

// Debian's tinyproxy, a CONNECT proxy, on a free loopback port, logging
// every connection and request line.
class TinyProxy {
public:
    ~TinyProxy() { testsupport::endProcess(m_process); }
    bool start()
    {
        if (!m_dir.isValid())
            return false;
        m_port = freePort();
        QFile conf(m_dir.filePath(QStringLiteral("tinyproxy.conf")));
        if (!conf.open(QIODevice::WriteOnly))
            return false;
        conf.write(QStringLiteral("Port %1\nListen 127.0.0.1\nTimeout 600\nMaxClients 100\n"
                                  "Allow 127.0.0.1\nLogLevel Connect\nLogFile \"%2\"\n"
                                  "PidFile \"%3\"\nDisableViaHeader Yes\n")
                       .arg(m_port)
                       .arg(m_dir.filePath(QStringLiteral("tinyproxy.log")),
                            m_dir.filePath(QStringLiteral("tinyproxy.pid")))
                       .toUtf8());
        conf.close();
        m_process = std::make_unique<QProcess>();
        m_process->setProcessChannelMode(QProcess::MergedChannels);
        m_process->start(QStringLiteral("/usr/bin/tinyproxy"), {QStringLiteral("-d"), QStringLiteral("-c"), conf.fileName()});
        if (!m_process->waitForStarted(10000))
            return false;
        QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired() && m_process->state() == QProcess::Running) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, quint16(m_port));
            if (socket.waitForConnected(200))
                return true;
            m_process->waitForFinished(50);
        }
        return false;
    }
    int port() const { return m_port; }
    QString output() const { return m_process ? QString::fromUtf8(m_process->readAll()) : QString(); }
    // The targets of the CONNECT requests it took, in order.
    QStringList tunnels() const
    {
        QFile log(m_dir.filePath(QStringLiteral("tinyproxy.log")));
        QStringList out;
        if (!log.open(QIODevice::ReadOnly))
            return out;
        static const QRegularExpression request(QStringLiteral("CONNECT (\\S+) HTTP/1"));
        for (const QString& line : QString::fromUtf8(log.readAll()).split(u'\n')) {
            const QRegularExpressionMatch m = request.match(line);
            if (m.hasMatch())
                out << m.captured(1);
        }
        return out;
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    int m_port = 0;
};

}  // namespace

class TestFrontServer : public QObject {
    Q_OBJECT

    testsupport::Standin standin;
    FrontServer front;
    // Ends each client connection with GOAWAY (HTTP/2) or "Connection:
    // close" (HTTP/1.1) after its second request.
    FrontServer refusing;
    // Takes two HTTP/2 streams at a time and refuses the others
    // (RST_STREAM with REFUSED_STREAM) until the client has its settings;
    // keeps idle connections 10 s.
    FrontServer narrow;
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
    QStringList protocolsOf(const QString& method, const QString& path, const FrontServer* server = nullptr)
    {
        QStringList out;
        for (const QStringList& f : accessOf(server ? *server : front))
            if (f[1] == method && f[2] == path)
                out << f[3];
        return out;
    }
    // The access log lines of the current listener, split into their fields.
    QList<QStringList> accessOf(const FrontServer& server)
    {
        QList<QStringList> out;
        const QString port = QString::number(server.port(listener()));
        for (const QString& line : server.accessLog()) {
            const QStringList f = line.split(u' ');
            if (f.size() >= 6 && f[0] == port)
                out << f;
        }
        return out;
    }
    // How many client connections the front server answered on the listener.
    int connectionsOf(const FrontServer& server)
    {
        QSet<QString> serials;
        for (const QStringList& f : accessOf(server))
            serials.insert(f[5]);
        return int(serials.size());
    }
    // The numbers "n" of the JSON bodies (or, without one, of the query) the
    // stand-in received for `method path`, sorted.
    QList<int> numbersReceived(const QString& method, const QString& path)
    {
        QList<int> out;
        for (const QJsonValue& entry : standin.requestsTo(method, path)) {
            const QJsonObject o = entry.toObject();
            const QJsonValue n = o.value("json").toObject().value("n");
            out << (n.isUndefined() ? o.value("query").toObject().value("n").toString().toInt() : n.toInt());
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    static QList<int> upTo(int count)
    {
        QList<int> out;
        for (int i = 0; i < count; ++i)
            out << i;
        return out;
    }
    void scriptProbes()
    {
        for (const char* method : {"POST", "GET"})
            standin.control("POST", "/_standin/script",
                            QJsonObject{{"method", method}, {"path", "/api/probe"}, {"repeat", true},
                                        {"responses", QJsonArray{QJsonObject{{"json", QJsonObject{{"ok", true}}}}}}});
        standin.control("POST", "/_standin/script",
                        QJsonObject{{"method", "POST"}, {"path", "/api/auth/me/avatar"}, {"repeat", true},
                                    {"responses", QJsonArray{QJsonObject{{"json", QJsonObject{{"ok", true}}}}}}});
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
        options.httpDirectives = QStringLiteral("limit_req_zone $server_port zone=tight:1m rate=1r/m;");
        options.serverDirectives = errorPageRoutes(freePort());
        QVERIFY2(front.start(standin, options), qPrintable(front.error()));
        testsupport::FrontServerOptions refusingOptions;
        refusingOptions.httpDirectives = QStringLiteral("keepalive_requests 2;");
        QVERIFY2(refusing.start(standin, refusingOptions), qPrintable(refusing.error()));
        testsupport::FrontServerOptions narrowOptions;
        narrowOptions.httpDirectives = QStringLiteral("http2_max_concurrent_streams 2;");
        narrowOptions.keepAliveSeconds = 10;
        QVERIFY2(narrow.start(standin, narrowOptions), qPrintable(narrow.error()));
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

    // On HTTP/2 the front server ends a connection with GOAWAY, so the client
    // keeps it through a pause longer than its rule for HTTP/1.1 (2 s) and
    // shorter than the front server's keep-alive (10 s): the next request
    // takes the same connection. nginx announces no keep-alive time over
    // HTTP/1.1, so there the next request opens a new one.
    void aPauseKeepsTheConnectionOnHttp2_data() { addListeners(); }
    void aPauseKeepsTheConnectionOnHttp2()
    {
        QFETCH(bool, http2);
        standin.control("POST", "/_standin/script",
                        QJsonObject{{"method", "POST"}, {"path", "/api/pause"}, {"repeat", true},
                                    {"responses", QJsonArray{QJsonObject{{"json", QJsonObject{{"ok", true}}}}}}});
        const qsizetype before = narrow.accessLog().size();
        PlatformApi api(narrow.apiConfig(listener()));
        api.setToken(QStringLiteral("tok"));
        PlatformApi::RequestArgs args;
        args.body = json::Ordered::object({{"n", 0}});
        // The first answer tells HTTP/2; from the second on the client keeps
        // its connection.
        await(api.request("POST", "/pause", args));
        await(api.request("POST", "/pause", args));
        QTest::qWait(3500);
        await(api.request("POST", "/pause", args));
        // nginx writes a request's line once it has sent the answer, so the
        // last one may reach the log a moment after the client has it.
        const QString port = QString::number(narrow.port(listener()));
        const auto logged = [&] {
            QList<QStringList> probes;
            for (const QString& line : narrow.accessLog().mid(before)) {
                const QStringList f = line.split(u' ');
                if (f.size() >= 6 && f[0] == port && f[2] == "/api/pause")
                    probes << f;
            }
            return probes;
        };
        QTRY_VERIFY_WITH_TIMEOUT(logged().size() >= 3, 5000);
        const QList<QStringList> probes = logged();
        QCOMPARE(probes.size(), 3);
        QCOMPARE(probes[2][5] == probes[1][5], http2);
    }

    // Requests made at once through a front server that ends each connection
    // after two requests: on HTTP/2 it refuses the others with GOAWAY, and
    // they go again on new connections. Likewise for a front server that
    // refuses streams beyond two at a time. Every request reaches the
    // stand-in once and succeeds, whatever its method.
    void concurrentRequestsAcrossConnectionEnds_data()
    {
        QTest::addColumn<bool>("http2");
        QTest::addColumn<bool>("refusedStreams");
        QTest::addColumn<int>("posts");
        QTest::addColumn<int>("gets");
        QTest::addColumn<int>("uploads");
        QTest::newRow("HTTP/2 6 POSTs") << true << false << 6 << 0 << 0;
        QTest::newRow("HTTP/2 20 POSTs") << true << false << 20 << 0 << 0;
        QTest::newRow("HTTP/2 POSTs, GETs and uploads") << true << false << 8 << 6 << 2;
        QTest::newRow("HTTP/2 refused streams, 6 POSTs") << true << true << 6 << 0 << 0;
        QTest::newRow("HTTP/2 refused streams, POSTs, GETs and uploads") << true << true << 8 << 6 << 2;
        QTest::newRow("HTTP/1.1 6 POSTs") << false << false << 6 << 0 << 0;
        QTest::newRow("HTTP/1.1 POSTs, GETs and uploads") << false << false << 8 << 6 << 2;
    }
    void concurrentRequestsAcrossConnectionEnds()
    {
        QFETCH(bool, refusedStreams);
        QFETCH(int, posts);
        QFETCH(int, gets);
        QFETCH(int, uploads);
        scriptProbes();
        PlatformApi api((refusedStreams ? narrow : refusing).apiConfig(listener()));
        api.setToken(QStringLiteral("tok"));
        std::vector<QCoro::Task<QJsonValue>> requests;
        std::vector<QCoro::Task<QJsonObject>> sent;
        for (int i = 0; i < posts; ++i) {
            PlatformApi::RequestArgs args;
            args.body = json::Ordered::object({{"n", i}});
            requests.push_back(api.request("POST", "/probe", args));
        }
        for (int i = 0; i < gets; ++i) {
            PlatformApi::RequestArgs args;
            args.query = PlatformApi::Query{{"n", QString::number(i)}};
            requests.push_back(api.request("GET", "/probe", args));
        }
        for (int i = 0; i < uploads; ++i)
            sent.push_back(api.uploadAvatar(QByteArray(300 * 1024, char('a' + i))));
        QStringList failures;
        for (auto& request : requests) {
            try {
                if (!await(std::move(request)).toObject().value("ok").toBool())
                    failures << "no ok";
            } catch (const AppError& error) {
                failures << error.message();
            }
        }
        for (auto& upload : sent) {
            try {
                await(std::move(upload));
            } catch (const AppError& error) {
                failures << error.message();
            }
        }
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(" | ")));
        QCOMPARE(numbersReceived("POST", "/api/probe"), upTo(posts));
        QCOMPARE(numbersReceived("GET", "/api/probe"), upTo(gets));
        QCOMPARE(standin.requestsTo("POST", "/api/auth/me/avatar").size(), qsizetype(uploads));
        // The front server ended connections along the way.
        const int total = posts + gets + uploads;
        if (refusedStreams) {
            // Refused on the first connection, taken on one each.
            QVERIFY2(connectionsOf(narrow) > 1, qPrintable(QString::number(connectionsOf(narrow))));
        } else {
            QVERIFY2(connectionsOf(refusing) * 2 >= total, qPrintable(QString::number(connectionsOf(refusing))));
        }
    }

    // One request after another across many ends of connections: each one
    // reaches the stand-in once and succeeds.
    void sequentialRequestsAcrossManyConnectionEnds_data() { addListeners(); }
    void sequentialRequestsAcrossManyConnectionEnds()
    {
        scriptProbes();
        PlatformApi api(refusing.apiConfig(listener()));
        api.setToken(QStringLiteral("tok"));
        constexpr int kRounds = 12;
        for (int i = 0; i < kRounds; ++i) {
            PlatformApi::RequestArgs post;
            post.body = json::Ordered::object({{"n", i}});
            PlatformApi::RequestArgs get;
            get.query = PlatformApi::Query{{"n", QString::number(i)}};
            try {
                await(api.request("POST", "/probe", post));
                await(api.request("GET", "/probe", get));
            } catch (const AppError& error) {
                QFAIL(qPrintable(QStringLiteral("round %1: %2").arg(i).arg(error.message())));
            }
        }
        QCOMPARE(numbersReceived("POST", "/api/probe"), upTo(kRounds));
        QCOMPARE(numbersReceived("GET", "/api/probe"), upTo(kRounds));
        QVERIFY2(connectionsOf(refusing) >= kRounds, qPrintable(QString::number(connectionsOf(refusing))));
    }

    // A front server that closes idle connections after 1 s and, over
    // HTTP/1.1, does not say so: 30 creates, each 1 to 2 s after the one
    // before, across its close of the connection the client kept, each
    // reach the stand-in once and none fails.
    void createsAcrossAShortIdleClose_data()
    {
        QTest::addColumn<bool>("http2");
        QTest::newRow("HTTP/1.1") << false;
    }
    void createsAcrossAShortIdleClose()
    {
        scriptProbes();
        FrontServer quick;
        testsupport::FrontServerOptions options;
        options.keepAliveSeconds = 1;
        QVERIFY2(quick.start(standin, options), qPrintable(quick.error()));
        PlatformApi api(quick.apiConfig(listener()));
        api.setToken(QStringLiteral("tok"));
        constexpr int kCreates = 30;
        const QStringList failures = testsupport::writesAcrossIdleCloses(api, kCreates);
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(" | ")));
        QTest::qWait(300);
        QCOMPARE(testsupport::timesReceived(standin.requestsTo("POST", "/api/probe"), kCreates), QList<int>(kCreates, 1));
    }

    // The front server's own answers: each shows the error model's text (a
    // page that is not the server's JSON fails the call without its text)
    // and was sent once.
    void errorPagesOfTheFrontServer_data()
    {
        QTest::addColumn<bool>("http2");
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("upstream");   // requests the stand-in got
        const QString busy = QStringLiteral("操作暂时未完成，请稍后重试。");
        for (const bool http2 : {true, false}) {
            const char* p = http2 ? "HTTP/2 " : "HTTP/1.1 ";
            const auto row = [&](const char* name) -> QTestData& { return QTest::newRow(qPrintable(QString(p) + name)); };
            row("502 upstream down") << http2 << "POST" << "/api/down" << 502 << busy << 0;
            row("503 maintenance page") << http2 << "POST" << "/api/maintenance" << 503
                                        << "服务暂时不可用，请稍后重试。" << 0;
            row("504 answer later than the front server waits") << http2 << "POST" << "/api/late" << 504 << busy << 1;
            row("429 rate limit") << http2 << "limit" << "/api/limited" << 429 << "请求过于频繁，请稍后重试。" << -1;
            row("413 body limit") << http2 << "upload" << "/api/auth/me/avatar" << 413
                                  << "文件过大，请选择较小的文件。" << 0;
            row("200 page of a captive portal") << http2 << "GET" << "/api/portal" << 200 << QString() << 0;
        }
    }
    void errorPagesOfTheFrontServer()
    {
        QFETCH(QString, call);
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(int, upstream);
        // Later than the front server waits for it.
        if (path == "/api/late")
            standin.script("POST", path, QJsonArray{QJsonObject{{"delay_head_ms", 2500}, {"json", 1}}});
        PlatformApi api(front.apiConfig(listener()));
        api.setToken(QStringLiteral("tok"));
        const QString apiPath = path.mid(4);
        PlatformApi::RequestArgs args;
        args.body = json::Ordered::object({{"n", 1}});
        const qsizetype before = protocolsOf(call == "GET" ? "GET" : "POST", path).size();
        int calls = 1;
        std::exception_ptr failure;
        try {
            if (call == "upload") {
                await(api.uploadAvatar(QByteArray(64 * 1024, 'x')));
            } else if (call == "limit") {
                // The first call in a minute may pass; the next one is limited.
                try {
                    await(api.request("POST", apiPath, args));
                } catch (const AppError&) {
                }
                calls = 2;
                await(api.request("POST", apiPath, args));
            } else {
                await(api.request(call, apiPath, call == "GET" ? PlatformApi::RequestArgs{} : args));
            }
        } catch (...) {
            failure = std::current_exception();
        }
        QVERIFY2(failure, "the call succeeded");
        if (status == 200) {
            // Not the server's JSON: not an AppError, so screens show their own text.
            QVERIFY_THROWS_EXCEPTION(json::DecodeError, std::rethrow_exception(failure));
            QVERIFY(!failureMessage(failure).contains("Wi-Fi"));
        } else {
            try {
                std::rethrow_exception(failure);
            } catch (const AppError& error) {
                QCOMPARE(error.status(), std::optional<int>(status));
                QCOMPARE(error.message(), message);
            } catch (const std::exception& other) {
                QFAIL(other.what());
            }
        }
        // Each call went once; the stand-in got what passed the front server.
        const QString method = call == "GET" ? "GET" : "POST";
        QTRY_COMPARE_WITH_TIMEOUT(protocolsOf(method, path).size() - before, qsizetype(calls), 5000);
        if (upstream >= 0)
            QTRY_COMPARE_WITH_TIMEOUT(standin.requestsTo(method, path).size(), qsizetype(upstream), 5000);
        else
            QVERIFY(standin.requestsTo(method, path).size() < calls);
        QTest::qWait(upstream > 0 ? 1800 : 200);   // anything sent again would have come by now
        QCOMPARE(protocolsOf(method, path).size() - before, qsizetype(calls));
        if (upstream >= 0)
            QCOMPARE(standin.requestsTo(method, path).size(), qsizetype(upstream));
    }

    // Through a CONNECT proxy (HTTPS_PROXY): the sign-in and the send over
    // REST, the reply streamed over the chat socket; every connection the
    // front server answered came through the proxy.
    void streamedTurnThroughAConnectProxy_data() { addListeners(); }
    void streamedTurnThroughAConnectProxy()
    {
        TinyProxy proxy;
        QVERIFY2(proxy.start(), qPrintable(proxy.output()));
        const qsizetype before = front.accessLog().size();
        // Set while the program runs: the sockets read it when they first connect.
        qputenv("HTTPS_PROXY", QByteArray("http://127.0.0.1:") + QByteArray::number(proxy.port()));
        const auto unset = qScopeGuard([] { qunsetenv("HTTPS_PROXY"); });
        std::unique_ptr<AppController> c = make();
        await(c->login(QStringLiteral("demo"), QStringLiteral("demo1234"), false));
        QCOMPARE(c->agentId(), kAgent);
        standin.waitForSignInLoads();
        c->setDraft(QStringLiteral("写一段总结"));
        await(c->send());
        QVERIFY2(!c->error(), qPrintable(c->errorText()));
        QTRY_VERIFY_WITH_TIMEOUT(!c->streaming(), 15000);
        QVERIFY2(!c->error(), qPrintable(c->errorText()));
        QVERIFY(c->messages().last().text.contains("结果概览"));
        // The turn's end reloads the conversation and the list through the
        // proxy: their answers are let in before the controller goes, so no
        // request is left in flight at its end.
        const QString history = QStringLiteral("/api/agents/%1/threads/%2/history").arg(kAgent, c->threadId());
        const QString threads = QStringLiteral("/api/agents/%1/threads").arg(kAgent);
        QTRY_VERIFY_WITH_TIMEOUT(!standin.requestsTo("GET", history).isEmpty(), 10000);
        QVERIFY(standin.waitAnswered("GET", history, int(standin.requestsTo("GET", history).size()) - 1));
        QVERIFY(standin.waitAnswered("GET", threads, int(standin.requestsTo("GET", threads).size()) - 1));
        QTest::qWait(1000);

        QSet<QString> connections;
        bool chatSocket = false;
        const QStringList log = front.accessLog().mid(before);
        for (const QString& line : log) {
            const QStringList f = line.split(u' ');
            if (f.value(0) != QString::number(front.port(listener())))
                continue;
            connections.insert(f.value(5));
            chatSocket = chatSocket || f.value(2).endsWith(QLatin1String("/chat/ws"));
        }
        QVERIFY2(chatSocket, qPrintable(log.join("\n")));
        // Each connection the front server answered was a tunnel of the
        // proxy to it (the proxy writes its log a moment later).
        const QString target = QStringLiteral("127.0.0.1:%1").arg(front.port(listener()));
        QTRY_VERIFY2_WITH_TIMEOUT(proxy.tunnels().size() >= connections.size(),
                                  qPrintable(QStringLiteral("%1 tunnels, %2 connections")
                                                 .arg(proxy.tunnels().size())
                                                 .arg(connections.size())),
                                  5000);
        QCOMPARE(proxy.tunnels().count(target), proxy.tunnels().size());
        // Through the proxy a socket's closing handshake may take its whole
        // time: the controller is ended first and given that time, so no
        // close is still waiting when it goes.
        c->dispose();
        QTest::qWait(int(c->api()->timing().socketClose.count()) + 500);
    }
};

QTEST_GUILESS_MAIN(TestFrontServer)
#include "tst_front_server.moc"
