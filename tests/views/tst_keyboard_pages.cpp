// The program's screens driven by the keyboard alone, in the main window over
// the controller and the stand-in, desktop and compact: from the window's
// start every control of a screen is reached by Tab once, in reading order,
// and back around, its focus drawn; Enter and Space act as a click does; the
// sidebar's conversation list moves its row with Up and Down, opens it with
// Enter and its menu with the menu key; the composer and the approval card's
// note pass Tab on. Run again at 150 % (QT_SCALE_FACTOR=1.5, the _150 shots).
#include "core/tech_theme.h"
#include "state/app_controller.h"
#include "support/fake_sign_in.h"
#include "support/fakes.h"
#include "support/focus_chain.h"
#include "support/main_window.h"
#include "support/page_view.h"
#include "support/page_view_test.h"
#include "support/signed_in.h"
#include "support/standin.h"
#include "support/view_fixture.h"
#include "ui/components/qml_ui_services.h"
#include "ui/shell/close_prompt.h"
#include "ui/shell/connection_screen.h"
#include "ui/shell/login.h"
#include "ui/shell/orvanta_app.h"

#include <QFile>
#include <QRegularExpression>
#include <QQuickItem>
#include <QtTest>

#include <memory>

using testsupport::FocusChain;
using testsupport::FocusChainOptions;
using namespace std::chrono_literals;

namespace {

// "_150" when the run is at 150 %, for the screenshots' names.
QString scaleTag()
{
    return qEnvironmentVariable("QT_SCALE_FACTOR") == "1.5" ? QStringLiteral("_150") : QString();
}

struct Scene : testsupport::MainWindow {
    testsupport::Standin& standin;

    Scene(testsupport::Standin& server, bool compact, bool dark = false)
        : MainWindow(server, compact), standin(server)
    {
        app->setTheme(dark ? ThemeMode::dark : ThemeMode::light);
    }

    // Loads the window at `size` and starts the session (at the sign-in).
    bool start(QSize size)
    {
        if (!load(size))
            return false;
        app->startSession();
        return view.settle();
    }
    QQuickItem* focused() const { return view.window()->activeFocusItem(); }
    QString focusedName() const { return focused() ? FocusChain::nameOf(focused()) : QString(); }
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        FocusChain::press(view.window(), key, modifiers);
    }
    void type(const QString& text)
    {
        for (const QChar c : text)
            QTest::keyClick(view.window(), c.toLatin1());
        view.settle();
    }
    // Presses Tab until the focus is in the named item; false when the
    // chain comes around without reaching it.
    bool tabTo(const QString& name, int most = 80)
    {
        for (int i = 0; i < most; ++i) {
            if (inside(name))
                return true;
            press(Qt::Key_Tab);
        }
        return inside(name);
    }
    // The same for the first item whose name starts with `prefix`; its name.
    QString tabToPrefix(const QString& prefix, int most = 80)
    {
        QStringList passed;
        for (int i = 0; i <= most; ++i) {
            for (QQuickItem* item = focused(); item; item = item->parentItem())
                if (item->objectName().startsWith(prefix))
                    return item->objectName();
            passed << focusedName();
            press(Qt::Key_Tab);
        }
        qWarning("Tab did not reach %s, only: %s", qPrintable(prefix), qPrintable(passed.join(", ")));
        return QString();
    }
    bool inside(const QString& name) const
    {
        for (QQuickItem* item = focused(); item; item = item->parentItem())
            if (item->objectName() == name)
                return true;
        return false;
    }
    // Signs in as demo with the keyboard alone: Tab to the fields, the
    // password, then Enter on the sign-in button.
    bool signInByKeys(const QString& account, const QString& button)
    {
        // The desktop form waits for its options; the compact one has none.
        if (app->loginModel() && !QTest::qWaitFor([&] { return app->loginModel()->optionsLoaded(); }, 5000))
            return false;
        view.settle();
        if (!tabTo(account))
            return false;
        type("demo");
        press(Qt::Key_Tab);
        type("demo1234");
        if (!tabTo(button))
            return false;
        press(Qt::Key_Return);
        return QTest::qWaitFor([&] { return controller->phase() == SessionPhase::workspace; }, 10000);
    }
    // The desktop window at `size`, signed in by keys, the sign-in's loads done.
    bool openSignedIn(QSize size = QSize(1280, 820))
    {
        if (!start(size) || !signInByKeys("account", "submit"))
            return false;
        standin.waitForSignInLoads();
        return view.settle(300);
    }
};

// The rows of a test run in the light and the dark theme.
void themeRows()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

// A walk of the whole window that saves its sheet of stops as <name>-focus.png
// (and the window at the named stops).
FocusChainOptions walkOptions(const QString& name, const QStringList& windowShots = {})
{
    FocusChainOptions options;
    options.screens = name;
    options.maxStops = 120;
    options.windowShots = windowShots;
    return options;
}

// The stops of `chain` in the order of `names`, each once: `names` is a
// sub-sequence of the chain's names (the chain may hold more in between).
bool inOrder(const QStringList& chain, const QStringList& names, QString* why)
{
    int from = 0;
    for (const QString& name : names) {
        const int at = chain.indexOf(name, from);
        if (at < 0) {
            *why = name + " is missing or out of order in: " + chain.join(", ");
            return false;
        }
        if (chain.count(name) != 1) {
            *why = name + " is reached more than once in: " + chain.join(", ");
            return false;
        }
        from = at + 1;
    }
    return true;
}

}  // namespace

class TestKeyboardPages : public testsupport::PageViewTest {
    Q_OBJECT

private slots:
    // The desktop sign-in screen: the whole form in reading order, each stop
    // drawn focused; Space on the box and Enter on the button act.
    void signInScreen_data()
    {
        themeRows();
    }
    void signInScreen()
    {
        QFETCH(bool, dark);
        Scene s(standin, false, dark);
        QVERIFY2(s.start(QSize(1280, 820)), qPrintable(s.view.errors()));
        QTRY_COMPARE(s.shown(), QString("loginPage"));
        QTRY_VERIFY(s.app->loginModel()->optionsLoaded());
        s.view.settle(100);

        const QString shots = "kbd_login" + QString(dark ? "_dark" : "_light") + scaleTag();
        const FocusChain chain = FocusChain::walk(s.view.window(), walkOptions(shots, {"submit"}));
        QVERIFY2(chain.ok(), qPrintable(chain.failure()));
        qInfo() << chain.names();
        QCOMPARE(chain.names(), (QStringList{"accountInput", "passwordInput", "passwordToggle", "keepSignedIn", "submit",
                                             "forgotPassword", "modeToggle"}));

        // Space on the box, Enter on the toggle and on the mode switch act as clicks do.
        QVERIFY(s.tabTo("keepSignedIn"));
        const bool kept = s.app->loginModel()->keepSignedIn();
        s.press(Qt::Key_Space);
        QCOMPARE(s.app->loginModel()->keepSignedIn(), !kept);
        s.press(Qt::Key_Return);
        QCOMPARE(s.app->loginModel()->keepSignedIn(), kept);
        QVERIFY(s.tabTo("passwordToggle"));
        const bool shown = s.app->loginModel()->passwordVisible();
        s.press(Qt::Key_Return);
        QCOMPARE(s.app->loginModel()->passwordVisible(), !shown);
        QVERIFY(s.tabTo("modeToggle"));
        s.press(Qt::Key_Return);
        QVERIFY(s.app->loginModel()->phoneMode());
        s.press(Qt::Key_Space);
        QVERIFY(!s.app->loginModel()->phoneMode());
        QVERIFY(s.inside("modeToggle"));

        // Typed in and sent with Enter on "登录工作台".
        standin.clearLog();
        QVERIFY(s.signInByKeys("account", "submit"));
        QCOMPARE(standin.requestsTo("POST", "/api/auth/login").size(), 1);
    }

    // The signed-in desktop frame from the window's start: the sidebar from
    // top to bottom (one stop for the conversation list), then the page;
    // every stop drawn focused.
    void workspaceFrame_data()
    {
        themeRows();
    }
    void workspaceFrame()
    {
        QFETCH(bool, dark);
        Scene s(standin, false, dark);
        QVERIFY2(s.openSignedIn(QSize(1280, 820)), qPrintable(s.view.errors()));
        QTRY_VERIFY(!s.controller->threads().isEmpty());
        s.view.settle(300);

        const QString shots = "kbd_workspace" + QString(dark ? "_dark" : "_light") + scaleTag();
        const FocusChain chain = FocusChain::walk(s.view.window(), walkOptions(shots));
        QVERIFY2(chain.ok(), qPrintable(chain.failure()));
        const QStringList names = chain.names();
        qInfo() << names;
        QString why;
        const QString firstRow = "thread-" + s.controller->threads().first().threadId;
        QVERIFY2(inOrder(names, {"newInspiration", "destination-chat", "refreshList", "searchField", firstRow,
                                 "userTile", "composerField", "sendButton"}, &why),
                 qPrintable(why));
        // One stop for the whole conversation list.
        QCOMPARE(names.filter(QRegularExpression("^thread")).size(), 1);
    }

    // Each page of the frame, opened from its sidebar entry with Enter: the
    // window's chain from the sidebar through the page comes back around,
    // every stop drawn focused, and it reaches into the page.
    void framePages_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("dark");
        const char* pages[] = {"userTile", "destination-agents", "destination-files", "destination-tasks",
                               "destination-token-usage", "destination-user-runtime", "destination-agent-skills",
                               "destination-connectors", "destination-skill-packages", "destination-skills",
                               "destination-knowledge", "destination-bridge", "destination-acp",
                               "destination-admin-users", "destination-admin-roles", "destination-admin-models",
                               "destination-admin-advanced", "destination-teams"};
        bool dark = false;
        for (const char* page : pages) {
            QTest::newRow(page) << QString(page) << dark;
            dark = !dark;
        }
    }
    void framePages()
    {
        QFETCH(QString, entry);
        QFETCH(bool, dark);
        Scene s(standin, false, dark);
        QVERIFY2(s.openSignedIn(QSize(1280, 820)), qPrintable(s.view.errors()));
        s.view.settle(200);
        QVERIFY(s.tabTo(entry));
        s.press(Qt::Key_Return);
        QQuickItem* area = s.view.item("pageArea");
        QVERIFY(area);
        QTRY_VERIFY(s.view.item("page") && s.view.item("page")->property("item").value<QQuickItem*>());
        s.view.settle(600);

        const QString shots = "kbd_page_" + QString(entry).remove("destination-") + (dark ? "_dark" : "_light") + scaleTag();
        const FocusChain chain = FocusChain::walk(s.view.window(), walkOptions(shots));
        QVERIFY2(chain.ok(), qPrintable(chain.failure()));
        qInfo() << chain.names();
        int inPage = 0;
        for (const testsupport::FocusStop& stop : chain.stops())
            for (QQuickItem* item = stop.item; item; item = item->parentItem())
                if (item == area) {
                    ++inPage;
                    break;
                }
        QVERIFY2(inPage > 0, "no stop inside the page");
    }

    // A page's list: its rows that act are stops, Up and Down move between
    // them, Enter opens the row as a click does.
    void pageListByKeys()
    {
        Scene s(standin, false);
        QVERIFY2(s.openSignedIn(QSize(1280, 820)), qPrintable(s.view.errors()));
        s.view.settle(200);
        QVERIFY(s.tabTo("destination-agent-skills"));
        s.press(Qt::Key_Return);
        QTRY_VERIFY(s.view.item("skillRow1"));
        s.view.settle(300);
        QCOMPARE(s.tabToPrefix("skillRow"), QString("skillRow0"));
        s.press(Qt::Key_Down);
        QCOMPARE(s.focusedName(), QString("skillRow1"));
        QVERIFY(s.focused()->property("visualFocus").toBool());
        s.view.screenshot("kbd_page_list_row" + scaleTag());
        s.press(Qt::Key_Up);
        QCOMPARE(s.focusedName(), QString("skillRow0"));
        s.press(Qt::Key_Up);
        QCOMPARE(s.focusedName(), QString("skillRow0"));
        QVERIFY(!s.ui->currentDialog());
        s.press(Qt::Key_Return);
        QTRY_VERIFY(s.ui->currentDialog());
    }

    // The conversation list: Up and Down move the focused row over the
    // section headers, Enter opens it, the menu key and Shift+F10 open its
    // menu, whose Escape gives the row its focus back.
    void conversationListByKeys()
    {
        Scene s(standin, false);
        QVERIFY2(s.openSignedIn(QSize(1280, 820)), qPrintable(s.view.errors()));
        QTRY_VERIFY(s.controller->threads().size() >= 3);
        s.view.settle(300);

        const QString first = s.tabToPrefix("thread-");
        QVERIFY(!first.isEmpty());
        QVERIFY(s.focused()->property("visualFocus").toBool());
        const QImage before = s.view.window()->grabWindow();
        s.press(Qt::Key_Down);
        const QString second = s.focusedName();
        QVERIFY2(second.startsWith("thread-") && second != first, qPrintable(second));
        QVERIFY(s.focused()->property("visualFocus").toBool());
        QVERIFY(s.view.window()->grabWindow() != before);
        s.view.screenshot("kbd_sidebar_row" + scaleTag());
        s.press(Qt::Key_Up);
        QCOMPARE(s.focusedName(), first);
        s.press(Qt::Key_Up);   // the first row stays
        QCOMPARE(s.focusedName(), first);
        s.press(Qt::Key_Down);
        s.press(Qt::Key_Down);
        const QString third = s.focusedName();
        QVERIFY2(third.startsWith("thread-") && third != second && third != first, qPrintable(third));

        // Enter opens the row's conversation.
        s.press(Qt::Key_Return);
        QTRY_COMPARE(s.controller->threadId(), third.mid(7));
        s.view.settle(200);

        // Back on the list, Tab stops at the row last chosen.
        QCOMPARE(s.tabToPrefix("thread-"), third);
        for (const auto& [key, modifiers] : {std::pair{int(Qt::Key_Menu), Qt::KeyboardModifiers()},
                                             std::pair{int(Qt::Key_F10), Qt::KeyboardModifiers(Qt::ShiftModifier)}}) {
            s.press(key, modifiers);
            QObject* menu = s.view.find("threadActions-" + third.mid(7));
            QVERIFY(menu);
            QTRY_VERIFY(menu->property("opened").toBool());
            s.view.settle(300);
            s.view.screenshot("kbd_sidebar_menu" + scaleTag());
            s.press(Qt::Key_Escape);
            QTRY_VERIFY(!menu->property("visible").toBool());
            QCOMPARE(s.focusedName(), third);
        }
        // The menu's own keys pick an entry: Down to "重命名", Enter.
        s.press(Qt::Key_Menu);
        QTRY_VERIFY(s.view.find("threadActions-" + third.mid(7))->property("opened").toBool());
        s.press(Qt::Key_Down);
        s.press(Qt::Key_Return);
        QTRY_VERIFY(s.ui->currentDialog());
        s.ui->closeAllDialogs();
    }

    // The chat page: the composer passes Tab and Shift+Tab on and keeps
    // Enter's send rule; the approval card's chips, its note (which passes
    // Tab too), its box and "确认并继续" by keys alone.
    void composerAndApprovalCard()
    {
        Scene s(standin, false);
        QVERIFY2(s.openSignedIn(QSize(1280, 900)), qPrintable(s.view.errors()));
        QTRY_VERIFY(!s.controller->threads().isEmpty());
        s.view.settle(300);
        const QString row = s.tabToPrefix("thread-");
        QVERIFY(!row.isEmpty());
        s.press(Qt::Key_Return);
        QTRY_COMPARE(s.controller->threadId(), row.mid(7));
        s.view.settle(300);

        QVERIFY(s.tabTo("composerField"));
        s.type("first");
        s.press(Qt::Key_Tab);
        QVERIFY(!s.inside("composerField"));
        s.press(Qt::Key_Backtab);
        QVERIFY(s.inside("composerField"));
        QCOMPARE(s.view.item("composerField")->property("text").toString(), QString("first"));
        // Ctrl+Enter sends, as it did.
        s.press(Qt::Key_A, Qt::ControlModifier);
        s.type("please approve writing the plan");
        const int before = int(s.controller->messages().size());
        s.press(Qt::Key_Return, Qt::ControlModifier);
        QTRY_VERIFY(int(s.controller->messages().size()) > before);
        QTRY_VERIFY_WITH_TIMEOUT(s.controller->hitlPending().has_value(), 10000);
        QTRY_VERIFY(!s.controller->streaming());
        s.view.settle(300);

        // Within the card: its details, its note (Tab passes it on), the
        // decision chips and the box; "确认并继续" waits for a decision.
        QVERIFY(s.tabTo("approvalDetails_0"));
        QStringList stops;
        for (int i = 0; i < 6; ++i) {
            stops << s.focusedName();
            s.press(Qt::Key_Tab);
        }
        QCOMPARE(stops, (QStringList{"approvalDetails_0Header", "approvalField_0Input", "approvalChoice_0_approve",
                                     "approvalChoice_0_reject", "approvalChoice_0_edit", "approvalAllow"}));
        QVERIFY(!s.view.enabled("approvalConfirm"));

        // The note passes Tab on and takes Shift+Tab back.
        QVERIFY(s.tabTo("approvalField_0"));
        s.type("ok");
        s.press(Qt::Key_Tab);
        QVERIFY(s.inside("approvalChoice_0_approve"));
        s.press(Qt::Key_Backtab);
        QVERIFY(s.inside("approvalField_0"));
        QCOMPARE(s.view.find("approvalField_0")->property("text").toString(), QString("ok"));

        // Space on "approve", Enter on "确认并继续".
        QVERIFY(s.tabTo("approvalChoice_0_approve"));
        s.press(Qt::Key_Space);
        QVERIFY(s.view.enabled("approvalConfirm"));
        QVERIFY(s.tabTo("approvalConfirm"));
        s.view.screenshot("kbd_approval_confirm" + scaleTag());
        standin.clearLog();
        s.press(Qt::Key_Return);
        const QString resume = "/api/agents/" + s.controller->agentId() + "/chat/hitl/resume";
        QTRY_COMPARE(standin.requestsTo("POST", resume).size(), 1);
        QCOMPARE(standin.requestsTo("POST", resume).at(0).toObject()["json"].toObject()["decisions"].toArray(),
                 QJsonArray({QJsonObject{{"message", "ok"}, {"type", "approve"}}}));
    }

    // The compact sign-in and frame from the window's start: the form, then
    // each tab's controls above the bottom bar, every stop drawn focused;
    // Enter on a tab of the bar shows it, Enter on a conversation opens it.
    void compactSignInAndFrame_data()
    {
        themeRows();
    }
    void compactSignInAndFrame()
    {
        QFETCH(bool, dark);
        Scene s(standin, true, dark);
        QVERIFY2(s.start(QSize(390, 844)), qPrintable(s.view.errors()));
        QTRY_COMPARE(s.shown(), QString("mobileLoginPage"));
        s.view.settle(100);
        const QString tag = QString(dark ? "_dark" : "_light") + scaleTag();
        const FocusChain login = FocusChain::walk(s.view.window(), walkOptions("kbd_compact_login" + tag));
        QVERIFY2(login.ok(), qPrintable(login.failure()));
        qInfo() << login.names();
        QString why;
        QVERIFY2(inOrder(login.names(), {"accountInput", "passwordInput", "passwordToggle", "keepSignedIn", "signIn"},
                         &why),
                 qPrintable(why));
        QVERIFY(s.signInByKeys("account", "signIn"));
        standin.waitForSignInLoads();
        QTRY_COMPARE(s.shown(), QString("mobileWorkspace"));
        s.view.settle(300);

        const FocusChain home = FocusChain::walk(s.view.window(), walkOptions("kbd_compact_home" + tag));
        QVERIFY2(home.ok(), qPrintable(home.failure()));
        qInfo() << home.names();
        QVERIFY2(inOrder(home.names(), {"nav-0", "nav-1", "nav-2", "nav-3"}, &why), qPrintable(why));

        // Enter on "会话" in the bar shows the conversations; Enter on one opens it.
        QVERIFY(s.tabTo("nav-1"));
        s.press(Qt::Key_Return);
        QTRY_VERIFY(s.view.visible("conversationsTab"));
        s.view.settle(200);
        const FocusChain tab = FocusChain::walk(s.view.window(), walkOptions("kbd_compact_conversations" + tag));
        QVERIFY2(tab.ok(), qPrintable(tab.failure()));
        qInfo() << tab.names();
        // Down and Up move along the conversations, past their menus.
        const QString first = s.tabToPrefix("thread-");
        QVERIFY(!first.isEmpty());
        s.press(Qt::Key_Down);
        const QString row = s.focusedName();
        QVERIFY2(row.startsWith("thread-") && row != first, qPrintable(row));
        s.press(Qt::Key_Up);
        QCOMPARE(s.focusedName(), first);
        s.press(Qt::Key_Down);
        s.view.screenshot("kbd_compact_row" + tag);
        // Its menu from the keyboard, and Escape back to the row.
        // (The home tab's tile of the same conversation has a menu button
        // of the same name, hidden.)
        QQuickItem* tile = s.focused();
        QCOMPARE(tile->objectName(), row);
        QObject* menuButton = nullptr;
        for (QQuickItem* item : testsupport::itemsBelow(tile))
            if (item->objectName() == "threadMenu-" + row.mid(7))
                menuButton = item;
        QVERIFY(menuButton);
        s.press(Qt::Key_Menu);
        QTRY_VERIFY(menuButton->property("menuOpen").toBool());
        s.press(Qt::Key_Escape);
        QTRY_VERIFY(!menuButton->property("menuOpen").toBool());
        tile->forceActiveFocus(Qt::TabFocusReason);
        s.press(Qt::Key_Return);
        QTRY_COMPARE(s.controller->threadId(), row.mid(7));

        // The compact composer passes Tab and Shift+Tab on too.
        QTRY_VERIFY(s.view.item("composerField"));
        s.view.settle(300);
        QVERIFY(s.tabTo("composerField"));
        s.type("draft");
        s.press(Qt::Key_Tab);
        QVERIFY(!s.inside("composerField"));
        s.press(Qt::Key_Backtab);
        QVERIFY(s.inside("composerField"));
        QCOMPARE(s.view.item("composerField")->property("text").toString(), QString("draft"));
    }

    // The connection screen after a failed start: its two buttons, focus
    // drawn; Enter on "切换账号" signs out, Space on "重新连接" tries again.
    void connectionScreen()
    {
        testsupport::FakeConnectionBackend backend;
        backend.errorText = QStringLiteral("连接暂时未完成，请检查网络后重试。");
        ConnectionModel model(backend);
        testsupport::ViewFixture view;
        QVERIFY2(view.load("import QtQuick\nimport TessalyAi\n"
                           "TechBackdrop {\n"
                           "  id: root\n"
                           "  required property ConnectionModel model\n"
                           "  ConnectionPage { anchors.fill: parent; model: root.model }\n"
                           "}\n",
                           {{"model", QVariant::fromValue<QObject*>(&model)}}, QSize(1100, 720)),
                 qPrintable(view.errors()));
        view.settle(100);
        const FocusChain chain = FocusChain::walk(view.window(), walkOptions("kbd_connection" + scaleTag()));
        QVERIFY2(chain.ok(), qPrintable(chain.failure()));
        QCOMPARE(chain.names(), (QStringList{"reconnect", "switchAccount"}));
        QVERIFY(view.item("reconnect")->hasActiveFocus());
        backend.holdReconnect = true;
        FocusChain::press(view.window(), Qt::Key_Space);
        QCOMPARE(backend.reconnects, 1);
        backend.reconnectError = QStringLiteral("服务器暂时无法访问");
        backend.release();
        QTRY_VERIFY(view.visible("switchAccount"));
        view.item("switchAccount")->forceActiveFocus(Qt::TabFocusReason);
        FocusChain::press(view.window(), Qt::Key_Return);
        QCOMPARE(backend.logouts, 1);
    }
};

QTEST_MAIN(TestKeyboardPages)
#include "tst_keyboard_pages.moc"
