import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import QtQuick.Controls.Material
import TessalyAi

// The compact sign-in screen: the header panel over the account and
// password form. Everything it shows comes from its MobileLoginModel.
Item {
    id: page
    objectName: "mobileLoginPage"

    property AppController controller: null
    readonly property alias model: login

    MobileLoginModel {
        id: login
        controller: page.controller
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.surface
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: AppScrollBar {}

        ColumnLayout {
            id: column
            width: scroller.width
            spacing: 0

            // The header panel with its decorative ring.
            Item {
                Layout.fillWidth: true
                Layout.preferredHeight: 274
                clip: true

                Rectangle {
                    anchors.fill: parent
                    anchors.topMargin: -36
                    readonly property int headerRadius: 36
                    radius: headerRadius
                    gradient: Gradient {
                        GradientStop { position: 0.0; color: Theme.primaryContainer }
                        GradientStop { position: 1.0; color: Theme.surfaceContainerLow }
                    }
                }
                Rectangle {
                    width: 210
                    height: 210
                    radius: height / 2
                    x: parent.width - width + 60
                    y: 60
                    color: "transparent"
                    border.width: 28
                    border.color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.14)
                }
                ColumnLayout {
                    anchors.fill: parent
                    anchors.margins: 24
                    anchors.topMargin: 28
                    spacing: Theme.spaceS
                    Brand {}
                    Item { Layout.fillHeight: true }
                    Label {
                        objectName: "loginHeadline"
                        text: "灵感一响，\nTessaly登场。"
                        readonly property real headlineFontSize: 30
                        font: Theme.font(headlineFontSize, Font.ExtraBold)
                        lineHeight: 1.24
                        color: Theme.onSurface
                        Layout.fillWidth: true
                    }
                    Label {
                        text: "把想法交给专属助手，随时开始。"
                        font: Theme.font(Theme.emphasisSize)
                        color: Theme.onSurfaceVariant
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                    }
                }
            }

            // The form.
            ColumnLayout {
                spacing: 0
                Layout.fillWidth: true
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                Layout.topMargin: 26
                Layout.bottomMargin: 28

                Label {
                    text: "欢迎回来"
                    font: Theme.font(Theme.headlineSize, Font.Bold)
                    color: Theme.onSurface
                }
                Label {
                    text: "登录后，继续你的工作。"
                    font: Theme.body
                    color: Theme.onSurfaceVariant
                    Layout.topMargin: 4
                }
                ErrorStrip {
                    objectName: "loginError"
                    visible: login.error.length > 0
                    message: login.error
                    closable: true
                    onCloseClicked: login.clearError()
                    Layout.fillWidth: true
                    Layout.topMargin: 16
                }
                AppTextField {
                    id: accountField
                    objectName: "account"
                    label: "账号"
                    text: login.account
                    field.leftPadding: 40
                    field.inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                    field.onTextEdited: login.account = accountField.field.text
                    onAccepted: passwordField.field.forceActiveFocus()
                    Layout.fillWidth: true
                    Layout.topMargin: 20
                    AppIcon {
                        parent: accountField.field
                        anchors.left: parent.left
                        anchors.leftMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        name: "person"
                        size: 18
                        color: Theme.listIcon
                    }
                }
                Label {
                    objectName: "accountErrorText"
                    visible: login.accountError.length > 0
                    text: login.accountError
                    font: Theme.font(Theme.labelSize)
                    color: Theme.error
                    Layout.topMargin: 6
                }
                AppTextField {
                    id: passwordField
                    objectName: "password"
                    label: "密码"
                    text: login.password
                    obscured: !login.passwordVisible
                    field.leftPadding: 40
                    field.rightPadding: 44
                    field.inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText | Qt.ImhSensitiveData
                    field.onTextEdited: login.password = passwordField.field.text
                    onAccepted: login.submit()
                    Layout.fillWidth: true
                    Layout.topMargin: 16
                    AppIcon {
                        parent: passwordField.field
                        anchors.left: parent.left
                        anchors.leftMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        name: "lock"
                        size: 18
                        color: Theme.listIcon
                    }
                    AppIconButton {
                        objectName: "passwordToggle"
                        parent: passwordField.field
                        anchors.right: parent.right
                        anchors.rightMargin: 6
                        anchors.verticalCenter: parent.verticalCenter
                        iconName: login.passwordVisible ? "visibility_off" : "visibility"
                        tip: login.passwordToggleTip
                        onClicked: login.passwordVisible = !login.passwordVisible
                    }
                }
                Label {
                    objectName: "passwordErrorText"
                    visible: login.passwordError.length > 0
                    text: login.passwordError
                    font: Theme.font(Theme.labelSize)
                    color: Theme.error
                    Layout.topMargin: 6
                }
                AppCheckBox {
                    id: keepBox
                    objectName: "keepSignedIn"
                    text: "在这台设备上保持登录"
                    checked: login.keepSignedIn
                    enabled: !login.busy
                    font: Theme.body
                    Material.accent: Theme.primary
                    leftPadding: 0
                    onToggled: login.keepSignedIn = keepBox.checked
                    Layout.topMargin: 8
                }
                MobileWideButton {
                    objectName: "signIn"
                    text: login.busy ? "" : "登录工作台"
                    font: Theme.font(Theme.titleMediumSize, Font.Bold)
                    enabled: !login.busy
                    onClicked: login.submit()
                    Layout.fillWidth: true
                    Layout.preferredHeight: 54
                    Layout.topMargin: 10
                    BusyIndicator {
                        objectName: "signInBusy"
                        anchors.centerIn: parent
                        width: 22
                        height: 22
                        running: login.busy
                        visible: login.busy
                        Material.accent: Theme.onPrimary
                    }
                }
                Label {
                    text: "账号由平台管理员开通"
                    font: Theme.font(Theme.labelSize)
                    color: Theme.onSurfaceVariant
                    horizontalAlignment: Text.AlignHCenter
                    Layout.fillWidth: true
                    Layout.topMargin: 18
                }
                Label {
                    text: "TessalyAi · 2.5.2"
                    font: Theme.font(Theme.labelSize)
                    color: Theme.outline
                    horizontalAlignment: Text.AlignHCenter
                    Layout.fillWidth: true
                    Layout.topMargin: 6
                }
            }
        }
    }
}
