pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import TessalyAi

// The external coding runners of the selected agent over an AcpPageModel:
// the switch of its "acp_runner" tool and one card per runner (name, built-in
// and state badges, command, trust, the environment's names with their values
// hidden) with edit and delete; a new runner from the header.
Item {
    id: root
    objectName: "acpPage"
    property AppController controller: null
    property var workspace: null
    readonly property alias model: acp

    AcpPageModel {
        id: acp
        controller: root.controller
    }

    Component.onDestruction: acp.leave()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 20
            Layout.topMargin: 14
            Layout.bottomMargin: 12
            spacing: Theme.spaceM
            ColumnLayout {
                spacing: Theme.spaceXXS
                Layout.fillWidth: true
                Label {
                    objectName: "pageTitle"
                    text: "ACP 协作"
                    textFormat: Text.PlainText
                    font: Theme.font(Theme.pageTitleSize, Font.DemiBold)
                    color: Theme.onSurface
                }
                Label {
                    objectName: "pageSentence"
                    text: "接入本机 ACP Runner（opencode/codex 等），让 Agent 调用外部编码代理。"
                    textFormat: Text.PlainText
                    font: Theme.font(Theme.compactSize)
                    color: Theme.onSurfaceVariant
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
            }
            AppIconButton {
                objectName: "pageRefresh"
                iconName: "refresh"
                tip: qsTr("刷新")
                enabled: !acp.busy
                Layout.alignment: Qt.AlignVCenter
                onClicked: acp.load()
            }
            AppButton {
                objectName: "runnerAdd"
                variant: "filled"
                iconName: "plus"
                text: "添加 Runner"
                enabled: acp.hasAgent
                Layout.alignment: Qt.AlignVCenter
                onClicked: acp.add()
            }
        }

        LoadingBar {
            objectName: "pageProgressBand"
            Layout.fillWidth: true
            running: acp.busy
        }

        ErrorStrip {
            objectName: "pageError"
            visible: acp.error.length > 0
            message: acp.error
            Layout.fillWidth: true
        }

        AppCard {
            objectName: "toolCard"
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 20
            Layout.topMargin: 10
            implicitHeight: toolRow.implicitHeight + 24
            RowLayout {
                id: toolRow
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 12
                spacing: Theme.spaceXL
                ColumnLayout {
                    spacing: Theme.spaceXXS
                    Layout.fillWidth: true
                    Label {
                        text: "启用 acp_runner 工具"
                        textFormat: Text.PlainText
                        font: Theme.font(Theme.emphasisSize, Font.Medium)
                        color: Theme.onSurface
                    }
                    Label {
                        text: "关闭后该 Agent 不会向模型暴露 ACP 工具"
                        textFormat: Text.PlainText
                        font: Theme.font(Theme.labelSize)
                        color: Theme.onSurfaceVariant
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                }
                AppSwitch {
                    objectName: "toolSwitch"
                    enabled: acp.hasAgent
                    checked: acp.toolEnabled
                    // The model decides: a refused or failed switch shows its value again.
                    onToggled: {
                        acp.setTool(checked)
                        checked = Qt.binding(() => acp.toolEnabled)
                    }
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ListView {
                objectName: "runnerList"
                anchors.fill: parent
                anchors.topMargin: 4
                visible: !acp.showEmpty
                clip: true
                model: acp.rows
                spacing: Theme.spaceL
                topMargin: 8
                bottomMargin: 16
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: AppScrollBar {}
                delegate: runnerDelegate
            }

            EmptyState {
                objectName: "runnersEmpty"
                anchors.fill: parent
                visible: acp.showEmpty
                icon: "terminal"
                title: "还没有 ACP Runner"
                message: "添加后可在聊天中调用外部编码代理。"
            }
        }
    }

    Component {
        id: runnerDelegate
        Item {
            id: card
            required property var model
            required property int row
            required property string title
            required property bool builtIn
            required property string command
            required property string env
            required property bool trusted
            required property bool editable
            width: ListView.view ? ListView.view.width : implicitWidth
            implicitHeight: box.implicitHeight
            AppCard {
                id: box
                objectName: "runnerCard" + card.row
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.leftMargin: 24
                anchors.rightMargin: 20
                implicitHeight: cardRow.implicitHeight + 24
                RowLayout {
                    id: cardRow
                    anchors.fill: parent
                    anchors.margins: 12
                    anchors.leftMargin: 16
                    spacing: Theme.spaceXXL
                    AppIcon {
                        name: "terminal"
                        size: 22
                        color: Theme.primary
                        Layout.alignment: Qt.AlignTop
                        Layout.topMargin: 2
                    }
                    ColumnLayout {
                        spacing: Theme.spaceXS
                        Layout.fillWidth: true
                        RowLayout {
                            spacing: Theme.spaceS
                            Label {
                                objectName: "runnerName" + card.row
                                text: card.title
                                textFormat: Text.PlainText
                                font: Theme.font(Theme.leadSize, Font.Bold)
                                color: Theme.onSurface
                                elide: Text.ElideRight
                                Layout.maximumWidth: Math.max(80, cardRow.width - 320)
                            }
                            Badge {
                                objectName: "runnerBuiltIn" + card.row
                                visible: card.builtIn
                                text: "内置"
                                tint: Theme.primary
                            }
                            Badge {
                                objectName: "runnerState" + card.row
                                text: card.model.enabled ? "已启用" : "已停用"
                                tint: card.model.enabled ? "#16A34A" : Theme.onSurfaceVariant
                            }
                        }
                        Label {
                            objectName: "runnerCommand" + card.row
                            text: card.command
                            textFormat: Text.PlainText
                            font: acp.monoFont(12.5)
                            color: Theme.onSurfaceVariant
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            Layout.fillWidth: true
                        }
                        Label {
                            objectName: "runnerEnv" + card.row
                            visible: card.env.length > 0
                            text: card.env
                            textFormat: Text.PlainText
                            font: acp.monoFont(11.5)
                            color: Theme.onSurfaceVariant
                            elide: Text.ElideRight
                            Layout.fillWidth: true
                        }
                        Label {
                            objectName: "runnerTrusted" + card.row
                            visible: card.trusted
                            text: "已信任（跳过工具确认）"
                            textFormat: Text.PlainText
                            font: Theme.font(Theme.labelSize)
                            color: "#D97706"
                        }
                    }
                    AppIconButton {
                        objectName: "runnerEdit" + card.row
                        iconName: "edit"
                        tip: qsTr("编辑")
                        enabled: card.editable
                        Layout.alignment: Qt.AlignVCenter
                        onClicked: acp.edit(card.row)
                    }
                    AppIconButton {
                        objectName: "runnerDelete" + card.row
                        iconName: "delete"
                        iconColor: Theme.error
                        tip: card.builtIn ? "内置 Runner 不可删除" : qsTr("删除")
                        enabled: !card.builtIn
                        Layout.alignment: Qt.AlignVCenter
                        onClicked: acp.remove(card.row)
                    }
                }
            }
        }
    }
}
