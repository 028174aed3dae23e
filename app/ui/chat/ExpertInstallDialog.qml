import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import TessalyAi

// Installing an expert (an ExpertInstallModel): the new agent's name and
// default model; closes with the name once installed.
AppDialog {
    id: dialog
    objectName: "expertInstall"
    property ExpertInstallModel model: null
    title: model ? model.title : ""
    closePolicy: model && model.busy ? Popup.NoAutoClose : Popup.CloseOnEscape | Popup.CloseOnPressOutside

    Connections {
        target: dialog.model
        function onInstalled(name) { dialog.answer(name) }
    }

    ColumnLayout {
        width: dialog.fit(420)
        spacing: Theme.spaceXXL
        AppTextField {
            id: nameField
            objectName: "expertInstallName"
            label: "专家名称"
            text: dialog.model ? dialog.model.name : ""
            field.onTextEdited: dialog.model.name = nameField.field.text
            Layout.fillWidth: true
        }
        ChoiceField {
            objectName: "expertInstallModel"
            label: "默认模型（可选）"
            entries: dialog.model ? dialog.model.modelEntries : []
            currentIndex: {
                if (!dialog.model)
                    return 0
                const entries = dialog.model.modelEntries
                for (let i = 0; i < entries.length; ++i)
                    if (entries[i].value === dialog.model.modelId)
                        return i
                return 0
            }
            enabled: dialog.model !== null && !dialog.model.busy
            onChosen: value => dialog.model.modelId = value
            Layout.fillWidth: true
        }
        Label {
            objectName: "expertInstallError"
            visible: dialog.model !== null && dialog.model.error.length > 0
            text: dialog.model ? dialog.model.error : ""
            font: Theme.smallText
            color: Theme.error
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
    }

    buttons: [
        AppButton {
            objectName: "expertInstallCancel"
            variant: "text"
            text: "取消"
            enabled: dialog.model !== null && !dialog.model.busy
            onClicked: dialog.answer(undefined)
        },
        AppButton {
            objectName: "expertInstallSave"
            variant: "filled"
            text: dialog.model ? dialog.model.installLabel : "安装"
            enabled: dialog.model !== null && !dialog.model.busy
            onClicked: dialog.model.save()
        }
    ]
}
