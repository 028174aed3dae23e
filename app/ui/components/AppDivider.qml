import QtQuick
import TessalyAi

// A hairline divider in the outline-variant colour (horizontal by default).
Rectangle {
    property bool vertical: false
    implicitWidth: vertical ? Theme.dividerThickness : 1
    implicitHeight: vertical ? 1 : Theme.dividerThickness
    color: Theme.outlineVariant
}
