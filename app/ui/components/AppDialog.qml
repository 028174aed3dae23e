import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import QtQuick.Controls.Material
import TessalyAi

// The base of the app's modal dialogs: centred, rounded card colour with a
// hairline border, a title and a right-aligned button row. Shown through the
// UI services, which set `request`; closing it any way other than a button
// finishes the request without an answer.
Dialog {
    id: dialog
    property DialogRequest request: null
    property string titleText: title
    // Items put into the footer row, right-aligned in their order.
    default property alias contentData: body.data
    property alias buttons: buttonRow.data
    property alias headerExtra: headerExtraHolder.data
    property string titleIcon: ""
    // The dialog keeps this far from the window's edges: content items take
    // `fit(wanted)` as their width, so a narrow window narrows the dialog.
    readonly property real windowMargin: 16
    readonly property real roomWidth: Math.max(0, (Overlay.overlay ? Overlay.overlay.width : 100000)
                                                  - 2 * windowMargin - leftPadding - rightPadding)
    function fit(wanted: real): real {
        return Math.min(wanted, roomWidth)
    }

    width: Math.min(implicitWidth, roomWidth + leftPadding + rightPadding)
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    anchors.centerIn: Overlay.overlay
    padding: 24
    topPadding: 16
    bottomPadding: 8
    font: Theme.body
    Material.elevation: 0
    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.accent: Theme.primary
    Material.primary: Theme.primary
    Material.background: Theme.card
    Material.foreground: Theme.onSurface

    function answer(value) {
        if (request)
            request.finish(value)
        close()
    }
    onClosed: if (request) request.finish()

    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, Theme.dark ? 0.55 : 0.32)
        Behavior on opacity { NumberAnimation { duration: 150 } }
    }

    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 150; easing.type: Easing.OutCubic }
        NumberAnimation { property: "scale"; from: 0.96; to: 1; duration: 150; easing.type: Easing.OutCubic }
    }
    exit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 120 }
    }

    background: Rectangle {
        radius: Theme.dialogRadius
        color: Theme.card
        border.width: 1
        border.color: Theme.outline
    }

    header: RowLayout {
        spacing: Theme.spaceL
        AppIcon {
            visible: dialog.titleIcon.length > 0
            name: dialog.titleIcon
            size: 22
            color: Theme.primary
            Layout.leftMargin: 24
            Layout.topMargin: 22
        }
        Label {
            objectName: "dialogTitle"
            text: dialog.titleText
            font: Theme.titleLarge
            color: Theme.onSurface
            elide: Text.ElideRight
            Layout.fillWidth: true
            Layout.leftMargin: dialog.titleIcon.length > 0 ? 0 : 24
            Layout.rightMargin: headerExtraHolder.children.length > 0 ? 0 : 24
            Layout.topMargin: 22
        }
        Item {
            id: headerExtraHolder
            visible: children.length > 0
            implicitWidth: childrenRect.width
            implicitHeight: childrenRect.height
            Layout.rightMargin: 24
            Layout.topMargin: 22
        }
    }

    contentItem: Item {
        id: body
        implicitWidth: childrenRect.width
        implicitHeight: childrenRect.height
    }

    footer: Item {
        implicitHeight: buttonRow.implicitHeight + 36
        RowLayout {
            id: buttonRow
            anchors.right: parent.right
            anchors.rightMargin: 24
            anchors.top: parent.top
            anchors.topMargin: 12
            spacing: Theme.spaceM
        }
    }
}
