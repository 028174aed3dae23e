pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import TessalyAi

// The terminal page's dark output panel over a TerminalPageModel: the output
// in segments (the model changes only those that changed), one text item
// each, laid out only while in sight and changed only where its segment
// changed, read and selected as one text, every row of it the same height;
// a note above it once earlier output has been dropped; after each change
// the view jumps to the end once the frame that lays out the new text has
// been drawn.
Rectangle {
    id: panel
    objectName: "terminalPanel"
    property TerminalPageModel model: null

    radius: Theme.radiusLarge
    color: "#101418"
    border.width: Theme.dark ? 1 : 0
    border.color: Theme.outlineVariant
    clip: true

    readonly property font outputFont: model ? model.monoFont(12) : Qt.font({ family: "monospace" })
    // Every row of the output 1.35 times the font's own spacing (in whole
    // pixels, so that every row's text stands on the pixel grid alike),
    // whatever font draws its characters (CJK ones too).
    readonly property real rowHeight: Math.round(outputMetrics.lineSpacing * 1.35)
    FontMetrics { id: outputMetrics; font: panel.outputFont }

    // The jump to the end waits for the frame that lays out the new text.
    property bool jumpPending: false
    function jumpToEnd() {
        jumpPending = true
        if (Window.window)
            Window.window.update()
    }
    Connections {
        target: panel.model
        function onScrollToEnd() {
            panel.jumpToEnd()
        }
    }
    Connections {
        target: panel.Window.window
        function onFrameSwapped() {
            if (!panel.jumpPending)
                return
            panel.jumpPending = false
            outputList.positionViewAtEnd()
        }
    }

    // The segments cut again for rows of another width: a view that was at
    // the end stays there.
    property bool endBeforeReset: false
    Connections {
        target: outputList.model
        function onModelAboutToBeReset() {
            panel.endBeforeReset = outputList.atYEnd
        }
        function onModelReset() {
            if (panel.endBeforeReset)
                panel.jumpToEnd()
        }
    }

    // Above what is kept, once earlier output has been dropped.
    Text {
        id: droppedNote
        objectName: "terminalDropped"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 14
        anchors.bottomMargin: 0
        visible: panel.model !== null && panel.model.outputSegments.earlierDropped
        text: qsTr("更早的输出已丢弃")
        font: Theme.smallText
        color: "#8B98A5"
        elide: Text.ElideRight
    }

    ListView {
        id: outputList
        objectName: "terminalOutputList"
        anchors.fill: parent
        anchors.margins: 14
        anchors.topMargin: droppedNote.visible ? 14 + droppedNote.implicitHeight + Theme.spaceS : 14
        model: panel.model ? panel.model.outputSegments : null
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        // A text item that leaves the view takes the next segment that comes
        // into it, instead of a new item being made for every segment.
        reuseItems: true
        // No current row: a list keeps its current row's item made wherever
        // it is, and moves a highlight after it (at 400 px a second, a frame
        // drawn for every step) each time dropped output moves the rows.
        currentIndex: -1
        ScrollBar.vertical: AppScrollBar {}

        // A long line is cut into segments where the text items' rows end.
        Binding {
            target: outputList.model
            property: "rowWidth"
            value: outputList.width - 12
            when: outputList.model !== null
        }
        Binding {
            target: outputList.model
            property: "rowFont"
            value: panel.outputFont
            when: outputList.model !== null
        }


        // Each text item takes only what changed in its segment and shows
        // its part of the one selection over all segments.
        delegate: TextEdit {
            id: segmentView
            required property string segment
            required property int selectionStart
            required property int selectionEnd
            objectName: "terminalOutput"
            width: outputList.width - 12
            readOnly: true
            activeFocusOnPress: false
            persistentSelection: true
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.WrapAnywhere
            color: "#E6EDF3"
            selectionColor: "#3D5A80"
            selectedTextColor: "#FFFFFF"
            font: panel.outputFont

            function showSelection() {
                if (selectionStart < 0 || selectionEnd <= selectionStart)
                    deselect()
                else
                    select(selectionStart, selectionEnd)
            }
            onSelectionStartChanged: showSelection()
            onSelectionEndChanged: showSelection()
            ListView.onReused: showSelection()
            Component.onCompleted: showSelection()

            TerminalSegmentText {
                document: segmentView.textDocument
                lineHeight: panel.rowHeight
                text: segmentView.segment
                onTextChanged: segmentView.showSelection()
            }
        }
    }

    // The mouse selects over all segments: a press starts the selection at
    // the character under it, a drag (beyond the edges too, the list then
    // scrolls) moves its other end; Ctrl+C copies what is selected. The
    // scroll bar's lane stays the bar's.
    MouseArea {
        id: selector
        objectName: "terminalSelector"
        anchors.fill: outputList
        anchors.rightMargin: 12
        acceptedButtons: Qt.LeftButton
        cursorShape: Qt.IBeamCursor
        preventStealing: true
        property real lastX: 0
        property real lastY: 0

        // The row and offset under (x, y) of this area, within the rows in sight.
        function placeAt(x, y) {
            const px = Math.max(0, Math.min(outputList.width - 13, x))
            const py = Math.max(0, Math.min(outputList.height - 1, y)) + outputList.contentY
            let row = outputList.indexAt(px, py)
            if (row < 0)
                row = py < outputList.originY + 1 ? 0 : outputList.count - 1
            const item = outputList.itemAtIndex(row) as TextEdit
            if (!item)
                return { row: row, offset: 0 }
            const local = item.mapFromItem(outputList.contentItem, px, py)
            return { row: row, offset: item.positionAt(local.x, local.y) }
        }
        function extend() {
            const segments = panel.model ? panel.model.outputSegments : null
            if (!segments)
                return
            const at = placeAt(lastX, lastY)
            segments.drag(at.row, at.offset)
        }
        onPressed: mouse => {
            forceActiveFocus()
            lastX = mouse.x
            lastY = mouse.y
            const segments = panel.model ? panel.model.outputSegments : null
            if (!segments)
                return
            const at = placeAt(mouse.x, mouse.y)
            segments.press(at.row, at.offset)
        }
        onPositionChanged: mouse => {
            lastX = mouse.x
            lastY = mouse.y
            extend()
        }
        Keys.onPressed: event => {
            if (event.matches(StandardKey.Copy) && panel.model) {
                panel.model.outputSegments.copySelection()
                event.accepted = true
            }
        }
        // While the pointer is held above or below the list, it scrolls on.
        Timer {
            interval: 30
            repeat: true
            running: selector.pressed && (selector.lastY < 0 || selector.lastY > selector.height)
            onTriggered: {
                const step = selector.lastY < 0 ? -24 : 24
                const top = outputList.originY
                const bottom = Math.max(top, outputList.originY + outputList.contentHeight - outputList.height)
                outputList.contentY = Math.max(top, Math.min(bottom, outputList.contentY + step))
                selector.extend()
            }
        }
    }
}
