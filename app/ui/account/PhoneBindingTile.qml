import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import TessalyAi

// The account page's phone tile: the bound number in masked form; a click
// opens the binding dialog, after which the number is loaded again.
ItemDelegate {
    id: tile
    objectName: "phoneTile"
    property AppController controller: null
    readonly property PhoneBindingTileModel model: state

    PhoneBindingTileModel {
        id: state
        controller: tile.controller
    }
    Component.onDestruction: state.leave()

    hoverEnabled: true
    leftPadding: 18
    rightPadding: 14
    topPadding: 12
    bottomPadding: 12
    focusPolicy: Qt.StrongFocus
    onClicked: state.open()

    background: Rectangle {
        color: tile.down || tile.hovered
               ? Qt.rgba(Theme.onSurface.r, Theme.onSurface.g, Theme.onSurface.b, tile.down ? 0.08 : 0.04)
               : "transparent"
        FocusRing {
            anchors.fill: parent
            radius: 0
            shown: tile.visualFocus
        }
    }
    contentItem: RowLayout {
        spacing: Theme.spaceXXL
        AppIcon { name: "phone"; size: 22; color: Theme.listIcon }
        ColumnLayout {
            spacing: 3
            Layout.fillWidth: true
            Label {
                objectName: "phoneTileTitle"
                text: qsTr("手机号绑定")
                font: Theme.font(Theme.emphasisSize, Font.Medium)
                color: Theme.onSurface
                Layout.fillWidth: true
            }
            Label {
                objectName: "phoneTileSubtitle"
                text: state.subtitle
                textFormat: Text.PlainText
                font: Theme.font(Theme.labelSize)
                color: Theme.onSurfaceVariant
                Layout.fillWidth: true
            }
        }
        AppIcon { name: "chevron_right"; size: 18; color: Theme.listIcon }
    }
}
