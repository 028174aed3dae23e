pragma ComponentBehavior: Bound
import QtQuick
import TessalyAi

// The tooltip of `target`, shown while `shown` holds, except from a press of
// the target (`pressed`) until `shown` has gone: a click that opens a dialog
// or starts the work leaves no tip behind. The tooltip is made the first time
// it shows and kept from then on: most controls of a screen are never
// hovered, and each tooltip made up front is a popup with its text and its
// background. (An Instantiator, as a Loader cannot create this file's bound
// components.)
Instantiator {
    id: hover
    required property Item target
    property string text
    property bool shown: false
    property bool pressed: false
    property bool made: false
    // Pressed since the tip was last due.
    property bool dismissed: false

    onPressedChanged: if (pressed) dismissed = true
    onShownChanged: if (!shown) dismissed = false
    active: shown || made
    onObjectAdded: made = true
    delegate: AppToolTip {
        parent: hover.target
        text: hover.text
        visible: hover.shown && !hover.dismissed
    }
}
