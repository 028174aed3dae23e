pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import TessalyAi

// A labelled drop-down list over entries [{text, value}] that fills its width
// and reports the chosen entry's value. Its open list lies below the box, or
// above it when there is more room there, and stays inside the window and,
// in a dialog, inside the dialog's body (clear of its title and buttons): a
// list longer than that room scrolls its entries.
ColumnLayout {
    id: root
    property string label: ""
    property var entries: []
    property int currentIndex: 0
    readonly property alias box: box
    signal chosen(string value)
    spacing: Theme.spaceS

    Label {
        visible: root.label.length > 0
        text: root.label
        font: Theme.font(Theme.compactSize, Font.Medium)
        color: Theme.onSurfaceVariant
    }
    ComboBox {
        id: box
        objectName: root.objectName.length > 0 ? root.objectName + "Box" : ""
        Layout.fillWidth: true
        model: root.entries
        textRole: "text"
        valueRole: "value"
        currentIndex: root.currentIndex
        font: Theme.body
        topInset: 0
        bottomInset: 0
        leftPadding: 12
        implicitHeight: 42
        onActivated: index => root.chosen(root.entries[index].value)

        readonly property real listGap: 4
        readonly property real listMargin: 12
        // Where the list opened last, as measured when it opened, and the
        // height it may take on that side.
        property bool listBelow: true
        property real listRoom: 100000
        // The list's height from its entries (it lays itself out only once
        // shown): each entry's fixed height and the list's padding.
        readonly property real entryHeight: 48
        function listHeight(): real {
            return root.entries.length * entryHeight + popup.topPadding + popup.bottomPadding
        }
        function placeList() {
            const window = box.Window.window
            if (!window)
                return
            let top = listMargin
            let bottom = window.height - listMargin
            for (let item = box.parent; item; item = item.parent) {
                if (item.objectName === "dialogBody") {
                    const at = item.mapToItem(null, 0, 0).y
                    top = Math.max(top, at)
                    bottom = Math.min(bottom, at + item.height)
                    break
                }
            }
            const boxTop = box.mapToItem(null, 0, 0).y
            const wanted = listHeight()
            const below = bottom - (boxTop + box.height + listGap)
            const above = boxTop - listGap - top
            listBelow = wanted <= below || (wanted > above && below >= above)
            listRoom = Math.max(0, listBelow ? below : above)
        }
        popup.y: listBelow ? box.height + listGap : -popup.height - listGap
        popup.height: Math.min(listHeight(), listRoom)
        popup.topMargin: listMargin
        popup.bottomMargin: listMargin
        popup.background: Rectangle {
            radius: Theme.radiusLarge
            color: Theme.card
            border.width: 1
            border.color: Theme.outline
        }
        Connections {
            target: box.popup
            function onAboutToShow() { box.placeList() }
        }
        background: Rectangle {
            radius: Theme.fieldRadius
            color: Theme.fieldFill
            opacity: box.enabled ? 1 : 0.6
            border.width: box.activeFocus ? Theme.focusBorderWidth : 1
            border.color: box.activeFocus ? Theme.focusBorder : Theme.outlineVariant
        }
        contentItem: Text {
            objectName: root.objectName.length > 0 ? root.objectName + "Text" : ""
            rightPadding: box.indicator.width + 4
            text: box.displayText
            font: box.font
            color: box.enabled ? Theme.onSurface : Theme.onSurfaceVariant
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        delegate: ItemDelegate {
            id: entry
            required property int index
            required property var modelData
            width: box.width
            implicitHeight: box.entryHeight
            highlighted: box.highlightedIndex === entry.index
            contentItem: Text {
                text: entry.modelData.text
                font: Theme.font(Theme.bodySize, entry.index === box.currentIndex ? Font.DemiBold : Font.Normal)
                color: entry.index === box.currentIndex ? Theme.primary : Theme.onSurface
                elide: Text.ElideRight
                verticalAlignment: Text.AlignVCenter
            }
        }
    }
}
