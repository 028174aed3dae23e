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
    // A chip that can be selected keeps the room of its check mark while
    // not selected, its label centred, so selecting it does not push its
    // neighbours; one whose `checked` follows a selection of its own sets it.
    property bool keepsMarkRoom: checkable
    readonly property real markRoom: keepsMarkRoom && iconName.length === 0 && !checked ? 14 + Theme.spaceXS : 0
    implicitWidth: implicitContentWidth + markRoom + leftPadding + rightPadding
    font: Theme.chipFont
    opacity: enabled ? 1.0 : 0.45

    contentItem: Item {
        implicitWidth: chipRow.implicitWidth
        implicitHeight: chipRow.implicitHeight
        Row {
            id: chipRow
            anchors.centerIn: parent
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
    }
    background: Rectangle {
        radius: Theme.chipRadius
        color: chip.checked ? Theme.chipSelected
             : chip.hovered ? Qt.tint(Theme.fieldFill, Qt.rgba(Theme.onSurface.r, Theme.onSurface.g, Theme.onSurface.b, 0.04))
             : Theme.fieldFill
        border.width: 1
        border.color: Theme.outlineVariant
    }
    FocusRing {
        anchors.fill: parent
        shown: chip.visualFocus
        radius: Theme.chipRadius
    }
}
