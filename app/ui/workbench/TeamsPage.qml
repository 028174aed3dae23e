import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import TessalyAi

// The user's expert teams over a TeamsPageModel: the count, one row per
// team with its description and member chips and a menu to edit or delete
// it, and "新建团队".
Item {
    id: root
    objectName: "teamsPage"
    property AppController controller: null
    property var workspace: null
    readonly property alias model: teams

    TeamsPageModel {
        id: teams
        controller: root.controller
    }

    PageScaffold {
        anchors.fill: parent
        page: teams
        title: "专家团队"
        caption: teams.count + " 个"
        refreshTip: "刷新"
        actions: AppButton {
            objectName: "teamsCreate"
            variant: "filled"
            iconName: "group"
            text: "新建团队"
            onClicked: teams.create()
        }
        delegate: ItemDelegate {
            id: team
            required property int row
            required property string title
            required property string description
            required property var members
            required property TeamsPageModel page
            objectName: "teamRow" + team.row
            width: ListView.view ? ListView.view.width : implicitWidth
            leftPadding: 24
            rightPadding: 16
            topPadding: 12
            bottomPadding: 12
            hoverEnabled: false
            focusPolicy: Qt.NoFocus
            // The team just created: a tint behind its row.
            readonly property bool marked: team.row === team.page.markedRow
            background: Rectangle {
                objectName: "teamMark" + team.row
                color: team.marked ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, Theme.dark ? 0.16 : 0.08)
                                  : "transparent"
                AppDivider {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                }
            }
            contentItem: RowLayout {
                spacing: Theme.spaceXXL
                AppIcon {
                    name: "group"
                    size: 22
                    color: Theme.primary
                    Layout.alignment: Qt.AlignTop
                    Layout.topMargin: 2
                }
                ColumnLayout {
                    spacing: Theme.spaceXS
                    Layout.fillWidth: true
                    Label {
                        objectName: "teamTitle" + team.row
                        text: team.title
                        textFormat: Text.PlainText
                        font: Theme.font(Theme.emphasisSize, Font.Medium)
                        color: Theme.onSurface
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                    }
                    Label {
                        visible: text.length > 0
                        text: team.description
                        textFormat: Text.PlainText
                        font: Theme.font(Theme.labelSize)
                        color: Theme.onSurfaceVariant
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                    }
                    Flow {
                        visible: team.members.length > 0
                        spacing: Theme.spaceS
                        Layout.fillWidth: true
                        Layout.topMargin: 2
                        Repeater {
                            model: team.members
                            delegate: Badge {
                                required property string modelData
                                text: modelData
                                tint: Theme.onSurfaceVariant
                            }
                        }
                    }
                }
                MenuButton {
                    objectName: "teamMenu" + team.row
                    iconName: "more_vert"
                    tip: "团队操作"
                    entries: [{ text: "编辑团队", value: "edit" }, { text: "删除团队", value: "delete" }]
                    Layout.alignment: Qt.AlignVCenter
                    onChosen: function(value) {
                        if (value === "edit")
                            team.page.edit(team.row)
                        else
                            team.page.remove(team.row)
                    }
                }
            }
        }
        emptyIcon: "group"
        emptyTitle: "还没有团队"
        emptyMessage: "团队需要至少两名成员，可从「我的助手」中选择。"
        emptyAction: AppButton {
            objectName: "teamsEmptyCreate"
            variant: "outlined"
            text: "新建团队"
            onClicked: teams.create()
        }
    }
}
