import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import TessalyAi

// A dialog's form in a box that scrolls by itself: as tall as the form, at
// most `maximumHeight`, and never taller than `room`, what the dialog's body
// can hold before it scrolls (AppDialog.bodyRoom, less whatever else the body
// holds): so only the form scrolls, never the dialog around it as well, and
// the dialog's buttons stay in sight. A form taller than the box keeps its
// bar in a lane of its own right of the fields, shown all the while, and its
// lower edge fades while more lies below; a notch of the mouse wheel moves
// it as far as a page's list.
//
//     FormBox {
//         room: dialog.bodyRoom
//         Layout.fillWidth: true
//         AppTextField { Layout.fillWidth: true }
//     }
Item {
    id: box
    property real maximumHeight: 520
    property real room: Infinity
    default property alias form: formColumn.data
    property alias spacing: formColumn.spacing
    readonly property alias scrolls: scroller.scrolls

    implicitHeight: Math.max(0, Math.min(formColumn.implicitHeight, maximumHeight, room))

    ScrollView {
        id: scroller
        objectName: "editDialogForm"
        readonly property bool scrolls: formColumn.implicitHeight > box.height + 0.5
        anchors.fill: parent
        rightPadding: scrolls ? Theme.scrollBarThickness + 10 : 0
        contentWidth: availableWidth
        clip: true
        // The form fits the width: no sideways bar, which would lie over the
        // form's last row and take its clicks (a switch there would never
        // turn).
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
        ScrollBar.vertical: AppScrollBar {
            id: formBar
            objectName: "editDialogScrollBar"
            parent: scroller
            x: scroller.width - width
            y: scroller.topPadding
            height: scroller.availableHeight
            policy: scroller.scrolls ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }
        ColumnLayout {
            id: formColumn
            width: parent.width
            spacing: Theme.spaceXL
        }
        // The flickable alone moves the form a few pixels a notch; a field
        // that scrolls its own text takes the wheel first.
        WheelHandler {
            // Pixels per notch, what a page's list moves.
            readonly property real step: 100
            acceptedDevices: PointerDevice.Mouse
            target: null
            onWheel: event => {
                const area = scroller.contentItem as Flickable
                if (!area)
                    return
                const most = Math.max(0, area.contentHeight - area.height)
                area.contentY = Math.max(0, Math.min(most, area.contentY - event.angleDelta.y / 120 * step))
            }
        }
    }
    Rectangle {
        objectName: "editDialogMoreBelow"
        visible: scroller.scrolls && formBar.position + formBar.size < 0.995
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        width: scroller.availableWidth
        height: 32
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.rgba(Theme.card.r, Theme.card.g, Theme.card.b, 0) }
            GradientStop { position: 1; color: Theme.card }
        }
    }
}
