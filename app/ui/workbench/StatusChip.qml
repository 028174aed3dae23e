import QtQuick
import QtQuick.Controls
import TessalyAi

// The small connection-status chip of the workbench stream pages: a dot and
// the text, in the tone of the state.
Rectangle {
    id: chip
    property string text
    property color tone: Theme.onSurfaceVariant

    radius: height / 2
    implicitHeight: 26
    implicitWidth: row.implicitWidth + 20
    color: Qt.rgba(tone.r, tone.g, tone.b, 0.12)
    border.width: 1
    border.color: Qt.rgba(tone.r, tone.g, tone.b, 0.35)

    Row {
        id: row
        anchors.centerIn: parent
        spacing: Theme.spaceS
        Rectangle {
            width: 7
            height: 7
            radius: height / 2
            color: chip.tone
            anchors.verticalCenter: parent.verticalCenter
        }
        Label {
            text: chip.text
            font: Theme.font(Theme.labelSize, Font.Medium)
            color: chip.tone
        }
    }
}
