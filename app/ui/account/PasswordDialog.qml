import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import TessalyAi

// Changing the password: the old one and the new one twice, all hidden.
// The check and the request live in PasswordDialogModel; a failure stays at
// the top of the content with the fields as typed.
AppDialog {
    id: dialog
    objectName: "passwordDialog"
    title: qsTr("修改密码")
    titleIcon: "lock"
    property AppController controller: null
    readonly property PasswordDialogModel model: state

    // It closes on Escape or a click outside also while saving; the answer
    // is then dropped.
    onClosed: state.dismiss()

    PasswordDialogModel {
        id: state
        controller: dialog.controller
        oldPassword: oldField.text
        newPassword: newField.text
        repeatPassword: repeatField.text
        onSaved: dialog.answer(true)
    }

    FormBox {
        implicitWidth: dialog.fit(420)
        maximumHeight: 480
        room: dialog.bodyRoom
        spacing: Theme.spaceXXL
        ErrorStrip {
            objectName: "passwordError"
            visible: state.error.length > 0
            message: state.error
            Layout.fillWidth: true
        }
        AppTextField {
            id: oldField
            objectName: "oldPassword"
            label: "原密码"
            obscured: true
            Layout.fillWidth: true
        }
        AppTextField {
            id: newField
            objectName: "newPassword"
            label: "新密码（至少8位）"
            obscured: true
            Layout.fillWidth: true
        }
        AppTextField {
            id: repeatField
            objectName: "repeatPassword"
            label: "再次输入新密码"
            obscured: true
            Layout.fillWidth: true
        }
    }

    buttons: [
        AppButton {
            objectName: "passwordCancel"
            variant: "text"
            text: "取消"
            enabled: !state.saving
            onClicked: dialog.answer(undefined)
        },
        AppButton {
            objectName: "passwordSave"
            variant: "filled"
            text: state.submitText
            enabled: !state.saving
            onClicked: state.save()
        }
    ]
}
