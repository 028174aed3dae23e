pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import TessalyAi

// The terminal page's dark output panel over a TerminalPageModel: the output
// in segments (the model changes only those that changed), one text item
// each, laid out only while in sight and changed only where its segment
// changed; after each change the view jumps to the end once the frame that
// lays out the new text has been drawn.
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

    // The jump to the end waits for the frame that lays out the new text.
    property bool jumpPending: false
    Connections {
        target: panel.model
        function onScrollToEnd() {
            panel.jumpPending = true
            if (panel.Window.window)
                panel.Window.window.update()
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

    ListView {
        id: outputList
        objectName: "terminalOutputList"
        anchors.fill: parent
        anchors.margins: 14
        model: panel.model ? panel.model.outputSegments : null
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        // A text item that leaves the view takes the next segment that comes
        // into it, instead of a new item being made for every segment.
        reuseItems: true
        ScrollBar.vertical: AppScrollBar {}

        // Each text item takes only what changed in its segment.
        delegate: TextEdit {
            id: segmentView
            required property string segment
            objectName: "terminalOutput"
            width: outputList.width - 12
            readOnly: true
            selectByMouse: true
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.WrapAnywhere
            color: "#E6EDF3"
            selectionColor: "#3D5A80"
            selectedTextColor: "#FFFFFF"
            font: panel.outputFont
            ListView.onReused: deselect()

            TerminalSegmentText {
                document: segmentView.textDocument
                text: segmentView.segment
            }
        }
    }
}
