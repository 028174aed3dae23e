pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import TessalyAi

// A flat button with an icon and a label that opens a menu of entries
// [{text, value}] ({divider: true} draws a line) and reports the chosen value.
AbstractButton {
    id: control
    property string iconName: ""
    property string tip: ""
    property var entries: []
    property bool chevron: false
    property real maximumLabelWidth: 200
    // Without its label the button shows its icon alone (its tip names it).
    property bool labelShown: true
    // Its width with the label whole, whatever it shows now.
    readonly property real labelWidth: labelText.implicitWidth
    readonly property real fullWidth: leftPadding + rightPadding + labelWidth
                                      + (iconName.length > 0 ? 16 + 5 : 0) + (chevron ? 14 + 5 : 0)
    // The menu opens below the button, and above it only when the window
    // has no room for it below (a row at the bottom of a list, a composer);
    // its left edge on the button's, or its right edge. It never covers its
    // button: where neither side has room for all of it, it takes the side
    // with more room and scrolls its entries there.
    property bool menuAlignedRight: false
    // Where the menu opened last, as measured when it opened, and the height
    // it may take on that side.
    property bool opensBelow: true
    property real menuRoom: 100000
    // The menu, made the first time it opens and kept from then on (by an
    // Instantiator, as a Loader cannot create this file's bound components).
    readonly property Menu menu: menuMaker.object as Menu
    readonly property bool menuOpen: menu !== null && menu.visible
    signal chosen(string value)

    hoverEnabled: true
    leftPadding: 8
    rightPadding: 8
    topPadding: 6
    bottomPadding: 6
    font: Theme.font(Theme.compactSize, Font.Medium)
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    onClicked: {
        menuMaker.active = true
        control.place()
        control.menu.open()
    }
    readonly property int menuGap: 4
    // The menu's height from its entries (the menu lays itself out only once
    // shown): its padding and each entry's fixed height.
    function menuHeight(): real {
        let height = 12
        for (let i = 0; i < control.entries.length; ++i)
            height += control.entries[i].divider === true ? 9 : 36
        return height
    }
    // Below when it fits under the button inside the window; above when it
    // fits there; otherwise on the side with more room, as high as that room.
    function place() {
        const window = control.Window.window
        if (!window) {
            control.opensBelow = true
            control.menuRoom = 100000
            return
        }
        const top = control.mapToItem(null, 0, 0).y
        const height = control.menuHeight()
        const below = window.height - (top + control.height + control.menuGap) - control.menuGap
        const above = top - control.menuGap - control.menuGap
        control.opensBelow = height <= below || (height > above && below >= above)
        control.menuRoom = Math.max(0, control.opensBelow ? below : above)
    }

    contentItem: Row {
        spacing: 5
        AppIcon {
            visible: control.iconName.length > 0
            name: control.iconName
            size: 16
            color: Theme.listIcon
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            id: labelText
            objectName: control.objectName.length > 0 ? control.objectName + "Label" : ""
            visible: control.labelShown
            text: control.text
            font: control.font
            color: Theme.onSurface
            elide: Text.ElideRight
            width: Math.min(implicitWidth, control.maximumLabelWidth)
            anchors.verticalCenter: parent.verticalCenter
        }
        AppIcon {
            visible: control.chevron
            name: "chevron_down"
            size: 14
            color: Theme.listIcon
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    background: Rectangle {
        radius: Theme.listRowRadius
        color: Qt.rgba(Theme.onSurface.r, Theme.onSurface.g, Theme.onSurface.b,
                       control.down || control.menuOpen ? 0.10 : control.hovered ? 0.06 : 0.0)
    }
    FocusRing {
        anchors.fill: parent
        shown: control.visualFocus
        radius: Theme.listRowRadius
    }
    HoverTip {
        target: control
        pressed: control.pressed
        shown: control.tip.length > 0 && control.hovered && !control.menuOpen
        text: control.tip
    }

    Instantiator {
        id: menuMaker
        active: false
        delegate: Menu {
            id: menu
            parent: control
            objectName: control.objectName.length > 0 ? control.objectName + "Menu" : ""
            x: control.menuAlignedRight ? control.width - width : 0
            y: control.opensBelow ? control.height + control.menuGap : -height - control.menuGap
            height: Math.min(implicitHeight, control.menuRoom)
            padding: 6
            Material.theme: Theme.dark ? Material.Dark : Material.Light
            Material.background: Theme.card
            Material.foreground: Theme.onSurface
            Material.accent: Theme.primary
            // Its entries scroll when the menu is held lower than they are.
            contentItem: ListView {
                implicitHeight: contentHeight
                model: menu.contentModel
                interactive: contentHeight > height
                clip: true
                currentIndex: menu.currentIndex
                ScrollIndicator.vertical: ScrollIndicator {}
            }
            background: Rectangle {
                implicitWidth: 200
                radius: Theme.radiusLarge
                color: Theme.card
                border.width: 1
                border.color: Theme.outline
            }

            Instantiator {
                model: control.entries
                delegate: MenuItem {
                    id: entry
                    required property int index
                    required property var modelData
                    readonly property bool divider: modelData.divider === true
                    objectName: control.objectName.length > 0 ? control.objectName + "Entry_" + index : ""
                    text: divider ? "" : modelData.text
                    enabled: !divider
                    implicitHeight: divider ? 9 : 36
                    font: Theme.font(Theme.controlSize)
                    contentItem: Item {
                        implicitWidth: entryText.implicitWidth
                        implicitHeight: entry.divider ? 1 : entryText.implicitHeight
                        Rectangle {
                            visible: entry.divider
                            anchors.verticalCenter: parent.verticalCenter
                            width: parent.width
                            height: 1
                            color: Theme.outlineVariant
                        }
                        Text {
                            id: entryText
                            visible: !entry.divider
                            text: entry.text
                            font: entry.font
                            color: Theme.onSurface
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                    background: Rectangle {
                        radius: Theme.listRowRadius
                        color: entry.highlighted && !entry.divider
                               ? Qt.rgba(Theme.onSurface.r, Theme.onSurface.g, Theme.onSurface.b, 0.07) : "transparent"
                    }
                    onTriggered: control.chosen(modelData.value)
                }
                onObjectAdded: (index, object) => menu.insertItem(index, object)
                onObjectRemoved: (index, object) => menu.removeItem(object)
            }
        }
    }
}
