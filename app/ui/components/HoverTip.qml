pragma ComponentBehavior: Bound
import QtQuick
import TessalyAi

// The tooltip of the item it sits in, shown while `shown` holds. The tooltip
// is made the first time it shows and kept from then on: most controls of a
// screen are never hovered, and each tooltip made up front is a popup, its
// text and its background.
Loader {
    id: loader
    property string text
    property bool shown: false
    property bool made: false

    active: shown || made
    onLoaded: made = true
    sourceComponent: AppToolTip {
        parent: loader.parent
        text: loader.text
        // Bound once made, so that the first showing waits out the delay too.
        Component.onCompleted: visible = Qt.binding(() => loader.shown)
    }
}
