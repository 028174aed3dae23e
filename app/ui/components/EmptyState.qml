import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import TessalyAi

// The shared empty-list view: icon, title, message and an optional action
// (given as the child item). Centre it in the area it stands for.
Item {
    id: root
    property string title
    property string message
    property string icon: "inbox"
    default property alias action: actionHolder.data

    implicitWidth: column.implicitWidth + 56
    implicitHeight: column.implicitHeight + 56

    ColumnLayout {
        id: column
        anchors.centerIn: parent
        width: Math.min(implicitWidth, root.width - 56)
        spacing: 0
        AppIcon {
            name: root.icon
            size: 42
            color: Theme.primary
            Layout.alignment: Qt.AlignHCenter
        }
        Label {
            objectName: root.objectName.length > 0 ? root.objectName + "Title" : ""
            text: root.title
            font: Theme.titleLarge
            color: Theme.onSurface
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            Layout.topMargin: 20
            Layout.fillWidth: true
            Layout.maximumWidth: 520
            Layout.alignment: Qt.AlignHCenter
        }
        Label {
            objectName: root.objectName.length > 0 ? root.objectName + "Message" : ""
            visible: root.message.length > 0
            text: root.message
            font: Theme.body
            color: Theme.onSurfaceVariant
            lineHeight: Theme.bodyLineHeight
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            Layout.topMargin: 10
            Layout.fillWidth: true
            Layout.maximumWidth: 520
            Layout.alignment: Qt.AlignHCenter
        }
        Item {
            id: actionHolder
            visible: children.length > 0
            Layout.topMargin: 20
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: childrenRect.width
            implicitHeight: childrenRect.height
        }
    }
}
