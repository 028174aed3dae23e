// The compact frame's rules: the greeting's fallbacks, the conversation
// titles and the search filter with the untitled fallback, the two menus,
// the service tiles by owner and permission, and the sign-in checks (a
// sign-in that passes them reaches an unreachable server and fails).
#include "data/api.h"
#include "data/session_store.h"
#include "state/app_controller.h"
#include "support/async_wait.h"
#include "support/fakes.h"
#include "ui/mobile/mobile_login.h"
#include "ui/mobile/mobile_workspace.h"

#include <QtTest>

namespace {

// An empty title is a valid input here and stands for an untitled conversation, so the title and
// filter cases can exercise the fallback text. Fields not set keep their defaults.
Conversation conversation(const QString& id, const QString& title, bool pinned = false)
{
    Conversation c;
    c.threadId = id;
    c.title = title;
    c.pinned = pinned;
    return c;
}

// The name is the same for each agent, because the menu, status line and tile cases below depend
// on ownership and state alone. The default state is one that does not count as running.
Agent agent(const QString& id, bool owner, const QString& state = QStringLiteral("stopped"))
{
    Agent a;
    a.agentId = id;
    a.name = QStringLiteral("写作助手");
    a.isOwner = owner;
    a.state = state;
    return a;
}

// Reduces a menu to one field per entry, so a single comparison checks both content and order. The
// default key yields the action ids, and "text" yields the captions. An entry without the key adds
// an empty string instead of vanishing, so a malformed entry still shows up in the comparison.
QStringList values(const QVariantList& entries, const char* key = "value")
{
    QStringList out;
    for (const QVariant& e : entries)
        out << e.toMap().value(QString::fromLatin1(key)).toString();
    return out;
}

}  // namespace

// Qt Test runs the private slots as cases. A slot with a sibling named with "_data" runs once for
// each row that the sibling adds, and QFETCH reads that row's columns by name, so names and types
// must match on both sides.
class TestMobileWorkspace : public QObject {
    Q_OBJECT
private slots:
    void greeting_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<QString>("expected");
        QTest::newRow("display name") << true << "Ada L." << "你好，Ada L.";
        // The user name is set to "ada" in greeting(), which is where the expected text gets it.
        QTest::newRow("empty display name: the user name") << true << "" << "你好，ada";
        QTest::newRow("nobody signed in") << false << "" << "你好，朋友";
    }
    void greeting()
    {
        QFETCH(bool, signedIn);
        QFETCH(QString, displayName);
        QFETCH(QString, expected);
        UserProfile user;
        user.username = "ada";
        user.displayName = displayName;
        // A null profile is how the absence of a signed-in user is expressed; the display name of
        // that row is then never looked at.
        QCOMPARE(mobile::greeting(signedIn ? &user : nullptr), expected);
    }

    void conversationFilter_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        // The expected ids are compared as lists, so the filter must also keep the input order.
        QTest::newRow("empty keeps all") << "" << QStringList{"a", "b", "c", "d"};
        QTest::newRow("capitals find lower case inside") << "PLAN" << QStringList{"a"};
        // Conversations b and d have empty titles. They match because the filter searches the
        // shown title "新的灵感", which contains "新的".
        QTest::newRow("untitled by its fallback") << "新的" << QStringList{"b", "d"};
        QTest::newRow("the query is not trimmed") << " plan" << QStringList{"a"};
        QTest::newRow("no match") << "zzz" << QStringList{};
    }
    void conversationFilter()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        const QList<Conversation> all{conversation("a", "Weekly plan"), conversation("b", ""), conversation("c", "发布清单"),
                                      conversation("d", "")};
        QStringList ids;
        for (const Conversation& c : mobile::filterThreads(all, query))
            ids << c.threadId;
        QCOMPARE(ids, expected);
    }

    void titlesAndMenus()
    {
        QCOMPARE(mobile::threadTitle(conversation("a", "")), QString("新的灵感"));
        QCOMPARE(mobile::threadStatus(conversation("a", "x", true)), QString("已置顶"));
        QCOMPARE(mobile::threadStatus(conversation("a", "x")), QString("继续这段对话"));
        // Pinning changes the caption of the middle entry: a pinned conversation offers "取消置顶", an
        // unpinned one "置顶".
        QCOMPARE(values(mobile::threadMenu(conversation("a", "x", true)), "text"),
                 (QStringList{"重命名", "取消置顶", "删除对话"}));
        QCOMPARE(values(mobile::threadMenu(conversation("a", "x"))), (QStringList{"rename", "pin", "delete"}));
        QCOMPARE(values(mobile::threadMenu(conversation("a", "x")), "text"), (QStringList{"重命名", "置顶", "删除对话"}));

        // Only owners get a menu; a running agent stops, any other starts.
        QVERIFY(mobile::agentMenu(agent("x", false, "running")).isEmpty());
        QCOMPARE(values(mobile::agentMenu(agent("x", true, "running"))), (QStringList{"edit", "stop", "delete"}));
        // "unknown" is neither running nor stopped, and the middle entry still offers to start the
        // agent.
        QCOMPARE(values(mobile::agentMenu(agent("x", true, "unknown")), "text"),
                 (QStringList{"编辑助手", "启动助手", "删除助手"}));
        QCOMPARE(mobile::agentStatusLine(agent("x", true, "running")), QString("我的专家 · 已就绪"));
        // The default state "stopped" gives the second half of the line, and the owner flag picks
        // the first half.
        QCOMPARE(mobile::agentStatusLine(agent("x", false)), QString("共享专家 · 未运行"));
    }

    void serviceTiles_data()
    {
        QTest::addColumn<int>("who");        // 0 nobody, 1 user, 2 admin
        QTest::addColumn<QStringList>("permissions");
        QTest::addColumn<int>("selected");   // 0 none, 1 shared, 2 own
        QTest::addColumn<QStringList>("expected");
        // The permission list is empty, yet both library tiles appear: the admin role is enough
        // for them. The files and tasks tiles come from owning the selected agent.
        QTest::newRow("admin, own agent") << 2 << QStringList() << 2
                                          << QStringList{"files", "tasks", "skill-packages", "knowledge"};
        // With a shared agent the files and tasks tiles drop out even for an admin, since they
        // depend on ownership and not on role.
        QTest::newRow("admin, shared agent") << 2 << QStringList() << 1 << QStringList{"skill-packages", "knowledge"};
        QTest::newRow("user without permissions, shared agent") << 1 << QStringList() << 1 << QStringList{};
        QTest::newRow("user, own agent") << 1 << QStringList() << 2 << QStringList{"files", "tasks"};
        // The permission is named "knowledge_bases" but the tile's key is "knowledge". No agent is
        // selected, so the library tiles do not need one.
        QTest::newRow("knowledge only") << 1 << QStringList{"knowledge_bases"} << 0 << QStringList{"knowledge"};
        QTest::newRow("skill packages only") << 1 << QStringList{"skill_packages"} << 0
                                             << QStringList{"skill-packages"};
        // The files and tasks tiles follow the agent's owner flag even when the profile is null.
        QTest::newRow("nobody, own agent") << 0 << QStringList() << 2 << QStringList{"files", "tasks"};
    }
    void serviceTiles()
    {
        QFETCH(int, who);
        QFETCH(QStringList, permissions);
        QFETCH(int, selected);
        QFETCH(QStringList, expected);
        UserProfile user;
        user.role = who == 2 ? "admin" : "user";
        user.permissions = QSet<QString>(permissions.begin(), permissions.end());
        // The second branch names std::optional<Agent> explicitly because std::nullopt and a plain
        // Agent have no common type for the conditional operator.
        const std::optional<Agent> a = selected == 0 ? std::nullopt : std::optional<Agent>(agent("x", selected == 2));
        QStringList keys;
        for (const mobile::ServiceTile& t : mobile::serviceTiles(who ? &user : nullptr, a, {}))
            keys << t.key;
        QCOMPARE(keys, expected);
    }

    // The predicate is asked about a tile's page component, and a tile whose component it rejects
    // is left out. The admin owns the agent here, so without the predicate the files and tasks
    // tiles would appear as well.
    void serviceTilesNeedTheirPage()
    {
        UserProfile admin;
        admin.role = "admin";
        const auto onlyLibraries = [](const QString& component) { return component == "LibrariesPage"; };
        QStringList keys;
        for (const mobile::ServiceTile& t : mobile::serviceTiles(&admin, agent("x", true), onlyLibraries)) {
            keys << t.key;
            // Both remaining tiles open the same component, and this argument tells them apart. A
            // missing argument also reads as false, so the skill package tile may either omit it
            // or set it to false.
            QCOMPARE(t.arguments.value("knowledgeMode").toBool(), t.key == "knowledge");
        }
        QCOMPARE(keys, (QStringList{"skill-packages", "knowledge"}));
    }

    void tabOutOfRangeShowsHome()
    {
        MobileWorkspaceModel model;
        model.setTab(2);
        QCOMPARE(model.shownTab(), 2);
        // The model stands on tab 2 before this call, so the expected 0 shows that an invalid
        // index leads to the first tab and not to the last valid one.
        model.setTab(7);
        QCOMPARE(model.shownTab(), 0);
    }

    void signInChecks_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("accountError");
        QTest::addColumn<QString>("passwordError");
        QTest::addColumn<bool>("sent");
        QTest::newRow("both empty") << "" << "" << "请输入账号" << "请输入密码" << false;
        // An account of blanks counts as empty, while a password of blanks is taken as typed in
        // the next row.
        QTest::newRow("account of spaces") << "   " << "secret" << "请输入账号" << "" << false;
        QTest::newRow("password of spaces passes") << "ada" << "   " << "" << "" << true;
    }
    void signInChecks()
    {
        QFETCH(QString, account);
        QFETCH(QString, password);
        QFETCH(QString, accountError);
        QFETCH(QString, passwordError);
        QFETCH(bool, sent);
        AppController controller(
            new PlatformApi(PlatformApi::Config{QStringLiteral("https://127.0.0.1:9"), {}, {}, {}}),
            std::make_shared<SecureSessionStore>(std::make_shared<testsupport::FakeSecretBackend>()));
        // Declared after the controller, so it is destroyed first and the pointer it is given
        // stays valid for its whole life.
        MobileLoginModel login;
        login.setController(&controller);
        login.setAccount(account);
        login.setPassword(password);
        // The checks and the attempt run inside this task, so the error texts are read only once
        // it has finished.
        testsupport::await(login.submitTask());
        QCOMPARE(login.accountError(), accountError);
        QCOMPARE(login.passwordError(), passwordError);
        // A sign-in that was sent ends with the controller's failure text.
        QCOMPARE(!login.error().isEmpty(), sent);
    }

    void passwordToggle()
    {
        MobileLoginModel login;
        QVERIFY(login.keepSignedIn());
        // The tip names what the next press will do, not the current state: a hidden password
        // offers to show it.
        QCOMPARE(login.passwordToggleTip(), QString("显示密码"));
        login.setPasswordVisible(true);
        QCOMPARE(login.passwordToggleTip(), QString("隐藏密码"));
    }
};

QTEST_GUILESS_MAIN(TestMobileWorkspace)
#include "tst_mobile_workspace.moc"
