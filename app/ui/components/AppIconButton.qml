import QtQuick
import QtQuick.Controls
import TessalyAi

// A round-cornered icon button with an optional tooltip.
AbstractButton {
    id: control
    property string iconName
    property int iconSize: 18
    property color iconColor: Theme.listIcon
    property string tip: ""

    hoverEnabled: true
    padding: 6
    implicitWidth: iconSize + leftPadding + rightPadding
    implicitHeight: iconSize + topPadding + bottomPadding
    opacity: enabled ? 1.0 : 0.45

    contentItem: Item {
        AppIcon {
            anchors.centerIn: parent
            name: control.iconName
            size: control.iconSize
            color: control.iconColor
        }
    }
    background: Rectangle {
        radius: Theme.listRowRadius
        color: Qt.rgba(control.iconColor.r, control.iconColor.g, control.iconColor.b,
                       control.down ? 0.16 : control.hovered ? 0.10 : 0.0)
    }
    FocusRing {
        anchors.fill: parent
        shown: control.visualFocus
        radius: Theme.listRowRadius
    }
    HoverTip {
        target: control
        pressed: control.pressed
        shown: control.tip.length > 0 && control.hovered
        text: control.tip
    }
}
