pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import TessalyAi

// The question asked when the window is closed. A tap outside does not
// dismiss it; Escape closes it without an answer.
AppDialog {
    id: dialog
    objectName: "closeDialog"
    required property ClosePromptModel prompt

    closePolicy: Popup.CloseOnEscape
    titleText: prompt.title

    function follow() {
        if (prompt.open && !visible)
            open()
        else if (!prompt.open && visible)
            close()
    }
    Component.onCompleted: follow()
    Connections {
        target: dialog.prompt
        function onChanged() { dialog.follow() }
    }
    onClosed: prompt.dismiss()

    Label {
        objectName: "closeDialogText"
        width: dialog.fit(412)
        text: dialog.prompt.text
        font: Theme.body
        lineHeight: Theme.bodyLineHeight
        color: Theme.onSurfaceVariant
        wrapMode: Text.Wrap
    }

    buttons: Repeater {
        model: dialog.prompt.buttons
        delegate: AppButton {
            required property var modelData
            objectName: "closeButton_" + modelData.answer
            text: modelData.label
            variant: modelData.emphasised ? "filled" : "text"
            onClicked: dialog.prompt.choose(modelData.answer)
        }
    }
}
