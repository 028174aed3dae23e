// The row rules of the administration pages: the avatar initial by
// grapheme, the user search, a user row's chips and menu, and the role
// list's subtitles, read-only rule and permission groups.
#include "ui/account/admin_roles.h"
#include "ui/account/admin_users.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

namespace {

// Parse errors are not reported: broken text gives an empty object, so a row with a typo is tested
// as a user or role without members.
QJsonObject object(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

QStringList menuTexts(const QVariantList& menu)
{
    // Joins the value sent on selection with the text shown, in menu order, so a comparison
    // catches a wrong label, a moved entry and an extra one.
    QStringList out;
    for (const QVariant& e : menu)
        out << e.toMap().value("value").toString() + ":" + e.toMap().value("text").toString();
    return out;
}

QStringList names(const QList<QJsonObject>& users)
{
    // Usernames are enough to identify the results, as the three users in search() have different
    // ones. The order is kept and therefore compared too.
    QStringList out;
    for (const QJsonObject& u : users)
        out << u.value("username").toString();
    return out;
}

// "heading: label+, label-" per group, "+" for a granted permission.
QStringList describe(const QVariantList& groups)
{
    // Flattens the nested groups to one text each, so a single comparison covers the order of the
    // groups, the order of their entries and the granted marks. An entry without "checked" reads
    // as not granted.
    QStringList out;
    for (const QVariant& g : groups) {
        QStringList labels;
        for (const QVariant& e : g.toMap().value("entries").toList())
            labels << e.toMap().value("label").toString() + (e.toMap().value("checked").toBool() ? "+" : "-");
        out << g.toMap().value("heading").toString() + ": " + labels.join(", ");
    }
    return out;
}

}  // namespace

// Tests with a "_data" slot run once per row; userIds() and permissionGroups() have none and run
// once. The rows are plain JSON handed to static functions, so the tests can run in any order.
class TestAdminPages : public QObject {
    Q_OBJECT

private slots:
    void initials_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("initial");
        QTest::newRow("latin") << "alice" << "A";
        QTest::newRow("accented lower case") << "émile" << "É";
        // The letter and its accent are two code points but one grapheme. Upper-casing changes
        // only the letter, and the result stays in two code points instead of becoming the single
        // É.
        QTest::newRow("combining accent stays with its letter") << QString("e\u0301mile") << QString("E\u0301");
        // This emoji is three code points, two pictures and a joiner, in five UTF-16 units. Taking
        // the first QChar would leave half a surrogate pair, and taking the first code point would
        // show a different picture.
        QTest::newRow("emoji of several code points")
            << QString("👩‍💻dev") << QString("👩‍💻");
        // A flag is a pair of regional indicators, four UTF-16 units in all. Both must be taken or
        // no flag is drawn.
        QTest::newRow("flag") << QString("🇨🇳team") << QString("🇨🇳");
        QTest::newRow("han") << "林小雨" << "林";
        QTest::newRow("empty") << "" << "?";
    }
    void initials()
    {
        QFETCH(QString, name);
        QFETCH(QString, initial);
        QCOMPARE(AdminUsersPageModel::initialOf(name), initial);
        // For the empty name the username is left out altogether, so that row tests a missing
        // member as well. The id is there, yet the initial must be "?" and not "5".
        QJsonObject user{{"id", 5}};
        if (!name.isEmpty())
            user.insert("username", name);
        QCOMPARE(AdminUsersPageModel::userRow(user, false).value("initial").toString(), initial);
    }

    void search_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("found");
        // An empty search returns the whole list in its given order. Blanks alone behave the same,
        // because the text is trimmed first.
        QTest::newRow("empty") << "" << QStringList{"demo", "lin", "Zhao"};
        QTest::newRow("spaces only") << "   " << QStringList{"demo", "lin", "Zhao"};
        QTest::newRow("upper-case letters find lower-case names") << "LIN" << QStringList{"lin"};
        // After trimming, the text is found in the middle of the display name 林小雨, so a match need
        // not be at the start.
        QTest::newRow("display name, trimmed") << "  小雨 " << QStringList{"lin"};
        QTest::newRow("lower-case letters find upper-case names") << "zha" << QStringList{"Zhao"};
        // Two of the three users have an address with "example" in it, so an empty result shows
        // that the field is left out. The next row does the same for the role of "demo".
        QTest::newRow("e-mail is not searched") << "example" << QStringList{};
        QTest::newRow("role is not searched") << "admin" << QStringList{};
    }
    void search()
    {
        QFETCH(QString, search);
        QFETCH(QStringList, found);
        const QList<QJsonObject> users{
            object(R"({"id":1,"username":"demo","display_name":"演示用户","email":"demo@example.com","role":"admin"})"),
            object(R"({"id":2,"username":"lin","display_name":"林小雨"})"),
            object(R"({"id":3,"username":"Zhao","email":"zhao@example.com"})")};
        QCOMPARE(names(AdminUsersPageModel::filter(users, search)), found);
    }

    void userRows_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("me");
        // One digit per flag, so "1100" means the own row of an administrator and "0011" a user
        // who is both disabled and locked.
        QTest::addColumn<QString>("chips");   // me, admin, disabled, locked as 1/0
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QStringList>("menu");
        // The role entry names the action and not the state: an administrator is offered removal
        // of the role, and a user who is not disabled is offered disabling.
        QTest::newRow("own administrator row: no delete")
            << R"({"id":1,"username":"demo","display_name":"演示用户","email":"demo@x.cn","role":"admin"})" << true
            << "1100" << "演示用户 · demo@x.cn"
            << QStringList{"role:取消管理员", "disabled:禁用账号", "reset:重置密码"};
        // The unlock entry appears only for a locked user, between reset and delete. The subtitle
        // is the address alone, with no separator for the missing display name.
        QTest::newRow("disabled and locked user")
            << R"({"id":2,"username":"lin","email":"lin@x.cn","disabled":true,"login_locked":true})" << false
            << "0011" << "lin@x.cn"
            << QStringList{"role:设为管理员", "disabled:启用账号", "reset:重置密码", "unlock:解除登录锁定",
                           "delete:删除用户"};
        // The flags must be the value true and the role exactly "admin": 1, "true" and "Admin" set
        // nothing. The empty display name and missing address leave an empty subtitle without a
        // separator.
        QTest::newRow("flags that are not exactly true")
            << R"({"id":3,"username":"x","display_name":"","disabled":1,"login_locked":"true","role":"Admin"})"
            << false << "0000" << ""
            << QStringList{"role:设为管理员", "disabled:禁用账号", "reset:重置密码", "delete:删除用户"};
        // A missing id does not shorten the menu; the delete entry is withheld from the own row,
        // not from a row without an id.
        QTest::newRow("no id: the full menu") << R"({"username":"ghost","display_name":"无编号"})" << false
                                              << "0000" << "无编号"
                                              << QStringList{"role:设为管理员", "disabled:禁用账号",
                                                             "reset:重置密码", "delete:删除用户"};
    }
    void userRows()
    {
        QFETCH(QString, user);
        QFETCH(bool, me);
        QFETCH(QString, chips);
        QFETCH(QString, subtitle);
        QFETCH(QStringList, menu);
        const QVariantMap row = AdminUsersPageModel::userRow(object(user.toUtf8()), me);
        QString seen;
        // The order of these keys must match the order of digits in the "chips" column.
        for (const char* key : {"me", "admin", "disabled", "locked"})
            seen += row.value(key).toBool() ? "1" : "0";
        QCOMPARE(seen, chips);
        QCOMPARE(row.value("subtitle").toString(), subtitle);
        QCOMPARE(menuTexts(row.value("menu").toList()), menu);
    }

    void userIds()
    {
        QCOMPARE(AdminUsersPageModel::idOf(object(R"({"id":42})")), std::optional<qint64>(42));
        // An id written as text is not converted, so the result is the same as for a missing id.
        QCOMPARE(AdminUsersPageModel::idOf(object(R"({"id":"42"})")), std::nullopt);
        QCOMPARE(AdminUsersPageModel::idOf(object(R"({"username":"a"})")), std::nullopt);
        // Rows are told apart by id when they have one.
        QCOMPARE(AdminUsersPageModel::userRow(object(R"({"id":42})"), false).value("key").toString(), QString("42"));
    }

    void roleRows_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<bool>("readOnly");
        // The admin system role is read-only even though "immutable" is false, so either condition
        // is enough. The permissions are counted, 2 here.
        QTest::newRow("admin system role, not immutable")
            << R"({"user_role_id":"admin","permissions":["a","b"],"system_role":"admin","immutable":false})"
            << "2 项权限 · 系统" << true;
        // "immutable" alone makes a role read-only, but the system mark comes from "system_role"
        // and is missing here.
        QTest::newRow("custom immutable role") << R"({"user_role_id":"r","permissions":[],"immutable":true})"
                                               << "0 项权限" << true;
        QTest::newRow("other system role, editable")
            << R"({"user_role_id":"u","permissions":["a"],"system_role":"user","immutable":false})"
            << "1 项权限 · 系统" << false;
        // A null system role counts as none, the text "true" does not make the role immutable, and
        // missing permissions count as 0.
        QTest::newRow("null system role, missing permissions")
            << R"({"user_role_id":"c","system_role":null,"immutable":"true"})" << "0 项权限" << false;
    }
    void roleRows()
    {
        QFETCH(QString, role);
        QFETCH(QString, subtitle);
        QFETCH(bool, readOnly);
        const QJsonObject r = object(role.toUtf8());
        QCOMPARE(AdminRolesPageModel::roleRow(r, std::nullopt).value("subtitle").toString(), subtitle);
        QCOMPARE(AdminRolesPageModel::isReadOnly(r), readOnly);
    }

    void permissionGroups()
    {
        // Groups in the order their category first occurs, entries in
        // catalogue order; no category is "其他"; a missing label is the key.
        const QList<QJsonObject> catalogue{
            object(R"({"key":"nav.chat","label":"对话","category":"nav"})"),
            object(R"({"key":"misc.beta"})"),
            object(R"({"key":"agents.create","label":"创建助手","category":"action"})"),
            object(R"({"key":"nav.files","label":"文件","category":"nav"})"),
            object(R"({"key":"kb","label":"知识库","category":"工作台"})"),
            object(R"({"key":"misc.old","label":"旧功能"})")};
        // "nav" and "action" have translated headings, while an unknown category such as "工作台" is
        // its own heading. The granted key "gone" is not in the catalogue and adds no entry.
        QCOMPARE(describe(AdminRolesPageModel::groupsOf(catalogue, {"nav.files", "misc.beta", "gone"})),
                 (QStringList{"导航可见性: 对话-, 文件+", "其他: misc.beta+, 旧功能-", "操作权限: 创建助手-",
                              "工作台: 知识库-"}));
        // Keys that are not texts are read as texts.
        QCOMPARE(AdminRolesPageModel::permissionsOf(object(R"({"permissions":["a",7,true]})")),
                 (QStringList{"a", "7", "true"}));
    }
};

// The moc include that follows supplies the meta-object code for the Q_OBJECT class declared in
// this source file.
QTEST_MAIN(TestAdminPages)
#include "tst_admin_pages.moc"
