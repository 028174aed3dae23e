import QtQuick
import QtQuick.Controls
import TessalyAi

// One trajectory event's detail: its payload as indented JSON, selectable.
AppDialog {
    id: dialog
    objectName: "eventDetail"
    property string text: ""

    header: Label {
        objectName: "eventDetailTitle"
        text: dialog.title
        font: Theme.titleMedium
        color: Theme.onSurface
        elide: Text.ElideRight
        leftPadding: 24
        rightPadding: 24
        topPadding: 20
    }

    ScrollView {
        width: dialog.fit(620)
        height: 460
        clip: true
        ScrollBar.vertical: AppScrollBar {}
        TextArea {
            objectName: "eventDetailText"
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.NoWrap
            text: dialog.text
            font.family: "Cascadia Mono, Consolas"
            font.pixelSize: Theme.captionSize
            color: Theme.onSurface
            background: null
        }
    }

    buttons: [
        AppButton {
            objectName: "eventDetailClose"
            variant: "text"
            text: "关闭"
            onClicked: dialog.answer(undefined)
        }
    ]
}
