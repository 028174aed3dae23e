pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import TessalyAi

// The editing area of a text with very long lines: the visual rows of a
// WrappedTextModel, as much of the text a row as the width holds in the
// monospace font (the model measures it, wide characters too), one list row
// each, all of one height (only the rows in sight are made), the selection
// and the caret drawn over them. Keys, clicks, drags and an input method's
// text go to the model, which edits the text; the view keeps the caret in
// sight and, when its width changes the rows, the row it showed first.
ListView {
    id: view
    objectName: "textEditorRows"
    property WrappedTextModel rows: null
    // The rows' font (the delegate's too) and their inset from the left.
    readonly property font textFont: Qt.font({ family: "monospace", pixelSize: Theme.controlSize })
    readonly property real inset: 14
    readonly property real charWidth: Math.max(1, probe.contentWidth / 10)
    readonly property real rowHeight: Math.ceil(probe.contentHeight * 1.6)
    property int keptOffset: 0

    model: rows
    clip: true
    focus: true
    activeFocusOnTab: true
    boundsBehavior: Flickable.StopAtBounds
    topMargin: inset
    bottomMargin: inset
    // Every row is as tall as the next: the list knows its length without
    // making the rows.
    cacheBuffer: 0

    Binding {
        target: view.rows
        property: "font"
        when: view.rows !== null
        value: view.textFont
    }
    // A character's room as the rows draw it.
    TextInput {
        id: probe
        parent: view
        visible: false
        font: view.textFont
        text: "0000000000"
    }
    // Once the view has its width: a text wrapped at a width not yet known
    // would take a row per character.
    Binding {
        target: view.rows
        property: "columns"
        when: view.rows !== null && view.width > 2 * view.inset + 8 * view.charWidth
        value: Math.max(1, Math.floor((view.width - 2 * view.inset - Theme.scrollBarThickness) / view.charWidth))
    }
    Binding {
        target: view.rows
        property: "pageRows"
        when: view.rows !== null && view.height > view.rowHeight
        value: Math.max(1, Math.floor(view.height / view.rowHeight) - 1)
    }
    Connections {
        target: view.rows
        function onModelAboutToBeReset() {
            const first = view.indexAt(view.inset + 1, view.contentY + view.topMargin + 1)
            view.keptOffset = first >= 0 ? view.rows.offsetAt(first, 0) : 0
        }
        function onModelReset() { keep.restart() }
    }
    // After the list has taken the new rows.
    Timer {
        id: keep
        interval: 0
        onTriggered: if (view.rows) view.positionViewAtIndex(view.rows.rowOf(view.keptOffset), ListView.Beginning)
    }
    ScrollBar.vertical: AppScrollBar {}

    function offsetAtPoint(x: real, y: real): int {
        const index = Math.max(0, Math.min(view.count - 1, Math.floor((y + view.contentY - view.originY) / view.rowHeight)))
        const row = view.itemAtIndex(index) as LongLineRow
        const column = row ? row.columnAt(x - view.inset) : Math.round((x - view.inset) / view.charWidth)
        return view.rows.offsetAt(index, column)
    }
    // The keys go to the input below, never to a row: no row is current
    // (the list would give it the focus), and one that takes it passes it on.
    currentIndex: -1
    keyNavigationEnabled: false
    onActiveFocusChanged: if (activeFocus && !sink.activeFocus) sink.forceActiveFocus()
    // Takes the keys and an input method's text for the rows: the keys go
    // to the model, a composition shows here at the caret and its text,
    // once committed, goes in as typed.
    TextInput {
        id: sink
        objectName: "textEditorRowsInput"
        parent: view
        focus: true
        font: view.textFont
        color: Theme.onSurface
        // Only a composition shows; the caret is the rows' own.
        cursorVisible: false
        readonly property var caretPoint: view.caretPoint(view.rows ? view.rows.cursorRow : 0, view.contentY)
        x: caretPoint.x
        y: caretPoint.y
        height: view.rowHeight
        verticalAlignment: TextInput.AlignVCenter
        Keys.onPressed: event => {
            if (view.rows && view.rows.key(event.key, event.modifiers, event.text)) {
                event.accepted = true
                view.positionViewAtIndex(view.rows.cursorRow, ListView.Contain)
            }
        }
        onTextEdited: {
            if (text.length === 0 || !view.rows)
                return
            const committed = text
            text = ""
            view.rows.insert(committed)
            view.positionViewAtIndex(view.rows.cursorRow, ListView.Contain)
        }
    }
    // Where the caret's row stands in the view (for the composition).
    function caretPoint(row: int, contentY: real): point {
        const item = view.itemAtIndex(row) as LongLineRow
        const x = item ? view.inset + item.caretX : view.inset
        return Qt.point(x, row * view.rowHeight - contentY + view.originY)
    }
    // On the list itself (not its moving content), clear of the bar.
    MouseArea {
        parent: view
        anchors.fill: parent
        anchors.rightMargin: Theme.scrollBarThickness + 4
        cursorShape: Qt.IBeamCursor
        enabled: view.rows !== null
        onPressed: mouse => {
            sink.forceActiveFocus()
            view.rows.moveTo(view.offsetAtPoint(mouse.x, mouse.y), (mouse.modifiers & Qt.ShiftModifier) !== 0)
        }
        onPositionChanged: mouse => {
            if (pressed)
                view.rows.moveTo(view.offsetAtPoint(mouse.x, mouse.y), true)
        }
    }

    delegate: LongLineRow {
        caretShown: view.activeFocus
        height: view.rowHeight
        onActiveFocusChanged: if (activeFocus) sink.forceActiveFocus()
    }
}
