pragma ComponentBehavior: Bound
import QtQuick
import TessalyAi

// The tooltip of `target`, shown while `shown` holds, except from a press of
// the target (`pressed`) until the pointer has left it: a click that opens a
// dialog or starts the work leaves no tip behind, and neither does a dialog
// closed with a key over the button (its modal layer took the hover, which
// comes back with the pointer at rest). No tip shows from a press or a key
// until the pointer moves (TipGate). The tooltip is made the first time it
// shows and kept from then on: most controls of a screen are never hovered,
// and each tooltip made up front is a popup with its text and its
// background. (An Instantiator, as a Loader cannot create this file's bound
// components.)
Instantiator {
    id: hover
    required property Item target
    property string text
    property bool shown: false
    property bool pressed: false
    property bool made: false
    // Pressed since the pointer was last away from the target.
    property bool dismissed: false
    // Not over the target, and not only because a dialog took the hover from
    // a pointer at rest: the pointer has moved since.
    readonly property bool away: !shown && !TipGate.quiet

    onPressedChanged: if (pressed) dismissed = true
    onAwayChanged: if (away) dismissed = false
    active: shown || made
    onObjectAdded: made = true
    delegate: AppToolTip {
        parent: hover.target
        text: hover.text
        visible: hover.shown && !hover.dismissed && !TipGate.quiet
    }
}
