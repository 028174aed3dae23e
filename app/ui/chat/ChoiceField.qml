pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import TessalyAi

// A labelled drop-down list over entries [{text, value}] that fills its width
// and reports the chosen entry's value.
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
