import QtQuick
import QtQuick.Controls
import TessalyAi

// A small rounded label, tinted with a colour of the theme.
Rectangle {
    id: badge
    property string text
    property color tint: Theme.primary
    property bool solid: false
    implicitWidth: label.implicitWidth + 14
    implicitHeight: label.implicitHeight + 4
    radius: height / 2
    color: solid ? tint : Qt.rgba(tint.r, tint.g, tint.b, Theme.dark ? 0.22 : 0.13)

    Text {
        id: label
        anchors.centerIn: parent
        text: badge.text
        font: Theme.font(Theme.captionSize, Font.DemiBold)
        color: badge.solid ? Theme.onPrimary : badge.tint
    }
}
