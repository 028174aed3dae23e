// The compact layout on screen, in the main window with the layout switch
// on, over the controller and the stand-in at a phone-sized window: the
// sign-in screen with its checks and the failed sign-in, then after signing
// in by typing the frame's four tabs (home, conversations with a search,
// experts, mine), in light and dark.
#include "core/tech_theme.h"
#include "state/app_controller.h"
#include "support/fakes.h"
#include "support/main_window.h"
#include "support/page_view.h"
#include "support/page_view_test.h"
#include "support/signed_in.h"
#include "support/standin.h"
#include "support/view_fixture.h"
#include "ui/components/qml_ui_services.h"
#include "ui/mobile/mobile_workspace.h"
#include "ui/shell/close_prompt.h"
#include "ui/shell/orvanta_app.h"

#include <QFile>
#include <QQuickItem>
#include <QtTest>

#include <memory>

using namespace std::chrono_literals;

namespace {

const QSize kPhone(390, 844);

struct Scene : testsupport::MainWindow {
    explicit Scene(testsupport::Standin& standin) : MainWindow(standin, true) {}

    bool load()
    {
        if (!MainWindow::load(kPhone))
            return false;
        app->startSession();
        return view.settle();
    }
    void click(const QString& objectName)
    {
        QVERIFY2(testsupport::clickItem(view, objectName), qPrintable(objectName));
    }
    void type(const QString& field, const QString& text)
    {
        click(field);
        for (const QChar c : text)
            QTest::keyClick(view.window(), c.toLatin1());
        view.settle();
    }
    MobileWorkspaceModel* frame() const
    {
        QObject* loader = view.find("screenLoader");
        QObject* screen = loader ? loader->property("item").value<QObject*>() : nullptr;
        return screen ? screen->property("model").value<MobileWorkspaceModel*>() : nullptr;
    }
};

}  // namespace

class TestMobileScreens : public testsupport::PageViewTest {
    Q_OBJECT

private slots:
    void signInThenTabs()
    {
        testsupport::failOnQmlWarnings();
        Scene s(standin);
        QVERIFY2(s.load(), qPrintable(s.view.errors()));
        QTRY_COMPARE_WITH_TIMEOUT(s.shown(), QString("mobileLoginPage"), 5000);
        QVERIFY(s.view.visibleTexts().contains("欢迎回来"));
        QCOMPARE(s.view.text("signIn"), QString("登录工作台"));
        QVERIFY(s.view.enabled("keepSignedIn"));
        testsupport::shootBothThemes(s.view, "mobile_login");

        // The checks show under their fields and send nothing.
        standin.clearLog();
        s.click("signIn");
        QCOMPARE(s.view.text("accountErrorText"), QString("请输入账号"));
        QCOMPARE(s.view.text("passwordErrorText"), QString("请输入密码"));
        QVERIFY(standin.requestsTo("POST", "/api/auth/login").isEmpty());

        // A wrong password: the controller's text in the strip; closing it clears it.
        s.type("accountInput", "demo");
        s.type("passwordInput", "wrong");
        s.click("signIn");
        QTRY_VERIFY_WITH_TIMEOUT(s.view.visible("loginError"), 5000);
        QCOMPARE(s.view.find("loginError")->property("message").toString(), QString("用户名或密码不正确。"));
        QVERIFY(s.view.text("accountErrorText").isEmpty() || !s.view.visible("accountErrorText"));
        testsupport::shootBothThemes(s.view, "mobile_login_error");
        s.click("loginErrorClose");
        QVERIFY(s.controller->errorText().isEmpty());

        // Enter in the password field signs in like the button.
        s.click("passwordInput");
        QTest::keyClick(s.view.window(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(s.view.window(), Qt::Key_Backspace);
        for (const char c : QByteArray("demo1234"))
            QTest::keyClick(s.view.window(), c);
        QTest::keyClick(s.view.window(), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(s.shown(), QString("mobileWorkspace"), 8000);
        QTRY_VERIFY_WITH_TIMEOUT(!s.controller->threads().isEmpty() && !s.controller->busy(), 8000);
        s.view.settle(200);

        // Home: greeting, the current agent, three of the five conversations.
        QVERIFY(s.frame());
        QCOMPARE(s.view.text("greeting"), QString("你好，演示用户"));
        QVERIFY(s.view.enabled("startChat"));
        QCOMPARE(s.view.find("currentAgentCard")->property("heading").toString(), QString("写作助手"));
        QCOMPARE(s.frame()->recent()->count(), 3);
        testsupport::shootBothThemes(s.view, "mobile_home");

        // A recent conversation opens the compact chat; back returns home.
        const QString first = s.controller->threads().at(0).threadId;
        s.click("recent-" + first);
        QTRY_VERIFY_WITH_TIMEOUT(s.view.visible("chatTitle"), 5000);
        QCOMPARE(s.view.text("chatTitle"), QString("写作助手"));
        QCOMPARE(s.controller->threadId(), first);
        QTRY_VERIFY_WITH_TIMEOUT(!s.controller->busy(), 5000);
        testsupport::shootBothThemes(s.view, "mobile_chat", 400);
        s.click("chatBack");
        QTRY_VERIFY(!s.view.find("mobileChatPage"));
        s.view.settle(300);

        // "查看全部" shows the conversations tab with all five.
        s.click("allConversations");
        QCOMPARE(s.frame()->shownTab(), 1);
        QCOMPARE(s.frame()->conversations()->count(), 5);
        QVERIFY(s.view.visibleTexts().contains("新的灵感"));
        testsupport::shootBothThemes(s.view, "mobile_conversations");
        s.type("conversationSearchInput", "zzz");
        QCOMPARE(s.frame()->conversations()->count(), 0);
        QCOMPARE(s.view.text("noConversationsCardTitle"), QString("没有找到会话"));
        testsupport::shootBothThemes(s.view, "mobile_conversations_none");

        s.click("nav-2");
        QCOMPARE(s.frame()->shownTab(), 2);
        QVERIFY(s.view.visible("agentMenu-ag_writer"));
        QVERIFY(!s.view.visible("agentMenu-ag_research"));
        QVERIFY(s.view.visible("startWith-ag_research"));
        testsupport::shootBothThemes(s.view, "mobile_experts");

        // The catalogue on the market, then a template's detail.
        s.click("marketShortcut");
        QTRY_VERIFY_WITH_TIMEOUT(s.view.visible("market-1"), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(s.view.visible("published-0"), 5000);
        QVERIFY(s.view.visibleTexts().contains("用户发布"));
        QVERIFY(s.view.visibleTexts().contains("  ·  3 项技能"));
        testsupport::shootBothThemes(s.view, "mobile_catalogue_market");
        // A second tap on the selected scene chip loads that scene again and
        // leaves it selected.
        QString sceneChip;
        for (QQuickItem* item : testsupport::itemsBelow(s.view.window()->contentItem()))
            if (sceneChip.isEmpty() && item->objectName().startsWith("scene-") && item->objectName() != "scene-"
                && item->isVisible())
                sceneChip = item->objectName();
        QVERIFY(!sceneChip.isEmpty());
        const auto marketLoads = [&] { return int(standin.requestsTo("GET", "/api/experts/hub").size()); };
        for (int tap = 1; tap <= 2; ++tap) {
            const int before = marketLoads();
            s.click(sceneChip);
            QTRY_COMPARE_WITH_TIMEOUT(marketLoads(), before + 1, 5000);
            s.view.settle(200);
            QVERIFY2(s.view.find(sceneChip)->property("checked").toBool(), qPrintable(QString::number(tap)));
            QVERIFY(!s.view.find("scene-")->property("checked").toBool());
        }
        s.click("scene-");
        s.view.settle(200);
        QVERIFY(s.view.find("scene-")->property("checked").toBool());
        s.click("segment0");
        QTRY_VERIFY_WITH_TIMEOUT(s.view.visible("builtin-0"), 5000);
        QVERIFY(s.view.visible("builtin-0Installed"));
        testsupport::shootBothThemes(s.view, "mobile_catalogue_builtin");
        s.click("builtin-0");
        QTRY_VERIFY_WITH_TIMEOUT(s.view.visible("detailName") && !s.view.visible("detailLoading"), 5000);
        QVERIFY(s.view.visibleTexts().contains("创建为我的专家"));
        QVERIFY(s.view.enabled("createExpertFromTemplate"));
        testsupport::shootBothThemes(s.view, "mobile_expert_detail");
        // Back twice: the detail, then the catalogue without a result.
        s.click("detailBarBack");
        QTRY_VERIFY(!s.view.find("mobileExpertDetail"));
        s.view.settle(300);
        s.click("catalogBarBack");
        QTRY_VERIFY(!s.view.find("mobileExpertCatalog"));
        QTRY_VERIFY(s.view.visible("createExpert"));
        QCOMPARE(s.frame()->shownTab(), 2);

        s.click("nav-3");
        QCOMPARE(s.view.find("profileCard")->property("heading").toString(), QString("演示用户"));
        QVERIFY(s.view.visibleTexts().contains("我的服务"));
        testsupport::shootBothThemes(s.view, "mobile_mine");

        // A service page and the account page open under the app bar with
        // what each of them takes, and back returns to the tab.
        for (const QString& tile : {QString("service-files"), QString("profileCard")}) {
            s.click(tile);
            QTRY_VERIFY_WITH_TIMEOUT(s.view.visible("pageBarBack"), 5000);
            s.view.settle(300);
            s.click("pageBarBack");
            QTRY_VERIFY_WITH_TIMEOUT(!s.view.visible("pageBarBack"), 5000);
            s.view.settle(300);
        }
    }
};

QTEST_MAIN(TestMobileScreens)
#include "tst_mobile_screens.moc"
