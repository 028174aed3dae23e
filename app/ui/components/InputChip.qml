import QtQuick
import QtQuick.Controls
import TessalyAi

// A small chip with a leading icon, a label and a delete button.
Rectangle {
    id: chip
    property string text
    property string iconName: ""
    property string deleteTip: ""
    signal deleteClicked()

    implicitHeight: 28
    implicitWidth: row.implicitWidth + 10 + 4
    radius: Theme.chipRadius
    color: Theme.fieldFill
    border.width: 1
    border.color: Theme.outlineVariant

    Row {
        id: row
        x: 10
        anchors.verticalCenter: parent.verticalCenter
        spacing: Theme.spaceXS
        AppIcon {
            visible: chip.iconName.length > 0
            name: chip.iconName
            size: 14
            color: Theme.listIcon
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            objectName: chip.objectName.length > 0 ? chip.objectName + "Text" : ""
            text: chip.text
            font: Theme.chipFont
            color: Theme.onSurface
            elide: Text.ElideRight
            width: Math.min(implicitWidth, 240)
            anchors.verticalCenter: parent.verticalCenter
        }
        AppIconButton {
            objectName: chip.objectName.length > 0 ? chip.objectName + "Delete" : ""
            iconName: "close"
            iconSize: 12
            padding: 4
            tip: chip.deleteTip
            anchors.verticalCenter: parent.verticalCenter
            onClicked: chip.deleteClicked()
        }
    }
}
