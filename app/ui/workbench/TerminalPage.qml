import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import TessalyAi

// The terminal page (a TerminalPageModel): the header with the context line,
// the status chip and "重新连接", the error strip, the dark output panel, the
// input row and the footer line. Without an agent only the empty state.
Item {
    id: root
    objectName: "terminalPage"
    property AppController controller: null
    property var workspace: null
    readonly property alias model: term

    TerminalPageModel {
        id: term
        controller: root.controller
        windowSize: root.Window.window ? Qt.size(root.Window.window.width, root.Window.window.height)
                                       : Qt.size(root.width, root.height)
    }

    Component.onCompleted: term.viewReady()
    Component.onDestruction: term.viewGone()

    EmptyState {
        objectName: "terminalEmpty"
        visible: !term.hasAgent
        anchors.fill: parent
        icon: "terminal"
        title: "先选择一个助手"
        message: "终端运行在助手的工作区中。"
    }

    ColumnLayout {
        visible: term.hasAgent
        anchors.fill: parent
        anchors.margins: 20
        spacing: Theme.spaceXL

        // --- header ---------------------------------------------------------------
        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spaceXL
            AppIcon {
                name: "terminal"
                size: 26
                color: Theme.primary
            }
            // The titles take what the chip and the button leave, whatever
            // the context line holds, so those stay put when it loads; the
            // line keeps its height while empty.
            ColumnLayout {
                Layout.fillWidth: true
                Layout.preferredWidth: 0
                spacing: Theme.spaceXXS
                Label {
                    text: "终端"
                    font: Theme.titleMedium
                    color: Theme.onSurface
                }
                Label {
                    objectName: "terminalContext"
                    text: term.contextLine
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font: Theme.smallText
                    color: Theme.onSurfaceVariant
                    Layout.fillWidth: true
                }
            }
            StatusChip {
                objectName: "terminalStatus"
                text: term.statusLabel
                tone: term.status === "connected" ? Theme.primary
                      : term.status === "error" ? Theme.error : Theme.onSurfaceVariant
            }
            AppIconButton {
                objectName: "terminalReconnect"
                iconName: "refresh"
                tip: "重新连接"
                onClicked: term.reconnect()
            }
        }

        ErrorStrip {
            objectName: "terminalError"
            visible: term.errorMessage.length > 0
            message: term.errorMessage
            Layout.fillWidth: true
        }

        // --- output ---------------------------------------------------------------
        TerminalOutputPanel {
            model: term
            Layout.fillWidth: true
            Layout.fillHeight: true
        }

        // --- input ----------------------------------------------------------------
        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spaceL
            Label {
                text: "$"
                font: term.monoFont(15)
                color: Theme.primary
            }
            TextField {
                id: input
                objectName: "terminalInput"
                Layout.fillWidth: true
                enabled: term.inputEnabled
                placeholderText: "输入命令，回车执行"
                font: term.monoFont(13)
                color: Theme.onSurface
                placeholderTextColor: Theme.onSurfaceVariant
                leftPadding: Theme.fieldPaddingH
                rightPadding: Theme.fieldPaddingH
                topInset: 0
                bottomInset: 0
                verticalAlignment: TextInput.AlignVCenter
                background: Rectangle {
                    implicitHeight: 40
                    radius: Theme.fieldRadius
                    color: Theme.fieldFill
                    border.width: input.activeFocus ? Theme.focusBorderWidth : 1
                    border.color: input.activeFocus ? Theme.focusBorder : Theme.outlineVariant
                    opacity: input.enabled ? 1 : 0.6
                }
                onAccepted: root.submit()
            }
            AppIconButton {
                objectName: "terminalRun"
                iconName: "send"
                iconColor: Theme.primary
                tip: "执行"
                enabled: term.inputEnabled
                onClicked: root.submit()
            }
        }

        Label {
            objectName: "terminalFooter"
            text: term.footerText
            font: Theme.smallText
            color: Theme.onSurfaceVariant
            Layout.fillWidth: true
            wrapMode: Text.Wrap
        }
    }

    function submit() {
        const line = input.text
        input.text = ""
        term.submit(line)
        input.forceActiveFocus()
    }
}
