pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import TessalyAi

// One tool run of an assistant message: collapsed, the title "label · state"
// with a wrench (or an error icon); open, the input and the output, each
// clipped at 2000 characters, as selectable monospace text.
ColumnLayout {
    id: root
    property string name: ""
    property string displayName: ""
    property string input: ""
    property string output: ""
    property bool isError: false
    property alias expanded: row.expanded

    spacing: 0

    MessageBlocksModel { id: mono }   // for its code font

    ExpansionRow {
        id: row
        objectName: root.objectName.length > 0 ? root.objectName + "Row" : ""
        Layout.fillWidth: true
        title: MessageFormat.toolRunTitle(root.name, root.displayName, root.output, root.isError)
        iconName: root.isError ? "error" : "wrench"

        ColumnLayout {
            width: parent.width
            spacing: Theme.spaceM
            Repeater {
                model: [
                    { caption: "输入", value: root.input },
                    { caption: "输出", value: root.output }
                ]
                ColumnLayout {
                    id: part
                    required property var modelData
                    visible: modelData.value.length > 0
                    Layout.fillWidth: true
                    spacing: Theme.spaceXS
                    Label {
                        text: part.modelData.caption
                        font: Theme.smallText
                        color: Theme.onSurfaceVariant
                    }
                    Rectangle {
                        Layout.fillWidth: true
                        implicitHeight: body.implicitHeight
                        radius: Theme.radiusMedium
                        color: Theme.surfaceContainerHigh
                        TextEdit {
                            id: body
                            width: parent.width
                            padding: 10
                            text: MessageFormat.clipToolText(part.modelData.value)
                            textFormat: TextEdit.PlainText
                            readOnly: true
                            selectByMouse: true
                            wrapMode: TextEdit.WrapAnywhere
                            color: Theme.onSurface
                            font: mono.codeFont(11)
                        }
                    }
                }
            }
        }
    }
}
