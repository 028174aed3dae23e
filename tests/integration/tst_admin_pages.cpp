// The administration pages over the real controller signed in at the
// stand-in as its administrator: what every user action and role action
// sends (checked in the request log), whether it reloads, what it says,
// and how the role selection follows loads, creates, saves and deletes.
#include "state/app_controller.h"
#include "support/async_wait.h"
#include "support/fake_ui_services.h"
#include "support/fakes.h"
#include "support/opened_page.h"
#include "support/signed_in.h"
#include "support/standin.h"
#include "support/standin_test.h"
#include "ui/account/admin_roles.h"
#include "ui/account/admin_users.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using testsupport::await;
using namespace std::chrono_literals;

namespace {

// The requests after the sign-in that are not plain reads of the page.
QStringList changes(const QJsonArray& log)
{
    QStringList out;
    for (const QJsonValue& v : log) {
        const QJsonObject e = v.toObject();
        const QString method = e.value("method").toString();
        // The sign-in traffic is matched by prefix, so a POST under /api/auth stays out of the
        // expected lists even though it is not a read.
        if (method == "GET" || e.value("path").toString().startsWith("/api/auth"))
            continue;
        // raw_path keeps the percent-encoding as it was sent, so a test can check how an id with a
        // space or Chinese characters was escaped; the filter above uses the plain path.
        QString line = method + " " + e.value("raw_path").toString();
        // A request without a body has a null here and gets no trailing space, which gives exactly
        // "DELETE /api/users/2".
        if (!e.value("body").isNull())
            line += " " + e.value("body").toString();
        out << line;
    }
    return out;
}

// Every request to the pages' routes, as "METHOD path" (the controller's
// own loads after the sign-in are not the pages').
QStringList pageRequests(const QJsonArray& log)
{
    // Unlike changes(), this keeps the GETs, so an empty result proves that an action neither
    // wrote nor reloaded. The prefix also covers the roles and permissions routes, which lie below
    // /api/users.
    QStringList out;
    for (const QJsonValue& v : log)
        if (v["path"].toString().startsWith("/api/users"))
            out << v["method"].toString() + " " + v["path"].toString();
    return out;
}

// Counts exact path matches: a GET of /api/users/roles does not count as one of /api/users. The
// conditional binds looser than the && before it, so n grows by one when both comparisons hold.
int countOf(const QJsonArray& log, const QString& method, const QString& path)
{
    int n = 0;
    for (const QJsonValue& v : log)
        n += v["method"].toString() == method && v["path"].toString() == path ? 1 : 0;
    return n;
}

// Reads objects(), the rows left after the search, in display order. users() on the same page
// keeps the whole list whatever the search text is.
QStringList userNames(const AdminUsersPageModel& page)
{
    QStringList out;
    for (const QJsonObject& u : page.objects())
        out << u.value("username").toString();
    return out;
}

// Runs the user action of the menu value ("create" for a new user) to its end.
void run(AdminUsersPageModel& page, const QString& action, const QJsonObject& user)
{
    // An action name that matches none of the branches ends in createUser(), so a misspelt name in
    // a data row would open the prompts for a new user. That last branch ignores the user
    // argument.
    if (action == "role")
        await(page.toggleRole(user));
    else if (action == "disabled")
        await(page.toggleDisabled(user));
    else if (action == "reset")
        await(page.resetPassword(user));
    else if (action == "unlock")
        await(page.unlock(user));
    else if (action == "delete")
        await(page.removeUser(user));
    else
        await(page.createUser());
}

QJsonArray answers(const QJsonValue& json, int status = 200)
{
    return QJsonArray{QJsonObject{{"status", status}, {"json", json}}};
}

// The error code is the same whatever status goes with it, 409, 422 or 503. The tests look for the
// message, which has to reach the user word for word.
QJsonObject failure(const QString& message)
{
    return QJsonObject{{"error", "conflict"}, {"error_code", "conflict"}, {"message", message}};
}

}  // namespace

// The base class supplies the standin member. The helpers stand above the "private slots" section
// because Qt Test runs the private slots as tests.
class TestAdminPages : public testsupport::StandinTest {
    Q_OBJECT

    std::unique_ptr<AppController> signedIn()
    {
        return testsupport::signedIn(testsupport::shortRetries(standin));
    }

    // Signs in, opens the page and hands both over in one owned object. Scripted answers meant for
    // the first load must be set before this call; those meant for a later action can follow it.
    template <typename Page>
    std::unique_ptr<testsupport::OpenedPage<Page>> open()
    {
        auto o = testsupport::openPage<Page>(signedIn());
        // Drops the sign-in and the page's first load from the log, so a count of zero GETs
        // afterwards means that the action under test did not reload.
        standin.clearLog();
        return o;
    }

    // Looks through the unfiltered list, so an active search does not hide a user from the tests.
    QJsonObject userNamed(const AdminUsersPageModel& page, const QString& name)
    {
        for (const QJsonObject& u : page.users())
            if (u.value("username").toString() == name)
                return u;
        // An unknown name gives an empty object. The "create" data row depends on this: its user
        // is "", and the action does not need one.
        return {};
    }

private slots:
    // --- users ------------------------------------------------------------------------------

    void usersLoadAndSearch()
    {
        auto o = open<AdminUsersPageModel>();
        QVERIFY(o);
        QCOMPARE(userNames(o->page), (QStringList{"demo", "lin"}));
        // The signed-in administrator's own row.
        QVERIFY(o->page.isMe(userNamed(o->page, "demo")));
        QVERIFY(!o->page.isMe(userNamed(o->page, "lin")));
        QCOMPARE(o->page.rows()->rows().at(0).value("me").toBool(), true);

        // The search selects the rows, survives a reload and tells its empty state.
        o->page.setSearch(" 林小");
        // The text does not occur in the username "lin", so the search also covers another field
        // of the user, and the leading space does not spoil the match.
        QCOMPARE(userNames(o->page), QStringList{"lin"});
        await(o->page.reload());
        QCOMPARE(userNames(o->page), QStringList{"lin"});
        o->page.setSearch("example.invalid");
        // count() follows the search, while users() below still holds both accounts: the search
        // hides rows and does not drop data.
        QCOMPARE(o->page.count(), 0);
        QVERIFY(o->page.showEmpty());
        QCOMPARE(o->page.users().size(), 2);
    }

    void userActions_data()
    {
        // Each row names a user and an action, the answers typed into its prompts, and then what
        // must be seen: the writes sent, whether the list is fetched again, the snack text and the
        // questions asked.
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("typed");     // prompt answers
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<bool>("reloads");
        QTest::addColumn<QString>("snack");
        QTest::addColumn<QString>("asked");         // confirmation title, or the prompts' titles

        QTest::newRow("make an administrator")
            << "lin" << "role" << QStringList{} << QStringList{R"(PATCH /api/users/2 {"role":"admin"})"} << true
            << "角色已更新" << "把该用户设为管理员？";
        // The signed-in administrator's own row is not special here: the change is sent like any
        // other once it is confirmed.
        QTest::newRow("remove the own administrator role")
            << "demo" << "role" << QStringList{} << QStringList{R"(PATCH /api/users/1 {"role":"user"})"} << true
            << "角色已更新" << "取消该用户的管理员身份？";
        // The empty last column states that disabling asks for no confirmation, unlike the role
        // change and the delete.
        QTest::newRow("disable") << "lin" << "disabled" << QStringList{}
                                 << QStringList{R"(PATCH /api/users/2 {"disabled":true})"} << true << "已禁用"
                                 << "";
        QTest::newRow("reset the password as typed, spaces included")
            << "lin" << "reset" << QStringList{"  new pass 9 "}
            << QStringList{R"(POST /api/users/2/reset-password {"new_password":"  new pass 9 "})"} << false
            << "密码已重置" << "重置密码";
        QTest::newRow("unlock") << "lin" << "unlock" << QStringList{}
                                << QStringList{"POST /api/users/2/unlock-login"} << false << "已解除登录锁定" << "";
        QTest::newRow("delete") << "lin" << "delete" << QStringList{} << QStringList{"DELETE /api/users/2"} << true
                                << "用户已删除" << "删除用户“lin”？";
        // The name is trimmed, " carol " being sent as "carol", but the password keeps its outer
        // spaces. Two prompts are expected, in this order, joined by a bar in the last column.
        QTest::newRow("create a plain user with the password as typed")
            << "" << "create" << QStringList{" carol ", " pass word1 "}
            << QStringList{R"(POST /api/users {"username":"carol","password":" pass word1 ","role":"user"})"}
            << true << "用户已创建" << "新建用户|初始密码";
    }
    void userActions()
    {
        QFETCH(QString, user);
        QFETCH(QString, action);
        QFETCH(QStringList, typed);
        QFETCH(QStringList, sent);
        QFETCH(bool, reloads);
        QFETCH(QString, snack);
        QFETCH(QString, asked);
        auto o = open<AdminUsersPageModel>();
        QVERIFY(o);
        // The confirmation is queued for every row, also those that should ask nothing; the
        // comparison of titles below shows whether a question was really put.
        o->ui.confirmAnswers = {true};
        for (const QString& t : typed)
            o->ui.textAnswers.push_back(t);
        run(o->page, action, userNamed(o->page, user));

        const QJsonArray log = standin.requestLog();
        QCOMPARE(changes(log), sent);
        for (const QJsonValue& e : log)
            if (e["method"].toString() != "GET")
                QVERIFY2(e["status"].toInt() < 300, qPrintable(e["path"].toString()));
        // Exactly one fetch is required after a reloading action, so a doubled reload fails as
        // well as a missing one.
        QCOMPARE(countOf(log, "GET", "/api/users"), reloads ? 1 : 0);
        QCOMPARE(o->ui.snackTexts(), QStringList{snack});

        // Confirmation titles come first and prompt titles second, each in the order asked.
        // Creating a user gives "新建用户|初始密码", and an action without questions gives an empty
        // string.
        QStringList seen;
        for (const auto& c : o->ui.confirmations)
            seen << c.title;
        for (const auto& p : o->ui.prompts)
            seen << p.title;
        QCOMPARE(seen.join('|'), asked);
        // The other actions ask for no confirmation, so at(0) must not be reached for them.
        if (action == "role" || action == "delete")
            QCOMPARE(o->ui.confirmations.at(0).button, QString(action == "role" ? "确认" : "删除"));
        // Passwords are typed into obscured fields; names are not.
        for (const auto& p : o->ui.prompts)
            QCOMPARE(p.obscured, p.title != "新建用户");
        // carol appears through the reload after the POST, at the end of the list.
        if (action == "create")
            QCOMPARE(userNames(o->page), (QStringList{"demo", "lin", "carol"}));
    }

    void userActionsThatSendNothing_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<QStringList>("typed");   // "<cancel>" for a cancelled prompt
        QTest::newRow("role change declined") << "role" << false << QStringList{};
        QTest::newRow("delete declined") << "delete" << false << QStringList{};
        QTest::newRow("reset cancelled") << "reset" << true << QStringList{"<cancel>"};
        // The password is sent untrimmed elsewhere, yet one made of spaces alone counts as blank
        // and ends the action.
        QTest::newRow("reset with spaces only") << "reset" << true << QStringList{"   "};
        QTest::newRow("create: name cancelled") << "create" << true << QStringList{"<cancel>"};
        QTest::newRow("create: blank name") << "create" << true << QStringList{"  ", "secret123"};
        QTest::newRow("create: password cancelled") << "create" << true << QStringList{"carol", "<cancel>"};
        QTest::newRow("create: password of spaces") << "create" << true << QStringList{"carol", "    "};
    }
    void userActionsThatSendNothing()
    {
        QFETCH(QString, action);
        QFETCH(bool, confirm);
        QFETCH(QStringList, typed);
        auto o = open<AdminUsersPageModel>();
        QVERIFY(o);
        o->ui.confirmAnswers = {confirm};
        // A cancelled prompt answers with nullopt, which differs from an empty or blank text. Both
        // must stop the action, so the data rows cover each of them.
        for (const QString& t : typed)
            o->ui.textAnswers.push_back(t == "<cancel>" ? std::nullopt : std::optional<QString>(t));
        run(o->page, action, userNamed(o->page, "lin"));
        // Joining the requests into one string makes a failed comparison print what was sent.
        QCOMPARE(pageRequests(standin.requestLog()).join(" | "), QString());
        QVERIFY(o->ui.snacks.isEmpty());
        if (action == "create" && typed.size() == 2 && typed.at(0).trimmed().isEmpty())
            QCOMPARE(o->ui.prompts.size(), 1);   // a blank name ends before the password
    }

    void usersWithoutIdOrStrictFlags()
    {
        // Scripted list: a row without an id, flags that are not exactly
        // true, a locked user.
        standin.script("GET", "/api/users",
                       answers(QJsonArray{QJsonObject{{"username", "ghost"}},
                                          QJsonObject{{"id", 2}, {"username", "lin"}, {"disabled", 1},
                                                      {"role", "Admin"}, {"login_locked", true}}}));
        // The script is set before the page opens because the first load is what uses it up.
        auto o = open<AdminUsersPageModel>();
        QVERIFY(o);
        // Enough answers are queued for the questions to be accepted. Were the check for a missing
        // id to fail, the action would go on to a request or a snack and be noticed below.
        o->ui.confirmAnswers = {true, true, true};
        o->ui.textAnswers = {QString("password1")};
        // The row is taken by position, and its JSON object is a copy that later reloads do not
        // change.
        const QJsonObject ghost = o->page.objectAt(0);
        for (const char* action : {"role", "disabled", "reset", "unlock", "delete"})
            run(o->page, action, ghost);
        QVERIFY(o->ui.confirmations.isEmpty() && o->ui.prompts.isEmpty() && o->ui.snacks.isEmpty());
        QCOMPARE(pageRequests(standin.requestLog()).join(" | "), QString());

        // Unlocking does not reload: the chip stays until the next load.
        const QJsonObject lin = o->page.objectAt(1);
        await(o->page.unlock(lin));
        QCOMPARE(o->ui.snackTexts(), QStringList{"已解除登录锁定"});
        QVERIFY(o->page.rows()->rows().at(1).value("locked").toBool());
        // "1" is not disabled and "Admin" is not an administrator.
        standin.clearLog();
        // Both toggles work from the copy made earlier. The first one reloads the real list, but
        // the second still sees the role "Admin" and so asks for "admin". Likewise the flag 1
        // counts as not disabled, which makes the toggle send true.
        await(o->page.toggleDisabled(lin));
        await(o->page.toggleRole(lin));
        QCOMPARE(changes(standin.requestLog()),
                 (QStringList{R"(PATCH /api/users/2 {"disabled":true})", R"(PATCH /api/users/2 {"role":"admin"})"}));
        // The real list after the reloads.
        QCOMPARE(userNames(o->page), (QStringList{"demo", "lin"}));
    }

    void failedUserActionsReloadNothing()
    {
        auto o = open<AdminUsersPageModel>();
        QVERIFY(o);
        standin.script("PATCH", "/api/users/2", answers(failure("该用户正在使用中。"), 409));
        standin.script("POST", "/api/users/2/reset-password", answers(failure("密码过于简单。"), 422));
        o->ui.textAnswers = {QString("12345678")};
        const QJsonObject lin = userNamed(o->page, "lin");
        await(o->page.toggleDisabled(lin));
        await(o->page.resetPassword(lin));
        // The server's messages are shown as they came, one for each failed action and in the
        // order of the calls.
        QCOMPARE(o->ui.snackTexts(), (QStringList{"该用户正在使用中。", "密码过于简单。"}));
        QCOMPARE(countOf(standin.requestLog(), "GET", "/api/users"), 0);
        // A failed action is reported by its snack alone; error() is left for failed loads, as
        // failedFirstLoad shows.
        QVERIFY(o->page.error().isEmpty());
    }

    // --- roles ------------------------------------------------------------------------------

    void rolesLoadSelectsTheFirst()
    {
        auto o = open<AdminRolesPageModel>();
        QVERIFY(o);
        QCOMPARE(o->page.count(), 3);
        QCOMPARE(o->page.selectedId(), QString("admin"));
        // The admin system role is read-only although not immutable, and not deletable.
        QVERIFY(o->page.readOnly());
        // The two flags answer different questions: readOnly() blocks saving the permissions,
        // deletable() decides whether removal may start at all.
        QVERIFY(!o->page.deletable());
        QCOMPARE(o->page.rows()->rows().at(0).value("selected").toBool(), true);
        QCOMPARE(o->page.groups().size(), 4);
        // Saving a read-only role sends nothing.
        await(o->page.saveRole({"nav.chat"}));
        QCOMPARE(pageRequests(standin.requestLog()).join(" | "), QString());
        // A non-deletable role is refused without a request.
        await(o->page.removeRole());
        QCOMPARE(pageRequests(standin.requestLog()).join(" | "), QString());
        // Just one snack proves that the refused save above was silent, while the refused delete
        // explains itself.
        QCOMPARE(o->ui.snacks.size(), 1);
        QCOMPARE(o->ui.snacks.at(0).text, QString("系统内置角色不可删除"));
        QCOMPARE(o->ui.snacks.at(0).durationMs, 4000);
        QVERIFY(o->ui.confirmations.isEmpty());
    }

    void chipEditsAndSave()
    {
        auto o = open<AdminRolesPageModel>();
        QVERIFY(o);
        o->page.select(2);   // 研究员: holds a key the catalogue lacks
        QCOMPARE(o->page.selectedName(), QString("研究员"));
        QVERIFY(!o->page.readOnly());
        // An added key goes to the end of the list, which is why agents.create comes last in the
        // saved body. Adding it twice must not send it twice.
        o->page.setPermission("agents.create", true);
        o->page.setPermission("agents.create", true);   // already there: once
        o->page.setPermission("nav.chat", false);
        // Edits survive selecting another role and coming back.
        o->page.select(1);
        o->page.setPermission("nav.files", true);
        o->page.select(2);
        QCOMPARE(AdminRolesPageModel::permissionsOf(*o->page.selected()),
                 (QStringList{"knowledge.manage", "legacy.export", "agents.create"}));
        // The subtitle counts the edited set, not the saved one: nav.chat is gone and
        // agents.create was added, which leaves three.
        QCOMPARE(o->page.rows()->rows().at(2).value("subtitle").toString(), QString("3 项权限"));
        QCOMPARE(pageRequests(standin.requestLog()).join(" | "), QString());

        // save() returns at once without something to await, so saving() is already true on the
        // next line and the test polls until it falls back to false.
        o->page.save();
        QVERIFY(o->page.saving());
        QTRY_VERIFY_WITH_TIMEOUT(!o->page.saving(), 10000);
        const QJsonArray log = standin.requestLog();
        // The id "role 研究" is escaped as UTF-8 bytes, with the space as %20. A single PATCH is
        // expected: the unsaved edit of the other role is not sent along.
        QCOMPARE(changes(log), QStringList{"PATCH /api/users/roles/role%20%E7%A0%94%E7%A9%B6 "
                                           R"({"permissions":["knowledge.manage","legacy.export","agents.create"]})"});
        // The reload after a save fetches both lists once, the roles and the permission catalogue.
        QCOMPARE(countOf(log, "GET", "/api/users/roles"), 1);
        QCOMPARE(countOf(log, "GET", "/api/users/permissions"), 1);
        QCOMPARE(o->ui.snackTexts(), QStringList{"权限已保存"});
        // The selection is held across the reload, although the default after a first load is the
        // first role.
        QCOMPARE(o->page.selectedId(), QString("role 研究"));
        // The reload discarded the other role's unsaved edit.
        o->page.select(1);
        QCOMPARE(AdminRolesPageModel::permissionsOf(*o->page.selected()), (QStringList{"nav.chat", "agents.create"}));

        // Refresh discards edits too.
        o->page.setPermission("nav.files", true);
        await(o->page.reload());
        QCOMPARE(AdminRolesPageModel::permissionsOf(*o->page.selected()), (QStringList{"nav.chat", "agents.create"}));
    }

    void failedSaveReloadsTheServersState()
    {
        auto o = open<AdminRolesPageModel>();
        QVERIFY(o);
        // The asterisk stands for the role id, so the answer fits whichever role is saved.
        standin.script("PATCH", "/api/users/roles/*", answers(failure("权限键无效。"), 422));
        o->page.select(1);
        o->page.setPermission("nav.files", true);
        await(o->page.saveRole(AdminRolesPageModel::permissionsOf(*o->page.selected())));
        QCOMPARE(o->ui.snackTexts(), QStringList{"权限键无效。"});
        // A failed save does reload, unlike a failed user action, so the edited chips go back to
        // what the server holds, as the next check shows.
        QCOMPARE(countOf(standin.requestLog(), "GET", "/api/users/roles"), 1);
        QCOMPARE(AdminRolesPageModel::permissionsOf(*o->page.selected()), (QStringList{"nav.chat", "agents.create"}));
        QVERIFY(!o->page.saving());
    }

    void createAndDeleteMoveTheSelection()
    {
        auto o = open<AdminRolesPageModel>();
        QVERIFY(o);
        o->ui.textAnswers = {QString(" 审计员 ")};
        await(o->page.createRole());
        QCOMPARE(o->ui.prompts.at(0).title, QString("新建角色模板"));
        QCOMPARE(o->ui.prompts.at(0).label, QString("角色名称"));
        QCOMPARE(changes(standin.requestLog()),
                 QStringList{R"(POST /api/users/roles {"user_role_name":"审计员","permissions":[]})"});
        QCOMPARE(o->ui.snackTexts(), QStringList{"角色已创建"});
        QCOMPARE(o->page.count(), 4);
        // The new role is selected after the reload, and the name shown is the trimmed one.
        QCOMPARE(o->page.selectedName(), QString("审计员"));
        // The request carried no id, so this one was given by the server.
        QVERIFY(o->page.selectedId().startsWith("role_"));
        QVERIFY(o->page.groups().size() > 0);

        // Deleting it: confirmed, then the first role is selected again.
        standin.clearLog();
        // The id is kept before the removal, because afterwards selectedId() already names another
        // role.
        const QString id = o->page.selectedId();
        o->ui.confirmAnswers = {true};
        await(o->page.removeRole());
        QCOMPARE(o->ui.confirmations.at(0).title, QString("删除角色“审计员”？"));
        QCOMPARE(o->ui.confirmations.at(0).message, QString("使用该角色的用户需要重新分配。"));
        QCOMPARE(changes(standin.requestLog()), QStringList{"DELETE /api/users/roles/" + id});
        // Snacks pile up over the whole test, since clearLog() empties the request log and not the
        // recorded messages.
        QCOMPARE(o->ui.snackTexts(), (QStringList{"角色已创建", "角色已删除"}));
        QCOMPARE(o->page.selectedId(), QString("admin"));
        QCOMPARE(o->page.count(), 3);

        // A failed create changes nothing, the selection included.
        standin.clearLog();
        standin.script("POST", "/api/users/roles", answers(failure("名称已存在。"), 409));
        // A role other than the first is selected, so a wrong fall back to the default selection
        // would show.
        o->page.select(2);
        o->ui.textAnswers = {QString("研究员")};
        await(o->page.createRole());
        QCOMPARE(o->ui.snackTexts().last(), QString("名称已存在。"));
        QCOMPARE(o->page.selectedId(), QString("role 研究"));
        QCOMPARE(countOf(standin.requestLog(), "GET", "/api/users/roles"), 0);
    }

    void failedFirstLoad()
    {
        standin.script("GET", "/api/users/permissions", answers(failure("目录暂时不可用。"), 503));
        // The page object is still returned when its first load fails; the failure shows in the
        // page's own state.
        auto o = open<AdminRolesPageModel>();
        QVERIFY(o);
        // Neither list is stored, nothing is selected, the error is set.
        QCOMPARE(o->page.count(), 0);
        // The roles request had no scripted failure, yet no role is kept: the page takes both
        // lists or neither.
        QVERIFY(!o->page.hasSelection());
        QVERIFY(o->page.showEmpty());
        QCOMPARE(o->page.error(), QString("目录暂时不可用。"));
        // Refresh tries again.
        await(o->page.reload());
        // The scripted failure was used up by the first load, so this one gets the real catalogue,
        // clears the error and selects the first role.
        QVERIFY(o->page.error().isEmpty());
        QCOMPARE(o->page.selectedId(), QString("admin"));
    }
};

// Runs the tests on a QCoreApplication, without a GUI. The moc output is included below because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestAdminPages)
#include "tst_admin_pages.moc"
