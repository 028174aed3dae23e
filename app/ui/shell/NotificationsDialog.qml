pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import TessalyAi

// The notification pushes as they were when the dialog opened, newest first.
// Answers {"action": "open", "index": n} for a tapped push, {"action":
// "readAll"} or {"action": "clear"}; "关闭" answers nothing.
AppDialog {
    id: dialog
    objectName: "notificationsDialog"
    title: "通知"
    titleIcon: "bell"
    // {text, agentName} per push.
    property var pushes: []

    Item {
        width: dialog.fit(440)
        height: 360

        Label {
            objectName: "notificationsEmpty"
            visible: dialog.pushes.length === 0
            anchors.centerIn: parent
            text: "暂无通知"
            font: Theme.body
            color: Theme.onSurfaceVariant
        }

        ListView {
            id: list
            objectName: "notificationsList"
            visible: dialog.pushes.length > 0
            anchors.fill: parent
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: dialog.pushes
            ScrollBar.vertical: AppScrollBar {}
            delegate: AbstractButton {
                id: push
                required property int index
                required property var modelData
                objectName: "push-" + index
                width: list.width
                hoverEnabled: true
                implicitHeight: content.implicitHeight + 22
                onClicked: dialog.answer({ action: "open", index: push.index })
                FocusRing {
                    anchors.fill: parent
                    shown: push.visualFocus
                    radius: Theme.listRowRadius
                }
                background: Rectangle {
                    radius: Theme.listRowRadius
                    color: push.hovered ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b,
                                                  Theme.dark ? 0.16 : 0.07)
                                        : "transparent"
                    Behavior on color { ColorAnimation { duration: 110 } }
                }
                contentItem: ColumnLayout {
                    id: content
                    spacing: Theme.spaceXS
                    Text {
                        text: push.modelData.text
                        font: Theme.body
                        color: Theme.onSurface
                        wrapMode: Text.Wrap
                        maximumLineCount: 3
                        elide: Text.ElideRight
                        lineHeight: 1.3
                        Layout.fillWidth: true
                        Layout.leftMargin: 10
                        Layout.rightMargin: 10
                    }
                    Text {
                        text: push.modelData.agentName
                        font: Theme.smallText
                        color: Theme.onSurfaceVariant
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                        Layout.leftMargin: 10
                        Layout.rightMargin: 10
                    }
                }
                AppDivider {
                    visible: push.index < list.count - 1
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                }
            }
        }
    }

    buttons: [
        AppButton {
            objectName: "notificationsReadAll"
            variant: "text"
            text: "全部已读"
            onClicked: dialog.answer({ action: "readAll" })
        },
        AppButton {
            objectName: "notificationsClear"
            variant: "text"
            text: "清空"
            onClicked: dialog.answer({ action: "clear" })
        },
        AppButton {
            objectName: "notificationsClose"
            variant: "filled"
            text: "关闭"
            onClicked: dialog.answer(undefined)
        }
    ]
}
