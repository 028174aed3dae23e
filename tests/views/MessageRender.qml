import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import QtQuick.Controls.Material
import TessalyAi

// An assistant message with every block kind, a user bubble and an approval
// card, laid out as the chat screen places them.
Item {
    id: root
    property var api: null
    property var services: null
    property var card: null
    property string assistantText: ""
    property bool streaming: false
    // The compact chat's code blocks: no header, no copy button.
    property bool codeHeader: true
    property string userText: ""
    property string toolOutput: ""
    property var usage: ({})

    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.accent: Theme.primary
    Material.primary: Theme.primary
    Material.background: Theme.surface
    Material.foreground: Theme.onSurface

    TechBackdrop {
        anchors.fill: parent
        Flickable {
            anchors.fill: parent
            contentHeight: page.implicitHeight + 48
            ColumnLayout {
                id: page
                x: 32
                y: 24
                width: parent.width - 64
                spacing: 20

                Rectangle {
                    objectName: "userBubble"
                    Layout.alignment: Qt.AlignRight
                    Layout.maximumWidth: 640
                    implicitWidth: Math.min(640, userMeasure.implicitWidth + 40)
                    implicitHeight: userBlocks.implicitHeight + 24
                    radius: 16
                    gradient: Gradient {
                        orientation: Gradient.Horizontal
                        GradientStop { position: 0; color: Theme.primary }
                        GradientStop { position: 1; color: Qt.darker(Theme.primary, 1.25) }
                    }
                    Text {
                        id: userMeasure
                        visible: false
                        text: root.userText
                        font: Theme.font(14.5)
                    }
                    MessageBlocks {
                        id: userBlocks
                        x: 18
                        y: 12
                        width: parent.width - 36
                        text: root.userText
                        api: root.api
                        services: root.services
                        inverted: true
                    }
                }

                Rectangle {
                    objectName: "assistantBubble"
                    Layout.fillWidth: true
                    Layout.maximumWidth: 820
                    implicitHeight: bubbleColumn.implicitHeight + 32
                    radius: 16
                    color: Theme.card
                    border.width: 1
                    border.color: Theme.outlineVariant
                    ColumnLayout {
                        id: bubbleColumn
                        x: 20
                        y: 16
                        width: parent.width - 40
                        spacing: 6
                        ToolRunTile {
                            objectName: "toolRun0"
                            Layout.fillWidth: true
                            name: "read_csv"
                            displayName: "读取表格"
                            input: "{\"path\": \"sales.csv\"}"
                            output: root.toolOutput
                            expanded: true
                        }
                        ToolRunTile {
                            objectName: "toolRun1"
                            Layout.fillWidth: true
                            name: "shell"
                            input: "rm -rf /tmp/build"
                            isError: true
                        }
                        MessageBlocks {
                            id: blocks
                            objectName: "assistantBlocks"
                            Layout.fillWidth: true
                            Layout.topMargin: 6
                            text: root.assistantText
                            streaming: root.streaming
                            codeHeader: root.codeHeader
                            api: root.api
                            services: root.services
                        }
                    }
                }
                Label {
                    objectName: "usageLine"
                    Layout.topMargin: -12
                    Layout.leftMargin: 4
                    text: MessageFormat.usageLabel(root.usage)
                    font: Theme.smallText
                    color: Theme.onSurfaceVariant
                }

                ApprovalCard {
                    objectName: "approvalCard"
                    visible: root.card !== null
                    card: root.card
                    Layout.alignment: Qt.AlignHCenter
                    Layout.fillWidth: true
                    Layout.maximumWidth: 860
                }
            }
        }
    }
}
