import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import TessalyAi

// The shared confirmation: "取消" answers false, the emphasised button true.
// It opens with the focus on that button, so Return (or Enter) accepts;
// Escape cancels.
AppDialog {
    id: dialog
    objectName: "confirmDialog"
    property string message
    property string buttonText: "确认"


    Label {
        objectName: "confirmMessage"
        width: dialog.fit(Math.min(Math.max(implicitWidth, 320), 440))
        text: dialog.message
        font: Theme.body
        lineHeight: Theme.bodyLineHeight
        color: Theme.onSurfaceVariant
        wrapMode: Text.Wrap
    }

    buttons: [
        AppButton {
            objectName: "confirmCancel"
            variant: "text"
            text: "取消"
            onClicked: dialog.answer(false)
        },
        AppButton {
            id: acceptButton
            objectName: "confirmAccept"
            variant: "filled"
            text: dialog.buttonText
            onClicked: dialog.answer(true)
        }
    ]
}
