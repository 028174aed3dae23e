import QtQuick
import TessalyAi

// One visual row of a LongLineView: its text in the rows' font, its part of
// the selection and the caret when it holds it. The text's own positions
// place both, also for wide characters.
Item {
    id: row
    required property string text
    required property int selectionStart
    required property int selectionEnd
    required property int cursorColumn
    property bool caretShown: false
    // The row's text stands this far from its left edge (the view's inset).
    readonly property real inset: 14

    width: ListView.view ? ListView.view.width : implicitWidth
    implicitHeight: Math.ceil(label.contentHeight * 1.6)

    function columnAt(x: real): int {
        return label.positionAt(x, label.height / 2)
    }

    Rectangle {
        visible: row.selectionStart >= 0
        x: row.inset + label.positionToRectangle(Math.max(0, row.selectionStart)).x
        width: label.positionToRectangle(Math.max(0, row.selectionEnd)).x
               - label.positionToRectangle(Math.max(0, row.selectionStart)).x
        height: row.height
        color: Theme.primaryContainer
    }
    // Shown only: the view's mouse area and keys edit.
    TextInput {
        id: label
        x: row.inset
        anchors.verticalCenter: parent.verticalCenter
        text: row.text
        readOnly: true
        activeFocusOnPress: false
        cursorVisible: false
        font.family: "monospace"
        font.pixelSize: Theme.controlSize
        color: Theme.onSurface
    }
    Rectangle {
        visible: row.caretShown && row.cursorColumn >= 0
        x: row.inset + label.positionToRectangle(Math.max(0, row.cursorColumn)).x
        anchors.verticalCenter: parent.verticalCenter
        width: 2
        height: label.contentHeight
        color: Theme.onSurface
    }
}
