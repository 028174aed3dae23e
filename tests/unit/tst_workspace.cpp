// The workspace frame's pure rules: the destination list (the administrator's
// list, the five destinations without a navigation entry of their own,
// "files", a hidden chat), the effective destination, the header titles in
// both languages, the 960 px switch, the unread badge, the page table, the
// sidebar customisation draft, the row-keeping list model and the sidebar's
// conversation list as a list view sees it through its signals.
#include "state/permissions.h"
#include "core/i18n.h"
#include "ui/components/keyed_list_model.h"
#include "ui/components/module_components.h"
#include "ui/shell/nav_customize.h"
#include "ui/shell/page_registry.h"
#include "ui/shell/conversation_list_model.h"
#include "ui/shell/workspace_model.h"
#include "support/model_rows.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Only the role, the permissions and the workspace ownership vary between tests. The permission
// list becomes a set, so its order and any repeated names make no difference to the rules under
// test.
UserProfile profile(const QString& role, const QStringList& permissions, bool owner)
{
    // The id and user name are constants that the expected values here do not depend on.
    UserProfile p;
    p.id = 7;
    p.username = QStringLiteral("ada");
    p.role = role;
    p.permissions = QSet<QString>(permissions.begin(), permissions.end());
    p.workspaceOwner = owner;
    return p;
}

// Ownership is the one thing callers choose. It decides whether "files" is offered: the
// administrator's list has it with agent(true) and lacks it with agent(false).
Agent agent(bool owner)
{
    Agent a;
    a.agentId = QStringLiteral("ag_1");
    a.name = QStringLiteral("写作助手");
    a.isOwner = owner;
    return a;
}

// JSON written with single quotes.
NavLayout layout(const char* json)
{
    // Every single quote becomes a double quote, so a layout literal cannot hold an apostrophe
    // inside a string. Text that does not parse gives an empty object, hence the same layout as
    // "{}": a typo in a row shows up as a default order, not as a parse error.
    const QByteArray text = QByteArray(json).replace('\'', '"');
    return NavLayout::fromJson(QJsonDocument::fromJson(text).object());
}

// Keeps the list's order and repeats, since most comparisons are about rank as much as about
// membership.
QStringList ids(const QList<Destination>& list)
{
    QStringList out;
    for (const Destination& d : list)
        out << d.id;
    return out;
}

// The navigation takes a pointer, so the profile has to live at least as long as the call. The
// customisation tests pass the result on as the set of entries this user can see.
QList<NavEntry> entries(const UserProfile& p)
{
    return navigation::buildSidebarNavigation(&p);
}

// Writes a layout as short strings that compare in one go: the key, then "!" if hidden, then "@"
// and the group if one is set. A hidden bridge in the group control reads "bridge!@control", a
// plain one "bridge".
QStringList keysOf(const NavLayout& l)
{
    QStringList out;
    for (const NavLayoutItem& i : l.items())
        out << i.key + (i.hidden ? "!" : "") + (i.group ? "@" + *i.group : QString());
    return out;
}

// Expected rows below cut this list by position: mid(2) leaves out "files" at index 1, and mid(3)
// starts at "tasks". An id added near the front means changing those offsets too.
const QStringList kAdministratorList{
    "chat", "files", "agents", "tasks", "token-usage", "user-runtime", "agent-skills", "connectors",
    "skill-packages", "skills", "knowledge", "bridge", "terminal", "browser", "acp", "admin-users",
    "admin-roles", "admin-models", "admin-advanced", "teams"};


// What a list view keeps of a model: its own copy of the rows, changed only
// through the model's signals, and the signals it saw ("insert 4", "remove
// 7-9", "change 5", "reset").
class ViewMirror {
public:
    // Subscribes first and copies the rows last, without logging that copy, so events holds just
    // what happens after construction. Tests therefore build the mirror after the update that sets
    // the starting state. The model is kept by reference and has to outlive the mirror.
    explicit ViewMirror(QAbstractItemModel& model) : m_model(model)
    {
        // Both ends are inclusive, as in the model signals. A single row is written as one number,
        // so 4 to 4 gives "insert 4" and 7 to 9 gives "remove 7-9".
        const auto span = [](const char* what, int first, int last) {
            return QString("%1 %2").arg(what).arg(first == last ? QString::number(first)
                                                                : QString("%1-%2").arg(first).arg(last));
        };
        // The new rows are read from the model while the signal is being handled, so the model
        // must already answer for them at their new positions. A model that signals too early
        // leaves a wrong copy here and inStep() then fails.
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, &m_context,
                         [this, span](const QModelIndex&, int first, int last) {
                             events << span("insert", first, last);
                             // Going upwards keeps every insertion position valid: once row r is
                             // in, r + 1 is at most the end of the list.
                             for (int r = first; r <= last; ++r)
                                 m_rows.insert(r, testsupport::modelRow(m_model, r));
                         });
        // Nothing is read from the model, as the rows are gone by now; the mirror drops its own
        // copies by position.
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &m_context,
                         [this, span](const QModelIndex&, int first, int last) {
                             events << span("remove", first, last);
                             // The range includes its last row, hence the + 1: removing 7-9 takes
                             // 9 - 7 + 1 = 3 rows.
                             m_rows.remove(first, last - first + 1);
                         });
        // Rereads just the rows the signal names. A row the model altered without saying so keeps
        // its old copy here, which is how inStep() finds a missing change signal.
        QObject::connect(&model, &QAbstractItemModel::dataChanged, &m_context,
                         [this, span](const QModelIndex& from, const QModelIndex& to) {
                             events << span("change", from.row(), to.row());
                             for (int r = from.row(); r <= to.row(); ++r)
                                 m_rows[r] = testsupport::modelRow(m_model, r);
                         });
        // After a reset no earlier row number means anything, so the whole copy is taken again.
        QObject::connect(&model, &QAbstractItemModel::modelReset, &m_context, [this] {
            events << "reset";
            m_rows = testsupport::modelRows(m_model);
        });
        // Moves and layout changes are logged but not applied to m_rows. A model that began to use
        // them would show an unexpected event and leave the copy behind, so these handlers would
        // have to be completed first.
        QObject::connect(&model, &QAbstractItemModel::rowsMoved, &m_context, [this] { events << "move"; });
        QObject::connect(&model, &QAbstractItemModel::layoutChanged, &m_context, [this] { events << "layout"; });
        m_rows = testsupport::modelRows(model);
    }
    // The rows the view holds, as the model has them now.
    bool inStep() const { return m_rows == testsupport::modelRows(m_model); }
    // Just the text of the mirror's own rows, for checks of the shown order as the view knows it.
    QStringList texts() const
    {
        QStringList out;
        for (const QVariantMap& r : m_rows)
            out << r.value("text").toString();
        return out;
    }
    // Grows from construction on and is not cleared between updates, so a test with several
    // updates compares the whole history.
    QStringList events;

private:
    // Read again by the signal handlers and by inStep(), not only in the constructor.
    QAbstractItemModel& m_model;
    // The receiver of all the connections. It goes away with the mirror and ends them, so a model
    // that lives longer does not call into a destroyed mirror.
    QObject m_context;
    QList<QVariantMap> m_rows;
};

// A moment in May 2024 in the machine's own time zone. kSidebarNow is local as well, so what
// counts as today or yesterday comes out the same in whatever zone the tests run.
qint64 localTime(int day, int hour)
{
    return QDateTime(QDate(2024, 5, day), QTime(hour, 0)).toSecsSinceEpoch();
}

// The texts are decoded as UTF-8 because some titles are Chinese. An empty title stands for an
// untitled conversation, and no turn is active unless a test sets it afterwards.
Conversation conversation(const char* id, const char* title, qint64 lastActive, bool pinned = false)
{
    Conversation c;
    c.threadId = QString::fromUtf8(id);
    c.title = QString::fromUtf8(title);
    c.lastActive = lastActive;
    c.pinned = pinned;
    return c;
}

// In the server's order, newest first; seen on 10 May at 09:00. Rows:
//  0 置顶  1 p1  2 p2  3 今天  4 t1  5 t2  6 t3  7 昨天  8 y1  9 y2
// 10 近 7 天  11 w1  12 更早  13 e1  14 e2  15 e3  16 e4
QList<Conversation> sidebarThreads()
{
    // Twelve conversations under five headers make the 17 rows. p1 and p2 are listed by the server
    // among the others, at 07:00 today and on 5 May, but are shown under the pinned header
    // whatever their date. t3 has no title and shows the placeholder text.
    return {conversation("t1", "Plan", localTime(10, 8)),
            conversation("p1", "Pinned one", localTime(10, 7), true),
            conversation("t2", "Budget", localTime(10, 6)),
            conversation("t3", "", localTime(10, 5)),
            conversation("y1", "Trip", localTime(9, 20)),
            conversation("y2", "Notes", localTime(9, 10)),
            conversation("w1", "周报", localTime(6, 12)),
            conversation("p2", "Pinned two", localTime(5, 1), true),
            conversation("e1", "old report", localTime(1, 12)),
            conversation("e2", "old draft", localTime(1, 11)),
            conversation("e3", "old memo", localTime(1, 10)),
            conversation("e4", "old list", localTime(1, 9))};
}

// Passed in instead of the clock, so the day sections stay the same whenever the tests run. The
// "next day" case moves on from it.
const QDateTime kSidebarNow(QDate(2024, 5, 10), QTime(9, 0));

// Gives the first match when an id is repeated, and -1 when there is none. The tests use the
// result straight as a subscript, so they must ask for an id that is in the list.
qsizetype indexOf(const QList<Conversation>& list, const char* id)
{
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list.at(i).threadId == QLatin1String(id))
            return i;
    return -1;
}

}  // namespace

// Each slot ending in _data fills the table for the slot of the same name, which then runs once
// per row and reads the columns with QFETCH. Column names and types in both have to agree. The
// class is declared in a .cpp, which is why the moc output is included at the end.
class TestWorkspace : public QObject {
    Q_OBJECT
private slots:
    // Runs after each test function and after each data row. The language belongs to a shared
    // instance, so without this a test that chose English would hand English titles to the next
    // one.
    void cleanup() { L10n::instance()->setLanguage("zh"); }

    void destinationList_data()
    {
        // The first five columns are the inputs of the rule, the last one the ids expected in
        // their exact order.
        QTest::addColumn<QString>("role");
        QTest::addColumn<QStringList>("permissions");
        QTest::addColumn<bool>("workspaceOwner");
        QTest::addColumn<int>("agentState");   // 0 none, 1 someone else's, 2 own
        // Single-quoted JSON for layout(). "{}" means that the user has customised nothing.
        QTest::addColumn<QByteArray>("layoutJson");
        QTest::addColumn<QStringList>("expected");

        // The administrator of the example: the listed fifteen in their
        // order, and the five without a navigation entry where they rank.
        QTest::newRow("administrator, default layout")
            << "admin" << QStringList() << true << 2 << QByteArray("{}") << kAdministratorList;
        // Ownership of the workspace does not make up for the agent belonging to someone else:
        // "files" goes, and the other nineteen stay in order.
        QTest::newRow("administrator, not the agent's owner")
            << "admin" << QStringList() << true << 1 << QByteArray("{}")
            << QStringList(kAdministratorList.mid(0, 1) + kAdministratorList.mid(2));
        // Two ids are missing from the twenty: "files", as no agent is selected, and
        // "user-runtime", as the administrator does not own a workspace.
        QTest::newRow("administrator without a workspace")
            << "admin" << QStringList() << false << 0 << QByteArray("{}")
            << QStringList{"chat", "agents", "tasks", "token-usage", "agent-skills", "connectors",
                           "skill-packages", "skills", "knowledge", "bridge", "terminal", "browser", "acp",
                           "admin-users", "admin-roles", "admin-models", "admin-advanced", "teams"};
        // The chat and the bridge need no permission, and owning the agent adds "files".
        QTest::newRow("plain user, own agent")
            << "user" << QStringList() << false << 2 << QByteArray("{}")
            << QStringList{"chat", "files", "bridge"};
        // The same user as in the row before, now without an agent: "files" is the only thing
        // lost.
        QTest::newRow("plain user, no agent")
            << "user" << QStringList() << false << 0 << QByteArray("{}") << QStringList{"chat", "bridge"};
        // The layout hides the chat: no chat tile, and "files" follows the
        // destination that now comes first.
        QTest::newRow("chat hidden")
            << "admin" << QStringList() << true << 2
            << QByteArray("{'items':[{'key':'chat','hidden':true}]}")
            << QStringList(QStringList{"agents", "files"} + kAdministratorList.mid(3));
        // The layout names just one entry. That entry comes first, the unnamed ones follow in
        // their default order, and "files" takes the place right after whatever leads, here
        // "tasks" and not "chat".
        QTest::newRow("files follows the entry moved to the front")
            << "user" << QStringList{"tasks"} << false << 2 << QByteArray("{'items':[{'key':'tasks'}]}")
            << QStringList{"tasks", "files", "chat", "bridge"};
        // The first entry of the navigation ranks no destination: "files" is first of all.
        QTest::newRow("files first when rank 0 offers nothing")
            << "user" << QStringList{"mbti"} << false << 2
            << QByteArray("{'items':[{'key':'chat','hidden':true},{'key':'personalization'}]}")
            << QStringList{"files", "bridge"};
        // "terminal" has no place of its own in the layout; by default the workbench comes after
        // the bridge, and so does the terminal.
        QTest::newRow("terminal ranks with the workbench")
            << "user" << QStringList{"terminal"} << false << 0 << QByteArray("{}")
            << QStringList{"chat", "bridge", "terminal"};
        // The layout key is "workbench", which is not itself among the expected ids. Moving it to
        // the front carries both of its destinations along, terminal before browser.
        QTest::newRow("browser and terminal follow a moved workbench")
            << "user" << QStringList{"terminal", "browser"} << false << 0
            << QByteArray("{'items':[{'key':'workbench'}]}")
            << QStringList{"terminal", "browser", "chat", "bridge"};
        // Both permissions are still held. Hiding the entry that gives the two destinations their
        // rank is enough to take them away.
        QTest::newRow("hidden workbench hides terminal and browser")
            << "user" << QStringList{"terminal", "browser"} << false << 0
            << QByteArray("{'items':[{'key':'workbench','hidden':true}]}") << QStringList{"chat", "bridge"};
        // A single permission yields two destinations, with the roles directly behind the users.
        QTest::newRow("roles rank with the users entry")
            << "user" << QStringList{"users"} << false << 0 << QByteArray("{}")
            << QStringList{"chat", "bridge", "admin-users", "admin-roles"};
        // Differs from the row before in the permission alone: the entry is admitted in both, but
        // the roles ask for more than being able to see that entry.
        QTest::newRow("sso admits the users entry but not the roles")
            << "user" << QStringList{"sso"} << false << 0 << QByteArray("{}")
            << QStringList{"chat", "bridge", "admin-users"};
        // "providers" is what counts here, as the next row shows by leaving it out.
        QTest::newRow("model settings rank with the models entry")
            << "user" << QStringList{"providers", "voice"} << false << 0 << QByteArray("{}")
            << QStringList{"chat", "bridge", "admin-models"};
        // With "voice" alone the navigation entry may be there, yet no destination comes from it,
        // so "admin-models" is absent.
        QTest::newRow("voice admits the models entry but not the model settings")
            << "user" << QStringList{"voice"} << false << 0 << QByteArray("{}") << QStringList{"chat", "bridge"};
        // Teams stay after every ranked destination wherever the layout puts the others.
        QTest::newRow("teams last")
            << "admin" << QStringList() << false << 0
            << QByteArray("{'items':[{'key':'admin-advanced'},{'key':'acp'}]}")
            << QStringList{"admin-advanced", "acp", "chat", "agents", "tasks", "token-usage", "agent-skills",
                           "connectors", "skill-packages", "skills", "knowledge", "bridge", "terminal",
                           "browser", "admin-users", "admin-roles", "admin-models", "teams"};
        // One layout key places both destinations, the packages first. Nobody has to name "skills"
        // in the layout for it to move along.
        QTest::newRow("skill packages and skills go together")
            << "user" << QStringList{"skill_packages"} << false << 0
            << QByteArray("{'items':[{'key':'skill-packages'}]}")
            << QStringList{"skill-packages", "skills", "chat", "bridge"};
        // The permission alone is not enough: this user owns no workspace. The next row differs in
        // that flag only and does get "user-runtime".
        QTest::newRow("runtime needs the sidebar entry")
            << "user" << QStringList{"user_runtime"} << false << 0 << QByteArray("{}")
            << QStringList{"chat", "bridge"};
        // With ownership the destination appears at its default rank, between the chat and the
        // bridge.
        QTest::newRow("runtime of an owner")
            << "user" << QStringList{"user_runtime"} << true << 0 << QByteArray("{}")
            << QStringList{"chat", "user-runtime", "bridge"};
    }
    void destinationList()
    {
        // The names must match the columns declared in destinationList_data(), as Qt Test looks
        // them up by name at run time.
        QFETCH(QString, role);
        QFETCH(QStringList, permissions);
        QFETCH(bool, workspaceOwner);
        QFETCH(int, agentState);
        QFETCH(QByteArray, layoutJson);
        QFETCH(QStringList, expected);
        const UserProfile user = profile(role, permissions, workspaceOwner);
        // State 0 becomes no agent at all, 1 an agent with isOwner false and 2 one with isOwner
        // true. Having no agent and having someone else's are separate inputs even though both
        // lead to no "files".
        const std::optional<Agent> selected = agentState == 0 ? std::nullopt : std::optional<Agent>(agent(agentState == 2));
        // Compares ids alone, in order. Icons and titles are the business of titlesAndIcons().
        QCOMPARE(ids(workspace::destinations(&user, selected, layout(layoutJson.constData()))), expected);
    }

    void noUserNoDestinations()
    {
        // Without a user the result is empty even though the agent passed in is an owned one, so
        // the user is what decides here.
        QVERIFY(workspace::destinations(nullptr, agent(true), NavLayout()).isEmpty());
        // Nothing offered still shows the chat.
        QCOMPARE(workspace::effectiveDestination("files", {}), QString("chat"));
        // The title does not depend on the list either: with nothing offered the chat still has
        // its name, in the language set by default.
        QCOMPARE(workspace::headerTitle("chat", std::nullopt, {}), QString("灵感对话"));
    }

    // Uses the administrator who owns both workspace and agent, because that profile gets all
    // twenty destinations and so puts each icon and title through the checks.
    void titlesAndIcons()
    {
        const UserProfile admin = profile("admin", {}, true);
        const QList<Destination> zh = workspace::destinations(&admin, agent(true), NavLayout());
        // The fields are icon, id and title in that order. For the chat the first two are equal;
        // "folder" and "files" in the next comparison show which is which.
        QCOMPARE(zh.at(0), (Destination{"chat", "chat", "灵感对话"}));
        QCOMPARE(zh.at(1), (Destination{"folder", "files", "工作文件"}));
        QSet<QString> icons;
        for (const Destination& d : zh) {
            icons.insert(d.icon);
            // The icons are compiled in as Qt resources, so a destination whose file was not added
            // to the resources fails here with the icon's name in the message.
            QVERIFY2(QFile::exists(":/assets/icons/" + d.icon + ".svg"), qPrintable(d.icon));
        }
        // A set drops repeats, so equal sizes mean that no two destinations share an icon.
        QCOMPARE(icons.size(), zh.size());

        // The list is built again after the switch, as the titles in zh were made in the other
        // language. cleanup() puts the language back.
        L10n::instance()->setLanguage("en");
        QStringList en;
        for (const Destination& d : workspace::destinations(&admin, agent(true), NavLayout()))
            en << d.title;
        // Compared by position: "Skills" stands twice, at index 6 for "agent-skills" and at index
        // 9 for "skills", so the title alone does not identify a destination in English.
        QCOMPARE(en, (QStringList{"Chat", "Files", "Experts", "Scheduled", "Token usage", "Runtime", "Skills",
                                  "Connectors", "Skill packs", "Skills", "Knowledge", "Cloud bridge", "Terminal",
                                  "Browser", "ACP", "Users", "Roles", "Models", "Security", "Teams"}));
    }

    // A requested id is kept if it is offered or is "account", and otherwise falls back to "chat".
    // The rows run as a user with the tasks permission, who is offered chat, tasks and bridge by
    // default.
    void effectiveDestination_data()
    {
        QTest::addColumn<QString>("requested");
        QTest::addColumn<QByteArray>("layoutJson");
        QTest::addColumn<QString>("effective");
        QTest::newRow("offered") << "tasks" << QByteArray("{}") << "tasks";
        QTest::newRow("account is never listed but shows") << "account" << QByteArray("{}") << "account";
        // A known destination that this user may not open is treated like the unknown name in the
        // next row.
        QTest::newRow("not offered") << "admin-users" << QByteArray("{}") << "chat";
        QTest::newRow("unknown") << "nowhere" << QByteArray("{}") << "chat";
        QTest::newRow("hidden by the layout") << "tasks" << QByteArray("{'items':[{'key':'tasks','hidden':true}]}")
                                              << "chat";
        QTest::newRow("hidden chat still shows") << "chat" << QByteArray("{'items':[{'key':'chat','hidden':true}]}")
                                                 << "chat";
    }
    void effectiveDestination()
    {
        QFETCH(QString, requested);
        QFETCH(QByteArray, layoutJson);
        QFETCH(QString, effective);
        // No agent is selected below, so "files" is not part of the offered list either.
        const UserProfile user = profile("user", {"tasks"}, false);
        const QList<Destination> offered = workspace::destinations(&user, std::nullopt, layout(layoutJson.constData()));
        QCOMPARE(workspace::effectiveDestination(requested, offered), effective);
    }

    // The conversation's title is used on the chat page only. An untitled conversation has a
    // placeholder of its own, which differs from the title shown with no conversation open.
    void headerTitles_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("effective");
        QTest::addColumn<int>("thread");   // 0 none, 1 titled, 2 untitled
        QTest::addColumn<QString>("title");
        QTest::newRow("zh chat") << "zh" << "chat" << 0 << "灵感对话";
        QTest::newRow("zh thread") << "zh" << "chat" << 1 << "周报草稿";
        QTest::newRow("zh untitled") << "zh" << "chat" << 2 << "新的灵感";
        // A titled conversation is open, but another page is showing, so the page's title wins.
        QTest::newRow("zh tasks") << "zh" << "tasks" << 1 << "定时任务";
        QTest::newRow("zh account") << "zh" << "account" << 1 << "账户与偏好";
        QTest::newRow("en chat") << "en" << "chat" << 0 << "Chat";
        // The placeholder is the same in both languages, unlike the chat's own title, which
        // becomes "Chat".
        QTest::newRow("en untitled stays") << "en" << "chat" << 2 << "新的灵感";
        QTest::newRow("en thread title as it is") << "en" << "chat" << 1 << "周报草稿";
        QTest::newRow("en tasks") << "en" << "tasks" << 0 << "Scheduled";
        QTest::newRow("en account stays") << "en" << "account" << 0 << "账户与偏好";
    }
    void headerTitles()
    {
        QFETCH(QString, language);
        QFETCH(QString, effective);
        QFETCH(int, thread);
        QFETCH(QString, title);
        // Set before the offered list is built, so titles already written into that list are in
        // the language of the row.
        L10n::instance()->setLanguage(language);
        const UserProfile user = profile("user", {"tasks"}, false);
        const QList<Destination> offered = workspace::destinations(&user, std::nullopt, NavLayout());
        // Stays empty for state 0. In state 2 there is a conversation with an id and an empty
        // title, which has to give the placeholder and not the plain chat title.
        std::optional<Conversation> conversation;
        if (thread) {
            conversation = Conversation{};
            conversation->threadId = "th_1";
            conversation->title = thread == 1 ? QString("周报草稿") : QString();
        }
        QCOMPARE(workspace::headerTitle(effective, conversation, offered), title);
    }

    // The limit belongs to the wide side: 960 is wide and 959 is not.
    void layoutSwitch()
    {
        QVERIFY(workspace::isWide(960));
        QVERIFY(workspace::isWide(1280));
        QVERIFY(!workspace::isWide(959));
        // Widths may be fractional. 959.5 would round to 960, so this fails if the value is
        // rounded before it is compared.
        QVERIFY(!workspace::isWide(959.5));
    }

    // The badge shows numbers up to 999 as they are; from 1000 on it stays at "999+".
    void rowTexts()
    {
        QCOMPARE(workspace::unreadBadge(1), QString("1"));
        QCOMPARE(workspace::unreadBadge(999), QString("999"));
        QCOMPARE(workspace::unreadBadge(1000), QString("999+"));
        Conversation c;
        c.threadId = "t";
        // With no title set, the row falls back to the same placeholder as the header.
        QCOMPARE(workspace::threadRowText(c), QString("新的灵感"));
        c.title = "旅行清单";
        c.pinned = true;
        // The pin mark and two spaces go in front of the title. The list model's rows for p1 and
        // p2 are expected in the same form.
        QCOMPARE(workspace::threadRowText(c), QString::fromUtf8("\u2301  旅行清单"));
    }

    // The key carries the agent's id where a page belongs to one agent, so the same page has
    // different keys for different agents. Pages that do not depend on the agent have an empty
    // key.
    void pageTable_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("component");
        QTest::addColumn<QString>("key");
        QTest::newRow("chat") << "chat" << "ChatPage" << "";
        // An unknown id gets the chat's page, in line with the fallback of effectiveDestination().
        QTest::newRow("anything else") << "nowhere" << "ChatPage" << "";
        QTest::newRow("experts") << "agents" << "ExpertsDesktopPage" << "";
        QTest::newRow("files") << "files" << "FilesPage" << "files-ag_1";
        QTest::newRow("tasks") << "tasks" << "TasksPage" << "tasks-ag_1";
        QTest::newRow("skills") << "skills" << "LibrariesPage" << "skills-ag_1";
        QTest::newRow("agent skills") << "agent-skills" << "AgentSkillsPage" << "agent-skills-ag_1";
        // The key's prefix is not the destination id: "token-usage" gives "usage-ag_1", and
        // "knowledge" below gives "kb-ag_1". Keys cannot be worked out from the id alone.
        QTest::newRow("token usage") << "token-usage" << "TokenUsagePage" << "usage-ag_1";
        QTest::newRow("terminal") << "terminal" << "TerminalPage" << "terminal-ag_1";
        QTest::newRow("knowledge") << "knowledge" << "KnowledgeDesktopPage" << "kb-ag_1";
        QTest::newRow("acp has no agent key") << "acp" << "AcpPage" << "";
        QTest::newRow("browser") << "browser" << "BrowserWorkbenchPage" << "";
        QTest::newRow("account") << "account" << "AccountPage" << "";
    }
    void pageTable()
    {
        QFETCH(QString, id);
        QFETCH(QString, component);
        QFETCH(QString, key);
        QCOMPARE(page_registry::entryFor(id).component, component);
        QCOMPARE(page_registry::keyFor(id, "ag_1"), key);
        // A page shows only once its component is part of the module.
        // Pages are grouped by family folder; the name alone finds them.
        const QUrl source = page_registry::sourceFor(id);
        // Stays empty if no family folder holds the component. An empty string makes an empty URL,
        // so the final comparison then expects sourceFor() to be empty as well.
        QString found;
        for (const char* family : {"shell", "chat", "workbench", "account", "mobile"}) {
            // QFile wants the resource path starting with ":/", the QML engine a URL. Putting
            // "qrc" in front turns ":/qt/qml/..." into "qrc:/qt/qml/...".
            const QString path = QStringLiteral(":/qt/qml/TessalyAi/ui/%1/%2.qml").arg(family, component);
            if (QFile::exists(path))
                found = QStringLiteral("qrc") + path;
        }
        QCOMPARE(source, QUrl(found));
    }

    // Arguments are values handed to a page beyond its key; takesApp is set for the account page
    // and not for the chat.
    void pageArguments()
    {
        QCOMPARE(page_registry::entryFor("skills").arguments, (QVariantMap{{"knowledgeMode", false}}));
        QVERIFY(page_registry::entryFor("account").takesApp);
        QVERIFY(!page_registry::entryFor("chat").takesApp);
        QVERIFY(page_registry::entryFor("files").arguments.isEmpty());
    }

    // Puts one page into a temporary folder and makes that folder the page root. The root is
    // global to the registry, so the test also has to set it back.
    void pagesFromAnotherFolder()
    {
        QTemporaryDir dir;
        QFile page(dir.filePath("FilesPage.qml"));
        QVERIFY(page.open(QIODevice::WriteOnly));
        page.write("import QtQuick\nItem {}\n");
        page.close();
        // The slash at the end marks the root as a folder. Under the URL rules a name resolved
        // against a root without it would replace the folder's own name.
        page_registry::setPageRoot(QUrl::fromLocalFile(dir.path() + "/"));
        QCOMPARE(page_registry::sourceFor("files"), QUrl::fromLocalFile(dir.filePath("FilesPage.qml")));
        // The folder holds no page for "tasks", and the answer is an empty URL instead of one that
        // points at a missing file.
        QVERIFY(page_registry::sourceFor("tasks").isEmpty());
        // An empty root brings back the pages of the module. cleanup() restores the language only,
        // so leaving this out would make later lookups search the temporary folder.
        page_registry::setPageRoot(QUrl());
        QCOMPARE(page_registry::sourceFor("files"), module_components::url("FilesPage"));
        QCOMPARE(page_registry::sourceFor("chat"), QUrl("qrc:/qt/qml/TessalyAi/ui/chat/ChatPage.qml"));
    }

    // --- the customisation draft ----------------------------------------------------------

    void seedingAnEmptyLayout()
    {
        // Two permissions plus the chat and the bridge make four entries. Seeding an empty layout
        // writes each of them out in the default order, which gives the dialog a complete list to
        // work on.
        const UserProfile user = profile("user", {"tasks", "connectors"}, false);
        const NavLayout draft = nav_customize::seed(entries(user), NavLayout());
        QCOMPARE(keysOf(draft), (QStringList{"chat", "tasks", "connectors", "bridge"}));
        QVERIFY(draft.groups().isEmpty());
        QCOMPARE(nav_customize::hiddenKeys(entries(user), draft), QStringList());
    }

    // The stored layout mixes three kinds of items: entries this user can see, one of them hidden,
    // and keys that are not among the user's entries. A draft that lost the last kind would wipe
    // them on saving.
    void seedingKeepsWhatTheDialogDoesNotShow()
    {
        // Groups, item groups and the items of keys this user cannot see
        // (another client's entry, an entry of a permission not held now).
        const UserProfile user = profile("user", {"tasks", "connectors"}, false);
        const NavLayout stored = layout("{'groups':[{'id':'g1','name':'常用'}],'items':[ {'key':'connectors','group':'control'},{'key':'remote-desktop','group':'admin'}, {'key':'bridge','hidden':true,'group':'control'},{'key':'admin-users'},{'key':'chat'}]}");
        const NavLayout draft = nav_customize::seed(entries(user), stored);
        // The visible entries come first in their stored order (connectors, chat), then the one
        // the layout did not name (tasks), then the hidden bridge. The two unseen keys close the
        // list in stored order, with their groups kept.
        QCOMPARE(keysOf(draft), (QStringList{"connectors@control", "chat", "tasks", "bridge!@control",
                                             "remote-desktop@admin", "admin-users"}));
        QCOMPARE(draft.groups(), stored.groups());
        // Seeding what was seeded changes nothing.
        QCOMPARE(nav_customize::seed(entries(user), draft), draft);
    }

    void seedingDuplicateItems()
    {
        // The entry shows where its first visible item puts it, with that item's group.
        const UserProfile user = profile("user", {"tasks"}, false);
        // "tasks" occurs twice: hidden in the group admin, and visible in control after the
        // bridge. A single item is left, with the place and the group of the visible one, and the
        // chat, which is not named, follows.
        const NavLayout stored = layout("{'items':[{'key':'tasks','hidden':true,'group':'admin'}, {'key':'bridge'},{'key':'tasks','group':'control'}]}");
        QCOMPARE(keysOf(nav_customize::seed(entries(user), stored)),
                 (QStringList{"bridge", "tasks@control", "chat"}));
    }

    void hidingAndShowing()
    {
        const UserProfile user = profile("user", {"tasks", "connectors", "experts"}, false);
        const QList<NavEntry> all = entries(user);
        NavLayout draft = nav_customize::seed(all, NavLayout());
        // withHidden() returns a new layout, so the calls can be chained and the result has to be
        // assigned back.
        draft = draft.withHidden("connectors", true).withHidden("experts", true);
        QCOMPARE(nav_customize::visibleKeys(all, draft), (QStringList{"chat", "tasks", "bridge"}));
        // Hidden keys in the entries' default order, not the order of hiding.
        QCOMPARE(nav_customize::hiddenKeys(all, draft), (QStringList{"experts", "connectors"}));
        // Shown again, connectors stands between tasks and bridge as before, while experts stays
        // hidden.
        draft = draft.withHidden("connectors", false);
        QCOMPARE(nav_customize::visibleKeys(all, draft), (QStringList{"chat", "tasks", "connectors", "bridge"}));
    }

    // A step of -1 moves an entry up and +1 moves it down, counted among visible entries. With
    // tasks hidden between them, connectors passes the chat in one step: chat, connectors, bridge
    // becomes connectors, chat, bridge.
    void arrowsMoveInTheVisibleOrder_data()
    {
        QTest::addColumn<QByteArray>("layoutJson");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("step");
        QTest::addColumn<QStringList>("visible");
        QTest::newRow("seeded") << QByteArray("{}") << "tasks" << -1
                                << QStringList{"tasks", "chat", "connectors", "bridge"};
        // After "恢复默认" the item list is empty; the arrow still moves.
        QTest::newRow("after reset") << QByteArray("{'groups':[],'items':[]}") << "connectors" << +1
                                     << QStringList{"chat", "tasks", "bridge", "connectors"};
        // A hidden item between two visible ones does not swallow the move.
        QTest::newRow("over a hidden item")
            << QByteArray("{'items':[{'key':'chat'},{'key':'tasks','hidden':true},{'key':'connectors'},{'key':'bridge'}]}")
            << "connectors" << -1 << QStringList{"connectors", "chat", "bridge"};
        // Just the bridge is named, so the shown order is bridge, chat, tasks, connectors. One
        // step up swaps the last two, although neither has an item in the stored layout.
        QTest::newRow("an unlisted entry")
            << QByteArray("{'items':[{'key':'bridge'}]}") << "connectors" << -1
            << QStringList{"bridge", "chat", "connectors", "tasks"};
        // A move beyond the end of the list leaves the order alone.
        QTest::newRow("first up stays") << QByteArray("{}") << "chat" << -1
                                        << QStringList{"chat", "tasks", "connectors", "bridge"};
    }
    void arrowsMoveInTheVisibleOrder()
    {
        QFETCH(QByteArray, layoutJson);
        QFETCH(QString, key);
        QFETCH(int, step);
        QFETCH(QStringList, visible);
        const UserProfile user = profile("user", {"tasks", "connectors"}, false);
        const QList<NavEntry> all = entries(user);
        // The layout goes in as stored, without a seed() call before, so moved() itself has to
        // cope with entries that have no item yet.
        const NavLayout moved = nav_customize::moved(all, layout(layoutJson.constData()), key, step);
        QCOMPARE(nav_customize::visibleKeys(all, moved), visible);
    }

    void movingKeepsUnseenItemsAndGroups()
    {
        const UserProfile user = profile("user", {"tasks"}, false);
        const NavLayout stored = layout("{'groups':[{'id':'g'}],'items':[{'key':'remote-phone'}, {'key':'bridge','group':'control'}]}");
        const NavLayout moved = nav_customize::moved(entries(user), stored, "tasks", -1);
        // The shown order is bridge, chat, tasks before the move, and tasks passes the chat.
        // "remote-phone" is not an entry of this user: it was stored first and ends up behind the
        // visible ones, still kept.
        QCOMPARE(keysOf(moved), (QStringList{"bridge@control", "tasks", "chat", "remote-phone"}));
        QCOMPARE(moved.groups().size(), 1);
    }

    // --- the sidebar's conversation list ------------------------------------------------

    void conversationRowsAndRoles()
    {
        ConversationListModel rows;
        // The tester listens to the model and checks the Qt model contract at each change,
        // reporting breaches as test failures. It is created before the first update so that the
        // initial fill is checked too.
        QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The arguments are the conversations, the present time, the search text and the id of the
        // selected conversation.
        rows.update(sidebarThreads(), kSidebarNow, "", "t2");
        QCOMPARE(rows.count(), 17);
        const QStringList expected{"置顶", "\u2301  Pinned one", "\u2301  Pinned two", "今天", "Plan", "Budget",
                                   "新的灵感", "昨天", "Trip", "Notes", "近 7 天", "周报", "更早",
                                   "old report", "old draft", "old memo", "old list"};
        QStringList texts;
        for (const QVariantMap& r : testsupport::modelRows(rows))
            texts << r.value("text").toString();
        QCOMPARE(texts, expected);
        // Headers and conversations share one set of roles, and a header answers with neutral
        // values for those that make no sense for it. "昨天" is the third header shown and has the
        // key "section:2", counting from 0.
        QCOMPARE(testsupport::modelRow(rows, 7),
                 (QVariantMap{{"key", "section:2"}, {"kind", "section"}, {"text", "昨天"}, {"threadId", ""},
                              {"pinned", false}, {"turnActive", false}, {"awaitingUser", false},
                              {"selected", false}, {"pinLabel", ""}}));
        // The label names what a click would do, not the present state: a pinned row offers to
        // unpin, and an unpinned one, as checked for row 5 below, offers to pin.
        QCOMPARE(testsupport::modelRow(rows, 1).value("pinLabel").toString(), QString("取消置顶"));
        const QVariantMap selected = testsupport::modelRow(rows, 5);
        QCOMPARE(selected.value("key").toString(), QString("thread:t2"));
        QCOMPARE(selected.value("kind").toString(), QString("thread"));
        QVERIFY(selected.value("selected").toBool());
        QCOMPARE(selected.value("pinLabel").toString(), QString("置顶"));
        // There are rows 0 to 16, so index(17) is an invalid index, and data() has to answer with
        // an invalid variant.
        QVERIFY(!rows.data(rows.index(17), ConversationListModel::TextRole).isValid());
    }

    // The keyboard's steps through the list skip the section headers and
    // stop at its ends.
    void keyboardStepsOverSections_data()
    {
        // Row numbers refer to the list of sidebarThreads(), with headers at 0, 3, 7, 10 and 12.
        // In both results -1 means that there is no such row.
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("after");   // threadRowAfter
        QTest::addColumn<int>("near");    // threadRowNear(row)
        QTest::newRow("down within a section") << 4 << 1 << 5 << 4;
        QTest::newRow("down over a header") << 6 << 1 << 8 << 6;
        QTest::newRow("up over a header") << 8 << -1 << 6 << 8;
        // Steps count conversations, not rows: from 5 the first step reaches 6, the second passes
        // the header at 7 and lands on 8.
        QTest::newRow("two down over a header") << 5 << 2 << 8 << 5;
        QTest::newRow("up from the first") << 1 << -1 << -1 << 1;
        QTest::newRow("down from the last") << 16 << 1 << -1 << 16;
        // A header can be the starting point. One step down gives 8, and the conversation nearest
        // to it is 8 as well.
        QTest::newRow("from a header") << 7 << 1 << 8 << 8;
        QTest::newRow("the first header") << 0 << 1 << 1 << 1;
        QTest::newRow("no step") << 4 << 0 << -1 << 4;
        // A start outside the list gives no target for a step, while threadRowNear() settles on
        // the first or, as in the next row, the last conversation.
        QTest::newRow("before the list") << -1 << 1 << -1 << 1;
        QTest::newRow("past the list") << 40 << -1 << -1 << 16;
    }
    void keyboardStepsOverSections()
    {
        QFETCH(int, row);
        QFETCH(int, step);
        QFETCH(int, after);
        QFETCH(int, near);
        ConversationListModel rows;
        // Asked before the first update, while the model is still empty: there is no conversation
        // to be near to.
        QCOMPARE(rows.threadRowNear(0), -1);
        rows.update(sidebarThreads(), kSidebarNow, "", "t2");
        QCOMPARE(rows.threadRowAfter(row, step), after);
        QCOMPARE(rows.threadRowNear(row), near);
    }

    void selectionChangesItsTwoRows()
    {
        ConversationListModel rows;
        QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QList<Conversation> list = sidebarThreads();
        rows.update(list, kSidebarNow, "", "t2");
        ViewMirror view(rows);
        QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged);
        // t2 is row 5 and e3 is row 15. The list itself is the same, so nothing but these two rows
        // may be reported.
        rows.update(list, kSidebarNow, "", "e3");
        QCOMPARE(view.events, (QStringList{"change 5", "change 15"}));
        // The third argument of dataChanged names the roles. Limiting it to the selection lets a
        // view keep the rest of the row as it is.
        QCOMPARE(changed.at(0).at(2).value<QList<int>>(), QList<int>{ConversationListModel::SelectedRole});
        QVERIFY(view.inStep());
        // Leaving the chat clears the highlight; the same state again changes nothing.
        rows.update(list, kSidebarNow, "", "");
        rows.update(list, kSidebarNow, "", "");
        // Two updates add just one event: the first takes the highlight off row 15, the second
        // finds nothing to change.
        QCOMPARE(view.events, (QStringList{"change 5", "change 15", "change 15"}));
        QVERIFY(view.inStep());
        // A selection outside the list highlights nothing.
        rows.update(list, kSidebarNow, "", "gone");
        // Still three events. An id that matches no row acts like an empty selection.
        QCOMPARE(view.events.size(), 3);
    }

    void conversationListFollowsChanges_data()
    {
        // Names a branch of the test function below; a name spelled differently there would run
        // the test with an unchanged list.
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("events");   // "*": rows move, no reset
        QTest::newRow("the same list loaded again") << "reload" << QStringList{};
        QTest::newRow("an old conversation becomes active")
            << "e3 active" << QStringList{"insert 4", "remove 16"};
        // Events are applied in order, and their numbers hold at that moment. In the row before,
        // e3 goes in at 4, which pushes its old row from 15 to 16, and that one is then removed.
        QTest::newRow("renamed") << "t2 renamed" << QStringList{"change 5"};
        QTest::newRow("a turn starts") << "w1 turn" << QStringList{"change 11"};
        // Pinned rows keep the list's order, so y1 goes between p1 and p2 at row 2. Its old row 8
        // has become 9 by the time it is removed.
        QTest::newRow("pinned") << "y1 pinned" << QStringList{"insert 2", "remove 9"};
        QTest::newRow("deleted") << "e2 deleted" << QStringList{"remove 14"};
        QTest::newRow("a new conversation") << "new" << QStringList{"insert 4"};
        // The header goes with its last conversations, rows 7 to 9. The two headers behind move up
        // to 7 and 9 and are reported as changed, since header keys count the sections shown.
        QTest::newRow("a section empties") << "yesterday deleted"
                                           << QStringList{"remove 7-9", "change 7", "change 9"};
        QTest::newRow("a day later") << "next day" << QStringList{"*"};
        // No conversation is shared with the shown list, so following it row by row would gain
        // nothing.
        QTest::newRow("another agent's list") << "other agent" << QStringList{"reset"};
        QTest::newRow("all deleted") << "none" << QStringList{"remove 0-16"};
        // Rows 12 to 16, the last header and its four conversations, are what remains. They move
        // up to start at 0, where the header is reported as changed.
        QTest::newRow("the search keeps one block") << "search old" << QStringList{"remove 0-11", "change 0"};
        QTest::newRow("the language changes") << "english" << QStringList{"change 0-16"};
        // t1 and t2 are neighbours at rows 4 and 5, so their two changes arrive as one range.
        QTest::newRow("reloaded with another selected") << "select t2" << QStringList{"change 4-5"};
    }
    void conversationListFollowsChanges()
    {
        QFETCH(QString, change);
        QFETCH(QStringList, events);
        ConversationListModel rows;
        QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QList<Conversation> before = sidebarThreads();
        // Fills the model before the mirror exists, so the rows of this first update are not among
        // the compared events.
        rows.update(before, kSidebarNow, "", "t1");
        ViewMirror view(rows);

        QList<Conversation> after = sidebarThreads();   // a list of its own, as a reload gives
        QDateTime now = kSidebarNow;
        QString query;
        QString selected = "t1";
        if (change == "e3 active") {
            // Only the time changes, not the place in the list. The model has to order the section
            // by activity to bring the row to the top.
            after[indexOf(after, "e3")].lastActive = localTime(10, 9);
        } else if (change == "t2 renamed") {
            after[indexOf(after, "t2")].title = "Budget 2025";
        } else if (change == "w1 turn") {
            after[indexOf(after, "w1")].turnActive = true;
        } else if (change == "y1 pinned") {
            after[indexOf(after, "y1")].pinned = true;
        } else if (change == "e2 deleted") {
            after.removeAt(indexOf(after, "e2"));
        } else if (change == "new") {
            after.prepend(conversation("n1", "", localTime(10, 9)));
        } else if (change == "yesterday deleted") {
            // The second position is looked up after the first removal, since removing y1 shifts
            // y2 by one.
            after.removeAt(indexOf(after, "y1"));
            after.removeAt(indexOf(after, "y2"));
        } else if (change == "next day") {
            now = now.addDays(1);
        } else if (change == "other agent") {
            after = QList<Conversation>{conversation("o1", "Other", localTime(10, 1)),
                                        conversation("o2", "", localTime(2, 1))};
        } else if (change == "none") {
            after.clear();
        } else if (change == "search old") {
            // Upper case on purpose: the titles read "old ...", so the search must ignore case.
            query = "OLD";
        } else if (change == "english") {
            // The conversations stay the same; the update alone has to notice that texts made in
            // the other language are out of date.
            L10n::instance()->setLanguage("en");
        } else if (change == "select t2") {
            selected = "t2";
        }
        // One call carries the whole change, so the events logged so far belong to it alone.
        rows.update(after, now, query, selected);

        QVERIFY(view.inStep());
        // For "*" the exact steps are left open. The view must have been told something, without a
        // reset, and inStep() has already checked the result.
        if (events == QStringList{"*"}) {
            QVERIFY(!view.events.isEmpty());
            QVERIFY(!view.events.contains("reset"));
        } else {
            QCOMPARE(view.events, events);
        }
        // Seen on 11 May, nothing is from today. The three conversations of 10 May now follow "昨天"
        // at row 3, and those of 9 May have moved on to the last seven days.
        if (change == "next day")
            QCOMPARE(view.texts().mid(3, 5), (QStringList{"昨天", "Plan", "Budget", "新的灵感", "近 7 天"}));
        if (change == "english")
            QCOMPARE(view.texts().at(7), QString("Yesterday"));
    }

    // A new list is paired with the shown rows by thread id, whatever the
    // order of either list and however many ids it repeats.
    void conversationListPairsByThreadId_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("events");
        // Only the pinned ones keep the list's order.
        QTest::newRow("the server's other order") << "reversed" << QStringList{"insert 1", "remove 3"};
        // The headers of the sections still shown and "old report" stay.
        QTest::newRow("another list keeping one conversation")
            << "other but e1"
            << QStringList{"remove 0-2", "remove 1-3", "insert 1", "remove 3-6", "insert 3", "remove 6-8",
                           "insert 6", "change 0", "change 2", "change 4"};
        QTest::newRow("the new list repeats an id") << "t2 twice" << QStringList{"insert 1", "remove 3", "insert 9"};
        // The extra w1 is an hour older and shows right behind the first one, at row 12. With one
        // w1 in the new list, the first row is paired and the second is removed.
        QTest::newRow("the shown list repeated an id") << "w1 was twice" << QStringList{"remove 12"};
    }
    void conversationListPairsByThreadId()
    {
        QFETCH(QString, change);
        QFETCH(QStringList, events);
        QList<Conversation> before = sidebarThreads();
        if (change == "w1 was twice")
            before.insert(7, conversation("w1", "周报", localTime(6, 11)));
        ConversationListModel rows;
        QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
        rows.update(before, kSidebarNow, "", "t1");
        ViewMirror view(rows);
        QList<Conversation> after = sidebarThreads();
        if (change == "reversed") {
            // The day sections sort by activity and come out the same. The pinned ones follow the
            // list, so p2 now goes before p1: it is inserted at 1, and its old row, now at 3, is
            // removed.
            std::reverse(after.begin(), after.end());
        } else if (change == "other but e1") {
            // Seven rows result: three headers, o1, o2, e1 and o3. The kept headers were the
            // second, third and fifth shown and become the first, second and third, which gives
            // the changes at 0, 2 and 4.
            after = QList<Conversation>{conversation("o1", "Other", localTime(10, 1)),
                                        conversation("o2", "", localTime(9, 1)),
                                        after.at(indexOf(after, "e1")),
                                        conversation("o3", "Older", localTime(1, 2))};
        } else if (change == "t2 twice") {
            // In the other order, listed first and shown later: the row
            // shown first keeps the old one.
            std::reverse(after.begin(), after.end());
            // Dated 9 May at 15:00, the second t2 belongs under yesterday between y1 and y2, at
            // row 9. The row already shown under today stays paired with the conversation dated 10
            // May.
            after.prepend(conversation("t2", "Budget", localTime(9, 15)));
        }
        rows.update(after, kSidebarNow, "", "t1");
        QCOMPARE(view.events, events);
        QVERIFY(view.inStep());
    }

    // Lists of a pool of ids, some repeated, in varying orders, each followed
    // from the one before: the view always ends as the model is.
    void conversationListFollowsRandomLists()
    {
        // A constant seed gives the same lists in every run, so a failing round can be repeated.
        QRandomGenerator rng(7);
        ConversationListModel rows;
        QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Built on the empty model, so the mirror follows from the first row on and no list is
        // taken over unseen.
        ViewMirror view(rows);
        static const char* const titles[] = {"", "Plan", "Budget", "周报", "old report"};
        for (int round = 0; round < 400; ++round) {
            QList<Conversation> list;
            // 0 to 59 conversations, so a round may also empty the list.
            const int count = int(rng.bounded(60));
            // Ids come from a pool of 1 to 20 in every third round and of 1 to 80 in the others. A
            // small pool repeats many ids within a list and shares many with the list before.
            const int pool = 1 + int(rng.bounded(round % 3 == 0 ? 20 : 80));
            for (int i = 0; i < count; ++i) {
                const QByteArray id = "c" + QByteArray::number(rng.bounded(pool));
                list << conversation(id.constData(), titles[rng.bounded(5)],
                                     localTime(1 + int(rng.bounded(10)), int(rng.bounded(24))), rng.bounded(10) == 0);
            }
            // Odd rounds are sorted newest first as the server does it; even rounds keep the
            // random order.
            if (round % 2)
                std::sort(list.begin(), list.end(),
                          [](const Conversation& a, const Conversation& b) { return a.lastActive > b.lastActive; });
            // Picks an id from the list when there is one, though the search text may leave its
            // row out.
            const QString selected = list.isEmpty() ? QString() : list.at(int(rng.bounded(list.size()))).threadId;
            // Every seventh round searches for "o", so the model also goes into and out of a
            // search between unrelated lists.
            rows.update(list, kSidebarNow, round % 7 == 0 ? QStringLiteral("o") : QString(), selected);
            QVERIFY2(view.inStep(), qPrintable(QString("round %1").arg(round)));
        }
    }

    // A search typed while the list reloads: an equal list, titles that come
    // to match or stop matching, a pin, a conversation with new activity.
    // The rows are those a sidebar given only the last list shows.
    void searchFollowsReloads()
    {
        // Reads the keys from the model itself, so the followed model and a fresh one can be
        // compared.
        const auto keys = [](const ConversationListModel& m) {
            QStringList out;
            for (int r = 0; r < m.count(); ++r)
                out << m.data(m.index(r), ConversationListModel::KeyRole).toString();
            return out;
        };
        // Builds each id and title anew from its characters. A plain copy would share the string
        // data with the old list, and a reload brings equal text in strings of its own.
        const auto copy = [](const QList<Conversation>& list) {
            QList<Conversation> out;
            for (const Conversation& c : list) {
                Conversation d = c;
                d.threadId = QString(c.threadId.constData(), c.threadId.size());
                d.title = QString(c.title.constData(), c.title.size());
                out << d;
            }
            return out;
        };
        QList<Conversation> list = {conversation("a", "Weekly report", localTime(10, 7)),
                                    conversation("b", "Plan", localTime(10, 6)),
                                    conversation("c", "REPORTS", localTime(10, 5)),
                                    conversation("d", "", localTime(10, 4))};
        ConversationListModel rows;
        QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
        ViewMirror view(rows);
        rows.update(list, kSidebarNow, "", "a");
        // The first and third titles match "rep", the third in capitals. The one header left has
        // the key "section:0".
        rows.update(list, kSidebarNow, "rep", "a");
        QCOMPARE(keys(rows), (QStringList{"section:0", "thread:a", "thread:c"}));
        // Compares two ways to the same list: rows followed step by step, and a model given
        // nothing but the last list. Results remembered from an earlier search would show as a
        // difference between them.
        const auto reload = [&](const char* step) {
            list = copy(list);
            rows.update(list, kSidebarNow, "rep", "a");
            ConversationListModel fresh;
            fresh.update(list, kSidebarNow, "rep", "a");
            QVERIFY2(view.inStep(), step);
            QCOMPARE(keys(rows), keys(fresh));
        };
        reload("equal list");
        list[1].title = "Report draft";
        reload("a title comes to match");
        // The conversation that drops out is also the selected one; the selected id stays "a" and
        // then matches no shown row.
        list[0].title = "Weekly notes";
        reload("a title stops matching");
        list[2].pinned = true;
        reload("pinned");
        // Unpinned and newer in the same step: c at 08:00 now stands before b at 06:00. a no
        // longer matches and d has no title, so these two are all that is left.
        list[2].pinned = false;
        list[2].lastActive = localTime(10, 8);
        reload("new activity");
        QCOMPARE(keys(rows), (QStringList{"section:0", "thread:c", "thread:b"}));
        // Index 2 is still c, as the steps above changed fields but not the order of the list.
        list.removeAt(2);
        reload("removed");
    }

    void scatteredSearchResultsReset()
    {
        // Every other conversation matches: following that would take a
        // removal per row; the view is told to start over instead.
        QList<Conversation> list;
        // Times fall by one second per conversation, so the shown order is the list's order, with
        // even and odd taking turns. All of them are more than a week old and share one section.
        for (int i = 0; i < 300; ++i)
            list << conversation(i % 2 ? "odd" : "even", i % 2 ? "odd one" : "even one", localTime(1, 0) - i);
        // Adds the position to the ids, "even0", "odd1" and so on, since the loop above gave the
        // same two ids over and over.
        for (int i = 0; i < list.size(); ++i)
            list[i].threadId += QString::number(i);
        // The last conversation alone contains "odd one m", which the second search below relies
        // on.
        list[299].title = "odd one more";
        ConversationListModel rows;
        QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
        rows.update(list, kSidebarNow, "", "");
        ViewMirror view(rows);
        // Connected after the first fill, so it counts the search alone.
        QSignalSpy counted(&rows, &ConversationListModel::countChanged);
        rows.update(list, kSidebarNow, "odd", "");
        QCOMPARE(view.events, QStringList{"reset"});
        // 150 matching conversations and their header.
        QCOMPARE(rows.count(), 151);
        QCOMPARE(counted.count(), 1);
        // A longer query keeps a block of rows: followed row by row again.
        rows.update(list, kSidebarNow, "odd one m", "");
        // The header stays at 0 and the one match is the last row, 150, so rows 1 to 149 go as a
        // single block.
        QCOMPARE(view.events, (QStringList{"reset", "remove 1-149"}));
        QVERIFY(view.inStep());
    }

    // --- the list model that keeps rows ---------------------------------------------------

    void listFollowsWithRowChanges()
    {
        // The list names the fields a row has, and the second argument says which of them
        // identifies a row from one replace() to the next.
        KeyedListModel model({"key", "title"}, "key");
        const auto row = [](const char* key, const char* title) {
            return QVariantMap{{"key", key}, {"title", QString::fromUtf8(title)}};
        };
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

        // Three rows arrive in one signal, as they form one block.
        model.replace({row("a", "A"), row("b", "B"), row("c", "C")});
        QCOMPARE(inserted.count(), 1);
        model.replace({row("a", "A"), row("x", "X"), row("b", "B"), row("c", "C")});
        QCOMPARE(inserted.count(), 2);
        // Argument 0 of the row signals is the parent index; 1 and 2 are the first and last row. x
        // alone goes in at row 1, and b and c are kept and not sent again.
        QCOMPARE(inserted.last().at(1).toInt(), 1);
        QCOMPARE(inserted.last().at(2).toInt(), 1);
        QCOMPARE(removed.count(), 0);
        // The key stays "x" and the title differs, so the row counts as changed and not as removed
        // and inserted.
        model.replace({row("a", "A"), row("x", "X2"), row("b", "B"), row("c", "C")});
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.last().at(0).value<QModelIndex>().row(), 1);
        QCOMPARE(inserted.count(), 2);
        model.replace({row("a", "A"), row("c", "C")});
        QCOMPARE(removed.count(), 1);
        // x and b are neighbours, so they leave as one range, 1 to 2.
        QCOMPARE(removed.last().at(1).toInt(), 1);
        QCOMPARE(removed.last().at(2).toInt(), 2);
        QCOMPARE(model.count(), 2);
        QCOMPARE(model.value(1, "title").toString(), QString("C"));
        // Roles count from Qt::UserRole + 1 in the order given to the constructor, so + 2 is
        // "title".
        QCOMPARE(model.data(model.index(0), Qt::UserRole + 2).toString(), QString("A"));
        model.replace({});
        QCOMPARE(model.count(), 0);
        // Holds for the whole sequence, including the step to an empty list: the model got there
        // by removing rows, which lets a view keep its state for the others.
        QCOMPARE(reset.count(), 0);
    }
};

// Creates a core application without a GUI, which is enough as no test here opens a window; QML
// pages are only looked up as files and URLs.
QTEST_GUILESS_MAIN(TestWorkspace)
#include "tst_workspace.moc"
