pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import TessalyAi

// The question asked when the window is closed. A tap outside does not
// dismiss it; Escape closes it without an answer.
Dialog {
    id: dialog
    objectName: "closeDialog"
    required property ClosePromptModel prompt

    anchors.centerIn: Overlay.overlay
    width: Math.min(460, (parent ? parent.width : 460) - 48)
    modal: true
    closePolicy: Popup.CloseOnEscape
    title: prompt.title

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

    // A plain surface: it draws the same with every scene graph backend.
    background: Rectangle {
        // The colour of the style's dialog header and footer.
        color: dialog.Material.dialogColor
        radius: Theme.radiusSmall
    }
    Overlay.modal: Rectangle {
        color: Qt.rgba(Theme.scrim.r, Theme.scrim.g, Theme.scrim.b, 0.5)
    }

    Label {
        objectName: "closeDialogText"
        width: parent.width
        text: dialog.prompt.text
        wrapMode: Text.Wrap
    }

    footer: DialogButtonBox {
        alignment: Qt.AlignRight
        Repeater {
            model: dialog.prompt.buttons
            delegate: Button {
                required property var modelData
                objectName: "closeButton_" + modelData.answer
                text: modelData.label
                flat: !modelData.emphasised
                highlighted: modelData.emphasised
                font.bold: modelData.emphasised
                DialogButtonBox.buttonRole: Dialog.ActionRole
                onClicked: dialog.prompt.choose(modelData.answer)
            }
        }
    }
}
