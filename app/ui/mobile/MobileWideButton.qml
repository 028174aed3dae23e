import QtQuick
import TessalyAi

// A full-width button of the compact screens: icon and text centred.
AppButton {
    id: control
    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight
        Row {
            id: row
            anchors.centerIn: parent
            spacing: control.spacing
            AppIcon {
                visible: control.iconName.length > 0
                name: control.iconName
                size: 18
                color: control.foregroundColor
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                text: control.text
                font: control.font
                color: control.foregroundColor
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
}
