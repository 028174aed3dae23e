pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import TessalyAi

// One row of the transcript (a TranscriptModel row): the speaker line, the
// bubble (reasoning, tool runs or tool chips, the Markdown body, the
// spinner, the attachments), the queued or failed note, the usage line and
// the action row. System messages take no space; tool messages show one
// collapsed result tile.
Item {
    id: row
    required property int index
    required property string messageId
    required property string kind
    required property bool userSide
    required property string speaker
    required property string time
    // The text itself is not a role read here: MessageBlocks follows the
    // row (a streaming reply's text is not copied for every word).
    required property bool hasText
    required property string toolText
    required property bool pending
    required property string reasoning
    required property bool spinner
    required property string note
    required property bool noteIsError
    required property var toolRuns
    required property var toolChips
    required property var attachments
    required property string usage
    required property bool actions
    required property bool canRegenerate
    required property bool canFork

    property ChatPageModel chat: null
    // The transcript list the row is in (null outside one).
    readonly property Flickable list: ListView.view
    readonly property bool isSystem: kind === "system"
    readonly property bool isTool: kind === "tool"
    readonly property real columnWidth: Math.min(860, width - 48)
    readonly property color userText: "#ffffff"

    // Set once the row and its blocks are made.
    property bool built: false
    Component.onCompleted: built = true

    implicitHeight: isSystem ? 0 : column.implicitHeight + 22
    visible: !isSystem

    Column {
        id: column
        visible: !row.isSystem
        width: row.columnWidth
        x: (row.width - width) / 2
        y: 10
        spacing: Theme.spaceS

        // The parts a row shows only at times (the tool tile, the reasoning,
        // the spinner) are made only while they show: a row of the transcript
        // is made as it scrolls in, and what it does not show cost its making
        // as much as its text.

        // --- a tool message: one collapsed result tile ---------------------------------
        Repeater {
            model: row.isTool ? 1 : 0
            AppCard {
                width: Math.min(820, column.width)
                implicitHeight: toolResult.implicitHeight + 8
                color: Theme.card
                ExpansionRow {
                    id: toolResult
                    objectName: "toolResult_" + row.index
                    y: 4
                    width: parent.width
                    title: qsTr("工具执行结果")
                    iconName: "wrench"
                    TextEdit {
                        objectName: "toolResultText_" + row.index
                        width: parent.width
                        text: row.toolText
                        textFormat: TextEdit.PlainText
                        wrapMode: TextEdit.Wrap
                        readOnly: true
                        selectByMouse: true
                        selectionColor: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.3)
                        selectedTextColor: color
                        font: Theme.font(Theme.controlSize)
                        color: Theme.onSurface
                    }
                }
            }
        }

        // --- speaker line -------------------------------------------------------------
        Row {
            visible: !row.isTool
            spacing: Theme.spaceM
            layoutDirection: row.userSide ? Qt.RightToLeft : Qt.LeftToRight
            x: row.userSide ? column.width - width : 0
            Rectangle {
                visible: !row.userSide
                width: 24
                height: 24
                radius: height / 2
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: Theme.primary }
                    GradientStop { position: 1; color: Theme.tertiary }
                }
                AppIcon {
                    anchors.centerIn: parent
                    name: "sparkle"
                    size: 14
                    color: "#ffffff"
                }
            }
            Label {
                objectName: "speaker_" + row.index
                text: row.speaker
                font: Theme.font(Theme.controlSize, Font.DemiBold)
                color: Theme.onSurface
                anchors.verticalCenter: parent.verticalCenter
            }
            Label {
                objectName: "time_" + row.index
                visible: row.time.length > 0
                text: row.time
                font: Theme.font(Theme.smallSize)
                color: Theme.onSurfaceVariant
                anchors.verticalCenter: parent.verticalCenter
            }
        }

        // --- the bubble -----------------------------------------------------------------
        Rectangle {
            id: bubble
            objectName: (row.userSide ? "userBubble_" : "assistantBubble_") + row.index
            visible: !row.isTool
            readonly property real maxWidth: Math.min(row.userSide ? 640 : 820, column.width)
            readonly property real padH: row.userSide ? 16 : 20
            readonly property real padV: row.userSide ? 11 : 16
            // The user's bubble hugs its rendered text (not its Markdown source).
            readonly property real naturalWidth: Math.max(Math.ceil(markdown.naturalWidth) + 1, attachmentsWidth, 48) + 2 * padH
            property real attachmentsWidth: 0
            // As wide as it may be until the row is built: laid out that
            // wide, a block breaks its lines as it does at any width from its
            // own unwrapped one up, so the row is built at the height it keeps
            // once the bubble hugs its widest block. (Hugging the blocks as
            // they report their widths would lay the text out at a width
            // narrower than its own first, and the row would come in taller
            // than it settles, moving the rows below it under the view.)
            width: row.userSide && row.built ? Math.min(maxWidth, naturalWidth) : maxWidth
            x: row.userSide ? column.width - width : 0
            height: body.height + 2 * padV
            readonly property int userBubbleRadius: 18
            radius: row.userSide ? userBubbleRadius : Theme.radiusXLarge
            color: row.userSide ? "transparent" : Theme.card
            border.width: row.userSide ? 0 : 1
            border.color: Theme.outlineVariant

            // The user's side: the accent gradient.
            Rectangle {
                visible: row.userSide
                anchors.fill: parent
                radius: parent.radius
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: Theme.primary }
                    GradientStop { position: 1; color: Theme.tertiary }
                }
            }


            Column {
                id: body
                x: bubble.padH
                y: bubble.padV
                width: bubble.width - 2 * bubble.padH
                spacing: Theme.spaceL

                Repeater {
                    model: row.reasoning.length > 0 ? 1 : 0
                    ExpansionRow {
                        objectName: "reasoning_" + row.index
                        x: -8
                        width: body.width + 8
                        title: qsTr("思考过程")
                        iconName: "psychology"
                        TextEdit {
                            objectName: "reasoningText_" + row.index
                            width: parent.width
                            text: row.reasoning
                            textFormat: TextEdit.PlainText
                            wrapMode: TextEdit.Wrap
                            readOnly: true
                            selectByMouse: true
                            selectionColor: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.3)
                            selectedTextColor: color
                            font: Theme.font(Theme.controlSize)
                            color: row.userSide ? row.userText : Theme.onSurfaceVariant
                        }
                    }
                }

                Repeater {
                    model: row.toolRuns
                    ToolRunTile {
                        id: run
                        required property int index
                        required property var modelData
                        objectName: "toolRun_" + row.index + "_" + run.index
                        x: -8
                        width: body.width + 8
                        name: run.modelData.name
                        displayName: run.modelData.displayName
                        input: run.modelData.input
                        output: run.modelData.output
                        isError: run.modelData.isError
                    }
                }

                Flow {
                    visible: row.toolChips.length > 0
                    width: body.width
                    spacing: Theme.spaceS
                    Repeater {
                        model: row.toolChips
                        Chip {
                            id: toolChip
                            required property string modelData
                            text: toolChip.modelData
                            iconName: "wrench"
                        }
                    }
                }

                MessageBlocks {
                    id: markdown
                    objectName: "blocks_" + row.index
                    visible: row.hasText
                    width: body.width
                    transcript: row.chat ? row.chat.transcript : null
                    messageId: row.isTool ? "" : row.messageId
                    // Only the blocks near the list's view have items.
                    viewTop: row.list && markdown.windowable ? row.list.contentY - row.y - column.y - bubble.y - body.y - markdown.y : -Infinity
                    viewHeight: row.list ? row.list.height : 0
                    streaming: row.pending
                    api: row.chat ? row.chat.api : null
                    services: row.chat ? row.chat.services : null
                    inverted: row.userSide
                }

                Repeater {
                    model: row.spinner ? 1 : 0
                    BusyIndicator {
                        objectName: "spinner_" + row.index
                        running: visible
                        width: 22
                        height: 22
                        padding: 0
                    }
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
                            maxWidth: Math.min(560, row.columnWidth - 2 * bubble.padH)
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

        // --- below the bubble --------------------------------------------------------------
        Label {
            objectName: "note_" + row.index
            visible: !row.isTool && row.note.length > 0
            text: row.note
            font: Theme.font(Theme.labelSize)
            color: row.noteIsError ? Theme.error : Theme.onSurfaceVariant
            x: row.userSide ? column.width - width : 0
        }
        Label {
            objectName: "usage_" + row.index
            visible: !row.isTool && !row.userSide && row.usage.length > 0
            text: row.usage
            font: Theme.smallText
            color: Theme.onSurfaceVariant
        }
        // While a reply streams the room of its action row is kept: the row
        // comes when the turn ends without moving the reply or what is below.
        Item {
            visible: !row.isTool && (row.actions || (row.pending && !row.userSide))
            width: actionRow.width
            height: quoteButton.implicitHeight
            x: row.userSide ? column.width - width : -4
            Row {
                id: actionRow
                objectName: "actions_" + row.index
                visible: !row.isTool && row.actions
                spacing: Theme.spaceXXS
                AppIconButton {
                    id: quoteButton
                    objectName: "quote_" + row.index
                    iconName: "quote"
                    iconSize: 16
                    tip: qsTr("引用回复")
                    onClicked: row.chat.quote(row.messageId)
                }
                AppIconButton {
                    objectName: "copy_" + row.index
                    iconName: "copy"
                    iconSize: 16
                    tip: qsTr("复制内容")
                    onClicked: row.chat.copyMessage(row.messageId)
                }
                AppIconButton {
                    objectName: "regenerate_" + row.index
                    visible: row.canRegenerate
                    iconName: "refresh"
                    iconSize: 16
                    tip: qsTr("重新生成（新分支）")
                    onClicked: row.chat.regenerate(row.messageId)
                }
                AppIconButton {
                    objectName: "fork_" + row.index
                    visible: row.canFork
                    iconName: "fork"
                    iconSize: 16
                    tip: qsTr("从这里分叉")
                    onClicked: row.chat.fork(row.messageId)
                }
            }
        }
    }
}
