import QtQuick
import QtQuick.Controls
import TessalyAi

// The style's check box with the theme's focus ring around its box while it
// has the keyboard focus (the style's own focus halo does not show on every
// renderer).
CheckBox {
    id: control
    FocusRing {
        readonly property real gap: Theme.focusRingWidth + Theme.focusRingHaloWidth + 1
        parent: control.indicator
        anchors.fill: parent
        anchors.margins: -gap
        shown: control.visualFocus
        radius: Theme.radiusSmall + gap
    }
}
