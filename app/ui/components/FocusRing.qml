import QtQuick
import TessalyAi

// The keyboard focus of a control: a ring of the theme's focus colour along
// the edge of the item it fills (the control, or the part of it that shows
// its shape), with a thin line of the halo colour inside, so it stands out on
// a filled button as on the card. It shows while `shown` holds, which
// controls bind to their `visualFocus`: focus that came by Tab, Shift+Tab,
// an arrow or a shortcut, never by a click. It draws over the control and
// takes no input.
Item {
    id: ring
    objectName: "focusRing"
    property bool shown: false
    property real radius: 0
    // Or, for an item that is no Control (a read-only text area): shown
    // while it has the focus and that focus came from the keyboard.
    property Item follows: null
    readonly property bool followedByKeyboard: {
        if (!follows || !follows.activeFocus)
            return false
        const reason = follows["focusReason"]
        return reason === Qt.TabFocusReason || reason === Qt.BacktabFocusReason || reason === Qt.ShortcutFocusReason
    }

    visible: shown || followedByKeyboard
    z: 100

    Rectangle {
        anchors.fill: parent
        radius: ring.radius
        color: "transparent"
        border.width: Theme.focusRingWidth
        border.color: Theme.focusRing
    }
    Rectangle {
        anchors.fill: parent
        anchors.margins: Theme.focusRingWidth
        radius: Math.max(0, ring.radius - Theme.focusRingWidth)
        color: "transparent"
        border.width: Theme.focusRingHaloWidth
        border.color: Theme.focusRingHalo
    }
}
