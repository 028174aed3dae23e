import QtQuick
import QtQuick.Controls
import TessalyAi

// The theme's tooltip: dark grey, rounded, white text at 12. It takes no
// pointer input: a press where it stands goes to the control beneath (a
// popup's item would otherwise take the press even while the tip closes).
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
    // The popup's own item (the background's parent) contains no point.
    readonly property Item noInput: Item {}
    Component.onCompleted: background.parent.containmentMask = noInput
}
