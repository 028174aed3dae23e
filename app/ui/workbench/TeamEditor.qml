pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import TessalyAi

// The team dialog over a TeamEditorModel: the name, an optional description
// and one check row per agent of the user (its name and whether it runs).
EditDialog {
    id: dialog
    objectName: "teamEditor"
    readonly property TeamEditorModel editor: model as TeamEditorModel
    titleText: editor ? editor.title : ""
    titleIcon: "group"
    formWidth: 520

    AppTextField {
        objectName: "teamName"
        label: "团队名称"
        text: dialog.editor ? dialog.editor.name : ""
        onTextChanged: if (dialog.editor) dialog.editor.name = text
        Layout.fillWidth: true
    }
    AppTextArea {
        objectName: "teamDescription"
        label: "描述（可选）"
        lines: 2
        maxLines: 2
        text: dialog.editor ? dialog.editor.description : ""
        onTextChanged: if (dialog.editor) dialog.editor.description = text
        Layout.fillWidth: true
    }
    Label {
        text: "成员助手（至少 2 个）"
        font: Theme.font(Theme.labelSize)
        color: Theme.onSurfaceVariant
        Layout.topMargin: 4
    }
    Repeater {
        id: members
        model: dialog.editor ? dialog.editor.candidates : []
        delegate: ItemDelegate {
            id: candidate
            required property var modelData
            required property int index
            objectName: "teamMember" + index
            readonly property Item focusTarget: memberBox
            Layout.fillWidth: true
            leftPadding: 8
            rightPadding: 8
            topPadding: 4
            bottomPadding: 4
            focusPolicy: Qt.NoFocus
            onClicked: candidate.modelData.editor.setMember(candidate.modelData.id, !candidate.modelData.checked)
            background: Rectangle {
                radius: Theme.listRowRadius
                color: candidate.hovered ? Qt.rgba(Theme.onSurface.r, Theme.onSurface.g, Theme.onSurface.b, 0.05)
                                         : "transparent"
            }
            contentItem: RowLayout {
                spacing: Theme.spaceXL
                AppCheckBox {
                    id: memberBox
                    objectName: "teamMemberCheck" + candidate.index
                    checked: candidate.modelData.checked
                    checkable: false
                    padding: 0
                    onClicked: dialog.changeRow(members, candidate.index, memberBox, () =>
                        candidate.modelData.editor.setMember(candidate.modelData.id, !candidate.modelData.checked))
                }
                ColumnLayout {
                    spacing: 1
                    Layout.fillWidth: true
                    Label {
                        text: candidate.modelData.name
                        textFormat: Text.PlainText
                        font: Theme.body
                        color: Theme.onSurface
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                    }
                    Label {
                        text: candidate.modelData.status
                        font: Theme.font(Theme.smallSize)
                        color: Theme.onSurfaceVariant
                    }
                }
            }
        }
    }
}
