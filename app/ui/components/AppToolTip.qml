import QtQuick
import QtQuick.Controls
import TessalyAi

// The theme's tooltip: dark grey, rounded, white text at 12.
ToolTip {
    id: tip
    delay: 500
    leftPadding: 8
    rightPadding: 8
    topPadding: 5
    bottomPadding: 5
    font: Theme.tooltipFont
    contentItem: Text {
        text: tip.text
        font: tip.font
        color: Theme.tooltipText
        wrapMode: Text.Wrap
    }
    background: Rectangle {
        color: Theme.tooltipBackground
        radius: Theme.tooltipRadius
    }
}
