import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import QtQuick.Controls.Material
import TessalyAi

// The desktop sign-in screen on the shared backdrop. From 1000 logical
// pixels on it is split into the hero panel (left) and the form (right);
// below that the form stands alone, headed by the brand with its tagline.
TechBackdrop {
    id: page
    objectName: "loginPage"
    required property LoginModel model
    readonly property bool wide: page.model.wide

    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.accent: Theme.primary
    Material.primary: Theme.primary
    Material.foreground: Theme.onSurface

    Binding {
        target: page.model
        property: "availableWidth"
        value: page.width
    }

    // Soft glows behind the form when it stands alone.
    Canvas {
        id: glow
        anchors.fill: parent
        visible: !page.wide
        renderStrategy: Canvas.Immediate
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
        onVisibleChanged: requestPaint()
        Connections {
            target: Theme
            function onDarkChanged() { glow.requestPaint() }
        }
        onPaint: {
            const ctx = getContext("2d")
            const w = width, h = height
            ctx.reset()
            if (!(w > 0 && h > 0))
                return
            const p = Theme.primary, q = Theme.secondary
            const a = ctx.createRadialGradient(w * 0.15, h * 0.05, 0, w * 0.15, h * 0.05, Math.max(w, h) * 0.6)
            a.addColorStop(0, Qt.rgba(p.r, p.g, p.b, Theme.dark ? 0.16 : 0.14))
            a.addColorStop(1, Qt.rgba(p.r, p.g, p.b, 0))
            ctx.fillStyle = a
            ctx.fillRect(0, 0, w, h)
            const b = ctx.createRadialGradient(w * 0.9, h * 1.0, 0, w * 0.9, h * 1.0, Math.max(w, h) * 0.55)
            b.addColorStop(0, Qt.rgba(q.r, q.g, q.b, Theme.dark ? 0.12 : 0.10))
            b.addColorStop(1, Qt.rgba(q.r, q.g, q.b, 0))
            ctx.fillStyle = b
            ctx.fillRect(0, 0, w, h)
        }
    }

    // The hero panel: the left half of the wide layout.
    Item {
        id: heroHalf
        objectName: "loginHero"
        visible: page.wide
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: page.wide ? parent.width / 2 : 0

        Item {
            id: hero
            anchors.fill: parent
            anchors.margins: 20
            anchors.rightMargin: 0

            Canvas {
                id: heroArt
                anchors.fill: parent
                renderStrategy: Canvas.Immediate
                onWidthChanged: requestPaint()
                onHeightChanged: requestPaint()
                Connections {
                    target: Theme
                    function onDarkChanged() { heroArt.requestPaint() }
                }
                function rgba(c, a) { return Qt.rgba(c.r, c.g, c.b, a) }
                onPaint: {
                    const ctx = getContext("2d")
                    const w = width, h = height, r = 28
                    ctx.reset()
                    // Narrow, the half has no width and the panel inside
                    // its margins less than none: nothing to draw.
                    if (!(w > 0 && h > 0))
                        return
                    ctx.save()
                    ctx.beginPath()
                    ctx.moveTo(r, 0)
                    ctx.arcTo(w, 0, w, h, r)
                    ctx.arcTo(w, h, 0, h, r)
                    ctx.arcTo(0, h, 0, 0, r)
                    ctx.arcTo(0, 0, w, 0, r)
                    ctx.closePath()
                    ctx.clip()

                    const dark = Theme.dark
                    const base = ctx.createLinearGradient(0, 0, w, h)
                    base.addColorStop(0, dark ? "#0E2F2E" : "#E3F7F5")
                    base.addColorStop(0.55, dark ? "#121A1C" : "#EEF5FF")
                    base.addColorStop(1, dark ? "#141A26" : "#E4EDFF")
                    ctx.fillStyle = base
                    ctx.fillRect(0, 0, w, h)

                    // Two soft glows in the primary and the secondary colour.
                    const g1 = ctx.createRadialGradient(w * 0.18, h * 0.12, 0, w * 0.18, h * 0.12, w * 0.75)
                    g1.addColorStop(0, rgba(Theme.primary, dark ? 0.30 : 0.22))
                    g1.addColorStop(1, rgba(Theme.primary, 0))
                    ctx.fillStyle = g1
                    ctx.fillRect(0, 0, w, h)
                    const g2 = ctx.createRadialGradient(w * 0.95, h * 0.92, 0, w * 0.95, h * 0.92, w * 0.7)
                    g2.addColorStop(0, rgba(Theme.secondary, dark ? 0.22 : 0.18))
                    g2.addColorStop(1, rgba(Theme.secondary, 0))
                    ctx.fillStyle = g2
                    ctx.fillRect(0, 0, w, h)

                    // A faint dot grid.
                    ctx.fillStyle = dark ? "rgba(255,255,255,0.07)" : "rgba(15,17,21,0.07)"
                    for (let y = 28; y < h; y += 24)
                        for (let x = 28; x < w; x += 24)
                            ctx.fillRect(x, y, 1.6, 1.6)

                    // Orbit rings around the lower right corner.
                    ctx.lineWidth = 1.2
                    for (let i = 1; i <= 4; ++i) {
                        ctx.strokeStyle = rgba(Theme.primary, (dark ? 0.26 : 0.22) - i * 0.04)
                        ctx.beginPath()
                        ctx.arc(w * 0.92, h * 0.80, 70 * i, 0, Math.PI * 2)
                        ctx.stroke()
                    }
                    ctx.fillStyle = rgba(Theme.primary, 0.85)
                    ctx.beginPath()
                    ctx.arc(w * 0.92 - 140 * Math.cos(0.7), h * 0.80 - 140 * Math.sin(0.7), 4, 0, Math.PI * 2)
                    ctx.fill()
                    ctx.fillStyle = rgba(Theme.secondary, 0.8)
                    ctx.beginPath()
                    ctx.arc(w * 0.92 - 210 * Math.cos(1.25), h * 0.80 - 210 * Math.sin(1.25), 3, 0, Math.PI * 2)
                    ctx.fill()
                    ctx.restore()

                    // Hairline frame.
                    ctx.strokeStyle = dark ? "rgba(255,255,255,0.08)" : "rgba(0,0,0,0.06)"
                    ctx.lineWidth = 1
                    ctx.beginPath()
                    ctx.moveTo(r + 0.5, 0.5)
                    ctx.arcTo(w - 0.5, 0.5, w - 0.5, h - 0.5, r)
                    ctx.arcTo(w - 0.5, h - 0.5, 0.5, h - 0.5, r)
                    ctx.arcTo(0.5, h - 0.5, 0.5, 0.5, r)
                    ctx.arcTo(0.5, 0.5, w - 0.5, 0.5, r)
                    ctx.closePath()
                    ctx.stroke()
                }
            }

            ColumnLayout {
                anchors.fill: parent
                anchors.margins: 44
                anchors.topMargin: 40
                anchors.bottomMargin: 36
                spacing: 0

                Brand {
                    objectName: "heroBrand"
                    large: true
                    showTagline: false
                }
                Item { Layout.fillHeight: true; Layout.minimumHeight: 24 }
                Rectangle {
                    width: 56
                    height: 56
                    radius: Theme.radiusXLarge
                    color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, Theme.dark ? 0.20 : 0.14)
                    border.width: 1
                    border.color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.30)
                    AppIcon {
                        anchors.centerIn: parent
                        name: "lightbulb"
                        size: 28
                        color: Theme.primary
                    }
                }
                Label {
                    objectName: "heroHeadline"
                    text: qsTr("灵感一响，\nTessaly登场。")
                    // Grows with the hero panel from 30 to 44.
                    readonly property real headlineFontSize: Math.max(30, Math.min(44, hero.width / 12))
                    font: Theme.font(headlineFontSize, Font.Bold, -0.8)
                    lineHeight: 1.04
                    color: Theme.onSurface
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                    Layout.topMargin: 26
                }
                Label {
                    objectName: "heroSubtitle"
                    text: qsTr("把脑海里的想法，变成手边的成果。")
                    font: Theme.font(Theme.subtitleSize)
                    color: Theme.onSurfaceVariant
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                    Layout.topMargin: 16
                }
                Item { Layout.fillHeight: true; Layout.minimumHeight: 24 }
                RowLayout {
                    spacing: Theme.spaceL
                    Rectangle {
                        Layout.preferredWidth: 8
                        Layout.preferredHeight: 8
                        radius: Theme.radiusSmall
                        color: Theme.primary
                    }
                    Label {
                        objectName: "heroFooter"
                        text: qsTr("你的助手 · 你的灵感工作空间")
                        font: Theme.font(Theme.controlSize, Font.Medium)
                        color: Theme.onSurfaceVariant
                    }
                }
            }
        }
    }

    // The form: the right half of the wide layout, or the whole screen.
    Item {
        id: formHalf
        anchors.left: heroHalf.right
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom

        Flickable {
            id: scroller
            objectName: "loginScroller"
            anchors.fill: parent
            contentWidth: width
            contentHeight: Math.max(height, form.implicitHeight + 2 * form.inset)
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            ScrollBar.vertical: AppScrollBar {}

            // Standing alone, the form lies on a card.
            Rectangle {
                objectName: "formCard"
                visible: !page.wide
                x: form.x - 36
                y: form.y - 36
                width: form.width + 72
                height: form.height + 68
                radius: Theme.radiusHuge
                color: Theme.card
                border.width: 1
                border.color: Theme.dark ? Theme.outline : Theme.outlineVariant
            }

            ColumnLayout {
                id: form
                objectName: "loginForm"
                readonly property real inset: page.wide ? 24 : 60
                width: Math.min(390, scroller.width - 2 * inset)
                x: (scroller.width - width) / 2
                y: Math.max(inset, (scroller.contentHeight - implicitHeight) / 2)
                spacing: 0

                Brand {
                    objectName: "formBrand"
                    visible: !page.wide
                    large: true
                    showTagline: true
                    Layout.fillWidth: false
                    Layout.alignment: Qt.AlignHCenter
                    Layout.bottomMargin: 30
                }

                Label {
                    objectName: "loginTitle"
                    text: qsTr("欢迎回来")
                    readonly property real titleFontSize: 28
                    font: Theme.font(titleFontSize, Font.Bold, -0.4)
                    color: Theme.onSurface
                    Layout.fillWidth: true
                }
                Label {
                    objectName: "loginSubtitle"
                    text: qsTr("登录，继续你的下一个灵感。")
                    font: Theme.font(Theme.emphasisSize)
                    color: Theme.onSurfaceVariant
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                }

                ErrorStrip {
                    objectName: "loginError"
                    visible: page.model.error.length > 0
                    message: page.model.error
                    closable: true
                    radius: Theme.fieldRadius
                    Layout.fillWidth: true
                    Layout.topMargin: 22
                    onCloseClicked: page.model.clearError()
                }

                // The password form.
                ColumnLayout {
                    visible: !page.model.phoneMode
                    spacing: 0
                    Layout.fillWidth: true
                    Layout.topMargin: 26

                    AppTextField {
                        id: accountField
                        objectName: "account"
                        label: qsTr("账号")
                        text: page.model.account
                        field.inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                        field.onTextEdited: page.model.account = accountField.field.text
                        onAccepted: passwordField.field.forceActiveFocus()
                        Layout.fillWidth: true
                    }
                    Label {
                        objectName: "accountErrorText"
                        visible: page.model.accountError.length > 0
                        text: page.model.accountError
                        font: Theme.font(Theme.labelSize)
                        color: Theme.error
                        Layout.topMargin: 6
                    }

                    AppTextField {
                        id: passwordField
                        objectName: "password"
                        label: qsTr("密码")
                        text: page.model.password
                        obscured: !page.model.passwordVisible
                        field.rightPadding: 44
                        field.inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText | Qt.ImhSensitiveData
                        field.onTextEdited: page.model.password = passwordField.field.text
                        onAccepted: page.model.submit()
                        Layout.fillWidth: true
                        Layout.topMargin: 16

                        AppIconButton {
                            objectName: "passwordToggle"
                            parent: passwordField.field
                            anchors.right: parent.right
                            anchors.rightMargin: 6
                            anchors.verticalCenter: parent.verticalCenter
                            iconName: page.model.passwordVisible ? "visibility_off" : "visibility"
                            iconSize: 18
                            tip: page.model.passwordToggleTip
                            onClicked: page.model.passwordVisible = !page.model.passwordVisible
                        }
                    }
                    Label {
                        objectName: "passwordErrorText"
                        visible: page.model.passwordError.length > 0
                        text: page.model.passwordError
                        font: Theme.font(Theme.labelSize)
                        color: Theme.error
                        Layout.topMargin: 6
                    }

                    // The local slider check.
                    Rectangle {
                        objectName: "sliderRow"
                        visible: page.model.needsSlider
                        Layout.fillWidth: true
                        Layout.topMargin: 16
                        implicitHeight: 48
                        radius: Theme.fieldRadius
                        color: page.model.sliderVerified
                               ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, Theme.dark ? 0.12 : 0.07)
                               : Theme.fieldFill
                        border.width: page.model.sliderVerified ? 1.4 : 1
                        border.color: page.model.sliderVerified ? Theme.primary : Theme.outlineVariant

                        RowLayout {
                            anchors.fill: parent
                            anchors.leftMargin: 12
                            anchors.rightMargin: 14
                            spacing: Theme.spaceM
                            AppIcon {
                                objectName: "sliderIcon"
                                name: page.model.sliderVerified ? "verified" : "swipe"
                                size: 20
                                color: page.model.sliderVerified ? Theme.primary : Theme.listIcon
                            }
                            Slider {
                                id: captchaSlider
                                objectName: "captcha-slider"
                                from: 0
                                to: 1
                                stepSize: 0.01
                                snapMode: Slider.SnapAlways
                                value: page.model.sliderValue
                                Material.accent: Theme.primary
                                Layout.fillWidth: true
                                onMoved: page.model.verifySlider(value)
                            }
                            Label {
                                objectName: "sliderLabel"
                                text: page.model.sliderVerified ? "已验证" : qsTr("拖动滑块验证")
                                font: Theme.font(Theme.compactSize, Font.Medium)
                                color: page.model.sliderVerified ? Theme.primary : Theme.onSurfaceVariant
                            }
                        }
                    }
                }

                // The phone form.
                ColumnLayout {
                    visible: page.model.phoneMode
                    spacing: 0
                    Layout.fillWidth: true
                    Layout.topMargin: 26

                    AppTextField {
                        id: phoneField
                        objectName: "phone"
                        label: qsTr("手机号")
                        text: page.model.phone
                        field.inputMethodHints: Qt.ImhDialableCharactersOnly
                        field.onTextEdited: page.model.phone = phoneField.field.text
                        Layout.fillWidth: true
                    }
                    RowLayout {
                        spacing: Theme.spaceL
                        Layout.fillWidth: true
                        Layout.topMargin: 16
                        AppTextField {
                            id: codeField
                            objectName: "code"
                            label: qsTr("验证码")
                            text: page.model.code
                            field.inputMethodHints: Qt.ImhDigitsOnly
                            field.onTextEdited: page.model.code = codeField.field.text
                            Layout.fillWidth: true
                        }
                        AppButton {
                            objectName: "sendCode"
                            variant: "outlined"
                            text: page.model.codeButtonLabel
                            enabled: page.model.codeButtonEnabled
                            Layout.alignment: Qt.AlignBottom
                            Layout.preferredHeight: codeField.field.height
                            Layout.minimumWidth: 112
                            onClicked: page.model.sendCode()
                        }
                    }
                    Label {
                        objectName: "phoneNote"
                        visible: text.length > 0
                        text: page.model.phoneNote
                        font: Theme.font(Theme.labelSize)
                        lineHeight: 1.3
                        color: page.model.phoneNoteIsError ? Theme.error : Theme.onSurfaceVariant
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                        Layout.topMargin: 10
                    }
                }

                ErrorStrip {
                    objectName: "localError"
                    visible: page.model.localError.length > 0
                    message: page.model.localError
                    closable: true
                    radius: Theme.fieldRadius
                    Layout.fillWidth: true
                    Layout.topMargin: 16
                    onCloseClicked: page.model.clearLocalError()
                }

                AppCheckBox {
                    id: keepBox
                    objectName: "keepSignedIn"
                    text: qsTr("在这台设备上保持登录")
                    checked: page.model.keepSignedIn
                    enabled: !page.model.busy
                    font: Theme.font(Theme.controlSize)
                    Material.accent: Theme.primary
                    leftPadding: 0
                    Layout.topMargin: 12
                    Layout.leftMargin: -6
                    onToggled: page.model.keepSignedIn = checked
                }

                AppButton {
                    id: submitButton
                    objectName: "submit"
                    variant: "filled"
                    text: page.model.busy ? "" : qsTr("登录工作台")
                    enabled: !page.model.busy
                    opacity: 1.0
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    Layout.preferredHeight: 46
                    onClicked: page.model.submit()
                    contentItem: Item {
                        implicitHeight: label.implicitHeight
                        Text {
                            id: label
                            anchors.centerIn: parent
                            visible: !page.model.busy
                            text: submitButton.text
                            font: submitButton.font
                            color: Theme.onPrimary
                        }
                        BusyIndicator {
                            objectName: "submitProgress"
                            anchors.centerIn: parent
                            visible: page.model.busy
                            running: visible
                            width: 26
                            height: 26
                            padding: 0
                            Material.accent: Theme.onPrimary
                        }
                    }
                }

                RowLayout {
                    spacing: 0
                    Layout.fillWidth: true
                    Layout.topMargin: 10
                    Layout.leftMargin: -12
                    Layout.rightMargin: -12
                    AppButton {
                        objectName: "forgotPassword"
                        variant: "text"
                        text: qsTr("忘记密码？")
                        enabled: !page.model.busy
                        onClicked: page.model.showForgotPassword()
                    }
                    Item { Layout.fillWidth: true }
                    AppButton {
                        objectName: "modeToggle"
                        variant: "text"
                        text: page.model.phoneMode ? qsTr("使用账号密码登录") : qsTr("手机号验证码登录")
                        enabled: !page.model.busy
                        onClicked: page.model.toggleMode()
                    }
                }

                AppDivider {
                    Layout.fillWidth: true
                    Layout.topMargin: 22
                }
                Label {
                    objectName: "provisionNote"
                    text: qsTr("账号由平台管理员开通")
                    font: Theme.smallText
                    color: Theme.onSurfaceVariant
                    horizontalAlignment: Text.AlignHCenter
                    Layout.fillWidth: true
                    Layout.topMargin: 18
                }
                Label {
                    objectName: "versionFooter"
                    text: page.model.footer
                    font: Theme.smallText
                    color: Theme.onSurfaceVariant
                    opacity: 0.8
                    horizontalAlignment: Text.AlignHCenter
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                }
            }
        }
    }
}
