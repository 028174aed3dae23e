/*
 * Checks the navigation layout: reading it from JSON, writing it back, editing it, and laying it
 * over a list of default entries. Most cases build a NavLayout from JSON text or directly from
 * groups and items, then compare plain lists of keys or ids, so a failure shows the order at a
 * glance. The edits return a new layout, which is compared with the source layout or handed on to
 * applyNavLayout. Row tables come in pairs, a _data slot that fills the columns and a slot of the
 * same name that runs once per row.
 */
#include "core/nav_layout.h"

#include <QtTest>

namespace {
// The order here matters: unlisted entries are expected to follow in exactly this sequence. Only
// bridge carries a badge, which lets applyRegroups check that it survives a change of group.
QList<NavEntry> defaults()
{
    return {{"chat", "对话", NavGroup::top, std::nullopt},
            {"tasks", "自动化", NavGroup::top, std::nullopt},
            {"connectors", "连接器", NavGroup::settings, std::nullopt},
            {"bridge", "云端协同", NavGroup::settings, QString("Beta")},
            {"admin-users", "用户", NavGroup::admin, std::nullopt}};
}
QStringList ids(const QList<NavEntry>& entries)
{
    QStringList out;
    for (const auto& e : entries)
        out.append(e.id);
    return out;
}
NavLayout layoutOf(const char* jsonText)
{
    return NavLayout::fromJson(json::parseAny(jsonText));
}
// Keeps repeated keys, one per item, so tests can see duplicates and their positions.
QStringList keys(const NavLayout& layout)
{
    QStringList out;
    for (const auto& i : layout.items())
        out.append(i.key);
    return out;
}
}  // namespace

// QTest columns and QFETCH store values through the meta-type system, so NavGroup must be declared
// before applyRegroups_data uses it, and at global scope because the macro specialises a Qt
// template.
Q_DECLARE_METATYPE(NavGroup)

class TestNavLayout : public QObject {
    Q_OBJECT
private slots:
    void roundTripKeepsKeyOrder()
    {
        // The members are deliberately out of order and partly unusable: an empty group, a numeric
        // name and an unknown extra member.
        const QByteArray input =
            "{\"items\":[{\"hidden\":true,\"group\":\"control\",\"key\":\"bridge\"},{\"key\":\"tasks\"},"
            "{\"key\":\"chat\",\"group\":\"\",\"hidden\":false}],\"groups\":[{\"name\":\"Mine\",\"id\":\"g1\"},"
            "{\"id\":\"g2\",\"name\":3}],\"extra\":1}";
        const NavLayout layout = NavLayout::fromJson(json::parseAny(input));
        // Writing uses a fixed order, groups before items and key, group, hidden within an item,
        // while the items keep their own sequence. The empty group, the name 3 and extra vanish;
        // hidden is written even where the input left it out, as for tasks.
        const QByteArray written = layout.toJson().toJson();
        QCOMPARE(written, QByteArray("{\"groups\":[{\"id\":\"g1\",\"name\":\"Mine\"},{\"id\":\"g2\"}],"
                                     "\"items\":[{\"key\":\"bridge\",\"group\":\"control\",\"hidden\":true},"
                                     "{\"key\":\"tasks\",\"hidden\":false},{\"key\":\"chat\",\"hidden\":false}]}"));
        // What the first read dropped must not matter to the second, so reading the written text
        // gives an equal layout.
        QCOMPARE(NavLayout::fromJson(json::parseAny(written)), layout);
        QCOMPARE(NavLayout::empty().toJson().toJson(), QByteArray("{\"groups\":[],\"items\":[]}"));
    }

    void fromJsonSkipsWhatDoesNotFit_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QStringList>("itemKeys");
        QTest::addColumn<int>("groupCount");
        // A root that is not an object gives an empty layout rather than an error.
        QTest::newRow("array") << QByteArray("[{\"key\":\"chat\"}]") << QStringList{} << 0;
        QTest::newRow("null") << QByteArray("null") << QStringList{} << 0;
        // Each list is judged on its own: items of the wrong type are ignored, yet the one group
        // still counts.
        QTest::newRow("items as text") << QByteArray("{\"items\":\"chat\",\"groups\":[{\"id\":\"g\"}]}") << QStringList{} << 1;
        // The JSON escape is an ideographic space, so trimming has to cover more than ASCII
        // blanks.
        QTest::newRow("trimmed keys") << QByteArray("{\"items\":[{\"key\":\"  tasks\\u3000\"}]}") << QStringList{"tasks"} << 0;
        // Of four elements, the blank key, the object without a key and the bare number are passed
        // over one by one; chat after them is still read.
        QTest::newRow("blank keys skipped") << QByteArray("{\"items\":[{\"key\":\" \"},{},3,{\"key\":\"chat\"}]}") << QStringList{"chat"} << 0;
        QTest::newRow("numeric key as text") << QByteArray("{\"items\":[{\"key\":7}]}") << QStringList{"7"} << 0;
        // The blank id and the missing id are skipped, while 5 is taken as text, which leaves one
        // group.
        QTest::newRow("blank group ids skipped") << QByteArray("{\"groups\":[{\"id\":\" \"},{\"name\":\"n\"},{\"id\":5}]}") << QStringList{} << 1;
    }
    void fromJsonSkipsWhatDoesNotFit()
    {
        QFETCH(QByteArray, input);
        QFETCH(QStringList, itemKeys);
        QFETCH(int, groupCount);
        const NavLayout layout = NavLayout::fromJson(json::parseAny(input));
        QCOMPARE(keys(layout), itemKeys);
        QCOMPARE(layout.groups().size(), groupCount);
    }

    void itemFields()
    {
        // Only a JSON true hides an item, so the number 1 reads as false. A blank group becomes no
        // group and " admin " is trimmed. A group's id is trimmed too, but its name keeps its
        // spaces.
        const NavLayout layout = layoutOf("{\"items\":[{\"key\":\"a\",\"group\":\"  \",\"hidden\":1},"
                                          "{\"key\":\"b\",\"group\":\" admin \",\"hidden\":true}],"
                                          "\"groups\":[{\"id\":\" g \",\"name\":\" N \"}]}");
        QCOMPARE(layout.items().at(0), (NavLayoutItem{"a", std::nullopt, false}));
        QCOMPARE(layout.items().at(1), (NavLayoutItem{"b", QString("admin"), true}));
        QCOMPARE(layout.groups().at(0), (NavLayoutGroup{"g", QString(" N ")}));
    }

    void apply_data()
    {
        QTest::addColumn<QByteArray>("layout");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("empty layout") << QByteArray("{}") << QStringList{"chat", "tasks", "connectors", "bridge", "admin-users"};
        // Listed entries come first in layout order, then the rest in default order.
        QTest::newRow("third listed") << QByteArray("{\"items\":[{\"key\":\"connectors\"}]}")
                                      << QStringList{"connectors", "chat", "tasks", "bridge", "admin-users"};
        // A key without a default entry adds nothing. A hidden entry counts as listed, so tasks
        // does not come back among the unlisted ones.
        QTest::newRow("hidden and unknown") << QByteArray("{\"items\":[{\"key\":\"nope\"},{\"key\":\"tasks\",\"hidden\":true}]}")
                                            << QStringList{"chat", "connectors", "bridge", "admin-users"};
        // The visible item decides both presence and place: bridge stands after admin-users, where
        // its second item is, not at the front where the hidden one is.
        QTest::newRow("first visible of duplicates") << QByteArray(
            "{\"items\":[{\"key\":\"bridge\",\"hidden\":true},{\"key\":\"admin-users\"},{\"key\":\"bridge\"}]}")
                                                     << QStringList{"admin-users", "bridge", "chat", "tasks", "connectors"};
        // A later hidden duplicate does not take back an entry that is already shown.
        QTest::newRow("visible then hidden duplicate") << QByteArray(
            "{\"items\":[{\"key\":\"bridge\"},{\"key\":\"bridge\",\"hidden\":true}]}")
                                                       << QStringList{"bridge", "chat", "tasks", "connectors", "admin-users"};
        QTest::newRow("all duplicates hidden") << QByteArray(
            "{\"items\":[{\"key\":\"bridge\",\"hidden\":true},{\"key\":\"bridge\",\"hidden\":true}]}")
                                               << QStringList{"chat", "tasks", "connectors", "admin-users"};
    }
    void apply()
    {
        QFETCH(QByteArray, layout);
        QFETCH(QStringList, order);
        QCOMPARE(ids(nav_layout::applyNavLayout(defaults(), NavLayout::fromJson(json::parseAny(layout)))), order);
    }

    void applyRegroups_data()
    {
        QTest::addColumn<QString>("group");
        QTest::addColumn<NavGroup>("result");
        QTest::newRow("control") << "control" << NavGroup::control;
        QTest::newRow("admin") << "admin" << NavGroup::admin;
        QTest::newRow("settings (own)") << "settings" << NavGroup::settings;
        // top is the name of a real group, but a layout cannot move an entry there, so bridge
        // stays in its default settings group, just as with an unknown name.
        QTest::newRow("top ignored") << "top" << NavGroup::settings;
        QTest::newRow("unknown ignored") << "other" << NavGroup::settings;
        QTest::newRow("case matters") << "Control" << NavGroup::settings;
    }
    void applyRegroups()
    {
        QFETCH(QString, group);
        QFETCH(NavGroup, result);
        // With bridge as the only listed item it comes first in the result, which is why first()
        // can be used below.
        const NavLayout layout({}, {{"bridge", group, false}});
        const QList<NavEntry> shown = nav_layout::applyNavLayout(defaults(), layout);
        QCOMPARE(shown.first().id, QString("bridge"));
        QCOMPARE(shown.first().group, result);
        // Regrouping changes the group alone; badge and title still come from the default entry.
        QCOMPARE(shown.first().badge, std::optional<QString>("Beta"));
        QCOMPARE(shown.first().title, QString::fromUtf8("云端协同"));
    }

    void applyEmptyEntries()
    {
        // A layout only arranges the entries it is given and cannot create any.
        QVERIFY(nav_layout::applyNavLayout({}, layoutOf("{\"items\":[{\"key\":\"chat\"}]}")).isEmpty());
    }

    void moved_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("step");
        QTest::addColumn<QStringList>("order");
        // The target index would be -1, so nothing moves.
        QTest::newRow("first up") << "a" << -1 << QStringList{"a", "b", "c"};
        QTest::newRow("last down") << "c" << 1 << QStringList{"a", "b", "c"};
        QTest::newRow("unknown") << "x" << 1 << QStringList{"a", "b", "c"};
        QTest::newRow("first down") << "a" << 1 << QStringList{"b", "a", "c"};
        QTest::newRow("last up") << "c" << -1 << QStringList{"a", "c", "b"};
        // The item is taken out and put in again, not swapped: a goes from 0 to 2 and the others
        // close up to b, c, a. A swap would give c, b, a.
        QTest::newRow("by two") << "a" << 2 << QStringList{"b", "c", "a"};
        // Index 3 is past the last index 2; the move is dropped rather than cut down to the end.
        QTest::newRow("past the end") << "a" << 3 << QStringList{"a", "b", "c"};
    }
    void moved()
    {
        QFETCH(QString, key);
        QFETCH(int, step);
        QFETCH(QStringList, order);
        // The three items differ in group or hidden flag, so a move that lost or mixed up these
        // fields would show.
        const NavLayout layout({{"g", std::nullopt}}, {{"a", QString("admin"), false}, {"b", std::nullopt, true},
                                                        {"c", std::nullopt, false}});
        const NavLayout result = layout.moved(key, step);
        QCOMPARE(keys(result), order);
        QCOMPARE(result.groups(), layout.groups());
        // The order has changed, so items are matched by key; the keys are unique here, which
        // gives each item exactly one partner.
        for (const NavLayoutItem& i : result.items()) {
            for (const NavLayoutItem& j : layout.items()) {
                if (i.key == j.key)
                    QCOMPARE(i, j);
            }
        }
    }

    void movedWithRepeatedKeysTakesTheLastItem()
    {
        const NavLayout layout({}, {{"a", QString("admin"), false}, {"b", std::nullopt, false},
                                    {"a", std::nullopt, true}});
        // The step counts from the first a, 0 to 1; from the last one at index 2 it would run off
        // the end. Both places of a are then filled with the last a item, so the admin group of
        // the first is gone.
        const NavLayout result = layout.moved("a", 1);
        QCOMPARE(keys(result), (QStringList{"b", "a", "a"}));
        QCOMPARE(result.items().at(1), (NavLayoutItem{"a", std::nullopt, true}));
        QCOMPARE(result.items().at(2), (NavLayoutItem{"a", std::nullopt, true}));
    }

    void withHidden()
    {
        const NavLayout layout({{"g", QString("G")}}, {{"a", QString("control"), false}, {"b", std::nullopt, false},
                                                        {"a", std::nullopt, false}});
        // Sets the flag on both items with this key, and each keeps its own group.
        const NavLayout hidden = layout.withHidden("a", true);
        QCOMPARE(hidden.items().at(0), (NavLayoutItem{"a", QString("control"), true}));
        QCOMPARE(hidden.items().at(2), (NavLayoutItem{"a", std::nullopt, true}));
        QCOMPARE(hidden.groups(), layout.groups());
        QCOMPARE(layout.items().at(0).hidden, false);   // the original is unchanged

        // A key without an item gets a new one at the end with no group, even when it is set to
        // visible.
        const NavLayout appended = layout.withHidden("z", false);
        QCOMPARE(keys(appended), (QStringList{"a", "b", "a", "z"}));
        QCOMPARE(appended.items().last(), (NavLayoutItem{"z", std::nullopt, false}));
    }

    void shownAgainGoesAfterListedEntries()
    {
        // A key without an item that is shown via withHidden lands after the
        // listed entries and before the unlisted ones.
        const NavLayout layout = layoutOf("{\"items\":[{\"key\":\"admin-users\"},{\"key\":\"tasks\"}]}");
        // The new item makes bridge a listed entry, third after the two existing ones.
        const NavLayout edited = layout.withHidden("bridge", false);
        QCOMPARE(ids(nav_layout::applyNavLayout(defaults(), edited)),
                 (QStringList{"admin-users", "tasks", "bridge", "chat", "connectors"}));
    }
};

// No widgets or windows are involved, so a core application is enough.
QTEST_GUILESS_MAIN(TestNavLayout)
#include "tst_nav_layout.moc"
