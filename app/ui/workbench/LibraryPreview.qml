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
    readonly property bool empty: text.length === 0

    Rectangle {
        width: dialog.fit(760)
        height: dialog.empty ? 96 : Math.min(460, Math.max(160, previewText.implicitHeight + 4))
        radius: Theme.fieldRadius
        color: Theme.fieldFill
        ScrollView {
            id: scroller
            anchors.fill: parent
            visible: !dialog.empty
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
                text: dialog.text
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                font: dialog.monospace ? dialog.monoFont : Theme.body
                color: Theme.onSurface
                padding: 14
                background: null
            }
        }
        FocusRing {
            anchors.fill: parent
            follows: previewText
            radius: Theme.fieldRadius
        }
        RowLayout {
            anchors.centerIn: parent
            visible: dialog.empty
            spacing: Theme.spaceM
            AppIcon {
                name: "pending"
                size: 18
                color: Theme.onSurfaceVariant
            }
            Label {
                objectName: "libraryPreviewEmpty"
                text: "暂无可预览的内容，处理完成后可刷新。"
                font: Theme.body
                color: Theme.onSurfaceVariant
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
