import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import TessalyAi

// An expert's details: description, welcome text, content and quick prompts,
// each only when not empty. "安装" answers "install".
AppDialog {
    id: dialog
    objectName: "expertDetail"
    property string description: ""
    property string welcome: ""
    property string content: ""
    property string prompts: ""

    ScrollView {
        id: scroller
        width: dialog.fit(520)
        height: Math.min(column.implicitHeight, 420)
        clip: true
        contentWidth: availableWidth
        ScrollBar.vertical: AppScrollBar {}
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
        ColumnLayout {
            id: column
            width: scroller.availableWidth
            spacing: Theme.spaceXL
            Repeater {
                model: [dialog.description,
                        dialog.welcome.length > 0 ? "开场白：" + dialog.welcome : "",
                        dialog.content,
                        dialog.prompts.length > 0 ? "快捷提示：" + dialog.prompts : ""]
                Label {
                    required property int index
                    required property string modelData
                    objectName: "expertDetailText_" + index
                    visible: modelData.length > 0
                    text: modelData
                    font: Theme.body
                    color: index === 0 ? Theme.onSurface : Theme.onSurfaceVariant
                    wrapMode: Text.Wrap
                    lineHeight: Theme.bodyLineHeight
                    Layout.fillWidth: true
                }
            }
        }
    }

    buttons: [
        AppButton {
            objectName: "expertDetailClose"
            variant: "text"
            text: "关闭"
            onClicked: dialog.answer(undefined)
        },
        AppButton {
            objectName: "expertDetailInstall"
            variant: "filled"
            text: "安装"
            onClicked: dialog.answer("install")
        }
    ]
}
