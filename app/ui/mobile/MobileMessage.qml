pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import TessalyAi

// One transcript row of the compact chat screen: nothing for a system
// message, a collapsed tile for a tool result, else the sender, the bubble
// (reasoning, tool chips, Markdown, spinner, attachments), the failure line
// and, on the assistant's side, the copy button.
Item {
    id: row

    required property int index
    required property string messageId
    required property string kind
    required property bool userSide
    required property string speaker
    // The text itself is not a role read here: MessageBlocks follows the
    // row (a streaming reply's text is not copied for every word).
    required property bool hasText
    required property string toolText
    required property string reasoning
    required property bool spinner
    required property bool failed
    required property bool pending
    required property var toolNames
    required property var attachments

    property ChatPageModel chat: null
    // The transcript list the row is in (null outside one).
    readonly property Flickable list: ListView.view
    readonly property bool isSystem: kind === "system"
    readonly property bool isTool: kind === "tool"
    readonly property real bubbleMax: Math.floor(width * 0.88)

    // Set once the row and its blocks are made.
    property bool built: false
    Component.onCompleted: built = true

    implicitHeight: isSystem ? 0 : column.implicitHeight + 12
    visible: !isSystem

    Column {
        id: column
        visible: !row.isSystem
        x: 12
        y: 6
        width: row.width - 24
        spacing: Theme.spaceXS

        ExpansionRow {
            objectName: "toolResult_" + row.index
            visible: row.isTool
            width: column.width
            title: "工具执行结果"
            Label {
                width: parent.width
                text: row.toolText
                wrapMode: Text.Wrap
                font: Theme.font(Theme.labelSize)
                color: Theme.onSurfaceVariant
            }
        }

        Label {
            objectName: "sender_" + row.index
            visible: !row.isTool
            text: row.speaker
            font: Theme.font(Theme.labelSize)
            color: Theme.onSurfaceVariant
            x: row.userSide ? column.width - width : 4
        }

        Rectangle {
            id: bubble
            objectName: (row.userSide ? "userBubble_" : "assistantBubble_") + row.index
            visible: !row.isTool
            // A reasoning tile has a width of its own, also with no text
            // beside it: its title and chevron, and opened, its text's.
            readonly property real reasoningWidth: !reasoningTile.visible ? 0
                : Math.ceil(Math.max(reasoningTile.implicitWidth,
                                     reasoningTile.expanded ? reasoningText.implicitWidth + 24 : 0))
            readonly property real naturalWidth: Math.max(Math.ceil(blocks.naturalWidth) + 1, attachmentsWidth,
                                                          reasoningWidth, 40) + 28
            property real attachmentsWidth: 0
            // As wide as it may be until the row is built: laid out that wide,
            // a block breaks its lines as it does at any width from its own
            // unwrapped one up, so the row is built at the height it keeps
            // once the bubble hugs its widest block. (Hugging the blocks as
            // they report their widths would lay out a later block at the
            // width of the earlier ones, and the row would come in taller
            // than it settles.)
            width: row.built ? Math.min(row.bubbleMax, naturalWidth) : row.bubbleMax
            x: row.userSide ? column.width - width : 0
            height: body.height + 22
            readonly property int bubbleRadius: 18
            radius: bubbleRadius
            color: row.userSide ? Theme.primaryContainer : Theme.surfaceContainerLow

            Column {
                id: body
                x: 14
                y: 11
                width: bubble.width - 28
                spacing: Theme.spaceM

                ExpansionRow {
                    id: reasoningTile
                    objectName: "reasoning_" + row.index
                    visible: row.reasoning.length > 0
                    width: body.width
                    title: "思考过程"
                    Label {
                        id: reasoningText
                        width: parent.width
                        text: row.reasoning
                        wrapMode: Text.Wrap
                        font: Theme.font(Theme.controlSize)
                        color: Theme.onSurfaceVariant
                    }
                }
                Flow {
                    objectName: "toolNames_" + row.index
                    visible: row.toolNames.length > 0
                    width: body.width
                    spacing: Theme.spaceS
                    Repeater {
                        model: row.toolNames
                        Chip {
                            id: toolChip
                            required property string modelData
                            text: toolChip.modelData
                            iconName: "wrench"
                        }
                    }
                }
                MessageBlocks {
                    id: blocks
                    objectName: "blocks_" + row.index
                    visible: row.hasText
                    width: body.width
                    transcript: row.chat ? row.chat.transcript : null
                    messageId: row.isTool ? "" : row.messageId
                    // Only the blocks near the list's view have items.
                    viewTop: row.list && blocks.windowable ? row.list.contentY - row.y - column.y - bubble.y - body.y - blocks.y : -Infinity
                    viewHeight: row.list ? row.list.height : 0
                    streaming: row.pending
                    // The compact view shows code as the renderer's default style does.
                    codeHeader: false
                    api: row.chat ? row.chat.api : null
                    services: row.chat ? row.chat.services : null
                }
                BusyIndicator {
                    visible: row.spinner
                    running: visible
                    width: 22
                    height: 22
                    padding: 0
                }
                Repeater {
                    model: row.attachments
                    Column {
                        id: attachment
                        required property int index
                        required property var modelData
                        spacing: Theme.spaceS
                        width: body.width
                        Component.onCompleted: bubble.attachmentsWidth = Math.max(bubble.attachmentsWidth, fileChip.implicitWidth)
                        NativeImage {
                            objectName: "attachmentImage_" + row.index + "_" + attachment.index
                            visible: attachment.modelData.showsPreview
                            api: visible && row.chat ? row.chat.api : null
                            url: visible ? attachment.modelData.preview : ""
                            maxWidth: row.bubbleMax - 28
                            width: implicitWidth
                            height: visible ? implicitHeight : 0
                            onImplicitWidthChanged: if (visible) bubble.attachmentsWidth = Math.max(bubble.attachmentsWidth, implicitWidth)
                        }
                        Chip {
                            id: fileChip
                            objectName: "attachment_" + row.index + "_" + attachment.index
                            text: attachment.modelData.fileName
                            iconName: "file"
                            onClicked: if (row.chat) row.chat.download(row.messageId, attachment.index)
                        }
                    }
                }
            }
        }

        Label {
            objectName: "failed_" + row.index
            visible: !row.isTool && row.failed
            text: "本条消息未完成，可同步记录后重试。"
            font: Theme.font(Theme.labelSize)
            color: Theme.error
            x: row.userSide ? column.width - width : 4
        }
        // While a reply streams the copy button's room is kept: the button
        // comes when the turn ends without moving the reply.
        Item {
            visible: !row.isTool && !row.userSide && (row.pending || row.hasText)
            width: 30
            height: 30
            AppIconButton {
                objectName: "copy_" + row.index
                visible: !row.isTool && !row.userSide && row.hasText && !row.pending
                iconName: "copy"
                iconSize: 15
                implicitWidth: 30
                implicitHeight: 30
                tip: "复制内容"
                onClicked: if (row.chat) row.chat.copyMessage(row.messageId)
            }
        }
    }
}
