// The shared controls driven by the keyboard alone: each is one stop of the
// Tab chain with its focus drawn (light and dark, at the scale the test runs
// at), Enter and Space act on it as a click does, and a click shows no focus.
#include "core/tech_theme.h"
#include "support/focus_chain.h"
#include "support/view_fixture.h"

#include <QQuickItem>
#include <QtTest>

using namespace testsupport;

namespace {

// Every shared control that takes the focus, each reporting what it did.
const QByteArray kControls = R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import TessalyAi

Rectangle {
    id: root
    color: Theme.card
    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.accent: Theme.primary
    property var actions: []
    function act(what) { actions = actions.concat([what]) }

    ColumnLayout {
        x: 24
        y: 24
        spacing: Theme.spaceXL
        AppTextField { objectName: "field"; label: "名称"; Layout.preferredWidth: 260 }
        RowLayout {
            spacing: Theme.spaceM
            AppButton { objectName: "filled"; text: "保存"; onClicked: root.act("filled") }
            AppButton { objectName: "outlined"; variant: "outlined"; text: "导入"; onClicked: root.act("outlined") }
            AppButton { objectName: "link"; variant: "text"; text: "忘记密码"; onClicked: root.act("link") }
            AppIconButton { objectName: "icon"; iconName: "close"; tip: "关闭"; onClicked: root.act("icon") }
            MenuButton {
                objectName: "menu"
                text: "排序"
                chevron: true
                entries: [{text: "最新", value: "newest"}, {text: "最早", value: "oldest"}]
                onChosen: (value) => root.act("menu:" + value)
            }
        }
        RowLayout {
            spacing: Theme.spaceM
            Chip { objectName: "chip"; text: "pdf-tools"; checkable: true; onClicked: root.act("chip") }
            InputChip { objectName: "inputChip"; text: "附件.txt"; onDeleteClicked: root.act("inputChip") }
            AppSwitch { objectName: "switch"; onToggled: root.act("switch") }
            SegmentedButtons {
                objectName: "segments"
                model: ["浅色", "深色", "跟随系统"]
                onActivated: (index) => root.act("segment" + index)
            }
            AppCheckBox { objectName: "check"; text: "记住我"; onToggled: root.act("check") }
        }
        ExpansionRow {
            objectName: "expansion"
            title: "高级设置"
            subtitle: "代理与超时"
            Layout.preferredWidth: 360
            onToggled: (open) => root.act("expansion")
        }
    }
}
)";

// The expected Tab order, one stop for each of the twelve controls in the QML above. Where an
// inner part takes the focus, its name stands here: "fieldInput" for "field", "inputChipDelete"
// for "inputChip", "segment0" for "segments", "expansionHeader" for "expansion". A control added
// to the QML needs its entry at the matching place.
const QStringList kChain{"fieldInput", "filled",  "outlined", "link",    "icon",  "menu",
                         "chip",       "inputChipDelete", "switch", "segment0", "check", "expansionHeader"};

// One window with all the controls. Each test or row loads its own, so the focus and the list of
// actions start afresh.
struct Scene {
    ViewFixture view;
    bool load()
    {
        // False if the QML doesn't load or the view doesn't settle; the second step is skipped
        // after a failed load.
        return view.load(kControls, {}, QSize(760, 300)) && view.settle();
    }
    // Everything the controls have reported since loading, in order. Repeated actions appear
    // repeatedly, which lets a test tell one activation from two.
    QStringList actions() const { return view.root()->property("actions").toStringList(); }
    // Tabs from the start until the named control has the focus.
    bool tabTo(const QString& name)
    {
        // With twelve stops, 30 steps go round the chain more than twice, so an unreachable name
        // ends in false instead of an endless loop. The check comes before the key, so a control
        // that already has the focus gets no Tab.
        for (int i = 0; i < 30; ++i) {
            if (FocusChain::nameOf(view.window()->activeFocusItem()) == name)
                return true;
            FocusChain::press(view.window(), Qt::Key_Tab);
        }
        return false;
    }
    // Returns the ring whether it is drawn or not, so callers ask for its visibility. Null means
    // that there is no such control or that it has no ring.
    QQuickItem* ringOf(const QString& name) const
    {
        QQuickItem* control = view.item(name);
        if (!control)
            return nullptr;
        const QList<QQuickItem*> rings = control->findChildren<QQuickItem*>(QStringLiteral("focusRing"));
        return rings.isEmpty() ? nullptr : rings.constFirst();
    }
};

}  // namespace

class TestKeyboardControls : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { Theme::instance()->setDark(false); }

    void tabReachesEveryControlOnceWithItsFocusDrawn_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void tabReachesEveryControlOnceWithItsFocusDrawn()
    {
        QFETCH(bool, dark);
        Theme::instance()->setDark(dark);
        Scene scene;
        QVERIFY2(scene.load(), qPrintable(scene.view.errors()));
        // The theme is part of the name, so the light and dark rows keep separate pictures.
        const QString shots = FocusChain::screenName(scene.view.window(),
                                                     QStringLiteral("keyboard_controls_") + (dark ? "dark" : "light"));
        const FocusChain chain = FocusChain::walk(scene.view.window(), {.screens = shots, .windowShots = {"filled"}});
        QVERIFY2(chain.ok(), qPrintable(chain.failure()));
        // Comparing the whole list catches a skipped control, one visited twice and a wrong order
        // alike.
        QCOMPARE(chain.names(), kChain);
        // Walking presses no control.
        QCOMPARE(scene.actions(), QStringList());
    }

    // Enter, Return on the keypad and Space each act once on the focused
    // control, as a click does.
    void enterAndSpaceActAsAClick_data()
    {
        // The item that holds the focus, which can differ from the name the action reports:
        // "inputChipDelete" reports "inputChip", and "expansionHeader" reports "expansion".
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("action");
        const QList<std::pair<const char*, int>> keys{
            {"Return", Qt::Key_Return}, {"Enter", Qt::Key_Enter}, {"Space", Qt::Key_Space}};
        const QList<std::pair<const char*, const char*>> controls{
            {"filled", "filled"},   {"outlined", "outlined"}, {"link", "link"},
            {"icon", "icon"},       {"chip", "chip"},         {"inputChipDelete", "inputChip"},
            {"switch", "switch"},   {"check", "check"},       {"expansionHeader", "expansion"}};
        // Nine controls with three keys each give 27 rows, named like "filled Return". The menu
        // button and the segments have tests of their own because a key does more there than one
        // plain action.
        for (const auto& [control, action] : controls) {
            for (const auto& [keyName, key] : keys)
                QTest::addRow("%s %s", control, keyName) << QString(control) << key << QString(action);
        }
    }
    void enterAndSpaceActAsAClick()
    {
        QFETCH(QString, control);
        QFETCH(int, key);
        QFETCH(QString, action);
        Scene scene;
        QVERIFY2(scene.load(), qPrintable(scene.view.errors()));
        QVERIFY(scene.tabTo(control));
        // Enter on the keypad arrives with the keypad modifier on a real keyboard, so it is sent
        // the same way; a handler that insists on no modifiers would fail here.
        FocusChain::press(scene.view.window(), key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        // Exactly one entry is expected, so a control that acted on both the press and the release
        // would fail.
        QCOMPARE(scene.actions(), QStringList{action});
        QCOMPARE(FocusChain::nameOf(scene.view.window()->activeFocusItem()), control);
    }

    // Enter on the menu button opens its menu; Down and Enter choose an entry.
    void enterOpensTheMenuAndChoosesAnEntry()
    {
        Scene scene;
        QVERIFY2(scene.load(), qPrintable(scene.view.errors()));
        QVERIFY(scene.tabTo("menu"));
        FocusChain::press(scene.view.window(), Qt::Key_Return);
        // The menu must be open before the arrows are sent, otherwise they would go to the button.
        QTRY_VERIFY(scene.view.item("menu")->property("menuOpen").toBool());
        FocusChain::press(scene.view.window(), Qt::Key_Down);
        // The second Down makes sure that the last of the two entries is reached, whose value is
        // "oldest".
        FocusChain::press(scene.view.window(), Qt::Key_Down);
        FocusChain::press(scene.view.window(), Qt::Key_Return);
        QTRY_COMPARE(scene.actions(), QStringList{"menu:oldest"});
    }

    // The segmented buttons are one stop, at the selected choice; Left and
    // Right move the focus (drawn) without selecting, Enter selects.
    void arrowsMoveAlongTheSegments()
    {
        Scene scene;
        QVERIFY2(scene.load(), qPrintable(scene.view.errors()));
        QVERIFY(scene.tabTo("segment0"));
        QQuickWindow* window = scene.view.window();
        // Two steps from "segment0" lead to "segment2", the last one. The third Right further down
        // must leave the focus there, as it doesn't wrap round to the start.
        FocusChain::press(window, Qt::Key_Right);
        FocusChain::press(window, Qt::Key_Right);
        QCOMPARE(FocusChain::nameOf(window->activeFocusItem()), QString("segment2"));
        QVERIFY(scene.ringOf("segment2")->isVisible());
        FocusChain::press(window, Qt::Key_Right);
        QCOMPARE(FocusChain::nameOf(window->activeFocusItem()), QString("segment2"));
        QCOMPARE(scene.actions(), QStringList());
        // One step back from "segment2" to "segment1", so that Return selects a choice that is
        // neither the first nor the last.
        FocusChain::press(window, Qt::Key_Left);
        FocusChain::press(window, Qt::Key_Return);
        QCOMPARE(scene.actions(), QStringList{"segment1"});
        QCOMPARE(scene.view.item("segments")->property("currentIndex").toInt(), 1);
        // Now the selected choice is the group's stop.
        FocusChain::press(window, Qt::Key_Tab);
        QCOMPARE(FocusChain::nameOf(window->activeFocusItem()), QString("check"));
        // Qt delivers Shift+Tab as the Backtab key with Shift held. Coming back from "check" must
        // land on "segment1", the selected choice, and not on "segment0", where the group was
        // entered before.
        FocusChain::press(window, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(FocusChain::nameOf(window->activeFocusItem()), QString("segment1"));
    }

    // A click gives a button the focus without drawing it; a Tab to it does.
    void aClickShowsNoFocusRing()
    {
        Scene scene;
        QVERIFY2(scene.load(), qPrintable(scene.view.errors()));
        // All three share one scene. Each round ends with a ring drawn by the keyboard, so the
        // next click also has to show none although the focus was last moved by keys.
        for (const QString name : {"filled", "chip", "icon"}) {
            QQuickItem* control = scene.view.item(name);
            QVERIFY(control);
            QTest::mouseClick(scene.view.window(), Qt::LeftButton, {},
                              control->mapToScene(QPointF(control->width() / 2, control->height() / 2)).toPoint());
            QVERIFY(scene.view.settle());
            QVERIFY2(control->hasActiveFocus(), qPrintable(name));
            QVERIFY2(!scene.ringOf(name)->isVisible(), qPrintable(name));
            // One step away and one back returns to the same button, this time by keyboard, so the
            // focus is the same as after the click and only the ring differs.
            FocusChain::press(scene.view.window(), Qt::Key_Tab);
            FocusChain::press(scene.view.window(), Qt::Key_Backtab, Qt::ShiftModifier);
            QVERIFY2(control->hasActiveFocus(), qPrintable(name));
            QVERIFY2(scene.ringOf(name)->isVisible(), qPrintable(name));
        }
    }
};

QTEST_MAIN(TestKeyboardControls)
#include "tst_keyboard_controls.moc"
