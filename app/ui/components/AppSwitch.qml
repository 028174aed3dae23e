import QtQuick
import QtQuick.Controls
import TessalyAi

// The theme's switch: a rounded track in the primary colour when on, with a
// round handle that slides across.
Switch {
    id: control
    hoverEnabled: true
    padding: 4
    implicitWidth: indicator.implicitWidth + leftPadding + rightPadding
    implicitHeight: indicator.implicitHeight + topPadding + bottomPadding
    opacity: enabled ? 1.0 : 0.45

    indicator: Rectangle {
        id: track
        implicitWidth: 38
        implicitHeight: 22
        x: control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: height / 2
        color: control.checked ? Theme.primary : Theme.surfaceContainerHighest
        border.width: control.checked ? 0 : 1.5
        border.color: Theme.outline
        Behavior on color { ColorAnimation { duration: 140 } }

        Rectangle {
            readonly property real size: control.checked ? 16 : 12
            width: size
            height: size
            radius: size / 2
            anchors.verticalCenter: parent.verticalCenter
            x: control.checked ? track.width - width - 3 : 5
            color: control.checked ? Theme.onPrimary : Theme.outline
            Behavior on x { NumberAnimation { duration: 140; easing.type: Easing.OutCubic } }
            Behavior on width { NumberAnimation { duration: 140 } }
        }
        Rectangle {
            anchors.centerIn: parent
            width: parent.width + 8
            height: parent.height + 8
            radius: height / 2
            color: Theme.primary
            opacity: control.pressed ? 0.14 : control.hovered ? 0.07 : 0
            z: -1
        }
    }
    // Around the track, the halo inside the ring clear of the track's edge.
    FocusRing {
        x: track.x - width / 2 + track.width / 2
        y: track.y - height / 2 + track.height / 2
        width: track.width + 2 * (Theme.focusRingWidth + Theme.focusRingHaloWidth)
        height: track.height + 2 * (Theme.focusRingWidth + Theme.focusRingHaloWidth)
        shown: control.visualFocus
        radius: height / 2
    }
    contentItem: Item {
        implicitWidth: 0
        implicitHeight: 0
    }
}
