import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import TessalyAi

// Creates a library or edits its name, description and, for a knowledge
// base, whether it is shared, over a LibraryEditorModel.
EditDialog {
    id: dialog
    objectName: "libraryEditor"
    property LibraryEditorModel editor: model as LibraryEditorModel
    titleText: editor ? editor.title : ""
    formWidth: 480

    AppTextField {
        objectName: "libraryEditorName"
        label: "名称"
        Component.onCompleted: text = dialog.editor ? dialog.editor.name : ""
        onTextChanged: if (dialog.editor) dialog.editor.name = text
        Layout.fillWidth: true
    }
    AppTextArea {
        objectName: "libraryEditorDescription"
        label: "简介"
        lines: 2
        maxLines: 5
        Component.onCompleted: text = dialog.editor ? dialog.editor.description : ""
        onTextChanged: if (dialog.editor) dialog.editor.description = text
        Layout.fillWidth: true
    }
    RowLayout {
        visible: dialog.editor !== null && dialog.editor.knowledgeMode
        spacing: Theme.spaceM
        Layout.fillWidth: true
        Label {
            objectName: "libraryEditorSharedLabel"
            text: "共享知识库"
            font: Theme.body
            color: Theme.onSurface
            Layout.fillWidth: true
            // The row's text turns the switch as the switch itself does.
            TapHandler {
                onTapped: {
                    sharedSwitch.toggle()
                    sharedSwitch.toggled()
                }
            }
        }
        AppSwitch {
            id: sharedSwitch
            objectName: "libraryEditorShared"
            checked: dialog.editor !== null && dialog.editor.shared
            onToggled: if (dialog.editor) dialog.editor.shared = checked
        }
    }
}
