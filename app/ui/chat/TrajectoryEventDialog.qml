import QtQuick
import QtQuick.Controls
import TessalyAi

// One trajectory event's detail: its payload as indented JSON, selectable.
AppDialog {
    id: dialog
    objectName: "eventDetail"
    property string text: ""

    // The title takes the dialog's width and gives it none: a label that
    // sized the dialog would size itself again with it, round and round.
    header: Item {
        implicitHeight: titleLabel.implicitHeight
        Label {
            id: titleLabel
            objectName: "eventDetailTitle"
            width: parent.width
            text: dialog.title
            font: Theme.titleMedium
            color: Theme.onSurface
            elide: Text.ElideRight
            leftPadding: 24
            rightPadding: 24
            topPadding: 20
        }
    }

    ScrollView {
        id: scroller
        width: dialog.fit(620)
        height: 460
        clip: true
        ScrollBar.vertical: AppScrollBar {}
        TextArea {
            id: eventText
            objectName: "eventDetailText"
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.NoWrap
            text: dialog.text
            font: Theme.mono(Theme.captionSize)
            color: Theme.onSurface
            // Clear of the focus ring along the edge.
            padding: Theme.spaceS
            background: null
        }
    }

    FocusRing {
        parent: scroller
        anchors.fill: parent
        follows: eventText
        radius: Theme.radiusSmall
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
