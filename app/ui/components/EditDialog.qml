import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import TessalyAi

// The shared edit dialog over an EditDialogModel: the title, the form (the
// children) in a FormBox of `formWidth` (the only part that scrolls, however
// short the window) with the model's error at its top, and "取消" / "保存"
// ("保存中…" while saving, both disabled then). It closes itself after a
// successful save; while saving it cannot be closed.
AppDialog {
    id: dialog
    objectName: "editDialog"
    property EditDialogModel model: null
    property int formWidth: 480
    property int maximumFormHeight: 520
    default property alias form: formColumn.form

    closePolicy: model && model.saving ? Popup.NoAutoClose
                                       : Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onClosed: if (model) model.dismiss()

    Connections {
        target: dialog.model
        function onSaved() { dialog.answer(true) }
    }

    ColumnLayout {
        id: column
        width: dialog.fit(dialog.formWidth)
        spacing: Theme.spaceXL
        ErrorStrip {
            id: errorStrip
            objectName: "editDialogError"
            visible: dialog.model !== null && dialog.model.error.length > 0
            message: dialog.model ? dialog.model.error : ""
            Layout.fillWidth: true
        }
        FormBox {
            id: formColumn
            maximumHeight: dialog.maximumFormHeight
            room: dialog.bodyRoom - (errorStrip.visible ? errorStrip.implicitHeight + column.spacing : 0)
            Layout.fillWidth: true
        }
    }

    buttons: [
        AppButton {
            objectName: "editDialogCancel"
            variant: "text"
            text: "取消"
            enabled: dialog.model === null || !dialog.model.saving
            onClicked: dialog.answer(undefined)
        },
        AppButton {
            objectName: "editDialogSave"
            variant: "filled"
            text: dialog.model ? dialog.model.saveText : "保存"
            widestText: "保存中…"
            enabled: dialog.model !== null && !dialog.model.saving
            onClicked: dialog.model.save()
        }
    ]
}
