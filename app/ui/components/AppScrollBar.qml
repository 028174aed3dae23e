import QtQuick
import QtQuick.Controls
import TessalyAi

// The theme's scroll bar: a slim rounded thumb, no track.
ScrollBar {
    id: bar
    padding: 2
    minimumSize: 0.08
    visible: size < 1.0
    contentItem: Rectangle {
        implicitWidth: Theme.scrollBarThickness
        implicitHeight: Theme.scrollBarThickness
        radius: Theme.scrollBarRadius
        color: Theme.scrollThumb
    }
    background: Item {}
}
