pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import TessalyAi

// The changelog: one card per release, newest first; the running build's
// card is tinted and carries the "当前版本" badge.
AppDialog {
    id: dialog
    objectName: "changelogDialog"
    titleText: qsTr("更新日志")
    titleIcon: "history"

    ChangelogModel { id: changelog }

    headerExtra: Badge {
        objectName: "changelogVersion"
        text: "v" + changelog.currentVersion
        tint: Theme.onSurfaceVariant
    }

    ListView {
        id: list
        objectName: "changelogList"
        width: dialog.fit(560)
        height: 480
        clip: true
        spacing: Theme.spaceL
        model: changelog
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: AppScrollBar {}

        delegate: Rectangle {
            id: card
            required property int index
            required property string version
            required property string date
            required property var items
            required property bool current
            objectName: "changelogCard_" + version
            width: ListView.view.width - 12
            height: content.implicitHeight + 28
            readonly property int versionCardRadius: 14
            radius: versionCardRadius
            color: current ? Qt.tint(Theme.fieldFill, Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, Theme.dark ? 0.16 : 0.09))
                           : Theme.fieldFill
            border.width: 1
            border.color: current ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.35) : Theme.outlineVariant

            ColumnLayout {
                id: content
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: 14
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                spacing: Theme.spaceS
                RowLayout {
                    spacing: Theme.spaceM
                    Label {
                        text: "v" + card.version
                        font: Theme.font(Theme.leadSize, Font.Bold)
                        color: card.current ? Theme.primary : Theme.onSurface
                    }
                    Label {
                        text: card.date
                        font: Theme.smallText
                        color: Theme.onSurfaceVariant
                        Layout.alignment: Qt.AlignVCenter
                    }
                    Badge {
                        objectName: "currentBadge"
                        visible: card.current
                        text: qsTr("当前版本")
                        Layout.alignment: Qt.AlignVCenter
                    }
                    Item { Layout.fillWidth: true }
                }
                Repeater {
                    model: card.items
                    delegate: RowLayout {
                        id: changeItem
                        required property string modelData
                        spacing: Theme.spaceM
                        Layout.fillWidth: true
                        Rectangle {
                            width: 5
                            height: 5
                            radius: height / 2
                            color: card.current ? Theme.primary : Theme.onSurfaceVariant
                            Layout.alignment: Qt.AlignTop
                            Layout.topMargin: 8
                        }
                        Label {
                            text: changeItem.modelData
                            font: Theme.font(Theme.controlSize)
                            lineHeight: 1.4
                            color: Theme.onSurface
                            wrapMode: Text.Wrap
                            Layout.fillWidth: true
                        }
                    }
                }
            }
        }
    }

    buttons: [
        AppButton {
            objectName: "changelogClose"
            variant: "text"
            text: qsTr("关闭")
            onClicked: dialog.answer(undefined)
        }
    ]
}
