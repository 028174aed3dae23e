import QtQuick
import QtQuick.Controls
import TessalyAi

// The bridge page's delete question, in the UI language: "取消" answers
// false, "删除" true.
AppDialog {
    id: dialog
    objectName: "bridgeDeleteDialog"
    property string message

    Label {
        objectName: "bridgeDeleteMessage"
        width: dialog.fit(Math.min(Math.max(implicitWidth, 320), 440))
        text: dialog.message
        textFormat: Text.PlainText
        font: Theme.body
        color: Theme.onSurfaceVariant
        wrapMode: Text.Wrap
    }

    buttons: [
        AppButton {
            objectName: "bridgeDeleteCancel"
            variant: "text"
            text: qsTr("取消")
            onClicked: dialog.answer(false)
        },
        AppButton {
            objectName: "bridgeDeleteAccept"
            variant: "filled"
            text: qsTr("删除")
            onClicked: dialog.answer(true)
        }
    ]
}
