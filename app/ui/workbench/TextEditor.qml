import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import QtQuick.Controls.Material
import TessalyAi

// The modal plain-text editor over a TextEditorModel: the title with "关闭"
// and "保存" ("保存中…" while saving), the save failure below them, and the
// editing area filling the rest (monospace 13, line height 1.6, no border,
// scrolling inside). "关闭", Escape and a click outside all go through the
// model's discard question; while saving none of them does anything.
Popup {
    id: dialog
    objectName: "textEditor"
    property DialogRequest request: null
    property TextEditorModel model: null
    readonly property font editorFont: Qt.font({ family: "monospace", pixelSize: Theme.controlSize })

    modal: true
    focus: true
    closePolicy: Popup.NoAutoClose
    anchors.centerIn: Overlay.overlay
    width: Math.min(1000, (parent ? parent.width : 1000) - 48)
    height: Math.min(760, (parent ? parent.height : 760) - 48)
    padding: 20
    font: Theme.body
    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.accent: Theme.primary
    Material.primary: Theme.primary
    Material.background: Theme.card
    Material.foreground: Theme.onSurface

    function finish() {
        if (request)
            request.finish()
        close()
    }
    onOpened: rowsView.visible ? rowsView.forceActiveFocus() : area.forceActiveFocus()
    onClosed: {
        if (request)
            request.finish()
        if (model)
            model.dismiss()
    }

    Connections {
        target: dialog.model
        function onSaved() { dialog.finish() }
        function onCloseRequested() { dialog.finish() }
        // "放弃修改？" answered without closing: the text takes the keys again.
        function onAskingChanged() {
            if (dialog.model && !dialog.model.asking && dialog.opened)
                (rowsView.visible ? rowsView : area).forceActiveFocus()
        }
    }
    Shortcut {
        sequences: [StandardKey.Cancel]
        enabled: dialog.opened
        onActivated: if (dialog.model) dialog.model.requestClose()
    }

    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, Theme.dark ? 0.55 : 0.32)
    }
    // A click outside the dialog asks like "关闭" (not while the question
    // itself is open over it).
    OutsideClickWatcher {
        target: dialog.background
        active: dialog.opened && dialog.model !== null && !dialog.model.asking
        onClicked: dialog.model.requestClose()
    }
    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 150; easing.type: Easing.OutCubic }
    }
    exit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 120 }
    }
    background: Rectangle {
        radius: Theme.dialogRadius
        color: Theme.card
        border.width: 1
        border.color: Theme.outline
    }

    contentItem: ColumnLayout {
        spacing: Theme.spaceXL
        RowLayout {
            spacing: Theme.spaceM
            Layout.fillWidth: true
            Label {
                objectName: "textEditorTitle"
                text: dialog.model ? dialog.model.title : ""
                textFormat: Text.PlainText
                font: Theme.titleMedium
                color: Theme.onSurface
                elide: Text.ElideMiddle
                Layout.fillWidth: true
            }
            AppButton {
                objectName: "textEditorClose"
                variant: "text"
                text: "关闭"
                enabled: dialog.model !== null && !dialog.model.saving
                onClicked: dialog.model.requestClose()
            }
            AppButton {
                objectName: "textEditorSave"
                variant: "filled"
                text: dialog.model ? dialog.model.saveText : "保存"
                enabled: dialog.model !== null && !dialog.model.saving
                onClicked: dialog.model.save()
            }
        }
        ErrorStrip {
            objectName: "textEditorError"
            visible: dialog.model !== null && dialog.model.error.length > 0
            message: dialog.model ? dialog.model.error : ""
            Layout.fillWidth: true
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            radius: Theme.fieldRadius
            color: Theme.fieldFill
            // A text with very long lines goes in rows of its own (see the
            // model's longLines); any other in the text area, which takes
            // the model's text only then.
            LongLineView {
                id: rowsView
                anchors.fill: parent
                visible: dialog.model !== null && dialog.model.longLines
                rows: dialog.model ? dialog.model.rows : null
            }
            ScrollView {
                id: scroller
                visible: !rowsView.visible
                anchors.fill: parent
                clip: true
                ScrollBar.vertical: AppScrollBar {
                    parent: scroller
                    x: scroller.width - width
                    y: 0
                    height: scroller.height
                }
                // The model fills the document with the text (a large one over a
                // few frames, read-only meanwhile) and reads the edits from it;
                // Enter goes through the model, which keeps the text's breaks.
                TextArea {
                    id: area
                    objectName: "textEditorArea"
                    readOnly: dialog.model !== null && dialog.model.filling
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.Wrap
                    selectByMouse: true
                    font: dialog.editorFont
                    color: Theme.onSurface
                    padding: 14
                    background: null
                    Component.onCompleted: if (dialog.model && !dialog.model.longLines) dialog.model.attach(textDocument)
                    onVisibleChanged: if (dialog.model && visible) dialog.model.attach(textDocument)
                    Keys.onPressed: event => {
                        if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter) && dialog.model !== null
                                && !area.readOnly && (event.modifiers & ~(Qt.ShiftModifier | Qt.KeypadModifier)) === 0) {
                            area.cursorPosition = dialog.model.insertBreak(area.textDocument, area.selectionStart,
                                                                           area.selectionEnd)
                            event.accepted = true
                        }
                    }
                }
            }
        }
    }
}
