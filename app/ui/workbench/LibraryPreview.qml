import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import TessalyAi

// A library item read-only: its title, its text selectable in a box 760
// wide that scrolls (monospace for a skill's source), and "关闭". An empty
// text says that nothing can be shown yet.
AppDialog {
    id: dialog
    objectName: "libraryPreview"
    property string text: ""
    property bool monospace: false
    property font monoFont

    Rectangle {
        width: 760
        height: Math.min(460, Math.max(160, previewText.implicitHeight + 4))
        radius: Theme.fieldRadius
        color: Theme.fieldFill
        ScrollView {
            id: scroller
            anchors.fill: parent
            clip: true
            ScrollBar.vertical: AppScrollBar {
                parent: scroller
                x: scroller.width - width
                y: 0
                height: scroller.height
            }
            TextArea {
                id: previewText
                objectName: "libraryPreviewText"
                text: dialog.text.length > 0 ? dialog.text : "暂无可预览的内容，处理完成后可刷新。"
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                font: dialog.monospace && dialog.text.length > 0 ? dialog.monoFont : Theme.body
                color: dialog.text.length > 0 ? Theme.onSurface : Theme.onSurfaceVariant
                padding: 14
                background: null
            }
        }
    }

    buttons: [
        AppButton {
            objectName: "libraryPreviewClose"
            variant: "text"
            text: "关闭"
            onClicked: dialog.answer(undefined)
        }
    ]
}
