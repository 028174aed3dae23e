/*
 * Checks which navigation entries and destinations a user profile may reach. Profiles are built
 * from a role, a set of permission names and an owner flag, then passed to the sidebar builder, to
 * the destination check and to the permission helpers. The sidebar and the destinations are tested
 * apart because they use different ids and can answer differently for the same profile, as with
 * user-runtime. The full entry list serves both as the expected catalogue and as the starting
 * point for the administrator rows.
 */
#include "core/navigation.h"
#include "state/permissions.h"

#include <QtTest>

namespace {
// Only role, permissions and owner flag vary between the tests; the id is a fixed value.
// Permission names are taken exactly as written, which the case-sensitivity rows rely on.
UserProfile profile(const QString& role, const QStringList& perms, bool owner = false)
{
    UserProfile p;
    p.id = 1;
    p.role = role;
    p.permissions = QSet<QString>(perms.begin(), perms.end());
    p.workspaceOwner = owner;
    return p;
}
QStringList ids(const QList<NavEntry>& entries)
{
    QStringList out;
    for (const auto& e : entries)
        out.append(e.id);
    return out;
}
// The order is part of the expectation. A new catalogue entry has to be added at its place here,
// and the fixed indices in catalogueOrderAndGroups shift if it goes in before them.
const QStringList kAllEntries = {"chat", "experts", "tasks", "token-usage", "user-runtime", "personalization",
                                 "channels", "connectors", "skill-packages", "knowledge-bases", "bridge",
                                 "workbench", "acp", "admin-users", "models", "admin-storage", "admin-plugins",
                                 "admin-security", "admin-advanced"};
}  // namespace

// Lets a whole profile be stored as a column value in sidebar_data.
Q_DECLARE_METATYPE(UserProfile)

class TestNavigation : public QObject {
    Q_OBJECT
private slots:
    void catalogueOrderAndGroups()
    {
        // This comparison comes first because QCOMPARE leaves the function on failure: the indices
        // below are reached only once the list has the expected length and order.
        QCOMPARE(ids(navigation::catalogue()), kAllEntries);
        const NavEntry& bridge = navigation::catalogue().at(10);
        QCOMPARE(bridge.title, QString::fromUtf8("云端协同"));
        QCOMPARE(bridge.group, NavGroup::settings);
        QCOMPARE(bridge.badge, std::optional<QString>("Beta"));
        QCOMPARE(navigation::catalogue().at(12).group, NavGroup::control);
        QCOMPARE(navigation::catalogue().at(18).group, NavGroup::admin);
        QCOMPARE(navigation::catalogue().at(3).title, QString::fromUtf8("Token 统计"));
    }

    void sidebar_data()
    {
        QTest::addColumn<UserProfile>("user");
        QTest::addColumn<QStringList>("entries");
        // An administrator needs no permissions, but without the owner flag loses exactly one
        // entry, user-runtime.
        QStringList adminAll = kAllEntries;
        adminAll.removeAll("user-runtime");
        QTest::newRow("admin, not owner") << profile("admin", {}) << adminAll;
        QTest::newRow("admin, owner") << profile("admin", {}, true) << kAllEntries;
        // chat and bridge need no permission, so they appear in every row below as well.
        QTest::newRow("plain user") << profile("user", {}) << QStringList{"chat", "bridge"};
        QTest::newRow("mbti only") << profile("user", {"mbti"}) << QStringList{"chat", "personalization", "bridge"};
        // Either terminal or browser is enough for workbench; the browser half is covered by the
        // acp row.
        QTest::newRow("terminal only") << profile("user", {"terminal"}) << QStringList{"chat", "bridge", "workbench"};
        // For an ordinary user this entry needs both the permission and the owner flag. This row
        // and the two after it try permission alone, both together, and the flag alone.
        QTest::newRow("runtime, not owner") << profile("user", {"user_runtime"}) << QStringList{"chat", "bridge"};
        QTest::newRow("runtime, owner") << profile("user", {"user_runtime"}, true)
                                        << QStringList{"chat", "user-runtime", "bridge"};
        QTest::newRow("owner without runtime") << profile("user", {}, true) << QStringList{"chat", "bridge"};
        // Holding permissions called acp and admin gives neither the acp entry nor any admin
        // entry; workbench comes from browser.
        QTest::newRow("acp for users never")
            << profile("user", {"acp", "admin", "browser"}) << QStringList{"chat", "bridge", "workbench"};
        // The role is compared exactly too: "Admin" is no administrator, and "Tasks" does not open
        // tasks.
        QTest::newRow("case matters") << profile("Admin", {"Tasks", "TASKS"}) << QStringList{"chat", "bridge"};
        // The result follows catalogue order, not the order of the permissions: experts and tasks
        // are granted last but come right after chat.
        QTest::newRow("several") << profile("user", {"token_usage", "knowledge_settings", "sso", "captcha", "voice",
                                                     "storage_backends", "plugins", "admin_console", "channels",
                                                     "connectors", "skill_packages", "experts", "tasks"})
                                 << QStringList{"chat", "experts", "tasks", "token-usage", "channels", "connectors",
                                                "skill-packages", "knowledge-bases", "bridge", "admin-users",
                                                "models", "admin-storage", "admin-plugins", "admin-security",
                                                "admin-advanced"};
    }
    void sidebar()
    {
        QFETCH(UserProfile, user);
        QFETCH(QStringList, entries);
        QCOMPARE(ids(navigation::buildSidebarNavigation(&user)), entries);
    }

    void noProfile()
    {
        // Without a profile even chat and bridge are missing, although any signed-in user in the
        // rows above gets them.
        QVERIFY(navigation::buildSidebarNavigation(std::optional<UserProfile>()).isEmpty());
        // These four ids are open to all seven profiles of the destination table, so a refusal
        // here can only come from the absent profile.
        for (const char* id : {"chat", "account", "files", "bridge"})
            QVERIFY(!navigation::nativeDestinationAllowed(std::optional<UserProfile>(), id));
    }

    void navAllowedKeys()
    {
        const UserProfile user = profile("user", {"desktop"});
        QVERIFY(permissions::navAllowed(user, "files"));     // not in the table
        // The key and the permission have different names: desktop opens remote-desktop, but not
        // remote-phone.
        QVERIFY(permissions::navAllowed(user, "remote-desktop"));
        QVERIFY(!permissions::navAllowed(user, "remote-phone"));
        // acp follows the role, so the permission of the same name does not help a plain user.
        QVERIFY(!permissions::navAllowed(profile("user", {"acp"}), "acp"));
        QVERIFY(permissions::navAllowed(profile("admin", {}), "acp"));
        // An empty list matches nothing for a user, while the administrator role passes before any
        // name is looked at.
        QVERIFY(!permissions::userCanAny(user, {}));
        QVERIFY(permissions::userCanAny(profile("admin", {}), {}));
        QVERIFY(permissions::userCan(profile("admin", {}), "anything"));
        QVERIFY(!permissions::userCan(user, "Desktop"));
    }

    // The destination table for a set of profiles: "u" plain user, "a" admin
    // (not owner), "o" owner holding user_runtime, "r" non-owner holding
    // user_runtime, "t" user holding terminal and browser, "p" user holding
    // providers, users, skills, skill_packages and knowledge_bases.
    void destinations_data()
    {
        // Each row names a destination and the letters of the profiles that may open it; a letter
        // left out means the profile must be refused.
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("allowedFor");
        QTest::newRow("chat") << "chat" << "uaorstp";
        QTest::newRow("agents") << "agents" << "a";
        QTest::newRow("files") << "files" << "uaorstp";
        QTest::newRow("tasks") << "tasks" << "a";
        QTest::newRow("token-usage") << "token-usage" << "a";
        QTest::newRow("admin-users") << "admin-users" << "ap";
        QTest::newRow("admin-roles") << "admin-roles" << "ap";
        QTest::newRow("admin-advanced") << "admin-advanced" << "a";
        QTest::newRow("admin-models") << "admin-models" << "ap";
        QTest::newRow("connectors") << "connectors" << "a";
        QTest::newRow("bridge") << "bridge" << "uaorstp";
        QTest::newRow("acp") << "acp" << "a";
        QTest::newRow("teams") << "teams" << "a";
        QTest::newRow("skill-packages") << "skill-packages" << "ap";
        // Here r is allowed without being owner, unlike in the sidebar.
        QTest::newRow("user-runtime") << "user-runtime" << "aor";
        QTest::newRow("terminal") << "terminal" << "at";
        QTest::newRow("browser") << "browser" << "at";
        QTest::newRow("skills") << "skills" << "ap";
        QTest::newRow("agent-skills") << "agent-skills" << "ap";
        QTest::newRow("knowledge") << "knowledge" << "ap";
        QTest::newRow("account") << "account" << "uaorstp";
        // A sidebar id is not automatically a destination: models is refused even to the
        // administrator, while admin-models is accepted.
        QTest::newRow("unknown") << "models" << "";
        QTest::newRow("experts is a sidebar key") << "experts" << "";
        QTest::newRow("empty") << "" << "";
    }
    void destinations()
    {
        QFETCH(QString, id);
        QFETCH(QString, allowedFor);
        // Profile s holds acp, teams and a capitalised Terminal, and the rows still give it no
        // more than the plain user u.
        const QHash<QChar, UserProfile> profiles = {
            {'u', profile("user", {})},
            {'a', profile("admin", {})},
            {'o', profile("user", {"user_runtime"}, true)},
            {'r', profile("user", {"user_runtime"}, false)},
            {'s', profile("user", {"acp", "teams", "Terminal"})},
            {'t', profile("user", {"terminal", "browser"})},
            {'p', profile("user", {"providers", "users", "skills", "skill_packages", "knowledge_bases"})},
        };
        // The hash has no fixed order, which is fine as each profile is checked independently. One
        // row covers seven profiles, so the message has to name the one that failed.
        for (auto it = profiles.begin(); it != profiles.end(); ++it) {
            const bool expected = allowedFor.contains(it.key());
            QVERIFY2(navigation::nativeDestinationAllowed(&it.value(), id) == expected,
                     qPrintable(QString("profile %1: expected %2").arg(it.key()).arg(expected)));
        }
    }

    void runtimeDestinationWithoutOwnerFlag()
    {
        // One profile, two answers: the destination asks for the permission alone, the navigation
        // rule also for the owner flag.
        const UserProfile p = profile("user", {"user_runtime"});
        QVERIFY(navigation::nativeDestinationAllowed(&p, "user-runtime"));
        QVERIFY(!permissions::navAllowed(p, "user-runtime"));
    }

    void groupNames()
    {
        // Names match exactly, and one that does not fit gives an empty optional rather than a
        // default group.
        QCOMPARE(navigation::groupFromName("control"), std::optional<NavGroup>(NavGroup::control));
        QCOMPARE(navigation::groupFromName("Control"), std::optional<NavGroup>());
        QCOMPARE(navigation::groupName(NavGroup::admin), QString("admin"));
    }
};

QTEST_GUILESS_MAIN(TestNavigation)
#include "tst_navigation.moc"
