pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import TessalyAi

// One approval request (an ApprovalCardModel): title, one block per action
// (heading, questions with option chips or the arguments, the field, the
// decision chips), the allow-in-session box, the confirm button and beside it
// the error strip.
// At most 860 wide; the chat screen centres it.
AppCard {
    id: root
    property var card: null
    readonly property int rev: card ? card.revision : 0

    implicitWidth: 860
    implicitHeight: column.implicitHeight + 36
    color: Theme.card
    border.color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.45)

    MessageBlocksModel { id: mono }   // for its code font

    ColumnLayout {
        id: column
        x: 20
        y: 18
        width: parent.width - 40
        spacing: Theme.spaceXXL

        Label {
            objectName: "approvalTitle"
            text: qsTr("需要你的决定")
            font: Theme.font(Theme.subtitleSize, Font.Bold)
            color: Theme.onSurface
        }

        Repeater {
            model: root.card ? root.card.actionCount : 0
            ColumnLayout {
                id: act
                required property int index
                readonly property var allowed: root.card.allowed(act.index)
                readonly property var questions: root.card.questions(act.index)
                readonly property string args: root.card.argumentsText(act.index)
                readonly property string chosen: (root.rev, root.card.decision(act.index))
                Layout.fillWidth: true
                spacing: Theme.spaceM

                Label {
                    objectName: "approvalHeading_" + act.index
                    text: root.card.heading(act.index)
                    font: Theme.font(Theme.emphasisSize, Font.Medium)
                    color: Theme.onSurface
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }

                Repeater {
                    model: act.questions
                    ColumnLayout {
                        id: questionBlock
                        required property int index
                        required property var modelData
                        spacing: Theme.spaceS
                        Layout.fillWidth: true
                        Label {
                            text: questionBlock.modelData.question
                            font: Theme.body
                            color: Theme.onSurface
                            wrapMode: Text.Wrap
                            Layout.fillWidth: true
                        }
                        Flow {
                            spacing: Theme.spaceM
                            Layout.fillWidth: true
                            Repeater {
                                model: questionBlock.modelData.options
                                Chip {
                                    id: option
                                    required property int index
                                    required property string modelData
                                    objectName: "approvalOption_" + act.index + "_" + questionBlock.index + "_" + option.index
                                    text: option.modelData
                                    onClicked: root.card.pickOption(act.index, questionBlock.index, option.index)
                                }
                            }
                        }
                    }
                }

                ExpansionRow {
                    objectName: "approvalDetails_" + act.index
                    visible: act.questions.length === 0 && act.args.length > 0
                    title: "查看操作详情"
                    Layout.fillWidth: true
                    Rectangle {
                        width: parent.width
                        implicitHeight: argsText.implicitHeight
                        radius: Theme.radiusMedium
                        color: Theme.surfaceContainerHigh
                        TextEdit {
                            id: argsText
                            width: parent.width
                            text: act.args
                            readOnly: true
                            selectByMouse: true
                            wrapMode: TextEdit.WrapAnywhere
                            padding: 10
                            color: Theme.onSurface
                            font: mono.codeFont(12)
                        }
                    }
                }

                ColumnLayout {
                    visible: root.card.fieldShown(act.index)
                    spacing: Theme.spaceXXS
                    Layout.fillWidth: true
                    AppTextArea {
                        id: field
                        objectName: "approvalField_" + act.index
                        Layout.fillWidth: true
                        label: (root.rev, root.card.fieldLabel(act.index))
                        lines: 1
                        maxLines: 4
                        text: (root.rev, root.card.fieldText(act.index))
                        onTextChanged: if (text !== root.card.fieldText(act.index)) root.card.setFieldText(act.index, text)
                    }
                    Label {
                        objectName: "approvalCounter_" + act.index
                        readonly property int length: (root.rev, root.card.fieldLength(act.index))
                        text: length + " / 8000"
                        font: Theme.smallText
                        color: length >= 8000 ? Theme.error : Theme.onSurfaceVariant
                        Layout.alignment: Qt.AlignRight
                    }
                }

                Flow {
                    spacing: Theme.spaceM
                    Layout.fillWidth: true
                    Repeater {
                        model: act.allowed
                        Chip {
                            id: choice
                            required property string modelData
                            objectName: "approvalChoice_" + act.index + "_" + choice.modelData
                            text: root.card ? root.card.decisionLabel(choice.modelData) : ""
                            checkable: true
                            checked: act.chosen === choice.modelData
                            onClicked: {
                                root.card.choose(act.index, choice.modelData)
                                checked = Qt.binding(() => act.chosen === choice.modelData)
                            }
                        }
                    }
                }
            }
        }

        AppCheckBox {
            id: allowBox
            objectName: "approvalAllow"
            text: qsTr("本会话内允许同类操作（仍记录审批）")
            font: Theme.font(Theme.labelSize)
            padding: 0
            topPadding: 0
            bottomPadding: 0
            enabled: root.card !== null && !root.card.submitting
            checked: root.card !== null && root.card.allowInSession
            onToggled: root.card.allowInSession = checked
        }

        // The error shows beside the confirm button, where it moves nothing:
        // the pointer that pressed the button still rests on it.
        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spaceL
            AppButton {
                objectName: "approvalConfirm"
                variant: "filled"
                text: qsTr("确认并继续")
                enabled: root.card !== null && root.card.ready
                onClicked: root.card.confirm()
                Layout.alignment: Qt.AlignTop
            }
            ErrorStrip {
                objectName: "approvalError"
                visible: root.card !== null && root.card.error.length > 0
                message: root.card ? root.card.error : ""
                radius: Theme.radiusMedium
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
            }
        }
    }
}
