pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import TessalyAi

// The agents page (an AgentsPageModel): a header with refresh and "创建助手",
// then one card per agent of the controller, or the empty state. `openChat`
// is raised once "开始对话" has selected the agent.
Item {
    id: root
    objectName: "agentsPage"
    property AppController controller: null
    readonly property alias model: page
    signal openChat()

    AgentsPageModel {
        id: page
        controller: root.controller
        onOpenChatRequested: root.openChat()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.maximumWidth: 1000
            Layout.alignment: Qt.AlignHCenter
            Layout.leftMargin: 4
            Layout.rightMargin: 4
            Layout.bottomMargin: 14
            spacing: Theme.spaceM
            Label {
                objectName: "agentsSlogan"
                text: "让每个想法，都有擅长的搭档。"
                font: Theme.font(Theme.emphasisSize, Font.Medium)
                color: Theme.onSurfaceVariant
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            AppIconButton {
                objectName: "agentsRefresh"
                iconName: "refresh"
                tip: "刷新助手"
                onClicked: page.refresh()
            }
            AppButton {
                objectName: "agentsCreate"
                variant: "filled"
                iconName: "plus"
                text: "创建助手"
                onClicked: page.createAgent()
            }
        }

        EmptyState {
            objectName: "agentsEmpty"
            visible: page.empty
            title: "还没有可用助手"
            message: "创建一个助手，或请管理员共享助手给你。"
            icon: "lightbulb"
            Layout.fillWidth: true
            Layout.fillHeight: true
        }

        ListView {
            id: list
            objectName: "agentCards"
            visible: !page.empty
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: Theme.spaceL
            model: page.cards
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: AppScrollBar {}

            delegate: Item {
                id: cardSlot
                required property int index
                required property string agentId
                required property string name
                required property string description
                required property bool isOwner
                required property var iconUrl
                required property string statusLine
                required property var menu
                width: list.width
                implicitHeight: card.implicitHeight

                AppCard {
                    id: card
                    objectName: "agentCard_" + cardSlot.index
                    width: Math.min(cardSlot.width - 8, 1000)
                    anchors.horizontalCenter: parent.horizontalCenter
                    implicitHeight: cardColumn.implicitHeight + 32

                    ColumnLayout {
                        id: cardColumn
                        anchors.fill: parent
                        anchors.margins: 16
                        spacing: Theme.spaceL

                        RowLayout {
                            spacing: Theme.spaceXL
                            Layout.fillWidth: true
                            AgentAvatar {
                                objectName: "agentAvatar_" + cardSlot.index
                                api: page.api
                                agentId: cardSlot.agentId
                                iconUrl: cardSlot.iconUrl
                            }
                            ColumnLayout {
                                spacing: Theme.spaceXXS
                                Layout.fillWidth: true
                                Label {
                                    objectName: "agentName_" + cardSlot.index
                                    text: cardSlot.name
                                    font: Theme.font(Theme.titleMediumSize, Font.Bold)
                                    color: Theme.onSurface
                                    elide: Text.ElideRight
                                    Layout.fillWidth: true
                                }
                                Label {
                                    objectName: "agentStatus_" + cardSlot.index
                                    text: cardSlot.statusLine
                                    font: Theme.smallText
                                    color: Theme.onSurfaceVariant
                                }
                            }
                            MenuButton {
                                objectName: "agentMenu_" + cardSlot.index
                                visible: cardSlot.isOwner
                                iconName: "more_vert"
                                tip: "助手操作"
                                entries: cardSlot.menu
                                onChosen: value => page.choose(cardSlot.agentId, value)
                            }
                        }
                        Label {
                            objectName: "agentDescription_" + cardSlot.index
                            visible: cardSlot.description.length > 0
                            text: cardSlot.description
                            font: Theme.body
                            color: Theme.onSurfaceVariant
                            wrapMode: Text.Wrap
                            Layout.fillWidth: true
                        }
                        AppButton {
                            objectName: "agentChat_" + cardSlot.index
                            variant: "outlined"
                            iconName: "chat"
                            text: "开始对话"
                            Layout.alignment: Qt.AlignRight
                            onClicked: page.startChat(cardSlot.agentId)
                        }
                    }
                }
            }
        }
    }
}
