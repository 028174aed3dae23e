// PlatformApi's JSON requests against the stand-in over TLS: GET retries and
// their spacing, no retries for other methods or on a status, empty and
// scalar answers, redirects not followed, time limits, renewal, the 401 hook
// with token and epoch, Accept-Language, and the CONNECT proxy taken from the
// environment.
#include "data/api.h"
#include "data/api_error.h"
#include "data/http_clients.h"
#include "data/models.h"

#include "core/i18n.h"
#include "support/await_task.h"
#include "support/idle_writes.h"
#include "support/standin.h"
#include "support/standin_test.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QtTest>

using testsupport::awaitTask;

namespace {

QJsonObject drop() { return QJsonObject{{"drop", true}}; }
QJsonObject answer(int status, const QJsonValue& json = QJsonValue::Undefined)
{
    QJsonObject o{{"status", status}};
    if (!json.isUndefined())
        o.insert("json", json);
    return o;
}

// The AppError of a task, or an AppError describing what came instead.
template <typename T>
AppError failureOf(QCoro::Task<T>&& task)
{
    try {
        awaitTask(std::move(task));
    } catch (const AppError& error) {
        return error;
    } catch (const std::exception& other) {
        return AppError(QStringLiteral("<not an AppError: %1>").arg(QString::fromUtf8(other.what())));
    }
    return AppError(QStringLiteral("<no failure>"));
}

QString authorizationOf(const QJsonValue& logEntry)
{
    return logEntry.toObject().value("headers").toObject().value("authorization").toString();
}

}  // namespace

class TestApiTransport : public testsupport::StandinTest {
    Q_OBJECT

    std::unique_ptr<PlatformApi> newApi(std::function<void(PlatformApi::Timing&)> shrink = {})
    {
        PlatformApi::Config config;
        config.baseUrl = standin.baseUrl();
        if (shrink)
            shrink(config.timing);
        return std::make_unique<PlatformApi>(config);
    }

    void scriptFull(const QJsonObject& plan) { standin.control("POST", "/_standin/script", plan); }
    // Starts a stand-in of a test's own that answers every /api route with {"ok": true}.
    static bool startAnsweringOk(testsupport::Standin& server, const testsupport::StandinOptions& options)
    {
        if (!server.start(options))
            return false;
        server.control("POST", "/_standin/script",
                       QJsonObject{{"method", "*"}, {"path", "/api/*"}, {"repeat", true},
                                   {"responses", QJsonArray{answer(200, QJsonObject{{"ok", true}})}}});
        return true;
    }
    static PlatformApi::Config clientConfigOf(const testsupport::Standin& server)
    {
        PlatformApi::Config config;
        config.baseUrl = server.baseUrl();
        return config;
    }

private slots:
    void init()
    {
        standin.reset();
        L10n::instance()->setLanguage("zh");
    }

    void getTimedOutTwiceSucceedsOnTheThirdAttempt()
    {
        const QJsonObject late{{"hold", "never"}, {"json", 0}};
        standin.script("GET", "/api/probe", QJsonArray{late, late, answer(200, QJsonObject{{"ok", true}})});
        auto api = newApi([](PlatformApi::Timing& t) { t.jsonHead = PlatformApi::Millis(300); });
        const QJsonValue value = awaitTask(api->request("GET", "/probe"));
        QCOMPARE(value.toObject().value("ok").toBool(), true);
        const QJsonArray log = standin.requestsTo("GET", "/api/probe");
        QCOMPARE(log.size(), 3);
        const double t0 = log.at(0).toObject().value("received_ms").toDouble();
        const double t1 = log.at(1).toObject().value("received_ms").toDouble();
        const double t2 = log.at(2).toObject().value("received_ms").toDouble();
        // Each attempt waits 300 ms for its head, then the next one starts
        // 300 ms after the first failure and 1,200 ms after the second. The
        // server sees each attempt after its TLS handshake, so the gaps
        // differ from 600 and 1,500 ms by the difference of two handshakes
        // (a first handshake on a busy machine can take 100 ms longer).
        QVERIFY2(t1 - t0 >= 480 && t1 - t0 < 1100, qPrintable(QString::number(t1 - t0)));
        QVERIFY2(t2 - t1 >= 1380 && t2 - t1 < 2000, qPrintable(QString::number(t2 - t1)));
    }

    void getDroppedTwiceStillSucceeds()
    {
        standin.script("GET", "/api/probe", QJsonArray{drop(), drop(), answer(200, QJsonObject{{"ok", true}})});
        auto api = newApi();
        QCOMPARE(awaitTask(api->request("GET", "/probe")).toObject().value("ok").toBool(), true);
    }

    void unreachableServer_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<int>("minimumMs");
        QTest::addColumn<int>("maximumMs");
        // GET: three attempts, 300 ms and 1,200 ms apart; POST: one.
        QTest::newRow("GET") << "GET" << 1500 << 3000;
        QTest::newRow("POST") << "POST" << 0 << 290;
    }
    void unreachableServer()
    {
        QFETCH(QString, method);
        QFETCH(int, minimumMs);
        QFETCH(int, maximumMs);
        // A port where nothing listens: each attempt is refused at once.
        testsupport::Standin gone;
        QVERIFY2(gone.start(), qPrintable(gone.error()));
        PlatformApi::Config config;
        config.baseUrl = gone.baseUrl();
        gone.stop();
        PlatformApi api(config);
        QElapsedTimer clock;
        clock.start();
        const AppError error = failureOf(api.request(method, "/probe"));
        const qint64 elapsed = clock.elapsed();
        QCOMPARE(error.message(), QString("连接暂时未完成，请检查网络后重试。"));
        QVERIFY(!error.status());
        QVERIFY(!error.code());
        QVERIFY(!error.sentUnanswered());   // refused: the server saw nothing
        QVERIFY2(elapsed >= minimumMs && elapsed < maximumMs, qPrintable(QString::number(elapsed)));
    }

    void otherMethodsAreSentOnce_data()
    {
        QTest::addColumn<QString>("method");
        QTest::newRow("POST") << "POST";
        QTest::newRow("PUT") << "PUT";
        QTest::newRow("PATCH") << "PATCH";
        QTest::newRow("DELETE") << "DELETE";
    }
    void otherMethodsAreSentOnce()
    {
        QFETCH(QString, method);
        standin.script(method, "/api/probe",
                         QJsonArray{QJsonObject{{"hold", "never"}, {"json", 0}}, answer(200)});
        auto api = newApi([](PlatformApi::Timing& t) { t.jsonHead = PlatformApi::Millis(300); });
        PlatformApi::RequestArgs args;
        args.body = json::Ordered::object({{"z", 1}, {"a", "中文"}});
        const AppError error = failureOf(api->request(method, "/probe", args));
        QCOMPARE(error.message(), QString("连接暂时未完成，请检查网络后重试。"));
        QVERIFY(error.sentUnanswered());   // sent, and no answer in time
        const QJsonArray log = standin.requestsTo(method, "/api/probe");
        QCOMPARE(log.size(), 1);
        // The body in the order it was built, as UTF-8 JSON.
        QCOMPARE(log.at(0).toObject().value("body").toString(), QString("{\"z\":1,\"a\":\"中文\"}"));
        QCOMPARE(log.at(0).toObject().value("headers").toObject().value("content-type").toString(),
                 QString("application/json"));
    }

    // A connection that closes before any answer, every time: whatever the
    // HTTP layer underneath would repeat by itself, a GET reaches the server
    // three times and anything else once, uploads and downloads included.
    void droppedConnectionsAreNotSentAgain_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("received");
        QTest::addColumn<QString>("message");
        const QString connection = QStringLiteral("连接暂时未完成，请检查网络后重试。");
        QTest::newRow("GET") << "json" << "GET" << "/api/probe" << 3 << connection;
        QTest::newRow("POST") << "json" << "POST" << "/api/probe" << 1 << connection;
        QTest::newRow("POST without body") << "bare" << "POST" << "/api/probe" << 1 << connection;
        QTest::newRow("PUT") << "json" << "PUT" << "/api/probe" << 1 << connection;
        QTest::newRow("PATCH") << "json" << "PATCH" << "/api/probe" << 1 << connection;
        QTest::newRow("DELETE") << "bare" << "DELETE" << "/api/probe" << 1 << connection;
        QTest::newRow("upload") << "upload" << "POST" << "/api/auth/me/avatar" << 1
                                << QStringLiteral("文件上传未完成，请重试。");
        QTest::newRow("download") << "download" << "GET" << "/api/agents/a1/workspace/download" << 1
                                  << QStringLiteral("下载未完成，请重试。");
    }
    void droppedConnectionsAreNotSentAgain()
    {
        QFETCH(QString, call);
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(int, received);
        QFETCH(QString, message);
        scriptFull(QJsonObject{{"method", method}, {"path", path}, {"responses", QJsonArray{drop()}},
                               {"repeat", true}});
        auto api = newApi([](PlatformApi::Timing& t) { t.retryUnit = PlatformApi::Millis(20); });
        api->setToken(QString("tok"));
        AppError error(QString{});
        if (call == QLatin1String("upload")) {
            error = failureOf(api->uploadAvatar(QByteArray(70000, 'x')));
        } else if (call == QLatin1String("download")) {
            error = failureOf(api->download("a1", "/r.txt", true));
        } else {
            PlatformApi::RequestArgs args;
            if (call == QLatin1String("json"))
                args.body = json::Ordered::object({{"name", "x"}});
            if (method == QLatin1String("GET"))
                args.body.reset();
            error = failureOf(api->request(method, "/probe", args));
        }
        QCOMPARE(error.message(), message);
        // A JSON request that went out tells that its outcome is unknown.
        QCOMPARE(error.sentUnanswered(), call == QLatin1String("json") || call == QLatin1String("bare"));
        // Anything sent late would arrive within this.
        QTest::qWait(300);
        QCOMPARE(standin.requestsTo(method, path).size(), received);
    }

    void statusesAreNeverRetried_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QJsonValue>("body");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("code");
        QTest::newRow("500 empty") << 500 << QJsonValue(QJsonValue::Undefined) << "操作暂时未完成，请稍后重试。" << "";
        QTest::newRow("503 with message and code")
            << 503 << QJsonValue(QJsonObject{{"message", "维护中"}, {"error_code", 7}}) << "维护中" << "7";
        QTest::newRow("404 detail") << 404 << QJsonValue(QJsonObject{{"detail", "智能体不存在"}}) << "智能体不存在" << "";
        QTest::newRow("400 message leaking a token")
            << 400 << QJsonValue(QJsonObject{{"message", "Authorization: Bearer tok-secret"}})
            << "请求参数有误，请检查后重试。" << "";
    }
    void statusesAreNeverRetried()
    {
        QFETCH(int, status);
        QFETCH(QJsonValue, body);
        QFETCH(QString, message);
        QFETCH(QString, code);
        standin.script("GET", "/api/probe", QJsonArray{answer(status, body), answer(200)});
        auto api = newApi();
        api->setToken(QString("tok-secret"));
        const AppError error = failureOf(api->request("GET", "/probe"));
        QCOMPARE(error.message(), message);
        QCOMPARE(error.status(), std::optional<int>(status));
        QCOMPARE(error.code().value_or(QString()), code);
        QVERIFY(!error.sentUnanswered());
        QVERIFY(!error.message().contains("tok-secret"));
        QCOMPARE(standin.requestsTo("GET", "/api/probe").size(), 1);
    }

    void answersOfEveryShape()
    {
        auto api = newApi();
        standin.script("DELETE", "/api/thing", QJsonArray{answer(204)});
        QVERIFY(awaitTask(api->request("DELETE", "/thing")).isUndefined());

        standin.script("GET", "/api/count", QJsonArray{answer(200, 3)});
        QCOMPARE(awaitTask(api->request("GET", "/count")).toInt(), 3);

        standin.script("GET", "/api/null", QJsonArray{QJsonObject{{"status", 200}, {"body", "null"}}});
        QVERIFY(awaitTask(api->request("GET", "/null")).isNull());

        // A 2xx body that is not JSON: a decoding error, not an AppError.
        standin.script("GET", "/api/html", QJsonArray{QJsonObject{{"status", 200}, {"body", "<html>"}}});
        QVERIFY_THROWS_EXCEPTION(json::DecodeError, awaitTask(api->request("GET", "/html")));

        // Invalid UTF-8: a decoding error, and no renewal from that answer.
        api->setToken(QString("tok-1"));
        standin.script("GET", "/api/bytes",
                         QJsonArray{QJsonObject{{"status", 200},
                                                {"body_base64", QString::fromLatin1(QByteArray("\"\xC3\x28\"").toBase64())},
                                                {"headers", QJsonObject{{"x-arvel-access-token", "tok-2"}}}}});
        QVERIFY_THROWS_EXCEPTION(json::DecodeError, awaitTask(api->request("GET", "/bytes")));
        QCOMPARE(api->token().value_or(QString()), QString("tok-1"));
    }

    // The conversation list is read off the GUI thread: what it reads is the
    // record reader's list; an answer it cannot read fails as a decoding
    // error and gives no renewal; one it reads does; an error status fails
    // as any request does.
    void listReadOffTheGuiThread()
    {
        auto api = newApi();
        api->setToken(QString("tok-1"));
        const QString path = "/api/agents/ag_1/threads";
        const QByteArray list = R"([{"thread_id":"a","title":" 周报 ","last_active":5},{"thread_id":"b"}])";
        standin.script("GET", path,
                       QJsonArray{QJsonObject{{"status", 200},
                                              {"body_base64", QString::fromLatin1(QByteArray("[\"\xC3\x28\"]").toBase64())},
                                              {"headers", QJsonObject{{"x-arvel-access-token", "tok-2"}}}},
                                  QJsonObject{{"status", 200},
                                              {"body", QString::fromUtf8(list)},
                                              {"headers", QJsonObject{{"x-arvel-access-token", "tok-3"}}}},
                                  QJsonObject{{"status", 500}, {"json", QJsonObject{{"message", "服务出错"}}}}});
        QVERIFY_THROWS_EXCEPTION(json::DecodeError, awaitTask(api->threads("ag_1")));
        QCOMPARE(api->token().value_or(QString()), QString("tok-1"));
        const QList<Conversation> read = awaitTask(api->threads("ag_1"));
        QCOMPARE(read.size(), 2);
        QVERIFY(read == models::conversationsOf(list));
        QCOMPARE(read.at(0).title, QString::fromUtf8("周报"));
        QCOMPARE(api->token().value_or(QString()), QString("tok-3"));
        QVERIFY_THROWS_EXCEPTION(AppError, awaitTask(api->threads("ag_1")));
        QCOMPARE(standin.requestsTo("GET", path).size(), 3);
    }

    void redirectIsNotFollowed()
    {
        standin.script("GET", "/api/moved", QJsonArray{QJsonObject{{"status", 301}, {"redirect", "/api/elsewhere"}}});
        auto api = newApi();
        api->setToken(QString("tok-1"));
        const AppError error = failureOf(api->request("GET", "/moved"));
        QCOMPARE(error.status(), std::optional<int>(301));
        QCOMPARE(error.message(), QString("操作暂时未完成，请稍后重试。"));
        QCOMPARE(standin.requestsTo("GET", "/api/moved").size(), 1);
        QVERIFY(standin.requestsTo("GET", "/api/elsewhere").isEmpty());
    }

    void timeLimits()
    {
        auto api = newApi([](PlatformApi::Timing& t) {
            t.jsonHead = PlatformApi::Millis(300);
            t.jsonBody = PlatformApi::Millis(300);
            t.retryUnit = PlatformApi::Millis(10);
        });
        // A late head: each of the three attempts times out.
        standin.control("POST", "/_standin/script",
                          QJsonObject{{"method", "GET"}, {"path", "/api/slow"}, {"repeat", true},
                                      {"responses", QJsonArray{QJsonObject{{"hold", "never"}, {"json", 1}}}}});
        QElapsedTimer clock;
        clock.start();
        AppError error = failureOf(api->request("GET", "/slow"));
        QCOMPARE(error.message(), QString("连接暂时未完成，请检查网络后重试。"));
        QVERIFY2(clock.elapsed() < 1400, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(standin.requestsTo("GET", "/api/slow").size(), 3);

        // A body that stalls after the head: the body limit ends the attempt.
        standin.control("DELETE", "/_standin/script");
        standin.script("POST", "/api/stall",
                         QJsonArray{QJsonObject{{"body", "{\"a\":1234567890}"}, {"stall_body_after_bytes", 3},
                                                {"stall_ms", 2000}}});
        clock.restart();
        error = failureOf(api->request("POST", "/stall"));
        QCOMPARE(error.message(), QString("连接暂时未完成，请检查网络后重试。"));
        QVERIFY(clock.elapsed() < 1500);
    }

    void renewalReplacesTheToken()
    {
        auto api = newApi();
        api->setToken(QString("tok-1"));
        QStringList renewed;
        api->setOnTokenRenewed([&](const QString& t) { renewed << t; });
        standin.script("GET", "/api/renew",
                         QJsonArray{QJsonObject{{"json", QJsonObject{}},
                                                {"headers", QJsonObject{{"X-Arvel-Access-Token", "tok-2"}}}}});
        standin.script("GET", "/api/after", QJsonArray{answer(200, QJsonObject{})});
        awaitTask(api->request("GET", "/renew"));
        QCOMPARE(api->token().value_or(QString()), QString("tok-2"));
        QCOMPARE(renewed, QStringList{"tok-2"});
        awaitTask(api->request("GET", "/after"));
        QCOMPARE(authorizationOf(standin.requestsTo("GET", "/api/after").at(0)), QString("Bearer tok-2"));
    }

    void unauthorizedHook()
    {
        auto api = newApi();
        api->setToken(QString("tok-1"));
        int expired = 0;
        api->setOnUnauthorized([&] { ++expired; });
        const QJsonObject deny = answer(401, QJsonObject{{"detail", "token expired"}});

        // Current token and epoch: the hook, then the error.
        standin.script("GET", "/api/me", QJsonArray{deny});
        AppError error = failureOf(api->request("GET", "/me"));
        QCOMPARE(error.status(), std::optional<int>(401));
        QCOMPARE(error.message(), QString("token expired"));
        QCOMPARE(expired, 1);

        // A 401 that renews the token: renewed first, so no longer current.
        standin.script("GET", "/api/me",
                         QJsonArray{QJsonObject{{"status", 401}, {"headers", QJsonObject{{"x-arvel-access-token", "tok-9"}}}}});
        error = failureOf(api->request("GET", "/me"));
        QCOMPARE(error.message(), QString("登录已过期，请重新登录。"));
        QCOMPARE(api->token().value_or(QString()), QString("tok-9"));
        QCOMPARE(expired, 1);

        // A sign-in (epoch bump) while the request is in flight: no hook.
        QJsonObject late = deny;
        late.insert("hold", "signedIn");
        standin.script("GET", "/api/me", QJsonArray{late});
        auto inFlight = api->request("GET", "/me");
        QTRY_COMPARE_WITH_TIMEOUT(standin.requestsTo("GET", "/api/me").size(), 3, 10000);
        api->bumpEpoch();
        standin.control("POST", "/_standin/gate", QJsonObject{{"open", "signedIn"}});
        error = failureOf(std::move(inFlight));
        QCOMPARE(error.status(), std::optional<int>(401));
        QCOMPARE(expired, 1);

        // Two in flight; the first answer renews the token: the second
        // neither renews nor ends the session.
        standin.script("GET", "/api/one",
                         QJsonArray{QJsonObject{{"json", 1}, {"headers", QJsonObject{{"x-arvel-access-token", "tok-10"}}}}});
        standin.script("GET", "/api/two",
                         QJsonArray{QJsonObject{{"status", 401}, {"hold", "firstAnswered"},
                                                {"headers", QJsonObject{{"x-arvel-access-token", "tok-11"}}}}});
        auto second = api->request("GET", "/two");
        awaitTask(api->request("GET", "/one"));
        QCOMPARE(api->token().value_or(QString()), QString("tok-10"));
        standin.control("POST", "/_standin/gate", QJsonObject{{"open", "firstAnswered"}});
        error = failureOf(std::move(second));
        QCOMPARE(error.status(), std::optional<int>(401));
        QCOMPARE(api->token().value_or(QString()), QString("tok-10"));
        QCOMPARE(expired, 1);

        // Without a token nothing is judged.
        api->setToken(std::nullopt);
        standin.script("GET", "/api/me", QJsonArray{deny});
        failureOf(api->request("GET", "/me"));
        QCOMPARE(expired, 1);
        QVERIFY(authorizationOf(standin.requestsTo("GET", "/api/me").last()).isEmpty());
    }

    void retryAfterRenewalIsJudgedByTheTokenItSent()
    {
        // The first attempt of /slow is held by the server until another
        // answer has renewed the token, then its connection drops. The retry
        // carries the new token, and its 401 is for the current token, so
        // the session ends. The order is the server's gate, not a race of
        // the renewal against a time-out.
        auto api = newApi([](PlatformApi::Timing& t) { t.retryUnit = PlatformApi::Millis(10); });
        api->setToken(QString("tok-1"));
        int expired = 0;
        api->setOnUnauthorized([&] { ++expired; });
        standin.script("GET", "/api/slow",
                         QJsonArray{QJsonObject{{"hold", "renewed"}, {"drop", true}}, answer(401)});
        standin.script("GET", "/api/renew",
                         QJsonArray{QJsonObject{{"json", 1}, {"headers", QJsonObject{{"x-arvel-access-token", "tok-2"}}}}});
        auto slow = api->request("GET", "/slow");
        QTRY_COMPARE_WITH_TIMEOUT(standin.requestsTo("GET", "/api/slow").size(), 1, 10000);
        awaitTask(api->request("GET", "/renew"));
        standin.control("POST", "/_standin/gate", QJsonObject{{"open", "renewed"}});
        const AppError error = failureOf(std::move(slow));
        QCOMPARE(error.status(), std::optional<int>(401));
        const QJsonArray log = standin.requestsTo("GET", "/api/slow");
        QCOMPARE(log.size(), 2);
        QCOMPARE(authorizationOf(log.at(0)), QString("Bearer tok-1"));
        QCOMPARE(authorizationOf(log.at(1)), QString("Bearer tok-2"));
        QCOMPARE(expired, 1);
    }

    void headersOnTheWire()
    {
        auto api = newApi();
        standin.control("POST", "/_standin/script",
                          QJsonObject{{"method", "GET"}, {"path", "/api/h"}, {"repeat", true},
                                      {"responses", QJsonArray{answer(200, 1)}}});
        awaitTask(api->request("GET", "/h"));
        L10n::instance()->setLanguage("en");
        api->setToken(QString("tok-1"));
        PlatformApi::RequestArgs args;
        args.query = PlatformApi::Query{{"q", "a b"}, {"flag", ""}};
        awaitTask(api->request("GET", "/h?ignored=1", args));
        const QJsonArray log = standin.requestsTo("GET", "/api/h");
        QCOMPARE(log.size(), 2);
        const QJsonObject first = log.at(0).toObject().value("headers").toObject();
        const QJsonObject second = log.at(1).toObject().value("headers").toObject();
        QCOMPARE(first.value("accept").toString(), QString("application/json"));
        QCOMPARE(first.value("accept-language").toString(), QString("zh-CN"));
        QVERIFY(!first.contains("authorization"));
        QVERIFY(!first.contains("x-arvel-agent-id"));
        QCOMPARE(second.value("accept-language").toString(), QString("en-US"));
        QCOMPARE(second.value("authorization").toString(), QString("Bearer tok-1"));
        // The given query replaced the path's own.
        QCOMPARE(log.at(1).toObject().value("query_items").toArray(),
                 (QJsonArray{QJsonArray{"q", "a b"}, QJsonArray{"flag", ""}}));
    }

    void closedApiFailsWithoutSending()
    {
        auto api = newApi();
        api->close();
        const AppError error = failureOf(api->request("GET", "/probe"));
        QCOMPARE(error.message(), QString("连接暂时未完成，请检查网络后重试。"));
        QVERIFY(standin.requestsTo("GET", "/api/probe").isEmpty());
    }

    void answersInFlightWhenTheApiGoes()
    {
        // Closed while waiting: the call fails with the connection text.
        standin.control("POST", "/_standin/script",
                          QJsonObject{{"method", "*"}, {"path", "/api/late"}, {"repeat", true},
                                      {"responses", QJsonArray{QJsonObject{{"hold", "never"}, {"json", 1}}}}});
        auto api = newApi([](PlatformApi::Timing& t) { t.retryUnit = PlatformApi::Millis(10); });
        auto pending = api->request("POST", "/late");
        QTRY_COMPARE_WITH_TIMEOUT(standin.requestsTo("POST", "/api/late").size(), 1, 10000);
        api->close();
        QCOMPARE(failureOf(std::move(pending)).message(), QString("连接暂时未完成，请检查网络后重试。"));

        // Destroyed while a GET and a media transfer wait: both fail, nothing
        // touches the gone object.
        api = newApi();
        int renewed = 0;
        api->setToken(QString("tok-1"));
        api->setOnTokenRenewed([&](const QString&) { ++renewed; });
        auto get = api->request("GET", "/late");
        auto media = api->media("/api/late");
        QTRY_COMPARE_WITH_TIMEOUT(standin.requestsTo("GET", "/api/late").size(), 2, 10000);
        api.reset();
        QCOMPARE(failureOf(std::move(get)).message(), QString("连接暂时未完成，请检查网络后重试。"));
        QCOMPARE(failureOf(std::move(media)).message(), QString("附件读取未完成，请重试。"));
        QCOMPARE(renewed, 0);
    }

    // A server that closes idle keep-alive connections: a request made after
    // it closed the connections the client kept reaches it once, on a new
    // connection, and succeeds, whatever the method; also while a transfer
    // keeps the client's other connection busy all along.
    void requestsAfterTheServerClosedIdleConnections_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("busy");
        QTest::newRow("POST") << "json" << "POST" << "/api/probe" << false;
        QTest::newRow("POST without body") << "bare" << "POST" << "/api/probe" << false;
        QTest::newRow("PUT") << "json" << "PUT" << "/api/probe" << false;
        QTest::newRow("PATCH") << "json" << "PATCH" << "/api/probe" << false;
        QTest::newRow("DELETE") << "bare" << "DELETE" << "/api/probe" << false;
        QTest::newRow("GET") << "bare" << "GET" << "/api/probe" << false;
        QTest::newRow("upload") << "upload" << "POST" << "/api/auth/me/avatar" << false;
        QTest::newRow("download") << "download" << "GET" << "/api/agents/a1/workspace/download" << false;
        QTest::newRow("POST while a transfer runs") << "json" << "POST" << "/api/probe" << true;
        QTest::newRow("download while a transfer runs") << "download" << "GET" << "/api/agents/a1/workspace/download"
                                                        << true;
    }
    void requestsAfterTheServerClosedIdleConnections()
    {
        QFETCH(QString, call);
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(bool, busy);
        testsupport::Standin closing;
        testsupport::StandinOptions options;
        options.keepAliveSeconds = 2;
        QVERIFY2(closing.start(options), qPrintable(closing.error()));
        closing.control("POST", "/_standin/script",
                        QJsonObject{{"method", "GET"}, {"path", "/api/hold"}, {"repeat", true},
                                    {"responses", QJsonArray{QJsonObject{{"body", "held body"},
                                                                         {"stall_body_after_bytes", 4},
                                                                         {"stall_ms", 6000}}}}});
        closing.control("POST", "/_standin/script",
                        QJsonObject{{"method", "*"}, {"path", "/api/*"}, {"repeat", true},
                                    {"responses", QJsonArray{answer(200, QJsonObject{{"ok", true}})}}});
        PlatformApi::Config config;
        config.baseUrl = closing.baseUrl();
        config.timing.keepAliveIdle = PlatformApi::Millis(1000);
        PlatformApi api(config);
        api.setToken(QString("tok"));

        std::optional<QCoro::Task<QByteArray>> held;
        if (busy) {
            held.emplace(api.media("/api/hold"));
            QTRY_COMPARE_WITH_TIMEOUT(closing.requestsTo("GET", "/api/hold").size(), 1, 5000);
        }
        // Two requests at once leave two kept connections behind; the server
        // closes both.
        auto first = api.request("GET", "/warm");
        auto second = api.request("GET", "/warm");
        awaitTask(std::move(first));
        awaitTask(std::move(second));
        const QJsonArray warm = closing.requestsTo("GET", "/api/warm");
        QCOMPARE(warm.size(), 2);
        for (const QJsonValue& entry : warm)
            QVERIFY(closing.waitForConnectionClosed(entry.toObject().value("peer_port").toInt(), 10000));

        try {
            if (call == QLatin1String("upload")) {
                awaitTask(api.uploadAvatar(QByteArray(70000, 'x')));
            } else if (call == QLatin1String("download")) {
                QCOMPARE(awaitTask(api.download("a1", "/r.txt", true)), QByteArray("{\"ok\": true}"));
            } else {
                PlatformApi::RequestArgs args;
                if (call == QLatin1String("json"))
                    args.body = json::Ordered::object({{"name", "x"}});
                QCOMPARE(awaitTask(api.request(method, "/probe", args)).toObject().value("ok").toBool(), true);
            }
        } catch (const AppError& error) {
            QFAIL(qPrintable(error.message()));
        }
        const QJsonArray log = closing.requestsTo(method, path);
        QCOMPARE(log.size(), 1);
        QCOMPARE(log.at(0).toObject().value("status").toInt(), 200);
        if (held)
            QCOMPARE(awaitTask(std::move(*held)), QByteArray("held body"));
    }

    // A server that closes idle connections after one second and says so
    // ("Keep-Alive: timeout=1"): writes made 1 to 2 s after another request
    // each reach it once and succeed. (Without the header the client cannot
    // know, and uses a kept connection for 2 s.)
    void writesSoonAfterAnotherRequestToAServerThatSaysItClosesFast()
    {
        testsupport::Standin closing;
        testsupport::StandinOptions options;
        options.keepAliveSeconds = 1;
        options.extraArguments = QStringList{"--keepalive-header"};
        QVERIFY2(startAnsweringOk(closing, options), qPrintable(closing.error()));
        PlatformApi api(clientConfigOf(closing));
        api.setToken(QString("tok"));
        // The gaps are what this case is about: across the server's close.
        constexpr int kWrites = 10;
        const QStringList failures = testsupport::writesAcrossIdleCloses(api, kWrites);
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(" | ")));
        QCOMPARE(testsupport::timesReceived(closing.requestsTo("POST", "/api/probe"), kWrites), QList<int>(kWrites, 1));
    }

    // A server that closes idle connections without saying when (no
    // "Keep-Alive" header): 30 creates, each 1 to 2 s after the request
    // before it, across the server's close of the connection the client
    // kept. Each reaches the server exactly once and none fails, whether
    // the server closes after 1 s (sooner than the client's own bound) or
    // keeps the connection 5 s.
    void createsAcrossTheServersSilentIdleClose_data()
    {
        QTest::addColumn<double>("keepAlive");
        QTest::newRow("closed after 1 s") << 1.0;
        QTest::newRow("kept 5 s") << 5.0;
    }
    void createsAcrossTheServersSilentIdleClose()
    {
        QFETCH(double, keepAlive);
        testsupport::Standin closing;
        testsupport::StandinOptions options;
        options.keepAliveSeconds = keepAlive;
        QVERIFY2(startAnsweringOk(closing, options), qPrintable(closing.error()));
        PlatformApi api(clientConfigOf(closing));
        api.setToken(QString("tok"));
        constexpr int kCreates = 30;
        const QStringList failures = testsupport::writesAcrossIdleCloses(api, kCreates);
        QVERIFY2(failures.isEmpty(), qPrintable(QString::number(failures.size()) + " failed: " + failures.join(" | ")));
        QTest::qWait(300);   // anything sent late would arrive within this
        QCOMPARE(testsupport::timesReceived(closing.requestsTo("POST", "/api/probe"), kCreates), QList<int>(kCreates, 1));
    }

    void keepAliveTimeoutOfTheHeader()
    {
        QCOMPARE(HttpClients::keepAliveTimeout("timeout=5, max=100"), std::optional<int>(5));
        QCOMPARE(HttpClients::keepAliveTimeout(" max=100 ,Timeout = 75"), std::optional<int>(75));
        QCOMPARE(HttpClients::keepAliveTimeout("timeout=0"), std::optional<int>(0));
        QCOMPARE(HttpClients::keepAliveTimeout("max=100"), std::nullopt);
        QCOMPARE(HttpClients::keepAliveTimeout("timeout=-1"), std::nullopt);
        QCOMPARE(HttpClients::keepAliveTimeout("timeout=soon"), std::nullopt);
        QCOMPARE(HttpClients::keepAliveTimeout(""), std::nullopt);
    }

    void requestsGoThroughTheProxyOfTheEnvironment_data()
    {
        QTest::addColumn<QString>("variable");
        QTest::addColumn<bool>("withScheme");
        QTest::newRow("HTTPS_PROXY with scheme") << "HTTPS_PROXY" << true;
        QTest::newRow("https_proxy without scheme") << "https_proxy" << false;
        QTest::newRow("HTTP_PROXY") << "HTTP_PROXY" << true;
        QTest::newRow("http_proxy") << "http_proxy" << false;
    }
    void requestsGoThroughTheProxyOfTheEnvironment()
    {
        QFETCH(QString, variable);
        QFETCH(bool, withScheme);
        testsupport::Standin proxy;
        testsupport::StandinOptions options;
        options.extraArguments = QStringList{"--proxy"};
        QVERIFY2(proxy.start(options), qPrintable(proxy.error()));
        const QByteArray value = (withScheme ? "http://127.0.0.1:" : "127.0.0.1:") + QByteArray::number(proxy.port());
        qputenv(variable.toLatin1().constData(), value);
        auto api = newApi();
        qunsetenv(variable.toLatin1().constData());
        QCOMPARE(api->proxy().type(), QNetworkProxy::HttpProxy);
        QCOMPARE(int(api->proxy().port()), proxy.port());

        standin.script("GET", "/api/via", QJsonArray{answer(200, QJsonObject{{"ok", true}})});
        api->setToken(QString("tok-1"));
        QCOMPARE(awaitTask(api->request("GET", "/via")).toObject().value("ok").toBool(), true);
        QCOMPARE(standin.requestsTo("GET", "/api/via").size(), 1);

        // The proxy saw the tunnel to the server (and nothing in clear).
        QNetworkAccessManager nam;
        nam.setProxy(QNetworkProxy::NoProxy);
        std::unique_ptr<QNetworkReply> reply(
            nam.get(QNetworkRequest(QUrl(QString("http://127.0.0.1:%1/_proxy/log").arg(proxy.port())))));
        QSignalSpy done(reply.get(), &QNetworkReply::finished);
        QVERIFY(done.wait(5000));
        const QByteArray log = reply->readAll();
        QVERIFY2(log.contains("127.0.0.1:" + QByteArray::number(standin.port())), log.constData());
        QVERIFY(!log.contains("tok-1"));
    }

    void withoutProxyVariablesRequestsConnectDirectly()
    {
        qputenv("HTTPS_PROXY", "   ");
        auto api = newApi();
        qunsetenv("HTTPS_PROXY");
        QCOMPARE(api->proxy().type(), QNetworkProxy::NoProxy);
        standin.script("GET", "/api/direct", QJsonArray{answer(200, 1)});
        QCOMPARE(awaitTask(api->request("GET", "/direct")).toInt(), 1);
    }
};

QTEST_GUILESS_MAIN(TestApiTransport)
#include "tst_api_transport.moc"
