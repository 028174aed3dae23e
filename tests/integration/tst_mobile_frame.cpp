// The compact frame and sign-in against the stand-in: the sign-in sends the
// password as typed and the keep-signed-in flag, a running sign-in ignores a
// second submit and the box; the home tab's three recent conversations, a
// tap on a conversation of the current agent (no agent switch), another
// agent's "开始对话", the stop confirmation, the conversation menu's
// requests, the home tab's pull-to-refresh and the catalogue's result.
#include "state/app_controller.h"
#include "support/async_wait.h"
#include "support/fake_ui_services.h"
#include "support/fakes.h"
#include "support/signed_in.h"
#include "support/standin.h"
#include "support/standin_test.h"
#include "ui/mobile/mobile_login.h"
#include "ui/mobile/mobile_workspace.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

using testsupport::await;
using namespace std::chrono_literals;

class TestMobileFrame : public testsupport::StandinTest {
    Q_OBJECT

    std::unique_ptr<AppController> makeController()
    {
        PlatformApi::Config config = standin.apiConfig();
        config.timing.socketClose = 1000ms;
        return testsupport::makeController(config);
    }
    std::unique_ptr<AppController> signedIn()
    {
        auto controller = makeController();
        await(controller->login("demo", "demo1234", false));
        if (!QTest::qWaitFor([&] { return !controller->busy() && controller->threads().size() == 5; }, 8000))
            qWarning("the conversations did not load");
        standin.waitForSignInLoads();
        return controller;
    }
    QJsonObject bodyOf(const QJsonArray& requests, int i = 0)
    {
        return QJsonDocument::fromJson(requests.at(i).toObject().value("body").toString().toUtf8()).object();
    }

private slots:
    void signInSendsWhatWasTyped()
    {
        auto controller = makeController();
        MobileLoginModel login;
        login.setController(controller.get());
        login.setAccount("  demo ");
        login.setPassword("   ");
        await(login.submitTask());
        const QJsonArray sent = standin.requestsTo("POST", "/api/auth/login");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(bodyOf(sent).value("password").toString(), QString("   "));
        QCOMPARE(login.error(), QString("用户名或密码不正确。"));
        QVERIFY(!login.busy());

        // Unticked: signed in with the token kept in memory only.
        login.setKeepSignedIn(false);
        login.setPassword("demo1234");
        QSignalSpy done(&login, &MobileLoginModel::signedIn);
        login.submit();
        QTRY_VERIFY_WITH_TIMEOUT(login.busy(), 2000);
        // While it runs: a second submit sends nothing, the box keeps its value.
        login.submit();
        login.setKeepSignedIn(true);
        QVERIFY(!login.keepSignedIn());
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 8000);
        QCOMPARE(standin.requestsTo("POST", "/api/auth/login").size(), 2);
        QVERIFY(!controller->rememberLogin());
        QCOMPARE(controller->phase(), SessionPhase::workspace);
    }

    void openingChats()
    {
        auto controller = signedIn();
        MobileWorkspaceModel model;
        model.setController(controller.get());
        QSignalSpy pushed(&model, &MobileWorkspaceModel::openChatRequested);
        QCOMPARE(model.recent()->count(), 3);
        QCOMPARE(model.recent()->rows().at(0).value("threadId"), QVariant(controller->threads().at(0).threadId));

        // A conversation of the current agent: no switch, that conversation opens.
        const QString target = controller->threads().at(3).threadId;
        standin.clearLog();
        await(model.openChatTask("", target));
        QCOMPARE(pushed.size(), 1);
        QCOMPARE(controller->threadId(), target);
        QVERIFY(standin.requestsTo("POST", "/api/agents/ag_writer/read").isEmpty());

        // Another agent's card: it becomes the selected one, with a new conversation.
        await(model.openChatTask("ag_research", ""));
        QCOMPARE(pushed.size(), 2);
        QCOMPARE(controller->agentId(), QString("ag_research"));
        QTRY_COMPARE(standin.requestsTo("POST", "/api/agents/ag_research/read").size(), 1);
        QVERIFY(!controller->thread());
    }

    void agentAndThreadActions()
    {
        auto controller = signedIn();
        testsupport::FakeUiServices ui;
        MobileWorkspaceModel model;
        model.setController(controller.get());
        model.setUiServices(&ui);
        standin.clearLog();

        // Stopping asks first; declined, nothing is sent.
        ui.confirmAnswers = {false, true};
        await(model.agentActionTask("ag_writer", "stop"));
        QCOMPARE(ui.confirmations.size(), 1);
        QCOMPARE(ui.confirmations.at(0).title, QString("停止助手？"));
        QVERIFY(standin.requestsTo("POST", "/api/agents/ag_writer/stop").isEmpty());
        await(model.agentActionTask("ag_writer", "stop"));
        QCOMPARE(standin.requestsTo("POST", "/api/agents/ag_writer/stop").size(), 1);
        QCOMPARE(ui.snacks.last().text, QString("已请求停止"));

        // Starting asks nothing.
        await(model.agentActionTask("ag_writer", "start"));
        QCOMPARE(ui.confirmations.size(), 2);
        QCOMPARE(standin.requestsTo("POST", "/api/agents/ag_writer/start").size(), 1);
        QCOMPARE(ui.snacks.last().text, QString("已请求启动"));

        // A shared agent has no actions.
        await(model.agentActionTask("ag_research", "stop"));
        QCOMPARE(ui.confirmations.size(), 2);
        QVERIFY(standin.requestsTo("POST", "/api/agents/ag_research/stop").isEmpty());

        // Deleting names what goes with the agent; declined here.
        ui.confirmAnswers = {false};
        await(model.agentActionTask("ag_writer", "delete"));
        QCOMPARE(ui.confirmations.last().message, QString("助手及其关联数据将被删除。"));
        QVERIFY(standin.requestsTo("DELETE", "/api/agents/ag_writer").isEmpty());

        // The conversation menu: pin flips, rename with nothing sends nothing.
        const Conversation first = controller->threads().at(0);
        const QString path = "/api/agents/ag_writer/threads/" + first.threadId;
        await(model.threadActionTask(first.threadId, "pin"));
        const QJsonArray patches = standin.requestsTo("PATCH", path);
        QCOMPARE(patches.size(), 1);
        QCOMPARE(bodyOf(patches).value("pinned").toBool(), !first.pinned);
        ui.textAnswers = {QString(), std::nullopt, QString("新名字")};
        for (int i = 0; i < 3; ++i)
            await(model.threadActionTask(first.threadId, "rename"));
        QCOMPARE(ui.prompts.at(0).title, QString("重命名对话"));
        const QJsonArray renames = standin.requestsTo("PATCH", path);
        QCOMPARE(renames.size(), 2);
        QCOMPARE(bodyOf(renames, 1).value("title").toString(), QString("新名字"));
    }

    void pullToRefreshWaitsForBoth()
    {
        auto controller = signedIn();
        MobileWorkspaceModel model;
        model.setController(controller.get());
        standin.clearLog();
        standin.script("GET", "/api/agents", QJsonArray{QJsonObject{{"pass", true}, {"hold", "agents"}}});
        model.refresh();
        QVERIFY(model.refreshing());
        QVERIFY(standin.waitForRequests("GET", "/api/agents", 1));
        QTest::qWait(100);   // nothing to wait on: no conversations are asked for yet
        QVERIFY(standin.requestsTo("GET", "/api/agents/ag_writer/threads").isEmpty());
        QVERIFY(model.refreshing());
        standin.openGate("agents");
        QTRY_VERIFY_WITH_TIMEOUT(!model.refreshing(), 5000);
        // The conversations were asked for after the agents had come.
        QStringList order;
        for (const QJsonValue& r : standin.requestLog()) {
            const QString path = r.toObject().value("path").toString();
            if (path == "/api/agents" || path == "/api/agents/ag_writer/threads")
                order << path;
        }
        QCOMPARE(order.mid(0, 2), (QStringList{"/api/agents", "/api/agents/ag_writer/threads"}));
    }

    void catalogueResult()
    {
        auto controller = signedIn();
        testsupport::FakeUiServices ui;
        MobileWorkspaceModel model;
        model.setController(controller.get());
        model.setUiServices(&ui);
        standin.clearLog();

        // Left without creating: nothing changes.
        await(model.catalogueClosedTask(""));
        QCOMPARE(model.tab(), 0);
        QVERIFY(standin.requestsTo("GET", "/api/agents").isEmpty());

        await(model.catalogueClosedTask("ag_new"));
        QCOMPARE(standin.requestsTo("GET", "/api/agents").size(), 1);
        QCOMPARE(model.tab(), 2);
        QCOMPARE(ui.snacks.size(), 1);
        QCOMPARE(ui.snacks.at(0).text, QString("专家已创建，可在这里启动并开始对话。"));
        QCOMPARE(ui.snacks.at(0).durationMs, 4000);
    }
};

QTEST_MAIN(TestMobileFrame)
#include "tst_mobile_frame.moc"
