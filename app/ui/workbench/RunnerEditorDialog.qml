import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import TessalyAi

// The runner editor over a RunnerEditorModel: name (fixed once the runner
// exists), command, arguments and environment one per line, the tool parse
// mode, the stdio buffer in MB and the trust check box; the error line under
// them. The environment's values show here, while editing, and nowhere else.
AppDialog {
    id: dialog
    objectName: "runnerEditorDialog"
    property RunnerEditorModel model: null
    titleText: model && !model.isNew ? "编辑 ACP Runner" : "添加 ACP Runner"

    closePolicy: model && model.saving ? Popup.NoAutoClose : Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onClosed: if (model) model.dismiss()

    Connections {
        target: dialog.model
        function onSaved() { dialog.answer(true) }
    }

    FormBox {
        width: dialog.fit(520)
        maximumHeight: 540
        room: dialog.bodyRoom
        AppTextField {
            objectName: "runnerNameField"
            label: "名称"
            placeholderText: "opencode"
            enabled: dialog.model !== null && dialog.model.isNew
            opacity: enabled ? 1 : 0.6
            text: dialog.model ? dialog.model.name : ""
            onTextChanged: if (dialog.model) dialog.model.name = text
            Layout.fillWidth: true
        }
        AppTextField {
            objectName: "runnerCommandField"
            label: "命令"
            placeholderText: "opencode"
            field.font: dialog.model ? dialog.model.monoFont(13) : Theme.body
            text: dialog.model ? dialog.model.command : ""
            onTextChanged: if (dialog.model) dialog.model.command = text
            Layout.fillWidth: true
        }
        AppTextArea {
            objectName: "runnerArgsField"
            label: "参数（每行一个）"
            lines: 3
            maxLines: 3
            area.font: dialog.model ? dialog.model.monoFont(13) : Theme.body
            text: dialog.model ? dialog.model.args : ""
            onTextChanged: if (dialog.model) dialog.model.args = text
            Layout.fillWidth: true
        }
        AppTextArea {
            objectName: "runnerEnvField"
            label: "环境变量（KEY=VALUE，每行一个）"
            lines: 3
            maxLines: 3
            area.font: dialog.model ? dialog.model.monoFont(13) : Theme.body
            text: dialog.model ? dialog.model.env : ""
            onTextChanged: if (dialog.model) dialog.model.env = text
            Layout.fillWidth: true
        }
        RowLayout {
            spacing: Theme.spaceXL
            Layout.fillWidth: true
            ColumnLayout {
                spacing: Theme.spaceS
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignBottom
                Label {
                    text: "工具解析模式"
                    font: Theme.font(Theme.compactSize, Font.Medium)
                    color: Theme.onSurfaceVariant
                }
                ComboBox {
                    id: modeBox
                    objectName: "runnerParseMode"
                    model: dialog.model ? dialog.model.parseModes : []
                    // A stored mode outside the list shows no selection.
                    currentIndex: dialog.model ? dialog.model.parseModeIndex : -1
                    displayText: currentIndex >= 0 ? currentText : ""
                    onActivated: index => { if (dialog.model) dialog.model.parseMode = modeBox.textAt(index) }
                    font: Theme.font(Theme.controlSize)
                    topInset: 0
                    bottomInset: 0
                    implicitHeight: 42
                    Layout.fillWidth: true
                    FocusRing {
                        anchors.fill: parent
                        shown: modeBox.visualFocus
                        radius: Theme.radiusSmall
                    }
                }
            }
            AppTextField {
                objectName: "runnerSizeField"
                label: "stdio 缓冲（MB）"
                field.inputMethodHints: Qt.ImhDigitsOnly
                text: dialog.model ? dialog.model.size : ""
                onTextChanged: if (dialog.model) dialog.model.size = text
                Layout.preferredWidth: 180
                Layout.alignment: Qt.AlignBottom
            }
        }
        AppCheckBox {
            objectName: "runnerTrustedField"
            text: "信任该 Runner（跳过工具确认）"
            checked: dialog.model ? dialog.model.trusted : false
            onToggled: if (dialog.model) dialog.model.trusted = checked
            padding: 0
            font: Theme.font(Theme.controlSize)
        }
        Label {
            objectName: "runnerError"
            visible: text.length > 0
            text: dialog.model ? dialog.model.error : ""
            textFormat: Text.PlainText
            font: Theme.font(Theme.labelSize)
            color: Theme.error
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
    }

    buttons: [
        AppButton {
            objectName: "runnerCancel"
            variant: "text"
            text: qsTr("取消")
            enabled: dialog.model === null || !dialog.model.saving
            onClicked: dialog.answer(false)
        },
        AppButton {
            objectName: "runnerSave"
            variant: "filled"
            text: qsTr("保存")
            enabled: dialog.model !== null && !dialog.model.saving
            onClicked: dialog.model.save()
        }
    ]
}
