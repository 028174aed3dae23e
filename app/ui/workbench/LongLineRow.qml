import QtQuick
import TessalyAi

// One visual row of a LongLineView: its text in the rows' font, its part of
// the selection and the caret when it holds it. The text's own positions
// place both, also for wide characters, read again whenever the text or a
// column changes (whichever the row learns first). The view gives every row
// the same height.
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
    // The caret's place from the text's left edge: the label's own cursor,
    // put at the column whenever the column or the text changes, is placed
    // once the label has laid the text out.
    readonly property real caretX: label.cursorRectangle.x
    onCursorColumnChanged: placeCaret()

    function placeCaret() {
        label.cursorPosition = Math.max(0, Math.min(row.cursorColumn, label.length))
    }
    function columnAt(x: real): int {
        return label.positionAt(x, label.height / 2)
    }
    // The left edge of `column` in the label's text as laid out (`layout`,
    // the label's size and cursor, only makes a binding read it again).
    function xOf(column: int, layout: var): real {
        return layout !== undefined ? label.positionToRectangle(Math.max(0, column)).x : 0
    }

    Rectangle {
        visible: row.selectionStart >= 0
        x: row.inset + row.xOf(row.selectionStart, [label.contentWidth, label.cursorRectangle])
        width: row.xOf(row.selectionEnd, [label.contentWidth, label.cursorRectangle])
               - row.xOf(row.selectionStart, [label.contentWidth, label.cursorRectangle])
        height: row.height
        color: Theme.primaryContainer
    }
    // Shown only: the view's mouse area and keys edit.
    TextInput {
        id: label
        x: row.inset
        anchors.verticalCenter: parent.verticalCenter
        text: row.text
        onTextChanged: row.placeCaret()
        readOnly: true
        activeFocusOnPress: false
        cursorVisible: false
        font.family: "monospace"
        font.pixelSize: Theme.controlSize
        color: Theme.onSurface
    }
    Rectangle {
        visible: row.caretShown && row.cursorColumn >= 0
        x: row.inset + row.caretX
        anchors.verticalCenter: parent.verticalCenter
        width: 2
        height: label.contentHeight
        color: Theme.onSurface
    }
}
