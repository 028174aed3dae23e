// The workspace frame on screen, over the controller signed in at the
// stand-in: the wide frame, the narrow frame with its drawer (959 and 960
// px), the notifications dialog and the sidebar customisation dialog in
// both themes; the header in English, the sync button during a turn, the
// update check after the first frame, the pages the frame loads, and the
// conversation list keeping its place and rows through a reload and a new
// selection, and its search keeping every key typed into a long list.
#include "core/i18n.h"
#include "core/tech_theme.h"
#include "state/app_controller.h"
#include "support/async_wait.h"
#include "support/language.h"
#include "support/chat_script.h"
#include "support/fakes.h"
#include "support/standin.h"
#include "support/page_view.h"
#include "support/view_fixture.h"
#include "ui/shell/orvanta_app.h"
#include "ui/shell/page_registry.h"
#include "ui/components/qml_ui_services.h"
#include "ui/shell/workspace_model.h"

#include <QQuickItem>
#include <QRegularExpression>
#include <QtTest>

using testsupport::await;
using namespace std::chrono_literals;

namespace {

// The smallest document that shows the frame. The controller, app and ui it works with are handed
// over by open() when it loads this text.
const QByteArray kQml = "import QtQuick\nimport TessalyAi\nWorkspace {}\n";

}  // namespace

class TestWorkspaceView : public QObject {
    Q_OBJECT

    testsupport::Standin standin;

    // Everything one test needs for one window. Members are destroyed in reverse order of
    // declaration: first the view, then ui, then the fakes ui refers to, then app, and the
    // controller last. Keep that order when adding a member. It lives on the heap because pointers
    // and references to its members are handed out, so it must not move.
    struct Screen {
        std::unique_ptr<AppController> controller;
        OrvantaApp app{nullptr};
        testsupport::FakeFileDialogs files;
        testsupport::FakeUrlOpener urls;
        std::unique_ptr<QmlUiServices> ui;
        // Last, so the view goes before what it binds to.
        testsupport::ViewFixture view;

        // Null when the QML failed to load. The tests therefore check view.root() first and print
        // view.errors() before they use the model.
        WorkspaceModel* model() const
        {
            return view.root() ? view.root()->property("model").value<WorkspaceModel*>() : nullptr;
        }
        // Scene coordinates are the window's own, which is what QTest's mouse calls expect. A
        // missing item gives (0, 0), so check that it exists first, as click() does.
        QPoint centreOf(const QString& objectName)
        {
            QQuickItem* item = view.item(objectName);
            return item ? item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint() : QPoint();
        }
        // Sends a real press and release at the item's centre, so the item has to be on screen
        // with nothing over it. QVERIFY2 returns only from this helper: when the item is missing
        // the failure is recorded, but the calling test runs on to its next line.
        void click(const QString& objectName)
        {
            QVERIFY2(view.item(objectName), qPrintable(objectName));
            QTest::mouseClick(view.window(), Qt::LeftButton, {}, centreOf(objectName));
            view.settle();
        }
        void shot(const QString& name)
        {
            // Parks the pointer 2 px from the bottom right corner, so the control clicked last is
            // not pictured with its hover look. The wait after it gives running transitions time
            // to end.
            QTest::mouseMove(view.window(), QPoint(view.window()->width() - 2, view.window()->height() - 2));
            view.settle(350);
            view.screenshot(name);
        }
    };

    // Signs in, waits for the conversations, and only then builds the UI, so the first frame
    // already has its data. The order matters: QmlUiServices needs the view's engine, the QML
    // needs ui, and the host item exists only once the window does.
    std::unique_ptr<Screen> open(QSize size = QSize(1280, 820))
    {
        auto s = std::make_unique<Screen>();
        PlatformApi::Config config = standin.apiConfig();
        config.timing.socketClose = 1000ms;
        s->controller = std::make_unique<AppController>(
            new PlatformApi(config),
            std::make_shared<SecureSessionStore>(std::make_shared<testsupport::FakeSecretBackend>()));
        await(s->controller->login("demo", "demo1234", false));
        // Loading goes on after login() has finished, hence the wait for both conditions. A
        // timeout only warns, because QVERIFY contains a plain return and cannot be used in a
        // function that returns a value. A world that leaves the signed-in agent without
        // conversations would spend the full 5 seconds here.
        if (!QTest::qWaitFor([&] { return !s->controller->busy() && !s->controller->threads().isEmpty(); }, 5000))
            qWarning("the conversations did not load");
        s->ui = std::make_unique<QmlUiServices>(&s->view.engine(), nullptr, s->files, s->urls);
        s->ui->releaseDelayMs = 10;
        s->view.load(kQml,
                     {{"controller", QVariant::fromValue<QObject*>(s->controller.get())},
                      {"app", QVariant::fromValue<QObject*>(&s->app)},
                      {"ui", QVariant::fromValue<QObject*>(s->ui.get())}},
                     size);
        // There is no window when the load failed. Skipping the host then lets open() return, and
        // the test can report the QML errors itself.
        if (s->view.window())
            s->ui->setHost(s->view.window()->contentItem());
        s->view.settle();
        return s;
    }

    // The sidebar's conversation list, scrolled to its end.
    static QObject* listAtEnd(testsupport::ViewFixture& view)
    {
        // positionViewAtEnd is a method of the QML ListView, so it is called by name. The settle
        // afterwards lets the rows that came into view be created before a test looks for them.
        QObject* list = view.find("conversationList");
        QMetaObject::invokeMethod(list, "positionViewAtEnd");
        view.settle(100);
        return list;
    }

    // Conversations that show the row markers, and a few pushes.
    void richWorld()
    {
        standin.control(
            "POST", "/_standin/world",
            QJsonObject{{"threads",
                         QJsonObject{{"ag_writer",
                                      QJsonArray{QJsonObject{{"thread_id", "th_live"}, {"title", "会议纪要整理"},
                                                             {"turn_active", true}, {"days_ago", 0}},
                                                 QJsonObject{{"thread_id", "th_wait"}, {"title", "发布前检查清单"},
                                                             {"awaiting_user", true}, {"days_ago", 0.1}},
                                                 QJsonObject{{"thread_id", "th_week"}, {"title", "产品命名头脑风暴"},
                                                             {"days_ago", 4}}}}}}});
    }
    void push(Screen& s, const QString& text, const QString& agentId, const QString& agentName)
    {
        QTRY_VERIFY_WITH_TIMEOUT(s.controller->pushSocket() != nullptr, 10000);
        const int before = int(s.controller->notifications().items().size());
        standin.control("POST", "/_standin/push",
                        QJsonObject{{"text", text}, {"agent_id", agentId}, {"agent_name", agentName}});
        QTRY_COMPARE_WITH_TIMEOUT(int(s.controller->notifications().items().size()), before + 1, 5000);
    }

private slots:
    void initTestCase()
    {
        for (const char* name : {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"})
            qunsetenv(name);
        QVERIFY2(standin.start(), qPrintable(standin.error()));
    }
    // QtTest runs this before each test function and before each data row, so the light and the
    // dark run both start from the same world.
    void init() { standin.reset(); }
    // Runs after each test and each data row, also after a failed one. The theme, the language,
    // the page root and the update hook are process-wide and outlive the Screen, so a test that
    // changes one relies on this to put it back.
    void cleanup()
    {
        Theme::instance()->setDark(false);
        L10n::instance()->setLanguage("zh");
        page_registry::setPageRoot(QUrl());
        // The hook set by updateCheckAfterTheFirstFrame captures local variables by reference. It
        // has to be gone before another test opens a workspace.
        WorkspaceModel::setAutoUpdateCheck({});
    }

    // Each row runs the test once per theme. The flag also picks the screenshot names, so the two
    // runs do not overwrite each other's pictures.
    void wideFrame_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    // One long walk down the sidebar, in which each step starts from the state the last one left:
    // the push fills the unread tile, the scroll brings up the grouped rows, the search empties
    // them, and the agent selector comes last because it changes the conversations shown.
    void wideFrame()
    {
        QFETCH(bool, dark);
        Theme::instance()->setDark(dark);
        richWorld();
        auto s = open();
        QVERIFY2(s->view.root(), qPrintable(s->view.errors()));
        push(*s, "周报已经整理成三段，请过目。", "ag_writer", "写作助手");
        s->model()->openConversation("th_welcome");
        // Opening a conversation finishes later, so the thread id is polled. The header texts
        // checked below belong to this conversation and its agent.
        QTRY_COMPARE_WITH_TIMEOUT(s->controller->threadId(), QString("th_welcome"), 5000);
        s->view.settle();
        auto& view = s->view;

        QVERIFY(view.visible("sidebar"));
        QCOMPARE(view.item("sidebar")->width(), 254.0);
        QVERIFY(!view.visible("menuButton"));
        QVERIFY(!view.visible("accountButton"));
        QCOMPARE(view.text("headerTitle"), QString("周报草稿"));
        QCOMPARE(view.text("headerSubtitle"), QString("写作助手"));
        QVERIFY(view.visible("newChatButton"));
        QVERIFY(view.enabled("syncButton"));
        QVERIFY(!view.visible("errorStrip"));

        // The top of the sidebar: brand, agent, "开启新灵感" and the destinations.
        QStringList texts = view.visibleTexts();
        // QStringList::contains compares whole strings, so each entry must be the full text of one
        // item. That is why the last one carries the agent's name, the colon and the message
        // together.
        for (const char* shown : {"TessalyAi", "灵感一响，Tessaly登场。", "当前助手", "写作助手", "开启新灵感", "灵感对话",
                                  "工作文件", "专家", "定时任务", "知识库", "云端协同", "专家团队", "最近对话", "演示用户",
                                  "账户与偏好", "查看通知", "写作助手：周报已经整理成三段，请过目。"})
            QVERIFY2(texts.contains(QString::fromUtf8(shown)), shown);
        QCOMPARE(view.text("destination-tasks"), QString("定时任务"));
        QVERIFY(view.item("destination-chat")->property("selected").toBool());
        QVERIFY(view.visible("unreadTile"));
        QVERIFY(view.visible("searchField"));
        s->shot(dark ? "workspace_wide_dark" : "workspace_wide_light");

        // Further down, the grouped conversations with their markers.
        QMetaObject::invokeMethod(view.find("conversationList"), "positionViewAtEnd");
        view.settle(100);
        // visibleTexts() returns a snapshot, so it is read again after the scroll.
        texts = view.visibleTexts();
        for (const char* shown : {"置顶", "今天", "近 7 天", "更早", "会议纪要整理", "发布前检查清单", "产品命名头脑风暴",
                                  "旅行清单", "新的灵感"})
            QVERIFY2(texts.contains(QString::fromUtf8(shown)), shown);
        // The sign and the two spaces are part of the row's text, so looking for the bare title in
        // the list would not match this row.
        QVERIFY(texts.contains(QString::fromUtf8("\u2301  周报草稿")));
        QVERIFY(view.visible("active-th_live"));
        QVERIFY(view.visible("awaiting-th_wait"));
        QVERIFY(!view.visible("active-th_wait"));
        // The named item sits inside the row's delegate, and the delegate is what carries
        // "selected"; hence parentItem().
        QVERIFY(view.item("thread-th_welcome")->parentItem()->property("selected").toBool());
        QVERIFY(!view.item("thread-th_live")->parentItem()->property("selected").toBool());
        s->shot(dark ? "workspace_wide_scrolled_dark" : "workspace_wide_scrolled_light");

        // Searching narrows the list to what matches.
        s->click("searchField");
        // No title contains "zzz", so the list runs empty and the message for that case shows. The
        // field itself must stay visible, or the search could not be changed or cleared any more.
        for (char c : QByteArray("zzz"))
            QTest::keyClick(view.window(), c);
        view.settle();
        QCOMPARE(s->model()->query(), QString("zzz"));
        QVERIFY(view.visibleTexts().contains(QString::fromUtf8("没有匹配的对话。")));
        QVERIFY(view.visible("searchField"));
        // A search clears with its button and with Escape: the whole list is
        // back. (The sidebar scrolled to show the field, under the destinations.)
        QVERIFY(view.visible("searchClear"));
        QQuickItem* sidebarList = view.item("conversationList");
        // The field scrolls with the list's content. Its position in the list plus the current
        // contentY, less 120, puts it 120 px below the list's top edge: a field at 400 moves
        // contentY on by 280 and ends at 120.
        const qreal fieldAt = view.item("searchField")->mapToItem(sidebarList, QPointF(0, 0)).y();
        sidebarList->setProperty("contentY", sidebarList->property("contentY").toReal() + fieldAt - 120);
        view.settle();
        s->shot(dark ? "workspace_search_dark" : "workspace_search_light");
        s->click("searchClear");
        view.settle();
        QCOMPARE(s->model()->query(), QString());
        QCOMPARE(view.item("searchField")->property("text").toString(), QString());
        QVERIFY(!view.visible("searchClear"));
        QVERIFY(!view.visibleTexts().contains(QString::fromUtf8("没有匹配的对话。")));
        s->click("searchField");
        for (char c : QByteArray("zzz"))
            QTest::keyClick(view.window(), c);
        view.settle();
        QCOMPARE(s->model()->query(), QString("zzz"));
        QTest::keyClick(view.window(), Qt::Key_Escape);
        view.settle();
        QCOMPARE(s->model()->query(), QString());
        QCOMPARE(view.item("searchField")->property("text").toString(), QString());
        QVERIFY(view.item("searchField")->hasActiveFocus());

        // Choosing from the agent selector selects that agent and shows the chat.
        s->model()->navigate("tasks");
        QObject* selector = view.find("agentSelector");
        QCOMPARE(selector->property("currentIndex").toInt(), 0);
        // Emits the selector's signal as a user's pick would, without opening its popup. Emitting
        // it does not set currentIndex, so the 1 read below has to come back from the controller's
        // change of agent.
        QMetaObject::invokeMethod(selector, "activated", Q_ARG(int, 1));
        QTRY_COMPARE_WITH_TIMEOUT(s->controller->agentId(), QString("ag_research"), 5000);
        QCOMPARE(s->model()->destination(), QString("chat"));
        QCOMPARE(selector->property("currentIndex").toInt(), 1);
        QCOMPARE(selector->property("displayText").toString(), QString("研究助手"));
        // A change of agent from elsewhere shows in it too.
        s->controller->chooseAgent(s->controller->agents().at(0));
        QTRY_COMPARE_WITH_TIMEOUT(selector->property("currentIndex").toInt(), 0, 5000);
    }

    void narrowFrameWithTheDrawer_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void narrowFrameWithTheDrawer()
    {
        QFETCH(bool, dark);
        Theme::instance()->setDark(dark);
        richWorld();
        auto s = open(QSize(960, 760));
        QVERIFY2(s->view.root(), qPrintable(s->view.errors()));
        auto& view = s->view;
        // Exactly 960 is wide.
        QVERIFY(view.visible("sidebar"));
        QVERIFY(!view.visible("menuButton"));

        // One pixel under the limit. The model switches with the resize itself, without a wait,
        // and the sidebar gives way to the menu and account buttons.
        view.resize(QSize(959, 760));
        QVERIFY(!s->model()->wide());
        QVERIFY(view.visible("menuButton"));
        QVERIFY(view.visible("accountButton"));
        QVERIFY(!view.visible("sidebar"));
        QCOMPARE(view.item("menuButton")->property("tip").toString(), QString("导航菜单"));

        view.resize(QSize(820, 760));
        s->click("menuButton");
        // Gives the drawer time to slide in. The sidebar, hidden at this width until now, is then
        // found visible again inside the drawer.
        view.settle(400);
        QVERIFY(s->model()->drawerOpen());
        QVERIFY(view.visible("navigationDrawer"));
        QVERIFY(view.visible("sidebar"));
        QVERIFY(view.visibleTexts().contains(QString::fromUtf8("开启新灵感")));
        s->shot(dark ? "workspace_narrow_drawer_dark" : "workspace_narrow_drawer_light");

        // A destination chosen from the drawer closes it.
        s->click("destination-tasks");
        view.settle(400);
        QVERIFY(!s->model()->drawerOpen());
        // drawerOpen() turns false at once, but the drawer stays visible while it slides out, so
        // its disappearance is polled.
        QTRY_VERIFY(!view.visible("navigationDrawer"));
        QCOMPARE(view.text("headerTitle"), QString("定时任务"));

        // The header's account button reaches the account page.
        s->click("accountButton");
        QCOMPARE(s->model()->effectiveDestination(), QString("account"));
        QCOMPARE(view.text("headerTitle"), QString("账户与偏好"));
        QVERIFY(!view.visible("headerSubtitle"));
        QVERIFY(!view.visible("newChatButton"));
    }

    void notificationsDialog_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void notificationsDialog()
    {
        QFETCH(bool, dark);
        Theme::instance()->setDark(dark);
        auto s = open();
        QVERIFY2(s->view.root(), qPrintable(s->view.errors()));
        auto& view = s->view;
        // The order of the three pushes matters. The rows count from 0 with the newest first, so
        // this first push ends up as push-2, the row clicked below.
        push(*s, "竞品调研的第一版摘要已经完成，共整理了 12 家公司的定价与功能对比。", "ag_research", "研究助手");
        push(*s, "定时任务「每日早报」执行完毕。", "ag_writer", "写作助手");
        // Without an agent name the row is expected to show the plain word 助手. As whole strings
        // are compared, neither 写作助手 nor 研究助手 can stand in for it.
        push(*s, "一个没有助手名字的通知。", "", "");
        view.settle();
        QCOMPARE(view.text("unreadBadge"), QString::number(s->controller->totalUnread()));
        // Leaves the chat first; otherwise the jump to the chat after the tap on a push would
        // prove nothing.
        s->model()->navigate("tasks");
        s->click("unreadTile");
        QTRY_VERIFY(view.visible("notificationsDialog"));
        view.settle(250);
        const QStringList texts = view.visibleTexts();
        for (const char* shown : {"通知", "定时任务「每日早报」执行完毕。", "写作助手", "研究助手", "助手", "全部已读",
                                  "清空", "关闭"})
            QVERIFY2(texts.contains(QString::fromUtf8(shown)), shown);
        s->shot(dark ? "workspace_notifications_dark" : "workspace_notifications_light");

        // A tap on the research push chooses that agent and goes to the chat.
        s->click("push-2");
        QTRY_VERIFY(!view.visible("notificationsDialog"));
        QCOMPARE(s->model()->destination(), QString("chat"));
        QTRY_COMPARE_WITH_TIMEOUT(s->controller->agentId(), QString("ag_research"), 5000);
    }

    void emptyNotifications()
    {
        auto s = open();
        QVERIFY2(s->view.root(), qPrintable(s->view.errors()));
        s->model()->showNotifications();
        QTRY_VERIFY(s->view.visible("notificationsDialog"));
        QVERIFY(s->view.visible("notificationsEmpty"));
        QCOMPARE(s->view.text("notificationsEmpty"), QString("暂无通知"));
        s->click("notificationsClose");
        QTRY_VERIFY(!s->view.visible("notificationsDialog"));
    }

    void customisationDialog_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void customisationDialog()
    {
        QFETCH(bool, dark);
        Theme::instance()->setDark(dark);
        auto s = open();
        QVERIFY2(s->view.root(), qPrintable(s->view.errors()));
        auto& view = s->view;
        s->model()->customizeSidebar();
        QTRY_VERIFY(view.visible("navCustomizeDialog"));
        view.settle(250);
        QStringList texts = view.visibleTexts();
        for (const char* shown : {"自定义侧栏", "隐藏或调整顺序；没有权限的条目不会出现在这里。", "对话", "专家", "自动化",
                                  "恢复默认", "取消", "保存"})
            QVERIFY2(texts.contains(QString::fromUtf8(shown)), shown);
        QVERIFY(!view.visible("hiddenHeading"));
        // The list is taller than its box: the wheel over it scrolls it.
        QQuickItem* scroller = view.item("navScroller");
        QVERIFY(scroller);
        const qreal wheeled = testsupport::wheelDown(view.window(), scroller);
        QVERIFY2(wheeled > 20, qPrintable(QString::number(wheeled)));
        // The wheel test left the list scrolled. Going back to 0 brings the first rows on screen
        // again for the clicks that follow. The position belongs to the scroller's contentItem,
        // not to the scroller.
        scroller->property("contentItem").value<QObject*>()->setProperty("contentY", 0);
        view.settle(100);
        QVERIFY(!view.enabled("navUp-chat"));
        QVERIFY(view.enabled("navDown-chat"));
        QVERIFY(view.enabled("navUp-experts"));

        // Hiding an entry moves it under "已隐藏"; the arrows follow the visible order.
        s->click("navSwitch-channels");
        s->click("navSwitch-experts");
        s->click("navDown-tasks");
        view.settle(200);
        QVERIFY(view.visible("hiddenHeading"));
        QVERIFY(!view.visible("navUp-experts"));
        const qreal channels = view.item("navRow-channels")->mapToScene(QPointF()).y();
        const qreal experts = view.item("navRow-experts")->mapToScene(QPointF()).y();
        const qreal heading = view.item("hiddenHeading")->mapToScene(QPointF()).y();
        // Channels was hidden before experts, yet experts is expected above it, so the order of
        // hiding plays no part under the heading.
        QVERIFY(experts > heading);
        QVERIFY(channels > experts);   // default order under "已隐藏"
        // The down arrow moved tasks by one place, so token-usage now stands above it.
        QVERIFY(view.item("navRow-token-usage")->mapToScene(QPointF()).y()
                < view.item("navRow-tasks")->mapToScene(QPointF()).y());
        // Scrolled down to show the hidden entries too.
        QObject* flick = view.find("navScroller")->property("contentItem").value<QObject*>();
        // Content height less visible height is the furthest scroll position: 700 px of rows in a
        // 400 px box end at 300.
        flick->setProperty("contentY", flick->property("contentHeight").toReal() - flick->property("height").toReal());
        s->shot(dark ? "workspace_customise_dark" : "workspace_customise_light");

        // "取消" closes without saving.
        standin.clearLog();
        s->click("navCancel");
        QTRY_VERIFY(!view.visible("navCustomizeDialog"));
        // The log was cleared just before the click, so a PATCH found here could only come from
        // cancelling.
        QVERIFY(standin.requestsTo("PATCH", "/api/preferences").isEmpty());
    }

    void savingFromTheDialog()
    {
        auto s = open();
        QVERIFY2(s->view.root(), qPrintable(s->view.errors()));
        auto& view = s->view;
        standin.script("PATCH", "/api/preferences",
                       QJsonArray{QJsonObject{{"status", 500}, {"hold", "saving"},
                                              {"json", QJsonObject{{"message", "偏好暂时无法保存。"}}}}});
        s->model()->customizeSidebar();
        QTRY_VERIFY(view.visible("navCustomizeDialog"));
        view.settle(250);
        s->click("navSwitch-tasks");
        QVERIFY(!view.item("navSwitch-tasks")->property("checked").toBool());
        s->click("navSave");
        // Read straight after the click, while the answer is still held. Save, reset, the switches
        // and the arrows are all expected to be off, so the entries cannot change under a running
        // save.
        QCOMPARE(view.text("navSave"), QString("保存中…"));
        QVERIFY(!view.enabled("navSave"));
        QVERIFY(!view.enabled("navReset"));
        QVERIFY(!view.enabled("navSwitch-chat"));
        QVERIFY(!view.enabled("navDown-chat"));
        standin.openGate("saving");
        // The failure keeps the dialog open with the message and no close control.
        QTRY_VERIFY_WITH_TIMEOUT(view.visible("navError"), 5000);
        QCOMPARE(view.text("navErrorText"), QString("偏好暂时无法保存。"));
        QVERIFY(!view.visible("navErrorClose"));
        QVERIFY(view.enabled("navSave"));
        QCOMPARE(view.text("navSave"), QString("保存"));
        QVERIFY(view.visible("navCustomizeDialog"));
        // The next save goes through, closes the dialog and the sidebar follows.
        s->click("navSave");
        QTRY_VERIFY_WITH_TIMEOUT(!view.visible("navCustomizeDialog"), 5000);
        // item() gives null once the entry has left the sidebar. The chat entry checked next shows
        // that the rest of the sidebar is still there.
        QTRY_VERIFY(!view.item("destination-tasks"));
        QVERIFY(view.item("destination-chat"));
    }

    void sidebarStaysAtItsTopWhenItsHeadGrows()
    {
        auto s = open();
        QVERIFY2(s->view.root(), qPrintable(s->view.errors()));
        // An agent without conversations has no search field; the next one has.
        await(s->controller->api()->request("DELETE", "/agents/ag_research/threads/th_research"));
        s->controller->chooseAgent(s->controller->agents().at(1));
        // Both conditions are needed: an empty list alone could be the moment between clearing the
        // old conversations and loading the new ones.
        QTRY_VERIFY_WITH_TIMEOUT(s->controller->threads().isEmpty() && !s->controller->busy(), 5000);
        s->view.settle();
        QVERIFY(!s->view.visible("searchField"));
        QObject* list = s->view.find("conversationList");
        // A ListView places its header above row 0, so originY is negative and falls as the header
        // grows. With a head of 300 px it is -300; a search field of 48 px more makes it -348, and
        // contentY has to follow to -348 or the top of the sidebar would be cut off.
        const qreal shortHead = list->property("originY").toReal();
        s->controller->chooseAgent(s->controller->agents().at(0));
        QTRY_VERIFY_WITH_TIMEOUT(s->view.visible("searchField"), 5000);
        s->view.settle();
        QVERIFY(list->property("originY").toReal() < shortHead);
        QCOMPARE(list->property("contentY").toReal(), list->property("originY").toReal());
        QVERIFY(s->view.item("brandName")->mapToScene(QPointF()).y() > 0);
    }

    void sidebarKeepsItsRowsOnReloadAndSelection()
    {
        richWorld();
        auto s = open();
        QVERIFY2(s->view.root(), qPrintable(s->view.errors()));
        auto& view = s->view;
        QObject* list = listAtEnd(view);
        const qreal scrolled = list->property("contentY").toReal();
        QVERIFY(scrolled > list->property("originY").toReal());
        // A QPointer becomes null when its item is deleted. Comparing it with a fresh lookup later
        // shows that the row is the same object and was not destroyed and built again.
        QPointer<QQuickItem> week = view.item("thread-th_week");
        QPointer<QQuickItem> live = view.item("thread-th_live");
        QVERIFY(week && live);

        // A reload brings the same conversations: the list shown stays (the
        // reload changes nothing), and the view keeps its place and its rows.
        const Conversation* before = s->controller->threads().constData();
        await(s->controller->refreshConversations());
        // The same data address means that the controller kept its list. Storing a new list, even
        // one with equal contents, would give the view a reason to rebuild its rows.
        QCOMPARE(s->controller->threads().constData(), before);
        view.settle(100);
        QCOMPARE(list->property("contentY").toReal(), scrolled);
        QCOMPARE(view.item("thread-th_week"), week.data());

        // Choosing a conversation changes its row and the one before, in place.
        s->model()->openConversation("th_week");
        QTRY_COMPARE_WITH_TIMEOUT(s->controller->threadId(), QString("th_week"), 5000);
        view.settle(100);
        QCOMPARE(view.item("thread-th_week"), week.data());
        QCOMPARE(view.item("thread-th_live"), live.data());
        // Goes through the pointer taken before the selection, so it is the old row that has
        // changed its look.
        QVERIFY(week->parentItem()->property("selected").toBool());
        QCOMPARE(list->property("contentY").toReal(), scrolled);
    }

    // A conversation's menu opens below its button, or above it at the
    // bottom of a short window; it never lies over the button, where the
    // press would light the entry under the pointer.
    void aConversationMenuNeverCoversItsButton()
    {
        // Thirty conversations, 30 to 59 days old, overfill the sidebar. th_29 is the oldest and
        // lies at the very bottom, where a menu has no room below its button; th_27 lies two rows
        // higher.
        QJsonArray threads;
        for (int i = 0; i < 30; ++i)
            threads.append(QJsonObject{{"thread_id", QStringLiteral("th_%1").arg(i)},
                                       {"title", QStringLiteral("对话 %1").arg(i)}, {"days_ago", 30 + i}});
        standin.control("POST", "/_standin/world", QJsonObject{{"threads", QJsonObject{{"ag_writer", threads}}}});
        auto s = open();
        QVERIFY2(s->view.root(), qPrintable(s->view.errors()));
        auto& view = s->view;
        listAtEnd(view);
        QTRY_VERIFY(view.item("threadMenu-th_29"));
        for (const QString& id : {QStringLiteral("th_29"), QStringLiteral("th_27")}) {
            const QString button = QStringLiteral("threadMenu-") + id;
            s->click(button);
            QObject* menu = view.find(QStringLiteral("threadActions-") + id);
            QVERIFY(menu);
            QTRY_VERIFY(menu->property("opened").toBool());
            view.settle(250);
            QQuickItem* box = menu->property("background").value<QQuickItem*>();
            QQuickItem* b = view.item(button);
            QVERIFY(box && b);
            // A Menu is not an item itself, so its background stands for the area it covers. Both
            // rectangles are taken in scene coordinates to be comparable, and the menu must also
            // lie wholly inside the 1280 x 820 window that open() makes by default.
            const QRectF m = box->mapRectToScene(QRectF(0, 0, box->width(), box->height()));
            const QRectF r = b->mapRectToScene(QRectF(0, 0, b->width(), b->height()));
            QVERIFY2(!m.intersects(r) && QRectF(0, 0, 1280, 820).contains(m),
                     qPrintable(testsupport::menuAgainstButton(m, r)));
            view.screenshot(QStringLiteral("sidebar_thread_menu_") + id);
            QMetaObject::invokeMethod(menu, "close");
            // "visible" turns false only after the closing transition. An open menu could take the
            // next round's click, so the loop waits for it to go.
            QTRY_VERIFY(!menu->property("visible").toBool());
        }
    }

    // Typed at 20 ms a key into the search of 5,000 conversations: the field
    // keeps every key and its focus, and the rows follow what it holds.
    void searchKeepsEveryKeyOfALongList()
    {
        // Tall enough to show the search field below the destinations.
        auto s = open(QSize(1280, 1300));
        QVERIFY2(s->view.root(), qPrintable(s->view.errors()));
        QList<Conversation> threads;
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        for (int i = 0; i < 5000; ++i) {
            Conversation c;
            c.threadId = QStringLiteral("th_many_%1").arg(i);
            // Padded to five digits, the titles run from 任务 00000 to 任务 04999.
            c.title = QStringLiteral("任务 %1").arg(i, 5, 10, QLatin1Char('0'));
            // One conversation every 10 minutes going back: number 99 is 16.5 hours old and number
            // 4999 nearly 35 days, so the rows spread over several date groups. Every 250th from
            // number 3 on is pinned, 20 in all.
            c.lastActive = now - qint64(i) * 600;
            c.pinned = i % 250 == 3;
            threads.append(c);
        }
        s->controller->directory().setThreads(threads);
        s->view.settle();
        auto& view = s->view;
        QQuickItem* field = view.item("searchField");
        QVERIFY(field && field->isVisible());
        s->click("searchField");
        QVERIFY(field->hasActiveFocus());

        const ConversationListModel* rows = s->model()->conversationsModel();
        // The model mixes other kinds of row with the conversations, so only those of kind
        // "thread" are collected.
        const auto threadRows = [rows] {
            QStringList ids;
            for (int r = 0; r < rows->count(); ++r) {
                const QModelIndex at = rows->index(r);
                if (rows->data(at, ConversationListModel::KindRole).toString() == QLatin1String("thread"))
                    ids << rows->data(at, ConversationListModel::ThreadIdRole).toString();
            }
            return ids;
        };
        QString typed;
        // "\b" is Backspace.
        for (const char* word : {"04321", "\b\b\b\b", "99"}) {
            // "04321" leaves one title. Four Backspaces leave "0", which every title contains, so
            // all 5,000 return. "99" then makes "099", found in 00099, 01099, 02099, 03099, 04099
            // and in 00990 to 00999: 15 titles.
            for (const char* k = word; *k; ++k) {
                if (*k == '\b') {
                    QTest::keyClick(view.window(), Qt::Key_Backspace);
                    typed.chop(1);
                } else {
                    QTest::keyClick(view.window(), *k);
                    typed += QLatin1Char(*k);
                }
                // Runs the event loop between keys, so the rows can be refreshed while typing goes
                // on. That is the moment at which a rebuilt field would lose its text or its
                // focus.
                QTest::qWait(20);
            }
            view.settle();
            QCOMPARE(field->property("text").toString(), typed);
            QVERIFY(field->hasActiveFocus());
            QCOMPARE(s->model()->query(), typed);
            QStringList expected;
            for (const Conversation& c : std::as_const(threads)) {
                if (c.title.contains(typed))
                    expected << c.threadId;
            }
            QStringList shown = threadRows();
            // The model's rows follow its own grouping, while the expected ids follow the numbers.
            // Sorting both compares which conversations are shown, not their order.
            shown.sort();
            expected.sort();
            QCOMPARE(shown, expected);
        }
        // The newest of what "099" matches is on screen.
        QCOMPARE(typed, QString("099"));
        // None of the 15 matches is pinned, so the newest, number 99, leads the list and needs no
        // scrolling.
        QVERIFY(view.visibleTexts().contains(QStringLiteral("任务 00099")));
    }

    void englishHeader()
    {
        // Must exist before open(), so that the workspace builds its first texts in English.
        testsupport::StartLanguage english;
        auto s = open();
        QVERIFY2(s->view.root(), qPrintable(s->view.errors()));
        auto& view = s->view;
        QCOMPARE(view.text("headerTitle"), QString("Chat"));
        QCOMPARE(view.text("destination-agents"), QString("Experts"));
        QVERIFY(view.visibleTexts().contains("New chat"));
        // The chat composer's mode button shows "执行" as written (its menu entry translates).
        const QStringList asWritten{QStringLiteral("执行")};
        // Fails with the leftover texts joined in the message, which names what still lacks a
        // translation.
        QVERIFY2(view.untranslatedTexts(asWritten).isEmpty(), qPrintable(view.untranslatedTexts(asWritten).join(" | ")));
        s->model()->navigate("tasks");
        s->view.settle();
        QCOMPARE(view.text("headerTitle"), QString("Scheduled"));
        s->model()->navigate("account");
        s->view.settle();
        // This heading stays as written although the language is English. So does the conversation
        // title below, which is data and not part of the interface.
        QCOMPARE(view.text("headerTitle"), QString("账户与偏好"));
        s->model()->openConversation("th_empty");
        QTRY_COMPARE_WITH_TIMEOUT(s->controller->threadId(), QString("th_empty"), 5000);
        s->view.settle();
        QCOMPARE(view.text("headerTitle"), QString("新的灵感"));
        // Switching back follows at once.
        L10n::instance()->setLanguage("zh");
        s->model()->navigate("tasks");
        s->view.settle();
        QCOMPARE(view.text("headerTitle"), QString("定时任务"));
    }

    void syncIsOffDuringATurn()
    {
        auto s = open();
        QVERIFY2(s->view.root(), qPrintable(s->view.errors()));
        QVERIFY(s->view.enabled("syncButton"));
        // Sets the flag on the turn directly, without sending a message. busy() staying false, as
        // checked below, shows that it is the streaming turn and not a running load that turns the
        // button off.
        s->controller->conversation().turn().setStreaming(true);
        s->view.settle();
        QVERIFY(!s->controller->busy());
        QVERIFY(!s->view.enabled("syncButton"));
        QVERIFY(s->view.enabled("newChatButton"));
        s->controller->conversation().turn().setStreaming(false);
        s->view.settle();
        QVERIFY(s->view.enabled("syncButton"));
    }

    void errorAndNoticeStrips()
    {
        auto s = open();
        QVERIFY2(s->view.root(), qPrintable(s->view.errors()));
        // Scripted after open(), so that signing in is over and the 503 meets the refresh on the
        // next line.
        standin.script("GET", "/api/auth/me", QJsonArray{QJsonObject{{"status", 503}}});
        await(s->controller->refreshIdentity());
        s->view.settle();
        QVERIFY(s->view.visible("noticeStrip"));
        QCOMPARE(s->view.text("noticeStripText"), AppController::kIdentityStaleText);
        s->click("noticeStripClose");
        QVERIFY(!s->view.visible("noticeStrip"));
        // Closing the strip also clears the controller's text; merely hiding the strip would leave
        // the old notice behind.
        QVERIFY(s->controller->noticeText().isEmpty());
    }

    void updateCheckAfterTheFirstFrame()
    {
        int checks = 0;
        QObject* context = nullptr;
        UiServices* services = nullptr;
        // Set before open(), since the check belongs to the first frame. The lambda only counts
        // and notes its arguments, so no real update check runs.
        WorkspaceModel::setAutoUpdateCheck([&](UiServices* ui, QObject* frame) {
            ++checks;
            context = frame;
            services = ui;
        });
        auto s = open();
        QVERIFY2(s->view.root(), qPrintable(s->view.errors()));
        QTRY_COMPARE(checks, 1);
        // The hook's second argument is the workspace model, and the first is the same ui object
        // that open() handed in.
        QCOMPARE(context, static_cast<QObject*>(s->model()));
        QCOMPARE(services, static_cast<UiServices*>(s->ui.get()));
        // 1000 px is still wide, so the frame is laid out and drawn again without changing its
        // kind. The count must stay at 1.
        s->view.resize(QSize(1000, 700));
        s->view.settle(100);
        QCOMPARE(checks, 1);
    }

    void pagesByDestination()
    {
        // For the length of this test, a warning that mentions a property is a failure. It catches
        // a page that is handed an argument it does not declare.
        QTest::failOnWarning(QRegularExpression("propert", QRegularExpression::CaseInsensitiveOption));
        // Set before open(), because the chat page is loaded with the first frame.
        page_registry::setPageRoot(QUrl::fromLocalFile(QStringLiteral(TESSALY_SOURCE_DIR "/tests/views/pages/")));
        auto s = open();
        QVERIFY2(s->view.root(), qPrintable(s->view.errors()));
        // Looks the page up anew on each call, since the loader's item changes with the
        // destination and is null for a destination without a page.
        const auto page = [&]() -> QObject* {
            QObject* loader = s->view.find("page");
            return loader ? loader->property("item").value<QObject*>() : nullptr;
        };
        QVERIFY(page());
        QCOMPARE(page()->objectName(), QString("testChatPage"));
        QCOMPARE(page()->property("controller").value<QObject*>(), static_cast<QObject*>(s->controller.get()));
        QCOMPARE(page()->property("workspace").value<QObject*>(), static_cast<QObject*>(s->model()));

        // A page without a component shows nothing but the header.
        s->model()->navigate("tasks");
        QVERIFY(!page());
        QCOMPARE(s->view.text("headerTitle"), QString("定时任务"));

        // Keyed: another agent gives a fresh page.
        s->model()->navigate("files");
        QCOMPARE(page()->objectName(), QString("testFilesPage"));
        // The stamp tells one instance of a page from another: a new value means that the page was
        // built again, the same value that it was kept.
        const double first = page()->property("stamp").toDouble();
        s->controller->chooseAgent(s->controller->agents().at(1));
        // The second agent comes up on the chat page, and going back to the first brings the files
        // page again. Both changes finish later, so the page's name is polled before the stamp is
        // compared.
        QTRY_COMPARE_WITH_TIMEOUT(page()->objectName(), QString("testChatPage"), 5000);
        s->controller->chooseAgent(s->controller->agents().at(0));
        QTRY_COMPARE_WITH_TIMEOUT(page()->objectName(), QString("testFilesPage"), 5000);
        QVERIFY(page()->property("stamp").toDouble() != first);
        // ...and a rebuild with the same key keeps it.
        const double second = page()->property("stamp").toDouble();
        await(s->controller->refreshConversations());
        QCOMPARE(page()->property("stamp").toDouble(), second);

        // Unkeyed: the page stays across a change of agent.
        s->model()->navigate("bridge");
        const double bridge = page()->property("stamp").toDouble();
        s->controller->chooseAgent(s->controller->agents().at(1));
        QTRY_COMPARE_WITH_TIMEOUT(s->controller->agentId(), QString("ag_research"), 5000);
        // The agent id may change before the frame has followed. Settling gives an unwanted
        // rebuild of the page the chance to happen before the stamp is read.
        s->view.settle();
        QCOMPARE(page()->objectName(), QString("testBridgePage"));
        QCOMPARE(page()->property("stamp").toDouble(), bridge);

        // The arguments of their own.
        s->model()->navigate("skills");
        QCOMPARE(page()->objectName(), QString("testLibrariesPage"));
        // The page for skills takes a mode flag besides the usual arguments, and it must arrive as
        // false. The account page, reached below through the user tile, gets the app object
        // instead.
        QCOMPARE(page()->property("knowledgeMode").toBool(), false);
        s->click("userTile");
        QCOMPARE(page()->objectName(), QString("testAccountPage"));
        QCOMPARE(page()->property("app").value<QObject*>(), static_cast<QObject*>(&s->app));
    }
};

// The class with Q_OBJECT is declared in this .cpp, so the .moc file has to be included here,
// after the class, or its meta-object code would be missing.
QTEST_MAIN(TestWorkspaceView)
#include "tst_workspace_view.moc"
