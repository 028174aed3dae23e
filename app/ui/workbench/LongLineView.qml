import QtQuick
import QtQuick.Controls
import TessalyAi

// The editing area of a text with very long lines: the visual rows of a
// WrappedTextModel, as many characters a row as the width holds in the
// monospace font, one list row each (only the rows in sight are made), the
// selection and the caret drawn over them. Keys, clicks and drags go to the
// model, which edits the text; the view keeps the caret in sight and, when
// its width changes the rows, the row it showed first.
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
    Keys.onPressed: event => {
        if (view.rows && view.rows.key(event.key, event.modifiers, event.text)) {
            event.accepted = true
            view.positionViewAtIndex(view.rows.cursorRow, ListView.Contain)
        }
    }
    // On the list itself (not its moving content), clear of the bar.
    MouseArea {
        parent: view
        anchors.fill: parent
        anchors.rightMargin: Theme.scrollBarThickness + 4
        cursorShape: Qt.IBeamCursor
        enabled: view.rows !== null
        onPressed: mouse => {
            view.forceActiveFocus()
            view.rows.moveTo(view.offsetAtPoint(mouse.x, mouse.y), (mouse.modifiers & Qt.ShiftModifier) !== 0)
        }
        onPositionChanged: mouse => {
            if (pressed)
                view.rows.moveTo(view.offsetAtPoint(mouse.x, mouse.y), true)
        }
    }

    delegate: LongLineRow {
        caretShown: ListView.view ? ListView.view.activeFocus : false
    }
}
