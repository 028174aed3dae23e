import QtQuick
import QtQuick.Controls
import TessalyAi

// A small rounded chip; checkable chips show a check mark when selected.
AbstractButton {
    id: chip
    property string iconName: ""
    hoverEnabled: true
    leftPadding: Theme.chipPaddingH + 2
    rightPadding: Theme.chipPaddingH + 2
    topPadding: Theme.chipPaddingV
    bottomPadding: Theme.chipPaddingV
    implicitHeight: Math.max(28, implicitContentHeight + topPadding + bottomPadding)
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    font: Theme.chipFont
    opacity: enabled ? 1.0 : 0.45

    contentItem: Row {
        spacing: Theme.spaceXS
        AppIcon {
            visible: chip.checked || chip.iconName.length > 0
            name: chip.checked ? "check" : chip.iconName
            size: 14
            color: chip.checked ? Theme.primary : Theme.listIcon
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            text: chip.text
            font: chip.font
            color: Theme.onSurface
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    background: Rectangle {
        radius: Theme.chipRadius
        color: chip.checked ? Theme.chipSelected
             : chip.hovered ? Qt.tint(Theme.fieldFill, Qt.rgba(Theme.onSurface.r, Theme.onSurface.g, Theme.onSurface.b, 0.04))
             : Theme.fieldFill
        border.width: 1
        border.color: Theme.outlineVariant
    }
}
