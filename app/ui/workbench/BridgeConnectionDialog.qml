import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import TessalyAi

// The add and edit dialog of a bridge connection over a
// BridgeConnectionDialogModel: name, remote address, user name, password
// (masked; blank keeps the saved one when editing), notes and the check box,
// the error line under them. It saves itself and closes only on success.
AppDialog {
    id: dialog
    objectName: "bridgeConnectionDialog"
    property BridgeConnectionDialogModel model: null
    readonly property bool editing: model !== null && model.editing
    titleText: editing ? qsTr("编辑") : qsTr("添加连接")

    closePolicy: model && model.saving ? Popup.NoAutoClose : Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onClosed: if (model) model.dismiss()

    Connections {
        target: dialog.model
        function onSaved() { dialog.answer(true) }
    }

    FormBox {
        width: dialog.fit(480)
        maximumHeight: 520
        room: dialog.bodyRoom
        AppTextField {
            objectName: "bridgeDisplayName"
            label: qsTr("显示名称")
            text: dialog.model ? dialog.model.displayName : ""
            onTextChanged: if (dialog.model) dialog.model.displayName = text
            Layout.fillWidth: true
        }
        AppTextField {
            objectName: "bridgeAddress"
            label: qsTr("远端地址")
            placeholderText: dialog.editing ? "" : "https://arvel.example.com"
            field.inputMethodHints: Qt.ImhUrlCharactersOnly
            field.font: dialog.model ? dialog.model.monoFont(13) : Theme.body
            text: dialog.model ? dialog.model.address : ""
            onTextChanged: if (dialog.model) dialog.model.address = text
            Layout.fillWidth: true
        }
        AppTextField {
            objectName: "bridgeUserName"
            label: qsTr("用户名")
            text: dialog.model ? dialog.model.userName : ""
            onTextChanged: if (dialog.model) dialog.model.userName = text
            Layout.fillWidth: true
        }
        ColumnLayout {
            spacing: Theme.spaceXS
            Layout.fillWidth: true
            AppTextField {
                objectName: "bridgePassword"
                label: qsTr("密码")
                obscured: true
                field.inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText | Qt.ImhSensitiveData
                text: dialog.model ? dialog.model.password : ""
                onTextChanged: if (dialog.model) dialog.model.password = text
                Layout.fillWidth: true
            }
            Label {
                objectName: "bridgePasswordHelp"
                visible: dialog.editing
                text: qsTr("留空则沿用已保存的密码")
                textFormat: Text.PlainText
                font: Theme.font(Theme.smallSize)
                color: Theme.onSurfaceVariant
                Layout.fillWidth: true
            }
        }
        AppTextArea {
            objectName: "bridgeNotes"
            label: qsTr("备注")
            lines: 2
            maxLines: 4
            text: dialog.model ? dialog.model.notes : ""
            onTextChanged: if (dialog.model) dialog.model.notes = text
            Layout.fillWidth: true
        }
        AppCheckBox {
            objectName: "bridgeCheck"
            text: dialog.editing ? qsTr("自动重连") : qsTr("添加后立即连接")
            checked: dialog.model ? dialog.model.checked : false
            onToggled: if (dialog.model) dialog.model.checked = checked
            padding: 0
            font: Theme.font(Theme.controlSize)
        }
        Label {
            objectName: "bridgeDialogError"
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
            objectName: "bridgeDialogCancel"
            variant: "text"
            text: qsTr("取消")
            enabled: dialog.model === null || !dialog.model.saving
            onClicked: dialog.answer(false)
        },
        AppButton {
            objectName: "bridgeDialogSave"
            variant: "filled"
            text: qsTr("保存")
            enabled: dialog.model !== null && !dialog.model.saving
            onClicked: dialog.model.save()
        }
    ]
}
