// The terminal and remote-browser page models against the stand-in over TLS
// WebSockets: the terminal's session ids, first size and resize, input and
// the server's frames, connection failures and late sockets; the browser's
// start, stop and restart, the frames it reads, its input frames, and its
// direct connection, which still verifies the server's certificate.
#include "state/app_controller.h"
#include "support/async_wait.h"
#include "support/fakes.h"
#include "support/signed_in.h"
#include "support/standin.h"
#include "ui/workbench/browser_page.h"
#include "ui/workbench/terminal_page.h"

#include "data/chat_connection.h"
#include "data/session_store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>

using namespace std::chrono_literals;
using testsupport::await;

namespace {

const QString kAgent = QStringLiteral("ag_writer");

QJsonObject parsed(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// A terminal page whose every frame fails to go out.
class RefusingTerminal : public TerminalPageModel {
protected:
    void sendFrame(const json::Ordered&) override { throw StreamError("refused"); }
};

}  // namespace

class TestWorkbenchPages : public QObject {
    Q_OBJECT
    testsupport::Standin m_standin;
    std::unique_ptr<AppController> m_controller;

    std::unique_ptr<AppController> signedIn(const testsupport::Standin& standin)
    {
        PlatformApi::Config config = standin.apiConfig();
        config.timing.socketOpen = 3000ms;
        config.timing.socketClose = 1000ms;
        return testsupport::signedIn(config);
    }

    // The stand-in's events of one socket kind: {event, query, data, close_code}.
    QList<QJsonObject> events(const QString& socket, const QString& event = {})
    {
        QList<QJsonObject> out;
        for (const QJsonValue& v : m_standin.frameLog()) {
            const QJsonObject e = v.toObject();
            if (e["socket"].toString() == socket && (event.isEmpty() || e["event"].toString() == event))
                out << e;
        }
        return out;
    }
    // The text frames the client sent on that kind of socket, decoded.
    QList<QJsonObject> sent(const QString& socket)
    {
        QList<QJsonObject> out;
        for (const QJsonObject& e : events(socket, "text"))
            out << parsed(e["data"].toString());
        return out;
    }
    QStringList sentTexts(const QString& socket)
    {
        QStringList out;
        for (const QJsonObject& e : events(socket, "text"))
            out << e["data"].toString();
        return out;
    }
    static QString queryValue(const QJsonObject& event, const QString& key)
    {
        return event["query"].toObject()[key].toString();
    }
    int openSockets(const QString& kind)
    {
        return m_standin.control("POST", "/_standin/send", QJsonObject{{"socket", kind}, {"frames", QJsonArray{}}})
            .toObject()["sockets"]
            .toInt();
    }
    void sendFrames(const QString& kind, const QJsonArray& frames)
    {
        m_standin.control("POST", "/_standin/send", QJsonObject{{"socket", kind}, {"frames", frames}});
    }
    // The next handshake of `path` waits at the gate until the test opens
    // it (a gate stays open: every use takes its own name); returns how
    // many handshakes of `path` came before.
    int holdHandshake(const QString& path, const QString& gate)
    {
        m_standin.script("GET", path, QJsonArray{QJsonObject{{"pass", true}, {"hold", gate}}});
        return int(m_standin.requestsTo("GET", path).size());
    }

    std::unique_ptr<TerminalPageModel> terminal(QSizeF window = QSizeF(1280, 820))
    {
        auto page = std::make_unique<TerminalPageModel>();
        page->setController(m_controller.get());
        page->setWindowSize(window);
        page->viewReady();
        return page;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_standin.start(), qPrintable(m_standin.error()));
        m_controller = signedIn(m_standin);
        QVERIFY(m_controller->agent());
        QCOMPARE(m_controller->agent()->agentId, kAgent);
    }
    void init()
    {
        m_standin.control("DELETE", "/_standin/script");
        m_standin.control("DELETE", "/_standin/frames");
    }
    void cleanupTestCase()
    {
        m_controller.reset();
        // Sockets closed in the background are released within the close wait.
        QTest::qWait(1200);
    }

    // --- terminal --------------------------------------------------------------------

    void terminalFirstConnectionAndResize()
    {
        auto page = terminal();
        QTRY_COMPARE(page->status(), QStringLiteral("connected"));
        QTRY_VERIFY(page->output().contains(QStringLiteral("stand-in shell (100x30)\n")));
        QVERIFY(!page->output().contains(QChar(0x1B)));
        QTRY_COMPARE(page->contextLine(), QStringLiteral("Linux · bash · /home/demo/workspace"));

        const QList<QJsonObject> opens = events("terminal", "open");
        QCOMPARE(opens.size(), 1);
        QCOMPARE(queryValue(opens[0], "cols"), QStringLiteral("100"));
        QCOMPARE(queryValue(opens[0], "rows"), QStringLiteral("30"));
        QCOMPARE(queryValue(opens[0], "session_id"), terminal::sessionIdFor(kAgent));
        QTRY_COMPARE(sentTexts("terminal"), QStringList{"{\"type\":\"resize\",\"cols\":160,\"rows\":27}"});
        QCOMPARE(page->cols(), 160);
        QCOMPARE(page->rows(), 27);
    }

    // The size goes only with a new connection; every connection of the
    // agent, also from a new page, carries the same session id.
    void terminalResizesOnlyOnReconnect()
    {
        auto page = terminal();
        QTRY_COMPARE(sentTexts("terminal").size(), 1);
        page->setWindowSize(QSizeF(2400, 1600));
        QTest::qWait(200);
        QCOMPARE(sentTexts("terminal").size(), 1);

        page->reconnect();
        QTRY_COMPARE(events("terminal", "open").size(), 2);
        QTRY_COMPARE(sentTexts("terminal").size(), 2);
        QCOMPARE(sent("terminal").last(), parsed("{\"type\":\"resize\",\"cols\":240,\"rows\":53}"));
        QCOMPARE(queryValue(events("terminal", "open")[1], "cols"), QStringLiteral("160"));
        QCOMPARE(queryValue(events("terminal", "open")[1], "rows"), QStringLiteral("27"));
        // The previous connection was closed properly before.
        QCOMPARE(events("terminal", "close").value(0)["close_code"].toInt(), 1000);

        page->reconnect();
        QTRY_COMPARE(events("terminal", "open").size(), 3);
        QTRY_COMPARE(page->status(), QStringLiteral("connected"));
        QTest::qWait(200);
        QCOMPARE(sentTexts("terminal").size(), 2);
        QCOMPARE(queryValue(events("terminal", "open")[2], "cols"), QStringLiteral("240"));
        // A reconnect keeps the output; the server's history follows it.
        QVERIFY(page->output().count(QStringLiteral("stand-in shell")) >= 2);

        page.reset();
        auto again = terminal();
        QTRY_COMPARE(events("terminal", "open").size(), 4);
        QStringList ids;
        for (const QJsonObject& open : events("terminal", "open"))
            ids << queryValue(open, "session_id");
        QCOMPARE(ids.removeDuplicates(), qsizetype(3));
        QCOMPARE(ids, QStringList{terminal::sessionIdFor(kAgent)});
    }

    void terminalInputAndServerFrames()
    {
        auto page = terminal();
        QTRY_VERIFY(page->inputEnabled());
        QTRY_VERIFY(page->output().endsWith(QStringLiteral("$ ")));
        page->submit(QStringLiteral("pwd"));
        QTRY_VERIFY(page->output().contains(QStringLiteral("pwd\n/home/demo/workspace\n")));
        page->submit(QString());
        page->submit(QStringLiteral("  spaced "));
        QTRY_COMPARE(sent("terminal").size(), 4);
        QCOMPARE(sentTexts("terminal").mid(1),
                 (QStringList{"{\"type\":\"input\",\"data\":\"pwd\\n\"}", "{\"type\":\"input\",\"data\":\"\\n\"}",
                              "{\"type\":\"input\",\"data\":\"  spaced \\n\"}"}));

        // Carriage returns and backspaces act across frames on the last line.
        QTRY_VERIFY(page->output().endsWith(QStringLiteral("  spaced \n") + "demo@standin:~/workspace$ "));
        const QString before = page->output().left(page->output().lastIndexOf('\n') + 1);
        sendFrames("terminal", QJsonArray{QJsonObject{{"type", "output"}, {"data", "abc\rxyz"}},
                                          QJsonObject{{"type", "output"}, {"data", "\n10%"}},
                                          QJsonObject{{"type", "output"}, {"data", "\r100%\nab\bc"}},
                                          QJsonObject{{"type", "history"}, {"data", "\b\bend\n"}}});
        QTRY_COMPARE(page->output(), before + "xyz\n100%\nend\n");

        // Ignored: binary, not JSON, not an object, unknown types.
        const QString shown = page->output();
        sendFrames("terminal", QJsonArray{QJsonObject{{"binary_base64", "AAE="}}, QJsonObject{{"raw", "not json"}},
                                          QJsonArray{1, 2}, QJsonObject{{"type", "resize"}, {"data", "x"}},
                                          QJsonObject{{"type", "session"}}});
        QTest::qWait(300);
        QCOMPARE(page->output(), shown);
        QCOMPARE(page->status(), QStringLiteral("connected"));

        // An error frame: filtered text, input off until a session frame.
        sendFrames("terminal", QJsonArray{QJsonObject{{"type", "error"}, {"message", "bad token=abc"}}});
        QTRY_COMPARE(page->status(), QStringLiteral("error"));
        QCOMPARE(page->errorMessage(), QStringLiteral("终端不可用"));
        QCOMPARE(page->statusLabel(), QStringLiteral("不可用"));
        QVERIFY(!page->inputEnabled());
        QVERIFY(page->hasConnection());
        sendFrames("terminal", QJsonArray{QJsonObject{{"type", "session"}}});
        QTRY_VERIFY(page->inputEnabled());

        // "exit": the server ends the session and then the stream; the chip stays.
        page->submit(QStringLiteral("exit"));
        QTRY_VERIFY(page->exited());
        QCOMPARE(page->statusLabel(), QStringLiteral("已退出"));
        QCOMPARE(page->footerText(), QStringLiteral("会话已结束，点击右上角重新连接。"));
        QTRY_COMPARE(events("terminal", "close").size(), 1);
        QTest::qWait(200);
        QCOMPARE(page->status(), QStringLiteral("exited"));
        QVERIFY(!page->inputEnabled());
    }

    void terminalStreamEndShowsDisconnected()
    {
        auto page = terminal();
        QTRY_VERIFY(page->inputEnabled());
        m_standin.control("POST", "/_standin/drop", QJsonObject{{"socket", "terminal"}, {"close_code", 1011}});
        QTRY_COMPARE(page->status(), QStringLiteral("disconnected"));
        QCOMPARE(page->statusLabel(), QStringLiteral("已断开"));
        QVERIFY(!page->inputEnabled());
        page->submit(QStringLiteral("pwd"));   // goes nowhere, fails nothing
        QCOMPARE(page->status(), QStringLiteral("disconnected"));
    }

    void terminalConnectionFailures()
    {
        // Refused handshake.
        m_standin.script("GET", "/api/agents/" + kAgent + "/terminal/ws", QJsonArray{QJsonObject{{"status", 503}}});
        auto page = terminal();
        QTRY_COMPARE(page->status(), QStringLiteral("error"));
        QCOMPARE(page->errorMessage(), QStringLiteral("终端连接未建立，请检查网络后重试。"));
        QVERIFY(!page->inputEnabled());
        page->reconnect();
        QTRY_COMPARE(page->status(), QStringLiteral("connected"));
        QVERIFY(page->errorMessage().isEmpty());
    }

    // A failure after the socket has opened does not leave it open.
    void terminalFailureAfterOpenClosesTheSocket()
    {
        RefusingTerminal page;
        page.setController(m_controller.get());
        page.setWindowSize(QSizeF(1280, 820));   // a resize is due
        page.viewReady();
        QTRY_COMPARE(page.status(), QStringLiteral("error"));
        QCOMPARE(page.errorMessage(), QStringLiteral("连接暂时未完成，请检查网络后重试。"));
        QVERIFY(!page.hasConnection());
        QTRY_COMPARE(events("terminal", "close").size(), 1);
        QCOMPARE(events("terminal", "close")[0]["close_code"].toInt(), 1000);
        QCOMPARE(openSockets("terminal"), 0);
    }

    // A reconnect while an attempt still waits: the late socket is closed and
    // its output never shows.
    void terminalReconnectWhileOpening()
    {
        const QString path = "/api/agents/" + kAgent + "/terminal/ws";
        int before = holdHandshake(path, "terminal-first");
        auto page = terminal();
        QVERIFY(m_standin.waitForRequests("GET", path, before + 1));
        QCOMPARE(page->status(), QStringLiteral("connecting"));
        page->reconnect();
        QTRY_COMPARE(page->status(), QStringLiteral("connected"));
        QTRY_COMPARE(events("terminal", "open").size(), 1);
        m_standin.openGate("terminal-first");
        QTRY_COMPARE(events("terminal", "open").size(), 2);
        QTRY_COMPARE(events("terminal", "close").size(), 1);
        QTest::qWait(200);   // nothing to wait on: the late socket shows nothing
        QCOMPARE(openSockets("terminal"), 1);
        QCOMPARE(page->status(), QStringLiteral("connected"));
        QCOMPARE(page->output().count(QStringLiteral("stand-in shell")), 1);

        // Leaving while an attempt waits closes its socket too.
        before = holdHandshake(path, "terminal-left");
        page->reconnect();
        QVERIFY(m_standin.waitForRequests("GET", path, before + 1));
        page->viewGone();
        m_standin.openGate("terminal-left");
        QTRY_COMPARE(events("terminal", "open").size(), 3);
        QTRY_COMPARE(openSockets("terminal"), 0);
    }

    void terminalSignedOut()
    {
        auto other = signedIn(m_standin);
        other->api()->setToken(std::nullopt);
        TerminalPageModel page;
        page.setController(other.get());
        page.viewReady();
        QTRY_COMPARE(page.status(), QStringLiteral("error"));
        QCOMPARE(page.errorMessage(), QStringLiteral("请先登录。"));
        QVERIFY(events("terminal").isEmpty());
    }

    // --- browser -----------------------------------------------------------------------

    void browserStartStopRestart()
    {
        BrowserPageModel page;
        page.setController(m_controller.get());
        page.viewReady();
        QCOMPARE(page.status(), QStringLiteral("idle"));
        QTest::qWait(200);
        QVERIFY(events("browser").isEmpty());   // nothing connects before the start button
        QVERIFY(page.envReady());

        page.setAddress(QStringLiteral("  https://a.test/  "));
        page.start();
        QCOMPARE(page.status(), QStringLiteral("connecting"));
        QTRY_COMPARE(page.status(), QStringLiteral("running"));
        QTRY_VERIFY(page.hasPicture());
        QCOMPARE(page.tabs().size(), 1);
        QCOMPARE(page.address(), QStringLiteral("https://a.test/"));
        QCOMPARE(sentTexts("browser"),
                 QStringList{"{\"type\":\"start\",\"url\":\"https://a.test/\",\"width\":1280,\"height\":800,"
                             "\"reuse_session\":true}"});
        // The token travels only in the query; the connection is direct.
        QCOMPARE(queryValue(events("browser", "open")[0], "token"), m_controller->api()->token().value());

        page.stop();
        QTRY_COMPARE(page.status(), QStringLiteral("stopped"));
        QVERIFY(!page.hasConnection());
        QVERIFY(page.hasPicture());
        QCOMPARE(page.tabs().size(), 1);
        QCOMPARE(sent("browser").last(), parsed("{\"type\":\"stop\"}"));
        QTRY_COMPARE(events("browser", "close").size(), 1);
        QCOMPARE(events("browser", "close")[0]["close_code"].toInt(), 1000);
        page.navigate();   // no connection: dropped
        QCOMPARE(sent("browser").size(), 2);

        // Start, then restart: "stop" on the old connection, closed, a new one.
        page.setAddress(QString());
        page.start();
        QTRY_COMPARE(events("browser", "open").size(), 2);
        QTRY_VERIFY(page.hasConnection());
        page.start();
        QTRY_COMPARE(events("browser", "open").size(), 3);
        QTRY_COMPARE(events("browser", "close").size(), 2);
        QTRY_COMPARE(sent("browser").size(), 5);
        QStringList types;
        for (const QJsonObject& f : sent("browser"))
            types << f["type"].toString();
        QCOMPARE(types, (QStringList{"start", "stop", "start", "stop", "start"}));
        QCOMPARE(sent("browser")[2]["url"].toString(), QString());
        QCOMPARE(sent("browser")[4]["reuse_session"].toBool(), true);
        QCOMPARE(openSockets("browser"), 1);

        // Leaving sends no "stop".
        page.viewGone();
        QTRY_COMPARE(events("browser", "close").size(), 3);
        QCOMPARE(sent("browser").size(), 5);
    }

    void browserFramesAndEnd()
    {
        BrowserPageModel page;
        page.setController(m_controller.get());
        page.viewReady();
        m_standin.control("POST", "/_standin/browser",
                          QJsonObject{{"frames", QJsonArray{QJsonObject{{"type", "status"}, {"status", "页面加载中"}},
                                                           QJsonObject{{"type", "error"}, {"message", "Bearer abc"}},
                                                           QJsonObject{{"type", "tabs"},
                                                                       {"tabs", QJsonArray{QJsonObject{{"title", "无 id"}}}}},
                                                           QJsonObject{{"binary_base64", "AAE="}},
                                                           QJsonObject{{"raw", "{oops"}}}}});
        page.start();
        QTRY_COMPARE(page.tabs().size(), 1);
        QCOMPARE(page.status(), QStringLiteral("页面加载中"));
        QCOMPARE(page.errorMessage(), QStringLiteral("浏览器不可用"));
        QVERIFY(!page.hasPicture());

        // A tab without an id: "tab_switch" with null, no close mark.
        QVERIFY(!page.tabs()[0].toMap()["closable"].toBool());
        page.switchTab(0);
        page.goBack();
        page.goForward();
        page.reload();
        page.newTab();
        page.setAddress(QStringLiteral(" https://b.test/ "));
        page.navigate();
        page.setAddress(QStringLiteral("   "));
        page.navigate();
        QTRY_COMPARE(sent("browser").size(), 7);
        QCOMPARE(sentTexts("browser").mid(1),
                 (QStringList{"{\"type\":\"tab_switch\",\"tab_id\":null}", "{\"type\":\"goback\"}",
                              "{\"type\":\"goforward\"}", "{\"type\":\"reload\"}", "{\"type\":\"tab_new\"}",
                              "{\"type\":\"navigate\",\"url\":\"https://b.test/\"}"}));

        // The server ends the stream: "disconnected", the toolbar keeps its
        // form and frames go nowhere until a restart.
        m_standin.control("POST", "/_standin/drop", QJsonObject{{"socket", "browser"}, {"close_code", 1000}});
        QTRY_COMPARE(page.status(), QStringLiteral("disconnected"));
        QVERIFY(page.hasConnection());
        page.reload();
        QTest::qWait(150);
        QCOMPARE(sent("browser").size(), 7);
    }

    // The input frames as the picture area hands them over.
    void browserInputFrames()
    {
        BrowserPageModel page;
        page.setController(m_controller.get());
        page.viewReady();
        page.start();
        QTRY_VERIFY(page.hasPicture());
        const int before = sent("browser").size();
        const QSizeF area(1000, 800);   // the picture is 1000 by 625, bands of 87.5 above and below
        page.pointerDown(area, QPointF(500, 400));
        page.pointerMove(area, QPointF(0, 0), 2);
        page.pointerMove(area, QPointF(10, 10), 0);   // hovering: nothing
        page.pointerUp(area, QPointF(1000, 800));
        page.doubleTap();
        page.scroll(area, QPointF(250.4, 87.5), QPointF(0.5, -120.25));
        page.pointerDown(QSizeF(0, 0), QPointF(5, 5));
        QTRY_COMPARE(sent("browser").size(), before + 6);
        QCOMPARE(sentTexts("browser").mid(before),
                 (QStringList{"{\"type\":\"mousedown\",\"x\":640,\"y\":400,\"button\":\"left\",\"buttons\":1}",
                              "{\"type\":\"mousemove\",\"x\":0,\"y\":0,\"buttons\":2}",
                              "{\"type\":\"mouseup\",\"x\":1280,\"y\":800,\"button\":\"left\",\"buttons\":0}",
                              "{\"type\":\"dblclick\",\"x\":640,\"y\":400}",
                              "{\"type\":\"scroll\",\"x\":321,\"y\":0,\"deltaX\":0.5,\"deltaY\":-120.25}",
                              "{\"type\":\"mousedown\",\"x\":0,\"y\":0,\"button\":\"left\",\"buttons\":1}"}));
    }

    // A second start while the first still waits: one connection stays.
    void browserRestartWhileOpening()
    {
        const QString path = "/api/browser-stream/ws";
        int before = holdHandshake(path, "browser-first");
        BrowserPageModel page;
        page.setController(m_controller.get());
        page.viewReady();
        page.start();
        QVERIFY(m_standin.waitForRequests("GET", path, before + 1));
        page.start();
        QTRY_COMPARE(page.status(), QStringLiteral("running"));
        QTRY_COMPARE(events("browser", "open").size(), 1);
        m_standin.openGate("browser-first");
        QTRY_COMPARE(events("browser", "open").size(), 2);
        QTRY_COMPARE(events("browser", "close").size(), 1);
        QTest::qWait(200);   // nothing to wait on: the late socket sends nothing
        QCOMPARE(openSockets("browser"), 1);
        QCOMPARE(sent("browser").size(), 1);

        // "停止" while a start waits: that socket is closed when it opens.
        before = holdHandshake(path, "browser-stopped");
        page.start();
        QVERIFY(m_standin.waitForRequests("GET", path, before + 1));
        page.stop();
        QTRY_COMPARE(page.status(), QStringLiteral("stopped"));
        m_standin.openGate("browser-stopped");
        QTRY_COMPARE(events("browser", "open").size(), 3);
        QTRY_COMPARE(openSockets("browser"), 0);
        QCOMPARE(page.status(), QStringLiteral("stopped"));
    }

    // The environment check: not ready only on an answer without "playwright" true.
    void browserEnvironment()
    {
        m_standin.script("GET", "/api/browser/env-status",
                         QJsonArray{QJsonObject{{"json", QJsonObject{{"playwright", false}}}}});
        BrowserPageModel page;
        page.setController(m_controller.get());
        page.viewReady();
        QVERIFY(page.envReady());
        QTRY_VERIFY(!page.envReady());

        m_standin.script("GET", "/api/browser/env-status", QJsonArray{QJsonObject{{"status", 500}}});
        BrowserPageModel failed;
        failed.setController(m_controller.get());
        failed.viewReady();
        QTRY_VERIFY(!m_standin.requestsTo("GET", "/api/browser/env-status").isEmpty());
        QTest::qWait(300);
        QVERIFY(failed.envReady());
    }

    // The direct connection trusts only what every connection trusts: a
    // server whose certificate comes from another CA is refused.
    void browserVerifiesTheCertificate()
    {
        QTemporaryDir otherCa;
        testsupport::Standin stranger;
        testsupport::StandinOptions options;
        options.caDir = otherCa.path();
        QVERIFY2(stranger.start(options), qPrintable(stranger.error()));

        PlatformApi::Config config = m_standin.apiConfig();   // trusts the test CA only
        config.baseUrl = stranger.baseUrl();
        config.timing.socketOpen = 3000ms;
        config.timing.retryUnit = 1ms;   // the environment check's retries end quickly
        auto controller = testsupport::makeController(config);
        controller->api()->setToken(QStringLiteral("any"));
        BrowserPageModel page;
        page.setController(controller.get());
        page.viewReady();
        page.start();
        QTRY_COMPARE(page.status(), QStringLiteral("error"));
        QCOMPARE(page.errorMessage(), QStringLiteral("连接暂时未完成，请检查网络后重试。"));
        QVERIFY(!page.hasConnection());
        for (const QJsonValue& v : stranger.frameLog())
            QVERIFY(v.toObject()["socket"].toString() != QLatin1String("browser"));
        // The environment check fails on the same certificate; let it end
        // before the test does.
        controller.reset();
        QTest::qWait(200);
    }
};

QTEST_MAIN(TestWorkbenchPages)
#include "tst_workbench_pages.moc"
