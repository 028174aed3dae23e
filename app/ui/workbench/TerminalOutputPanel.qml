import QtQuick
import QtQuick.Controls
import TessalyAi

// The terminal page's dark output panel over a TerminalPageModel: the model
// keeps the text view's document equal to the output, changing only what
// arrived, and after each change the view jumps to the end once the frame
// that lays out the new text has been drawn.
Rectangle {
    id: panel
    objectName: "terminalPanel"
    property TerminalPageModel model: null

    radius: 12
    color: "#101418"
    border.width: Theme.dark ? 1 : 0
    border.color: Theme.outlineVariant
    clip: true

    Binding {
        target: panel.model
        property: "outputDocument"
        value: outputText.textDocument
    }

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
            outputFlick.contentY = Math.max(0, outputFlick.contentHeight - outputFlick.height)
        }
    }

    Flickable {
        id: outputFlick
        anchors.fill: parent
        anchors.margins: 14
        contentWidth: width
        contentHeight: outputText.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: AppScrollBar {}

        TextEdit {
            id: outputText
            objectName: "terminalOutput"
            width: outputFlick.width - 12
            readOnly: true
            selectByMouse: true
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.WrapAnywhere
            color: "#E6EDF3"
            selectionColor: "#3D5A80"
            selectedTextColor: "#FFFFFF"
            font: panel.model ? panel.model.monoFont(12) : Qt.font({ family: "monospace" })
        }
    }
}
