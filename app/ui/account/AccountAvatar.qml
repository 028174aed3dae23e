import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import TessalyAi

// The signed-in user's round picture (40 px): the stored avatar when there
// is an address, else the initial of the user's name on a tinted circle.
// A click opens the menu to upload or remove a custom avatar.
AbstractButton {
    id: control
    objectName: "accountAvatar"
    property AccountPageModel page: null
    readonly property bool hasAddress: page !== null && page.avatarAddress.length > 0

    implicitWidth: 40
    implicitHeight: 40
    hoverEnabled: true
    onClicked: menu.open()

    background: Rectangle {
        radius: width / 2
        color: control.hasAddress ? "transparent" : Theme.primaryContainer
        border.width: control.hovered || menu.visible ? 2 : 0
        border.color: Theme.primary
        FocusRing {
            anchors.fill: parent
            radius: parent.radius
            shown: control.visualFocus
        }
    }
    contentItem: Item {
        AvatarImage {
            objectName: "accountAvatarImage"
            anchors.fill: parent
            visible: control.hasAddress
            controller: control.page ? control.page.controller : null
            address: control.page ? control.page.avatarAddress : ""
        }
        Label {
            objectName: "accountAvatarInitial"
            anchors.centerIn: parent
            visible: !control.hasAddress
            text: control.page ? control.page.initial : "?"
            textFormat: Text.PlainText
            font: Theme.font(Theme.headingSize, Font.DemiBold)
            color: Theme.onPrimaryContainer
        }
    }
    HoverTip {
        target: control
        pressed: control.pressed
        shown: control.hovered && !menu.visible
        text: "头像"
    }
    Menu {
        id: menu
        objectName: "accountAvatarMenu"
        y: control.height + 6
        padding: 6
        Material.theme: Theme.dark ? Material.Dark : Material.Light
        Material.background: Theme.card
        Material.foreground: Theme.onSurface
        Material.accent: Theme.primary
        background: Rectangle {
            implicitWidth: 160
            radius: Theme.radiusLarge
            color: Theme.card
            border.width: 1
            border.color: Theme.outline
        }
        MenuItem {
            objectName: "avatarUpload"
            text: "上传头像"
            font: Theme.font(Theme.controlSize)
            onTriggered: control.page.uploadAvatar()
        }
        MenuItem {
            objectName: "avatarRemove"
            text: "移除头像"
            font: Theme.font(Theme.controlSize)
            onTriggered: control.page.removeAvatar()
        }
    }
}
