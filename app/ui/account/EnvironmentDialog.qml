import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import TessalyAi

// The server's environment variables, one row each: the name and, in
// monospace, the value or its mask. "关闭" closes.
AppDialog {
    id: dialog
    objectName: "environmentDialog"
    title: "环境变量"
    // [{title, subtitle, font, last}] in server order, values already masked.
    property var rows: []

    ListView {
        objectName: "environmentList"
        implicitWidth: dialog.fit(520)
        implicitHeight: 380
        width: 520
        height: 380
        clip: true
        model: dialog.rows
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: AppScrollBar {}
        delegate: Item {
            id: row
            required property int index
            required property var modelData
            width: ListView.view ? ListView.view.width : 520
            implicitHeight: 50
            ColumnLayout {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.leftMargin: 4
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: Theme.spaceXXS
                Label {
                    objectName: "environmentKey" + row.index
                    text: row.modelData.title
                    textFormat: Text.PlainText
                    font: Theme.font(Theme.controlSize, Font.Medium)
                    color: Theme.onSurface
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
                Label {
                    objectName: "environmentValue" + row.index
                    text: row.modelData.subtitle
                    textFormat: Text.PlainText
                    font: row.modelData.font
                    color: Theme.onSurfaceVariant
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
            }
            AppDivider {
                visible: !row.modelData.last
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
            }
        }
    }

    buttons: [
        AppButton {
            objectName: "environmentClose"
            variant: "text"
            text: "关闭"
            onClicked: dialog.answer(undefined)
        }
    ]
}
