import QtQuick
import QtQuick.Controls
import TessalyAi

// Shows the messages of a SnackBarQueue one at a time, floating above the
// bottom edge of the area it fills (put it last in the window, over the page).
Item {
    id: host
    property SnackBarQueue queue
    readonly property bool showing: queue !== null && queue.showing

    z: 1000
    // The host covers the overlay but takes no pointer input: an item of the
    // overlay outside a modal dialog under the pointer makes the overlay take
    // the wheel from the dialog's lists.
    containmentMask: Item {}

    Rectangle {
        id: bar
        objectName: "snackBar"
        anchors.horizontalCenter: parent.horizontalCenter
        y: host.showing ? host.height - height - 24 : host.height + 8
        width: Math.min(Math.max(label.implicitWidth + 40, 280), host.width - 48, 640)
        height: label.implicitHeight + 28
        radius: Theme.snackRadius
        color: Theme.snackBackground
        opacity: host.showing ? 1 : 0
        visible: opacity > 0
        Behavior on y { NumberAnimation { duration: 180; easing.type: Easing.OutCubic } }
        Behavior on opacity { NumberAnimation { duration: 180 } }

        Text {
            id: label
            objectName: "snackBarText"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            anchors.leftMargin: 20
            anchors.rightMargin: 20
            text: host.queue ? host.queue.text : ""
            font: Theme.snackFont
            color: Theme.snackText
            wrapMode: Text.Wrap
        }
    }
}
