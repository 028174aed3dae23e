import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import TessalyAi

// The agent editor (an AgentEditorModel): name, description, default model,
// system prompt and the shared switch; "保存" sends them and closes once saved.
AppDialog {
    id: dialog
    objectName: "agentEditor"
    property AgentEditorModel model: null
    title: model ? model.title : ""
    closePolicy: model && model.saving ? Popup.NoAutoClose : Popup.CloseOnEscape | Popup.CloseOnPressOutside

    Connections {
        target: dialog.model
        function onSaved() { dialog.answer(true) }
    }

    FormBox {
        width: dialog.fit(560)
        maximumHeight: Infinity
        room: dialog.bodyRoom
        spacing: Theme.spaceXXL

        ErrorStrip {
            objectName: "agentEditorError"
            visible: dialog.model !== null && dialog.model.error.length > 0
            message: dialog.model ? dialog.model.error : ""
            radius: Theme.radiusMedium
            Layout.fillWidth: true
        }
        AppTextField {
            id: nameField
            objectName: "agentEditorName"
            label: "助手名称"
            maxLength: 100
            text: dialog.model ? dialog.model.name : ""
            field.onTextEdited: dialog.model.name = nameField.field.text
            Layout.fillWidth: true
        }
        AppTextArea {
            id: descriptionField
            objectName: "agentEditorDescription"
            label: "简介"
            lines: 2
            maxLines: 4
            text: dialog.model ? dialog.model.description : ""
            area.onTextChanged: if (dialog.model) dialog.model.description = descriptionField.area.text
            Layout.fillWidth: true
        }
        ChoiceField {
            objectName: "agentEditorModel"
            label: "默认模型"
            entries: dialog.model ? dialog.model.modelEntries : []
            currentIndex: dialog.model ? dialog.model.modelIndex : 0
            enabled: dialog.model !== null && !dialog.model.saving
            onChosen: value => dialog.model.modelId = value
            Layout.fillWidth: true
        }
        AppTextArea {
            id: promptField
            objectName: "agentEditorPrompt"
            label: "角色与工作要求"
            placeholderText: "这个助手擅长什么，需要遵循哪些工作习惯？"
            lines: 4
            maxLines: 12
            text: dialog.model ? dialog.model.systemPrompt : ""
            area.onTextChanged: if (dialog.model) dialog.model.systemPrompt = promptField.area.text
            Layout.fillWidth: true
        }
        RowLayout {
            spacing: Theme.spaceXL
            Layout.fillWidth: true
            ColumnLayout {
                spacing: Theme.spaceXXS
                Layout.fillWidth: true
                Label {
                    text: "共享助手"
                    font: Theme.font(Theme.bodySize, Font.Medium)
                    color: Theme.onSurface
                }
                Label {
                    text: "平台内其他用户可使用此助手"
                    font: Theme.smallText
                    color: Theme.onSurfaceVariant
                }
            }
            AppSwitch {
                objectName: "agentEditorShared"
                checked: dialog.model !== null && dialog.model.shared
                enabled: dialog.model !== null && !dialog.model.saving
                onToggled: dialog.model.shared = checked
            }
        }
    }

    buttons: [
        AppButton {
            objectName: "agentEditorCancel"
            variant: "text"
            text: "取消"
            enabled: dialog.model !== null && !dialog.model.saving
            onClicked: dialog.answer(undefined)
        },
        AppButton {
            objectName: "agentEditorSave"
            variant: "filled"
            text: dialog.model ? dialog.model.saveLabel : "保存"
            enabled: dialog.model !== null && !dialog.model.saving
            onClicked: dialog.model.save()
        }
    ]
}
