import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import TessalyAi

// A skill's text: the name as the title, the text in a selectable
// monospace box of 560 × 420 that scrolls, and "关闭".
AppDialog {
    id: dialog
    objectName: "skillDetail"
    property string text: ""
    property font monoFont

    Rectangle {
        width: dialog.fit(560)
        height: 420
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
                id: skillText
                objectName: "skillDetailText"
                text: dialog.text
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                font: dialog.monoFont
                color: Theme.onSurface
                padding: 12
                background: null
            }
        }
        FocusRing {
            anchors.fill: parent
            follows: skillText
            radius: Theme.fieldRadius
        }
    }

    buttons: [
        AppButton {
            objectName: "skillDetailClose"
            variant: "text"
            text: "关闭"
            onClicked: dialog.answer(undefined)
        }
    ]
}
