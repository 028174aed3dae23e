import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import TessalyAi

// A button of the theme: "filled" (emphasised, primary), "outlined" or "text".
Button {
    id: control
    property string variant: "filled"
    property string iconName: ""
    readonly property bool isFilled: variant === "filled"
    readonly property bool isOutlined: variant === "outlined"
    readonly property color foregroundColor: isFilled ? Theme.onPrimary
                                           : isOutlined ? Theme.onSurface : Theme.textButton
    // The icon's colour (the text's unless set, e.g. Theme.error for a removal).
    property color iconColor: foregroundColor

    topInset: 0
    bottomInset: 0
    leftInset: 0
    rightInset: 0
    leftPadding: isFilled ? Theme.filledButtonPaddingH : isOutlined ? Theme.outlinedButtonPaddingH : 12
    rightPadding: leftPadding
    topPadding: isFilled ? Theme.filledButtonPaddingV : isOutlined ? Theme.outlinedButtonPaddingV : 8
    bottomPadding: topPadding
    spacing: Theme.spaceS
    font: isFilled ? Theme.filledButtonFont : isOutlined ? Theme.outlinedButtonFont : Theme.textButtonFont
    Material.elevation: 0
    hoverEnabled: true
    opacity: enabled ? 1.0 : 0.45

    // The longest text the button shows in another state ("启动中…" beside
    // "启动"): it is as wide as that text from the start, its label centred,
    // so a change of state does not push its neighbours.
    property string widestText: ""
    TextMetrics {
        id: widest
        font: control.font
        text: control.widestText
    }
    readonly property real widestContentWidth: control.widestText.length === 0 ? 0
        : Math.ceil(widest.advanceWidth) + (control.iconName.length > 0 ? 16 + control.spacing : 0)
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            Math.max(implicitContentWidth, widestContentWidth) + leftPadding + rightPadding)

    contentItem: Item {
        implicitWidth: label.implicitWidth
        implicitHeight: label.implicitHeight
        Row {
            id: label
            anchors.centerIn: parent
            spacing: control.spacing
            AppIcon {
                visible: control.iconName.length > 0
                name: control.iconName
                size: 16
                color: control.iconColor
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                text: control.text
                font: control.font
                color: control.foregroundColor
                verticalAlignment: Text.AlignVCenter
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }

    background: Rectangle {
        implicitWidth: 64
        radius: control.variant === "text" ? Theme.textButtonRadius : Theme.buttonRadius
        color: {
            if (control.isFilled)
                return control.down ? Qt.darker(Theme.primary, 1.12)
                     : control.hovered ? Qt.lighter(Theme.primary, 1.08) : Theme.primary
            const base = control.isOutlined ? Theme.onSurface : Theme.textButton
            const a = control.down ? 0.12 : control.hovered ? 0.06 : 0.0
            return Qt.rgba(base.r, base.g, base.b, a)
        }
        border.width: control.isOutlined ? 1 : 0
        border.color: Theme.outline
        Behavior on color { ColorAnimation { duration: 120 } }
    }
    FocusRing {
        anchors.fill: parent
        shown: control.visualFocus
        radius: control.background ? (control.background as Rectangle).radius : 0
    }
}
