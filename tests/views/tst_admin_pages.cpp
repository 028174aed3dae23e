// The administration pages on screen over the stand-in, signed in as its
// administrator: the users list with its initials, chips, search, empty
// state, row menus and the obscured password prompt; the role templates
// with a read-only and an editable role; a failed first load of the roles,
// which shows only the two empty panes, and a failed reload, whose error shows
// inside the selected role.
#include "state/app_controller.h"
#include "support/async_wait.h"
#include "support/fakes.h"
#include "support/language.h"
#include "support/page_screen.h"
#include "support/page_view.h"
#include "support/page_view_test.h"
#include "support/signed_in.h"
#include "support/standin.h"
#include "support/view_fixture.h"
#include "ui/account/admin_roles.h"
#include "ui/account/admin_users.h"
#include "ui/components/qml_ui_services.h"

#include <QJsonArray>
#include <QQuickItem>
#include <QtTest>

using testsupport::await;
using namespace std::chrono_literals;

namespace {

// Five accounts, each there for one case of the list: the signed-in administrator, a locked
// account, an accented initial, a disabled account without a display name, and one without an
// email.
QJsonArray userList()
{
    // An empty display name leaves the key out altogether, so the page meets a missing field and
    // not an empty string.
    auto user = [](int id, const QString& name, const QString& display, const QString& role) {
        QJsonObject u{{"id", id}, {"username", name}, {"role", role}, {"email", name + "@tessaly.example"}};
        if (!display.isEmpty())
            u.insert("display_name", display);
        return u;
    };
    // The lock is what makes 登录锁定 appear in the row and 解除登录锁定 in its menu.
    QJsonObject lin = user(2, "lin", "林小雨", "user");
    lin.insert("login_locked", true);
    // The user name begins with a lower-case é, and the expected initial is the capital É.
    QJsonObject emile = user(3, "émile", "Émile Laurent", "admin");
    // The name starts with an emoji made of three code points, a woman, a joiner and a laptop,
    // which take five UTF-16 units. The initial has to keep them together; cutting after the first
    // QChar would leave half a surrogate pair.
    QJsonObject coder = user(4, "👩‍💻coder", "", "user");
    coder.insert("disabled", true);
    QJsonObject zhao = user(5, "zhao.wei", "赵伟", "user");
    zhao.remove("email");
    // The order matters: the menus are named by row, so userMenu_0 is the signed-in demo and
    // userMenu_1 is the locked lin. Putting a user in front would move both.
    return QJsonArray{user(1, "demo", "演示用户", "admin"), lin, emile, coder, zhao};
}

}  // namespace

class TestAdminPagesView : public testsupport::PageViewTest {
    Q_OBJECT

    std::unique_ptr<testsupport::ModelScreen> open(const QByteArray& component)
    {
        // The object name follows from the component, and anything other than AdminUsersPage is
        // taken for the roles page. A third page would need its own case here.
        return testsupport::openModelScreen(testsupport::signedIn(testsupport::shortRetries(standin)), component,
                                            component == "AdminUsersPage" ? "adminUsersPage" : "adminRolesPage",
                                            QSize(1080, 640));
    }

private slots:
    void usersPage()
    {
        // Scripted before open() so that the page's first request gets these five accounts.
        standin.script("GET", "/api/users",
                       QJsonArray{QJsonObject{{"status", 200}, {"json", userList()}}});
        auto s = open("AdminUsersPage");
        QVERIFY(s);
        testsupport::ViewFixture& v = s->view;
        const QStringList texts = v.visibleTexts();
        for (const char* t : {"用户管理", "新建用户", "demo", "演示用户 · demo@tessaly.example", "我", "管理员",
                              "登录锁定", "已禁用", "É", "👩‍💻", "赵伟", "D"})
            QVERIFY2(texts.contains(QString::fromUtf8(t)), t);
        QVERIFY(v.enabled("pageRefresh"));
        QVERIFY(v.enabled("createUser"));
        // The header, left to right: title, search field, free space, refresh, 新建用户.
        auto span = [&](const char* name) {
            return v.sceneRect(name);
        };
        // All four rectangles are in scene coordinates, so items with different parents can be
        // compared directly.
        const QRectF title = span("pageTitle"), field = span("userSearch"), refresh = span("pageRefresh"),
                     create = span("createUser");
        // Checked first because the comparisons below would mean nothing with an empty rectangle.
        QVERIFY(!title.isNull() && !field.isNull() && !refresh.isNull() && !create.isNull());
        QCOMPARE(field.width(), 260.0);
        // The field follows the title closely: the gap must be more than 0 and less than 24. The
        // message prints both edges.
        QVERIFY2(title.right() < field.left() && field.left() - title.right() < 24,
                 qPrintable(QStringLiteral("%1 %2").arg(title.right()).arg(field.left())));
        // More than 200 of free space must lie between field and refresh, which puts the two
        // buttons at the right and not next to the search.
        QVERIFY2(refresh.left() - field.right() > 200,
                 qPrintable(QStringLiteral("%1 %2").arg(field.right()).arg(refresh.left())));
        QVERIFY(refresh.right() < create.left());
        testsupport::shootBothThemes(v, "admin_users");

        // The menu of another user's locked row, and of the own row.
        QVERIFY(testsupport::clickItem(v, "userMenu_1"));
        v.settle(200);
        QStringList shown = v.visibleTexts();
        for (const char* t : {"设为管理员", "禁用账号", "重置密码", "解除登录锁定", "删除用户"})
            QVERIFY2(shown.contains(QString::fromUtf8(t)), t);
        testsupport::shootBothThemes(v, "admin_users_menu", 250);
        // A row's menu is named after its button with Menu appended. It is closed before the next
        // one opens, since its entries would otherwise still be among the visible texts and the
        // checks for absent entries would fail.
        QMetaObject::invokeMethod(v.find("userMenu_1Menu"), "close");
        v.settle(300);
        QVERIFY(testsupport::clickItem(v, "userMenu_0"));
        v.settle(200);
        shown = v.visibleTexts();
        // The own row belongs to an administrator, so it offers to take that role away. It must
        // not offer deletion, and as this account is not locked there is nothing to unlock either.
        QVERIFY(shown.contains("取消管理员"));
        QVERIFY(!shown.contains("删除用户"));
        QVERIFY(!shown.contains("解除登录锁定"));
        QMetaObject::invokeMethod(v.find("userMenu_0Menu"), "close");
        v.settle(300);

        // A search that matches nobody shows the empty state.
        QObject* search = v.find("userSearchInput");
        QVERIFY(search);
        // Sets the inner input's text directly, with no key presses; the list is expected to
        // filter on the change itself, without a submit.
        search->setProperty("text", "nobody");
        v.settle();
        QVERIFY(v.visible("pageEmpty"));
        QCOMPARE(v.text("pageEmptyTitle"), QString("没有匹配的用户"));
        // Upper case on purpose: it must still find lin, so the search ignores case.
        search->setProperty("text", "LIN");
        v.settle();
        // The count follows the filter: one match out of the five accounts.
        QCOMPARE(s->page->property("count").toInt(), 1);
    }

    // Opened in English, neither page nor the user menu shows Chinese text of the table.
    void englishAtStart_data()
    {
        // The column type has to be the one QFETCH names in the test, and it is also what open()
        // takes.
        QTest::addColumn<QByteArray>("component");
        QTest::newRow("users") << QByteArray("AdminUsersPage");
        QTest::newRow("roles") << QByteArray("AdminRolesPage");
    }
    void englishAtStart()
    {
        QFETCH(QByteArray, component);
        standin.script("GET", "/api/users", QJsonArray{QJsonObject{{"status", 200}, {"json", userList()}}});
        // Created before the page, because the test is about pages that start in English. It is a
        // named object so that it lasts to the end of the slot; a temporary would be gone at the
        // end of this line.
        testsupport::StartLanguage english;
        auto s = open(component);
        QVERIFY(s);
        testsupport::ViewFixture& v = s->view;
        // The texts are joined into the message, so a failure names what was left untranslated.
        QVERIFY2(v.untranslatedTexts().isEmpty(), qPrintable(v.untranslatedTexts().join(" | ")));
        testsupport::shootBothThemes(v, QString::fromLatin1(component == "AdminUsersPage" ? "admin_users_en" : "admin_roles_en"));
        if (component == "AdminUsersPage") {
            // The menu's entries are on screen only while it is open, so the same check is
            // repeated with the menu shown.
            QVERIFY(testsupport::clickItem(v, "userMenu_1"));
            v.settle(200);
            QVERIFY2(v.untranslatedTexts().isEmpty(), qPrintable(v.untranslatedTexts().join(" | ")));
            QMetaObject::invokeMethod(v.find("userMenu_1Menu"), "close");
            v.settle(300);
        }
    }

    void passwordPromptIsObscured()
    {
        auto s = open("AdminUsersPage");
        QVERIFY(s);
        // Gets the typed model behind the page, so the reset can be chosen directly and not
        // through the row's menu.
        auto* users = qobject_cast<AdminUsersPageModel*>(s->page);
        users->choose(1, "reset");
        s->view.settle(300);
        QQuickItem* field = s->view.item("inputLineInput");
        QVERIFY(field && field->isVisible());
        QCOMPARE(field->property("echoMode").toInt(), 2);   // TextInput.Password
        QVERIFY(s->view.visibleTexts().contains("重置密码"));
        // Some text is needed for the screenshot to show how the input hides it.
        field->setProperty("text", "secret pass");
        testsupport::shootBothThemes(s->view, "admin_users_reset_password", 250);
        QTest::keyClick(s->view.window(), Qt::Key_Escape);
        s->view.settle(200);
    }

    void rolesPage()
    {
        auto s = open("AdminRolesPage");
        QVERIFY(s);
        testsupport::ViewFixture& v = s->view;
        QStringList texts = v.visibleTexts();
        for (const char* t : {"角色模板", "管理员", "6 项权限 · 系统", "普通用户", "研究员", "3 项权限",
                              "内置管理员角色，拥有全部权限。", "导航可见性", "操作权限", "工作台", "其他", "misc.beta"})
            QVERIFY2(texts.contains(QString::fromUtf8(t)), t);
        // The admin system role is read-only.
        QVERIFY(v.visible("roleReadOnly"));
        // Switches are named perm_ followed by the permission's id, dots included.
        QVERIFY(!v.enabled("perm_nav.chat"));
        QVERIFY(!v.enabled("roleSave"));
        QVERIFY(!v.visible("roleDelete"));
        QVERIFY(!v.visible("rolesError"));
        testsupport::shootBothThemes(v, "admin_roles_readonly");

        // The custom role: editable and deletable; a chip switch edits it.
        QVERIFY(testsupport::clickItem(v, "role_2"));
        // Entries are numbered from 0, so role_2 is the third one, 研究员.
        QCOMPARE(v.text("roleName"), QString("研究员"));
        QVERIFY(!v.visible("roleReadOnly"));
        QVERIFY(v.visible("roleDelete"));
        QVERIFY(v.enabled("roleSave"));
        QCOMPARE(v.text("roleSave"), QString("保存权限"));
        // Checked as off first, so that the click below is known to turn the permission on and not
        // off.
        QVERIFY(!v.find("perm_agents.create")->property("checked").toBool());
        QVERIFY(testsupport::clickItem(v, "perm_agents.create"));
        QVERIFY(v.find("perm_agents.create")->property("checked").toBool());
        // The count moves from 3 to 4 with the switch alone; nothing has been saved yet.
        QVERIFY(v.visibleTexts().contains("4 项权限"));
        testsupport::shootBothThemes(v, "admin_roles");
    }

    void rolesFailedFirstLoadShowsOnlyTheEmptyPanes()
    {
        standin.script("GET", "/api/users/roles",
                       QJsonArray{QJsonObject{{"status", 503},
                                              {"json", QJsonObject{{"error_code", "unavailable"},
                                                                   {"message", "角色服务暂时不可用。"}}}}});
        auto s = open("AdminRolesPage");
        QVERIFY(s);
        testsupport::ViewFixture& v = s->view;
        QVERIFY(v.visible("rolesEmpty"));
        QCOMPARE(v.text("rolesEmptyTitle"), QString("暂无角色"));
        QVERIFY(v.visible("roleNone"));
        // No role is selected: the error has nowhere to show.
        QVERIFY(!s->page->property("error").toString().isEmpty());
        // The model does hold an error, but the item that shows it belongs to a selected role, so
        // neither the item nor its message may be visible here.
        QVERIFY(!v.visible("rolesError"));
        QVERIFY(!v.visibleTexts().contains("角色服务暂时不可用。"));
        QVERIFY(v.enabled("rolesRefresh"));
        testsupport::shootBothThemes(v, "admin_roles_failed_load");
        // Refresh tries again and the roles come.
        QVERIFY(testsupport::clickItem(v, "rolesRefresh"));
        // The detail pane needs a selected role, so its appearance shows both that the roles came
        // and that one was selected.
        QTRY_VERIFY_WITH_TIMEOUT(v.visible("roleDetail"), 10000);
        QVERIFY(!v.visible("rolesError"));
    }

    void rolesFailedReloadShowsItsErrorInTheSelectedRole()
    {
        auto s = open("AdminRolesPage");
        QVERIFY(s);
        testsupport::ViewFixture& v = s->view;
        QVERIFY(v.visible("roleDetail"));
        // Scripted only after the page has loaded, so the first load succeeds and the refresh is
        // what fails.
        standin.script("GET", "/api/users/roles",
                       QJsonArray{QJsonObject{{"status", 503},
                                              {"json", QJsonObject{{"error_code", "unavailable"},
                                                                   {"message", "角色服务暂时不可用。"}}}}});
        QVERIFY(testsupport::clickItem(v, "rolesRefresh"));
        // The reply arrives some time after the click, so the test waits for the error to appear
        // before reading its text.
        QTRY_VERIFY_WITH_TIMEOUT(v.visible("rolesError"), 10000);
        QVERIFY(v.visibleTexts().contains("角色服务暂时不可用。"));
        // The previous lists and the selection stay.
        QVERIFY(v.visible("roleDetail"));
        // A failed reload must not empty the pane or move the selection: the administrator role
        // from the first load is still there.
        QCOMPARE(v.text("roleName"), QString("管理员"));
        testsupport::shootBothThemes(v, "admin_roles_failed_reload");
    }
};

QTEST_MAIN(TestAdminPagesView)
#include "tst_admin_pages.moc"
