import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import TessalyAi

// A filled single-line text field with an optional label above it, an
// optional character counter below it (when maxLength > 0) and an obscured
// mode for secrets.
ColumnLayout {
    id: root
    property alias text: field.text
    property alias placeholderText: field.placeholderText
    property alias field: field
    property string label: ""
    property int maxLength: 0
    property bool obscured: false
    readonly property int length: field.length
    signal accepted()

    spacing: Theme.spaceS

    Label {
        visible: root.label.length > 0
        text: root.label
        font: Theme.font(Theme.compactSize, Font.Medium)
        color: field.activeFocus ? Theme.focusBorder : Theme.onSurfaceVariant
        Layout.fillWidth: true
    }
    TextField {
        id: field
        objectName: root.objectName.length > 0 ? root.objectName + "Input" : ""
        Layout.fillWidth: true
        leftPadding: Theme.fieldPaddingH
        rightPadding: Theme.fieldPaddingH
        topPadding: Theme.fieldPaddingV
        bottomPadding: Theme.fieldPaddingV
        topInset: 0
        bottomInset: 0
        font: Theme.body
        color: Theme.onSurface
        placeholderTextColor: Theme.onSurfaceVariant
        selectionColor: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.3)
        selectedTextColor: Theme.onSurface
        echoMode: root.obscured ? TextInput.Password : TextInput.Normal
        passwordCharacter: "•"
        maximumLength: root.maxLength > 0 ? root.maxLength : 32767
        verticalAlignment: TextInput.AlignVCenter
        onAccepted: root.accepted()
        background: Rectangle {
            implicitHeight: 40
            radius: Theme.fieldRadius
            color: Theme.fieldFill
            border.width: field.activeFocus ? Theme.focusBorderWidth : 1
            border.color: field.activeFocus ? Theme.focusBorder : Theme.outlineVariant
        }
    }
    Label {
        objectName: root.objectName.length > 0 ? root.objectName + "Counter" : ""
        visible: root.maxLength > 0
        text: root.length + " / " + root.maxLength
        font: Theme.smallText
        color: root.length >= root.maxLength ? Theme.error : Theme.onSurfaceVariant
        Layout.alignment: Qt.AlignRight
    }
}
