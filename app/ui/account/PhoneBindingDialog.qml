import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import TessalyAi

// Binding a phone number: the number, the code with its send button (a
// countdown after a code was requested), the bind button. Every failure
// shows at the top, closable, with the fields as typed.
AppDialog {
    id: dialog
    objectName: "phoneDialog"
    title: qsTr("手机号绑定")
    titleIcon: "phone"
    property PhoneBindingDialogModel model: null

    onClosed: if (model) model.dismiss()
    Connections {
        target: dialog.model
        function onBound() { dialog.answer(true) }
    }

    Connections {
        target: phoneField.field
        function onTextEdited() { if (dialog.model) dialog.model.phone = phoneField.text }
    }
    Connections {
        target: codeField.field
        function onTextEdited() { if (dialog.model) dialog.model.code = codeField.text }
    }

    ColumnLayout {
        width: dialog.fit(440)
        spacing: 0
        ErrorStrip {
            objectName: "phoneError"
            visible: dialog.model !== null && dialog.model.error.length > 0
            message: dialog.model ? dialog.model.error : ""
            closable: true
            onCloseClicked: dialog.model.clearError()
            Layout.fillWidth: true
            Layout.bottomMargin: 10
        }
        AppTextField {
            id: phoneField
            objectName: "phoneNumber"
            label: qsTr("手机号")
            field.inputMethodHints: Qt.ImhDialableCharactersOnly
            text: dialog.model ? dialog.model.phone : ""
            field.leftPadding: 40
            Layout.fillWidth: true
            Layout.bottomMargin: 12
            AppIcon {
                parent: phoneField.field
                anchors.left: parent.left
                anchors.leftMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                name: "phone"
                size: 18
                color: Theme.listIcon
            }
        }
        RowLayout {
            spacing: Theme.spaceL
            Layout.fillWidth: true
            AppTextField {
                id: codeField
                objectName: "phoneCode"
                label: qsTr("验证码")
                field.inputMethodHints: Qt.ImhDigitsOnly
                text: dialog.model ? dialog.model.code : ""
                Layout.fillWidth: true
            }
            AppButton {
                objectName: "phoneSendCode"
                variant: "text"
                text: dialog.model ? dialog.model.sendLabel : ""
                enabled: dialog.model !== null && !dialog.model.sending
                Layout.alignment: Qt.AlignBottom
                Layout.minimumWidth: 112
                onClicked: dialog.model.sendCode()
            }
        }
        Label {
            text: "绑定后可用手机号验证码登录"
            font: Theme.font(Theme.labelSize)
            color: Theme.onSurfaceVariant
            Layout.topMargin: 10
        }
    }

    buttons: [
        AppButton {
            objectName: "phoneCancel"
            variant: "text"
            text: qsTr("取消")
            enabled: dialog.model === null || !dialog.model.submitting
            onClicked: dialog.answer(undefined)
        },
        AppButton {
            objectName: "phoneBind"
            variant: "filled"
            text: dialog.model ? dialog.model.submitText : ""
            enabled: dialog.model !== null && !dialog.model.submitting
            onClicked: dialog.model.submit()
        }
    ]
}
