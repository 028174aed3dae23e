import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import TessalyAi

// The forgot-password notice: there is no self-service reset, the platform
// administrator resets the password. Makes no server call.
AppDialog {
    id: dialog
    objectName: "forgotPasswordDialog"
    titleText: qsTr("忘记密码")
    titleIcon: "info"

    Label {
        objectName: "forgotPasswordMessage"
        width: dialog.fit(400)
        text: qsTr("当前版本不支持自助找回密码。请联系平台管理员在服务器上重置账号密码，重置后使用新密码重新登录。")
        font: Theme.body
        lineHeight: Theme.bodyLineHeight
        color: Theme.onSurfaceVariant
        wrapMode: Text.Wrap
    }

    buttons: [
        AppButton {
            objectName: "forgotPasswordOk"
            variant: "filled"
            text: qsTr("知道了")
            onClicked: dialog.answer(true)
        }
    ]
}
