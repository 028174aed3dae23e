import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import TessalyAi

// The shared one-field prompt: "保存" answers the field's text, "取消" none.
// With lines > 1 the field takes line breaks and grows to 12 lines; with one
// line Return answers like "保存" (the dialog's main action). Escape cancels.
AppDialog {
    id: dialog
    objectName: "inputDialog"
    property string initialText: ""
    property string label: "名称"
    property int lines: 1
    property bool obscured: false
    readonly property string currentText: lines > 1 ? area.text : line.text

    initialFocus: lines > 1 ? area.area : line.field

    Column {
        width: dialog.fit(480)
        AppTextField {
            id: line
            objectName: "inputLine"
            visible: dialog.lines <= 1
            width: parent.width
            label: dialog.label
            text: dialog.initialText
            obscured: dialog.obscured
        }
        AppTextArea {
            id: area
            objectName: "inputArea"
            visible: dialog.lines > 1
            width: parent.width
            label: dialog.label
            lines: Math.max(dialog.lines, 1)
            maxLines: Math.max(12, dialog.lines)
            text: dialog.initialText
        }
    }

    buttons: [
        AppButton {
            objectName: "inputCancel"
            variant: "text"
            text: "取消"
            onClicked: dialog.answer(undefined)
        },
        AppButton {
            id: saveButton
            objectName: "inputSave"
            variant: "filled"
            text: "保存"
            onClicked: dialog.answer(dialog.currentText)
        }
    ]
}
