// The workspace frame's model over the real controller signed in at the
// stand-in: the destinations, the effective page and its key as the
// selection moves, the drawer, the header, the conversation list, the
// conversation actions and the bodies they send, the notifications dialog,
// the identity reload on resume, and the sidebar customisation saved
// through the controller.
#include "state/permissions.h"
#include "state/session_list.h"
#include "state/app_controller.h"
#include "support/async_wait.h"
#include "support/fake_ui_services.h"
#include "support/fakes.h"
#include "support/model_rows.h"
#include "support/standin.h"
#include "ui/shell/nav_customize.h"
#include "ui/shell/workspace_model.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

#include <QCoro/QCoroTimer>

using testsupport::await;
using namespace std::chrono_literals;

namespace {

// Holds the rename prompt open until the test answers it.
class HoldingUi final : public UiServices {
public:
    // Takes each call except askText, so a model driven through HoldingUi still records snack bars
    // and dialogs as usual.
    testsupport::FakeUiServices inner;
    bool asked = false;
    // Two levels with different meanings: an empty outer optional means the prompt is still open,
    // while a set outer one holding nullopt means the user cancelled. An inner string is the text
    // entered.
    std::optional<std::optional<QString>> answer;

    void showSnackBar(const QString& text, int ms) override { inner.showSnackBar(text, ms); }
    QCoro::Task<bool> askConfirmation(QString title, QString message, QString button) override
    {
        co_return co_await inner.askConfirmation(title, message, button);
    }
    QCoro::Task<std::optional<QString>> askText(common::InputRequest) override
    {
        // Set before the first wait, so a test that sees it knows the rename is suspended inside
        // the prompt.
        asked = true;
        // Waiting by coroutine sleep hands control back to the event loop, so the test can switch
        // agents on the same thread meanwhile. The loop has no timeout: a test that never sets the
        // answer leaves the task unfinished.
        while (!answer)
            co_await QCoro::sleepFor(10ms);
        co_return *answer;
    }
    QCoro::Task<QVariant> showDialog(QUrl component, QVariantMap properties) override
    {
        co_return co_await inner.showDialog(component, properties);
    }
    platform::FileDialogs& fileDialogs() override { return inner.files; }
    platform::UrlOpener& urlOpener() override { return inner.urls; }
};

// Keeps the list's order, so comparing the result checks the order of the destinations as well as
// which ones are offered.
QStringList ids(const QList<Destination>& list)
{
    QStringList out;
    for (const Destination& d : list)
        out << d.id;
    return out;
}

// Group headings are rows of the same model and carry a "text" too, so they appear here between
// the conversations they head.
QStringList rowTexts(const QAbstractItemModel& rows)
{
    QStringList out;
    for (const QVariantMap& r : testsupport::modelRows(rows))
        out << r.value("text").toString();
    return out;
}

// Gives an empty map when no row has the id. isEmpty() on the result therefore tells that a
// conversation is gone, but a flag such as "selected" also reads false for a missing row.
QVariantMap rowOf(const QAbstractItemModel& rows, const QString& threadId)
{
    for (const QVariantMap& r : testsupport::modelRows(rows))
        if (r.value("threadId").toString() == threadId)
            return r;
    return {};
}

// A request's body as it was sent (key order included).
QByteArray sentBody(const QJsonValue& request)
{
    // Compared as raw bytes because QJsonObject sorts its keys: parsing the body first would hide
    // the order in which they were sent.
    return request["body"].toString().toUtf8();
}

// The demo administrator's destinations in sidebar order while no layout is stored. The list is
// expected right after sign-in and again once a customised layout has been reset and saved.
const QStringList kAdministratorList{
    "chat", "files", "agents", "tasks", "token-usage", "user-runtime", "agent-skills", "connectors",
    "skill-packages", "skills", "knowledge", "bridge", "terminal", "browser", "acp", "admin-users",
    "admin-roles", "admin-models", "admin-advanced", "teams"};

}  // namespace

class TestWorkspaceFrame : public QObject {
    Q_OBJECT

    testsupport::Standin standin;

    // The member order matters. Members are destroyed in reverse, so the model goes first, before
    // the UI services and the controller it was given as raw pointers.
    struct Frame {
        std::unique_ptr<AppController> controller;
        testsupport::FakeUiServices ui;
        std::unique_ptr<WorkspaceModel> model;
    };

    // Builds a controller that is not signed in yet. Its session store sits on a fake secret
    // backend, so no login reaches the platform's own secret storage.
    std::unique_ptr<AppController> makeController()
    {
        PlatformApi::Config config = standin.apiConfig();
        // Millisecond delays keep retries and socket handling well inside the 5 to 15 second
        // limits the tests poll with.
        config.timing.retryUnit = 10ms;
        config.timing.socketClose = 1000ms;
        config.timing.socketOpen = 1000ms;
        AppControllerSettings settings;
        settings.historyRetryDelay = 100ms;
        return std::make_unique<AppController>(
            new PlatformApi(config),
            std::make_shared<SecureSessionStore>(std::make_shared<testsupport::FakeSecretBackend>()), settings);
    }

    // Signed in as the demo administrator, the frame over it.
    std::unique_ptr<Frame> signedIn(const QString& user = "demo", const QString& password = "demo1234")
    {
        auto f = std::make_unique<Frame>();
        f->controller = makeController();
        // The login finishes before the model exists, so the model is built over a signed-in
        // controller. administratorFrame reads the agents and titles with no further wait and
        // depends on this order.
        await(f->controller->login(user, password, false));
        f->model = std::make_unique<WorkspaceModel>();
        f->model->setController(f->controller.get());
        // The address stays valid after the return because the Frame lives on the heap; only the
        // unique_ptr moves.
        f->model->setUiServices(&f->ui);
        return f;
    }

    // Waits for the id first and for the end of loading second, since the id can change while the
    // new agent's data is still on its way. A failed QTRY macro returns from this helper only, so
    // the calling test runs on after it.
    void waitForAgent(Frame& f, const QString& agentId)
    {
        QTRY_COMPARE_WITH_TIMEOUT(f.controller->agentId(), agentId, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!f.controller->busy(), 5000);
    }

private slots:
    void initTestCase() { QVERIFY2(standin.start(), qPrintable(standin.error())); }
    // Tests delete conversations, change roles, store layouts and script failing answers, so each
    // one has to start from the same server state.
    void init() { standin.reset(); }
    // Runs after the test function has returned, when its local Frame is already destroyed.
    void cleanup() { testsupport::settle(); }

    void administratorFrame()
    {
        auto f = signedIn();
        WorkspaceModel& m = *f->model;
        QCOMPARE(ids(m.destinationList()), kAdministratorList);
        QCOMPARE(m.destinationsModel()->count(), kAdministratorList.size());
        // Row 0 is "chat", the destination a new frame starts on.
        QCOMPARE(m.destinationsModel()->value(0, "selected").toBool(), true);
        QCOMPARE(m.effectiveDestination(), QString("chat"));
        QCOMPARE(m.title(), QString("灵感对话"));
        QCOMPARE(m.subtitle(), QString("写作助手"));
        QVERIFY(m.chatActions());
        QVERIFY(m.refreshEnabled());
        QCOMPARE(m.userTitle(), QString("演示用户"));
        QCOMPARE(m.agentNames(), (QStringList{"写作助手", "研究助手"}));
        QCOMPARE(m.currentAgentIndex(), 0);
        QVERIFY(m.agentSelectorVisible());
        QVERIFY(m.agentSelected());
        QVERIFY(m.searchVisible());
        QCOMPARE(m.pageId(), QString("chat"));
        // The chat has an empty key, unlike "files", whose key carries the agent's id.
        QCOMPARE(m.pageKey(), QString());
    }

    // Keeps two values apart: destination() is what was asked for, effectiveDestination() is what
    // the current agent and user allow to be shown. The page id and key follow the second.
    void pageFollowsTheSelection()
    {
        auto f = signedIn();
        WorkspaceModel& m = *f->model;
        QSignalSpy pages(&m, &WorkspaceModel::pageChanged);
        m.navigate("files");
        QCOMPARE(m.effectiveDestination(), QString("files"));
        QCOMPARE(m.pageId(), QString("files"));
        // The key joins the page and the agent: "files" with ag_writer gives "files-ag_writer".
        // Another agent would give another key, and with it a fresh page.
        QCOMPARE(m.pageKey(), QString("files-ag_writer"));
        QCOMPARE(m.title(), QString("工作文件"));
        QVERIFY(!m.chatActions());
        QCOMPARE(pages.count(), 1);

        // Another agent that the user does not own: the chat shows, the request stays.
        f->controller->chooseAgent(f->controller->agents().at(1));
        waitForAgent(*f, "ag_research");
        QCOMPARE(m.destination(), QString("files"));
        QCOMPARE(m.effectiveDestination(), QString("chat"));
        QCOMPARE(m.pageId(), QString("chat"));
        QVERIFY(!ids(m.destinationList()).contains("files"));
        QCOMPARE(m.title(), QString("灵感对话"));
        QCOMPARE(m.subtitle(), QString("研究助手"));

        // The owned agent again: a fresh page of "files".
        const int before = int(pages.count());
        // The controller's chooseAgent leaves the requested destination alone, so the stored
        // "files" takes effect again without a navigate call.
        f->controller->chooseAgent(f->controller->agents().at(0));
        waitForAgent(*f, "ag_writer");
        QCOMPARE(m.effectiveDestination(), QString("files"));
        QCOMPARE(m.pageKey(), QString("files-ag_writer"));
        // Only growth is checked, because the number of signals on the way back to "files" is not
        // part of the rule.
        QVERIFY(pages.count() > before);

        // An unkeyed page stays through a change of agent.
        m.navigate("bridge");
        const int atBridge = int(pages.count());
        QCOMPARE(m.pageKey(), QString());
        m.chooseAgent("ag_research");
        waitForAgent(*f, "ag_research");
        // Choosing from the selector goes to the chat.
        QCOMPARE(m.destination(), QString("chat"));
        m.navigate("bridge");
        // Taken after the page has become "bridge" again, so that the agent change below has an
        // exact count to be held against.
        const int back = int(pages.count());
        QVERIFY(back > atBridge);
        f->controller->chooseAgent(f->controller->agents().at(0));
        waitForAgent(*f, "ag_writer");
        QCOMPARE(m.pageId(), QString("bridge"));
        // Neither the id "bridge" nor its empty key depends on the agent, so the change of agent
        // must emit no pageChanged at all. One more signal here would mean the page was rebuilt
        // under the user.
        QCOMPARE(pages.count(), back);
    }

    // Follows the title through its sources: the open conversation while the chat shows, the
    // destination's own name on other pages, and the chat's name when no conversation is open.
    void headerAndNavigation()
    {
        auto f = signedIn();
        WorkspaceModel& m = *f->model;
        m.openConversation("th_table");
        // Opening a conversation is asynchronous, so the title and the highlight are read only
        // once the controller has taken the new thread id.
        QTRY_COMPARE_WITH_TIMEOUT(f->controller->threadId(), QString("th_table"), 5000);
        QCOMPARE(m.title(), QString("数据汇总表"));
        QVERIFY(rowOf(*m.conversationsModel(), "th_table").value("selected").toBool());
        // The highlight belongs to the chat only.
        m.navigate("tasks");
        QVERIFY(!rowOf(*m.conversationsModel(), "th_table").value("selected").toBool());
        QCOMPARE(m.title(), QString("定时任务"));

        m.navigate("account");
        // "account" is not among the sidebar's destinations and still shows. It does not fall back
        // to the chat the way a withdrawn "files" does.
        QCOMPARE(m.effectiveDestination(), QString("account"));
        QCOMPARE(m.title(), QString("账户与偏好"));
        QCOMPARE(m.subtitle(), QString());
        QCOMPARE(m.pageId(), QString("account"));

        m.openConversation("th_empty");
        QTRY_COMPARE_WITH_TIMEOUT(f->controller->threadId(), QString("th_empty"), 5000);
        // Opening a conversation leaves whatever page was showing, here "account", for the chat.
        QCOMPARE(m.effectiveDestination(), QString("chat"));
        QCOMPARE(m.title(), QString("新的灵感"));
        // The first message names the conversation: the header shows the
        // title the sidebar shows.
        f->controller->setDraft(QStringLiteral("第一条消息"));
        await(f->controller->send());
        QTRY_COMPARE_WITH_TIMEOUT(rowOf(*m.conversationsModel(), "th_empty").value("text").toString(),
                                  QString("第一条消息"), 10000);
        QTRY_COMPARE(m.title(), QString("第一条消息"));
        // Lets the turn end before the test moves on, so newChat below does not run in the middle
        // of a stream.
        QTRY_VERIFY_WITH_TIMEOUT(!f->controller->streaming(), 15000);

        m.navigate("tasks");
        m.newChat();
        QCOMPARE(m.destination(), QString("chat"));
        // A new chat has an empty thread id, which is why the title goes back to the chat's own
        // name.
        QTRY_COMPARE_WITH_TIMEOUT(f->controller->threadId(), QString(), 5000);
        QCOMPARE(m.title(), QString("灵感对话"));
    }

    void narrowLayoutDrawer()
    {
        auto f = signedIn();
        WorkspaceModel& m = *f->model;
        // The layout turns wide at exactly 960: this width is the first wide one and 959, used
        // below, the last narrow one.
        m.setAvailableWidth(960);
        QVERIFY(m.wide());
        m.setDrawerOpen(true);
        QVERIFY(!m.drawerOpen());   // no drawer in the wide layout
        m.setAvailableWidth(959);
        QVERIFY(!m.wide());
        m.setDrawerOpen(true);
        QVERIFY(m.drawerOpen());
        m.navigate("tasks");
        // Navigating closes the drawer, and so does opening a conversation below; otherwise it
        // would stay over the page just chosen.
        QVERIFY(!m.drawerOpen());
        m.setDrawerOpen(true);
        m.openConversation("th_table");
        QVERIFY(!m.drawerOpen());
        m.setDrawerOpen(true);
        // Growing past the limit closes an open drawer, which keeps the rule that drawerOpen() is
        // false in the wide layout.
        m.setAvailableWidth(1200);
        QVERIFY(!m.drawerOpen());
    }

    void refreshIsOffWhileATurnStreams()
    {
        auto f = signedIn();
        WorkspaceModel& m = *f->model;
        QTRY_VERIFY_WITH_TIMEOUT(!f->controller->busy(), 5000);
        QVERIFY(m.refreshEnabled());
        QSignalSpy changed(&m, &WorkspaceModel::changed);
        // The flag is set by hand, with no request behind it. busy() stays false, which proves
        // that streaming alone turns the refresh off.
        f->controller->conversation().turn().setStreaming(true);
        QVERIFY(changed.count() > 0);
        QVERIFY(!f->controller->busy());
        QVERIFY(!m.refreshEnabled());
        // Opens a conversation, so that the check on "/history" below is made with one selected.
        f->controller->chooseConversation(f->controller->threads().first());
        QTRY_VERIFY_WITH_TIMEOUT(!f->controller->busy(), 5000);
        // Set again once the conversation has loaded, so the test does not depend on what loading
        // does to the turn.
        f->controller->conversation().turn().setStreaming(true);
        standin.clearLog();
        m.refreshHistory();
        // Proving that nothing was sent needs a pause: a request made by mistake gets 100 ms to
        // show up in the log.
        QTest::qWait(100);
        for (const QJsonValue& r : standin.requestLog())
            QVERIFY(!r["path"].toString().endsWith("/history"));
        f->controller->conversation().turn().setStreaming(false);
        QVERIFY(m.refreshEnabled());
    }

    // The agents fail to load at sign-in: the frame shows the error and no
    // agent, and its sync button loads the agents again.
    void syncLoadsAgentsThatFailedToLoad()
    {
        // Scripted before the sign-in, because the login itself loads the agents. With "repeat"
        // the 500 also answers any retry, so the load cannot recover by itself.
        standin.control("POST", "/_standin/script",
                        QJsonObject{{"method", "GET"}, {"path", "/api/agents"},
                                    {"responses", QJsonArray{QJsonObject{{"status", 500}}}}, {"repeat", true}});
        auto f = signedIn();
        WorkspaceModel& m = *f->model;
        QTRY_VERIFY_WITH_TIMEOUT(!f->controller->busy(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!m.error().isEmpty(), 5000);
        QVERIFY(!m.agentSelected());
        // The refresh has to stay enabled with no agent selected, since it is the way out of this
        // state.
        QVERIFY(m.refreshEnabled());
        standin.control("DELETE", "/_standin/script");
        standin.clearLog();
        m.refreshHistory();
        // No agent is chosen by the test: loading the list selects ag_writer, and the old error
        // goes away with it.
        waitForAgent(*f, "ag_writer");
        QVERIFY(m.agentSelected());
        QCOMPARE(m.error(), QString());
        QVERIFY(!standin.requestsTo("GET", "/api/agents").isEmpty());
    }

    // Covers grouping by pin and by day, the pin labels, and the search over the same rows.
    void conversationList()
    {
        auto f = signedIn();
        WorkspaceModel& m = *f->model;
        Conversation table;
        for (const Conversation& c : f->controller->threads())
            if (c.threadId == "th_table")
                table = c;
        // One day after that conversation's activity it was yesterday.
        const QDateTime now = QDateTime::fromSecsSinceEpoch(session_list::activityTime(table) + 86'400);
        m.setClock([now] { return now; });
        // Eight rows: three headings and five conversations. Pinned ones come first under their
        // own heading and are not repeated under a day.
        QCOMPARE(rowTexts(*m.conversationsModel()),
                 (QStringList{"置顶", "\u2301  周报草稿", "\u2301  Python 小脚本", "昨天", "数据汇总表", "更早",
                              "旅行清单", "新的灵感"}));
        const QVariantMap pinned = rowOf(*m.conversationsModel(), "th_welcome");
        // The label names what the action would do, not the present state: a pinned conversation
        // offers to unpin.
        QCOMPARE(pinned.value("pinLabel").toString(), QString("取消置顶"));
        QCOMPARE(rowOf(*m.conversationsModel(), "th_table").value("pinLabel").toString(), QString("置顶"));
        QCOMPARE(m.listEmptyText(), QString());

        // The search ignores case, and a heading stays only if a conversation under it matches, so
        // "昨天" and "更早" disappear here.
        m.setQuery("PYTHON");
        QCOMPARE(rowTexts(*m.conversationsModel()), (QStringList{"置顶", "\u2301  Python 小脚本"}));
        m.setQuery("灵感");
        QCOMPARE(rowTexts(*m.conversationsModel()), (QStringList{"更早", "新的灵感"}));
        m.setQuery("zzz");
        QVERIFY(rowTexts(*m.conversationsModel()).isEmpty());
        QCOMPARE(m.listEmptyText(), QString("没有匹配的对话。"));
        // The search field stays while a query leaves the list empty; hiding it would leave the
        // user no way to clear the query.
        QVERIFY(m.searchVisible());
        // A query of nothing but spaces counts as no query, so all eight rows are back.
        m.setQuery("   ");
        QCOMPARE(m.conversationsModel()->count(), 8);
    }

    void agentWithoutConversations()
    {
        auto f = signedIn();
        WorkspaceModel& m = *f->model;
        await(f->controller->deleteThread(f->controller->threads().first()));
        m.chooseAgent("ag_research");
        waitForAgent(*f, "ag_research");
        // Waits for the new agent's list, which holds a single conversation; deleting it below
        // leaves the agent with none.
        QTRY_COMPARE_WITH_TIMEOUT(f->controller->threads().size(), 1, 5000);
        await(f->controller->deleteThread(f->controller->threads().first()));
        QVERIFY(f->controller->threads().isEmpty());
        // An empty list without a query has a text of its own, and the search field is hidden,
        // unlike after a search without matches.
        QCOMPARE(m.listEmptyText(), QString("从一个想法开始。"));
        QVERIFY(!m.searchVisible());
        QCOMPARE(m.conversationsModel()->count(), 0);

        // The agents' own unread counts alone (choosing the agent marked it read).
        f->controller->chooseAgent(f->controller->agents().at(0));
        waitForAgent(*f, "ag_writer");
        // Changes the count on the server only; the controller learns of it through refreshAgents
        // below.
        standin.control("POST", "/_standin/world",
                        QJsonObject{{"agents", QJsonArray{QJsonObject{{"agent_id", "ag_research"},
                                                                      {"unread_count", 1500}}}}});
        await(f->controller->refreshAgents());
        // With no push in the list, the badge and its title can only come from the agents' counts.
        // 1500 is above the badge's limit and is cut to "999+".
        QVERIFY(f->controller->notifications().items().isEmpty());
        QVERIFY(m.unreadVisible());
        QCOMPARE(m.unreadBadgeText(), QString("999+"));
        QCOMPARE(m.unreadTitle(), QString("有未读消息"));
    }

    // Each row names an action, the scripted answers to its prompts and the one write request it
    // may cause. An empty method means no write at all, and an empty snack means no snack bar.
    void threadActions_data()
    {
        QTest::addColumn<QString>("threadId");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QVariant>("text");       // the prompt's answer; invalid: cancelled
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<QString>("method");      // "" when nothing is sent
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("snack");

        const QString thread = "/api/agents/ag_writer/threads/";
        // The answer is trimmed before it is sent: "  季度汇总  " becomes "季度汇总" in the body.
        QTest::newRow("rename") << "th_table" << "rename" << QVariant("  季度汇总  ") << false << "PATCH"
                                << thread + "th_table" << QByteArray("{\"title\":\"季度汇总\"}") << "";
        QTest::newRow("rename cancelled") << "th_table" << "rename" << QVariant() << false << "" << "" << QByteArray()
                                          << "";
        QTest::newRow("rename to blanks") << "th_table" << "rename" << QVariant(" \u3000 ") << false << "" << ""
                                          << QByteArray() << "";
        // "pin" is a toggle: th_welcome is pinned already, so false is sent, while th_table in the
        // next row gets true.
        QTest::newRow("unpin") << "th_welcome" << "pin" << QVariant() << false << "PATCH" << thread + "th_welcome"
                               << QByteArray("{\"pinned\":false}") << "";
        QTest::newRow("pin") << "th_table" << "pin" << QVariant() << false << "PATCH" << thread + "th_table"
                             << QByteArray("{\"pinned\":true}") << "";
        // Rebinding addresses the agent's session, not the thread, so the thread id travels in the
        // body instead of the path.
        QTest::newRow("rebind") << "th_table" << "rebind" << QVariant() << false << "PATCH"
                                << "/api/agents/ag_writer/session" << QByteArray("{\"thread_id\":\"th_table\"}")
                                << "已重绑会话";
        QTest::newRow("delete declined") << "th_table" << "delete" << QVariant() << false << "" << "" << QByteArray()
                                         << "";
        QTest::newRow("delete") << "th_table" << "delete" << QVariant() << true << "DELETE" << thread + "th_table"
                                << QByteArray() << "";
    }
    void threadActions()
    {
        QFETCH(QString, threadId);
        QFETCH(QString, action);
        QFETCH(QVariant, text);
        QFETCH(bool, confirmed);
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(QString, snack);
        auto f = signedIn();
        // Lets the loading that follows the sign-in finish before the log is cleared, so its
        // requests are not taken for the action's.
        QTRY_VERIFY_WITH_TIMEOUT(!f->controller->busy(), 5000);
        // Both answers are queued for every action, whether or not it asks. An invalid QVariant
        // becomes nullopt, the cancelled prompt.
        f->ui.textAnswers.push_back(text.isValid() ? std::optional<QString>(text.toString()) : std::nullopt);
        f->ui.confirmAnswers.push_back(confirmed);
        standin.clearLog();
        await(f->model->threadActionTask(threadId, action));

        QJsonArray sent;
        for (const QJsonValue& r : standin.requestLog()) {
            const QString m = r["method"].toString();
            // Reads are left out because a reload may accompany an action; what counts is that
            // exactly one write, or none, was sent.
            if (m != "GET")
                sent.append(r);
        }
        if (method.isEmpty()) {
            QCOMPARE(sent.size(), 0);
        } else {
            QCOMPARE(sent.size(), 1);
            QCOMPARE(sent.at(0)["method"].toString(), method);
            QCOMPARE(sent.at(0)["path"].toString(), path);
            if (!body.isEmpty())
                QCOMPARE(sentBody(sent.at(0)), body);
        }
        QCOMPARE(f->ui.snackTexts(), snack.isEmpty() ? QStringList() : QStringList{snack});
        if (action == "rename") {
            QCOMPARE(f->ui.prompts.size(), 1);
            QCOMPARE(f->ui.prompts.at(0).title, QString("重命名对话"));
            QCOMPARE(f->ui.prompts.at(0).initial, QString("数据汇总表"));
        }
        if (action == "delete") {
            QCOMPARE(f->ui.confirmations.size(), 1);
            QCOMPARE(f->ui.confirmations.at(0).title, QString("删除这段对话？"));
            QCOMPARE(f->ui.confirmations.at(0).message, QString("删除后无法恢复。"));
            QCOMPARE(f->ui.confirmations.at(0).button, QString("删除"));
            // One comparison covers both rows: the conversation is missing exactly when the
            // deletion was confirmed.
            QCOMPARE(rowOf(*f->model->conversationsModel(), threadId).isEmpty(), confirmed);
        }
        if (action == "rename" && method == "PATCH")
            QCOMPARE(rowOf(*f->model->conversationsModel(), threadId).value("text").toString(), QString("季度汇总"));
    }

    void renamingAnUntitledConversation()
    {
        auto f = signedIn();
        f->ui.textAnswers.push_back(std::nullopt);
        await(f->model->threadActionTask("th_empty", "rename"));
        // The prompt starts from the title the list shows for an untitled conversation, not from
        // an empty field.
        QCOMPARE(f->ui.prompts.at(0).initial, QString("新的灵感"));
    }

    // Each answer carries a status and a JSON message, and that message is expected in the snack
    // bar word for word. The "*" in a path stands for the thread id.
    void failedActionsReportInASnackBar_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<QString>("snack");
        QTest::newRow("rebind, server message") << "rebind" << "PATCH" << "/api/agents/ag_writer/session"
                                                << QJsonObject{{"status", 409}, {"json", QJsonObject{{"message", "会话正在使用中。"}}}}
                                                << "会话正在使用中。";
        QTest::newRow("delete, server message") << "delete" << "DELETE" << "/api/agents/ag_writer/threads/*"
                                                << QJsonObject{{"status", 500}, {"json", QJsonObject{{"message", "删除暂不可用。"}}}}
                                                << "删除暂不可用。";
        QTest::newRow("pin, refused") << "pin" << "PATCH" << "/api/agents/ag_writer/threads/*"
                                      << QJsonObject{{"status", 403}, {"json", QJsonObject{{"message", "无权修改。"}}}}
                                      << "无权修改。";
    }
    void failedActionsReportInASnackBar()
    {
        QFETCH(QString, action);
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(QJsonObject, answer);
        QFETCH(QString, snack);
        auto f = signedIn();
        // Only the deletion asks for confirmation; the other actions leave this answer unused.
        f->ui.confirmAnswers.push_back(true);
        standin.script(method, path, QJsonArray{answer});
        await(f->model->threadActionTask("th_table", action));
        QCOMPARE(f->ui.snackTexts(), QStringList{snack});
        // A failed action must not touch the list: even after the refused deletion the row is
        // still there.
        QVERIFY(!rowOf(*f->model->conversationsModel(), "th_table").isEmpty());
    }

    // The rename starts under ag_writer, and its prompt is answered only after the user has moved
    // to ag_research. The late answer must not be sent for either agent.
    void anActionOfAnotherAgentsConversationIsDropped()
    {
        // Set up by hand rather than by signedIn(), whose model would answer prompts at once
        // through the fake UI. The locals are declared so that the model is destroyed before the
        // UI and the controller it points to.
        auto f = std::make_unique<Frame>();
        f->controller = makeController();
        await(f->controller->login("demo", "demo1234", false));
        HoldingUi ui;
        WorkspaceModel model;
        model.setController(f->controller.get());
        model.setUiServices(&ui);
        auto rename = model.threadActionTask("th_table", "rename");
        QTRY_VERIFY(ui.asked);
        model.chooseAgent("ag_research");
        waitForAgent(*f, "ag_research");
        // Cleared after the switch has settled, so the log holds only what follows the answer.
        standin.clearLog();
        ui.answer = std::optional<QString>("新名字");
        // A QCoro task can only be moved, so the one started above is handed over here to be
        // awaited.
        await(std::move(rename));
        // Nothing touches the conversation (the new selection's own
        // background requests, such as marking it read, may still run).
        for (const QJsonValue& r : standin.requestLog()) {
            if (r["path"].toString().contains(QLatin1String("th_table")))
                QCOMPARE(r["method"].toString(), QString("GET"));
        }
    }

    void notifications()
    {
        auto f = signedIn();
        WorkspaceModel& m = *f->model;
        QTRY_VERIFY_WITH_TIMEOUT(f->controller->pushSocket() != nullptr, 10000);
        standin.control("POST", "/_standin/push",
                        QJsonObject{{"text", "资料整理好了"}, {"agent_id", "ag_research"}, {"agent_name", "研究助手"}});
        // Waiting for each push before sending the next fixes their order, on which the indexes
        // used below depend.
        QTRY_COMPARE_WITH_TIMEOUT(f->controller->notifications().items().size(), 1, 5000);
        standin.control("POST", "/_standin/push", QJsonObject{{"text", "任务完成"}, {"agent_id", "ag_gone"}});
        QTRY_COMPARE_WITH_TIMEOUT(f->controller->notifications().items().size(), 2, 5000);
        QVERIFY(m.unreadVisible());
        // The second push brings no agent_name, so nothing stands before the colon. The dialog's
        // list shows "助手" for the same push.
        QCOMPARE(m.unreadTitle(), QString("：任务完成"));

        // A tap on a push of a listed agent chooses it and goes to the chat.
        m.navigate("tasks");
        // The index counts in the list given to the dialog, newest first: 1 is the older push,
        // from ag_research, and 0 the one from ag_gone.
        f->ui.dialogAnswers.push_back(QVariantMap{{"action", "open"}, {"index", 1}});
        await(m.showNotificationsTask());
        QCOMPARE(f->ui.dialogs.size(), 1);
        QVERIFY(f->ui.dialogs.at(0).component.toString().endsWith("/NotificationsDialog.qml"));
        const QVariantList shown = f->ui.dialogs.at(0).properties.value("pushes").toList();
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown.at(0).toMap().value("text").toString(), QString("任务完成"));
        QCOMPARE(shown.at(0).toMap().value("agentName").toString(), QString("助手"));
        QCOMPARE(shown.at(1).toMap().value("agentName").toString(), QString("研究助手"));
        QCOMPARE(m.destination(), QString("chat"));
        waitForAgent(*f, "ag_research");

        // An agent that is no longer listed: only the chat.
        m.navigate("tasks");
        f->ui.dialogAnswers.push_back(QVariantMap{{"action", "open"}, {"index", 0}});
        await(m.showNotificationsTask());
        QCOMPARE(m.destination(), QString("chat"));
        // Gives a wrongly started change of agent time to show before the selection is checked.
        QTest::qWait(100);
        QCOMPARE(f->controller->agentId(), QString("ag_research"));

        // Closing does nothing; "全部已读" and "清空" reach the controller.
        f->ui.dialogAnswers.push_back(QVariant());
        m.navigate("tasks");
        await(m.showNotificationsTask());
        QCOMPARE(m.destination(), QString("tasks"));
        // Makes sure something is unread, since the zero after "readAll" would otherwise prove
        // nothing.
        QVERIFY(f->controller->notificationUnread() > 0);
        f->ui.dialogAnswers.push_back(QVariantMap{{"action", "readAll"}});
        await(m.showNotificationsTask());
        QCOMPARE(f->controller->notificationUnread(), 0);
        // Marking as read keeps both entries; only "clear" below empties the list.
        QCOMPARE(f->controller->notifications().items().size(), 2);
        f->ui.dialogAnswers.push_back(QVariantMap{{"action", "clear"}});
        await(m.showNotificationsTask());
        QVERIFY(f->controller->notifications().items().isEmpty());
    }

    // A reload needs both halves of the trip: the application has to have left the active state
    // before becoming active counts as a resume.
    void resumingReloadsTheUser()
    {
        auto f = signedIn();
        WorkspaceModel& m = *f->model;
        const auto asks = [&] { return standin.requestsTo("GET", "/api/auth/me").size(); };
        const qsizetype before = asks();
        // Active without having been left before: no request may follow.
        m.applicationStateChanged(Qt::ApplicationActive);
        QTest::qWait(100);
        QCOMPARE(asks(), before);
        m.applicationStateChanged(Qt::ApplicationInactive);
        m.applicationStateChanged(Qt::ApplicationHidden);
        QTest::qWait(100);
        QCOMPARE(asks(), before);
        m.applicationStateChanged(Qt::ApplicationActive);
        // Passing through both Inactive and Hidden still gives a single reload, so the count rises
        // by exactly one.
        QTRY_COMPARE_WITH_TIMEOUT(asks(), before + 1, 5000);

        // Changed permissions reach the destinations once the user is reloaded.
        standin.control("POST", "/_standin/world",
                        QJsonObject{{"users", QJsonArray{QJsonObject{{"username", "demo"}, {"role", "user"}}}}});
        m.applicationStateChanged(Qt::ApplicationInactive);
        m.applicationStateChanged(Qt::ApplicationActive);
        QTRY_VERIFY_WITH_TIMEOUT(!ids(m.destinationList()).contains("admin-users"), 5000);
    }

    // --- the sidebar customisation, saved through the controller ------------------------

    void customisationSavesWhatItDoesNotShow()
    {
        // The stored layout has a group, an item's group and a key this
        // client's navigation does not know.
        const QJsonObject stored{
            {"groups", QJsonArray{QJsonObject{{"id", "g1"}, {"name", "常用"}}}},
            {"items", QJsonArray{QJsonObject{{"key", "remote-desktop"}, {"hidden", false}},
                                 QJsonObject{{"key", "bridge"}, {"group", "control"}, {"hidden", false}}}}};
        // Stored for the user "lin" before the sign-in, so the controller loads the layout as one
        // saved earlier.
        standin.control("POST", "/_standin/world",
                        QJsonObject{{"preferences", QJsonObject{{"lin", QJsonObject{{"sidebar_nav", stored}}}}}});
        auto f = signedIn("lin", "lin12345");
        // The sign-in loads the preferences without waiting for them.
        await(f->controller->loadPreferences());
        QCOMPARE(f->controller->sidebarNav().groups().size(), 1);

        NavCustomizeModel nav;
        QSignalSpy saved(&nav, &NavCustomizeModel::saved);
        nav.setController(f->controller.get());
        // "bridge" leads because the layout lists it; "chat" is not in the layout and follows. The
        // unknown "remote-desktop" is not shown but has to survive the save.
        QCOMPARE(nav.visibleKeys(), (QStringList{"bridge", "chat"}));
        nav.moveDown("bridge");
        QCOMPARE(nav.visibleKeys(), (QStringList{"chat", "bridge"}));
        // The first row cannot move up and the last cannot move down, and the flags follow the new
        // order.
        QCOMPARE(nav.visibleRows()->value(0, "canMoveUp").toBool(), false);
        QCOMPARE(nav.visibleRows()->value(1, "canMoveDown").toBool(), false);
        standin.clearLog();
        await(nav.saveTask());
        QCOMPARE(saved.count(), 1);
        const QJsonArray patches = standin.requestsTo("PATCH", "/api/preferences");
        QCOMPARE(patches.size(), 1);
        // The shown items come first in their new order, with "chat" now written out. "bridge"
        // keeps its group, and the unknown "remote-desktop" moves from the front to the end
        // instead of being lost. The group "g1" is sent back unchanged.
        QCOMPARE(sentBody(patches.at(0)),
                 QByteArray("{\"sidebar_nav\":{\"groups\":[{\"id\":\"g1\",\"name\":\"常用\"}],\"items\":["
                            "{\"key\":\"chat\",\"hidden\":false},{\"key\":\"bridge\",\"group\":\"control\","
                            "\"hidden\":false},{\"key\":\"remote-desktop\",\"hidden\":false}]}}"));
        QCOMPARE(f->controller->sidebarNav(), nav.draft());
    }

    void customisationReachesTheFrame()
    {
        auto f = signedIn();
        NavCustomizeModel nav;
        nav.setController(f->controller.get());
        QCOMPARE(nav.visibleKeys().size(), navigation::buildSidebarNavigation(f->controller->user()).size());
        QVERIFY(!nav.anyHidden());
        nav.setVisible("tasks", false);
        nav.setVisible("chat", false);
        QVERIFY(nav.anyHidden());
        // Hidden keys come in sidebar order, not in the order they were hidden: "tasks" was hidden
        // first but stands second.
        QCOMPARE(nav.hiddenKeys(), (QStringList{"chat", "tasks"}));
        await(nav.saveTask());
        // The chat tile is gone; the chat still shows for any id not offered.
        QVERIFY(!ids(f->model->destinationList()).contains("tasks"));
        QVERIFY(!ids(f->model->destinationList()).contains("chat"));
        QCOMPARE(f->model->destinationList().first().id, QString("agents"));
        QCOMPARE(f->model->destinationList().at(1).id, QString("files"));
        f->model->navigate("tasks");
        // A hidden destination is handled like one that is not permitted: asking for it shows the
        // chat, although the chat's own tile is hidden as well.
        QCOMPARE(f->model->effectiveDestination(), QString("chat"));
        QCOMPARE(f->model->title(), QString("灵感对话"));

        // "恢复默认" and "保存" store the empty layout: the default sidebar again.
        nav.reset();
        // The reset changes the draft only; the frame's sidebar follows after the save below.
        QVERIFY(!nav.anyHidden());
        standin.clearLog();
        await(nav.saveTask());
        // The default is stored as empty lists rather than as every item written out, and an empty
        // layout gives the default order.
        QCOMPARE(sentBody(standin.requestsTo("PATCH", "/api/preferences").at(0)),
                 QByteArray("{\"sidebar_nav\":{\"groups\":[],\"items\":[]}}"));
        QCOMPARE(ids(f->model->destinationList()), kAdministratorList);
    }

    void failedSaveKeepsTheDraft()
    {
        auto f = signedIn();
        NavCustomizeModel nav;
        QSignalSpy saved(&nav, &NavCustomizeModel::saved);
        nav.setController(f->controller.get());
        nav.setVisible("bridge", false);
        const NavLayout draft = nav.draft();
        // A single scripted answer without a repeat: it fails the first save, and the second one
        // at the end of the test goes through.
        standin.script("PATCH", "/api/preferences",
                       QJsonArray{QJsonObject{{"status", 500}, {"json", QJsonObject{{"message", "偏好暂时无法保存。"}}}}});
        // Not awaited yet: the task runs up to its request at once, so the saving state can be
        // checked while it is under way.
        auto saving = nav.saveTask();
        QVERIFY(nav.saving());
        QCOMPARE(nav.saveLabel(), QString("保存中…"));
        // Nothing changes while it saves.
        nav.setVisible("tasks", false);
        nav.reset();
        // Both the hidden "tasks" and the reset were ignored, so the draft still equals what is
        // being sent.
        QCOMPARE(nav.draft(), draft);
        await(std::move(saving));
        QVERIFY(!nav.saving());
        QCOMPARE(nav.saveLabel(), QString("保存"));
        QCOMPARE(nav.error(), QString("偏好暂时无法保存。"));
        QCOMPARE(saved.count(), 0);
        QCOMPARE(nav.draft(), draft);
        // The controller takes over the layout only when the save succeeds; here it still has the
        // empty one from the sign-in.
        QVERIFY(f->controller->sidebarNav().isEmpty());
        // The next attempt clears the message.
        await(nav.saveTask());
        QCOMPARE(nav.error(), QString());
        QCOMPARE(saved.count(), 1);
    }

    void customiseFromTheFrame()
    {
        auto f = signedIn();
        f->model->customizeSidebar();
        // The call is not awaited, so it must have reached showDialog before returning for the
        // dialog to be recorded here.
        QCOMPARE(f->ui.dialogs.size(), 1);
        QVERIFY(f->ui.dialogs.at(0).component.toString().endsWith("/NavCustomizeDialog.qml"));
        // The dialog has to get the very controller the frame uses, or its saves would not reach
        // this sidebar.
        QCOMPARE(f->ui.dialogs.at(0).properties.value("controller").value<AppController*>(),
                 static_cast<AppController*>(f->controller.get()));
    }
};

// Runs without a GUI application, which is enough because the dialogs and prompts are faked. The
// .moc include after it is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestWorkspaceFrame)
#include "tst_workspace_frame.moc"
