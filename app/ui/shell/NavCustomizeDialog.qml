pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import QtQuick.Controls.Material
import TessalyAi

// Hides, shows and reorders the sidebar entries and saves them as the
// user's sidebar layout. Closes itself after a successful save or on "取消";
// closing it any other way discards the draft.
AppDialog {
    id: dialog
    objectName: "navCustomizeDialog"
    title: "自定义侧栏"
    titleIcon: "menu"
    property AppController controller: null
    closePolicy: nav.saving ? Popup.NoAutoClose : (Popup.CloseOnEscape | Popup.CloseOnPressOutside)

    NavCustomizeModel {
        id: nav
        controller: dialog.controller
        onSaved: dialog.answer(true)
    }

    component EntryRow: Rectangle {
        id: entry
        required property string key
        required property string title
        required property bool shown
        required property bool canMoveUp
        required property bool canMoveDown
        objectName: "navRow-" + key
        width: parent ? parent.width : 0
        implicitHeight: 46
        radius: Theme.listRowRadius
        color: hover.hovered ? Qt.rgba(Theme.onSurface.r, Theme.onSurface.g, Theme.onSurface.b,
                                       Theme.dark ? 0.06 : 0.035) : "transparent"
        HoverHandler { id: hover }

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 4
            anchors.rightMargin: 6
            spacing: Theme.spaceM
            AppSwitch {
                objectName: "navSwitch-" + entry.key
                checked: entry.shown
                enabled: !nav.saving
                onToggled: nav.setVisible(entry.key, checked)
            }
            Label {
                text: entry.title
                font: Theme.font(Theme.bodySize, entry.shown ? Font.Medium : Font.Normal)
                color: entry.shown ? Theme.onSurface : Theme.onSurfaceVariant
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            AppIconButton {
                objectName: "navUp-" + entry.key
                visible: entry.shown
                enabled: entry.canMoveUp && !nav.saving
                iconName: "arrow_up"
                iconSize: 16
                tip: "上移"
                onClicked: nav.moveUp(entry.key)
            }
            AppIconButton {
                objectName: "navDown-" + entry.key
                visible: entry.shown
                enabled: entry.canMoveDown && !nav.saving
                iconName: "arrow_down"
                iconSize: 16
                tip: "下移"
                onClicked: nav.moveDown(entry.key)
            }
        }
    }

    ColumnLayout {
        width: dialog.fit(460)
        height: 520
        spacing: Theme.spaceL

        Label {
            text: "隐藏或调整顺序；没有权限的条目不会出现在这里。"
            font: Theme.smallText
            color: Theme.onSurfaceVariant
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        ErrorStrip {
            objectName: "navError"
            visible: nav.error.length > 0
            message: nav.error
            closable: false
            radius: Theme.listRowRadius
            Layout.fillWidth: true
        }
        ScrollView {
            id: scroller
            objectName: "navScroller"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: availableWidth
            ScrollBar.vertical: AppScrollBar { parent: scroller; x: scroller.width - width; height: scroller.height }

            Column {
                width: scroller.availableWidth
                spacing: Theme.spaceXXS
                Repeater {
                    model: nav.visibleRows
                    delegate: EntryRow {}
                }
                Item {
                    visible: nav.anyHidden
                    width: parent.width
                    height: 40
                    AppDivider {
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.top: parent.top
                        anchors.topMargin: 8
                    }
                    Label {
                        objectName: "hiddenHeading"
                        text: "已隐藏"
                        font: Theme.font(Theme.smallSize, Font.DemiBold, 0.3)
                        color: Theme.onSurfaceVariant
                        anchors.left: parent.left
                        anchors.leftMargin: 8
                        anchors.bottom: parent.bottom
                        anchors.bottomMargin: 4
                    }
                }
                Repeater {
                    model: nav.hiddenRows
                    delegate: EntryRow {}
                }
            }
        }
    }

    buttons: [
        AppButton {
            objectName: "navReset"
            variant: "text"
            text: "恢复默认"
            enabled: !nav.saving
            onClicked: nav.reset()
        },
        AppButton {
            objectName: "navCancel"
            variant: "text"
            text: "取消"
            enabled: !nav.saving
            onClicked: dialog.answer(undefined)
        },
        AppButton {
            objectName: "navSave"
            variant: "filled"
            text: nav.saveLabel
            enabled: !nav.saving
            onClicked: nav.save()
        }
    ]
}
