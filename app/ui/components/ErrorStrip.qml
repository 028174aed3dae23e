import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import TessalyAi

// A full-width strip with an error (info false) or a notice (info true), and
// a close button when `closable`.
Rectangle {
    id: strip
    property string message
    property bool info: false
    property bool closable: false
    signal closeClicked()

    readonly property color foreground: info ? Theme.onSecondaryContainer : Theme.onError

    color: info ? Theme.secondaryContainer : Theme.error
    implicitHeight: row.implicitHeight + 20
    implicitWidth: row.implicitWidth + 24

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.topMargin: 10
        anchors.rightMargin: 8
        anchors.bottomMargin: 10
        spacing: Theme.spaceL
        AppIcon {
            name: strip.info ? "info" : "error"
            size: 18
            color: strip.foreground
            Layout.alignment: Qt.AlignVCenter
        }
        Label {
            objectName: strip.objectName.length > 0 ? strip.objectName + "Text" : ""
            text: strip.message
            font: Theme.font(Theme.controlSize)
            color: strip.foreground
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
        }
        AppIconButton {
            objectName: strip.objectName.length > 0 ? strip.objectName + "Close" : ""
            visible: strip.closable
            iconName: "close"
            iconSize: 18
            padding: 3
            iconColor: strip.foreground
            tip: "关闭提示"
            Layout.alignment: Qt.AlignVCenter
            onClicked: strip.closeClicked()
        }
    }
}
