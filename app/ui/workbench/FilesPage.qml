import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import TessalyAi

// The selected agent's workspace over a FilesPageModel: the folder's path
// with the way up, refresh and the "新建" menu in the header; one row per
// entry (folders first) that enters, previews, edits or downloads on a tap
// and downloads, renames or deletes from its menu.
Item {
    id: root
    objectName: "filesPage"
    property AppController controller: null
    property var workspace: null
    readonly property alias model: files

    FilesPageModel {
        id: files
        controller: root.controller
    }

    PageScaffold {
        anchors.fill: parent
        page: files
        refreshTip: "刷新文件"
        leadingFills: true
        leading: [
            AppIconButton {
                objectName: "filesUp"
                iconName: "arrow_up"
                tip: "上级目录"
                enabled: !files.atRoot
                Layout.alignment: Qt.AlignVCenter
                onClicked: files.up()
            },
            Rectangle {
                objectName: "filesPathBox"
                radius: Theme.fieldRadius
                color: Theme.fieldFill
                implicitHeight: 34
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 10
                    anchors.rightMargin: 10
                    spacing: Theme.spaceM
                    AppIcon {
                        name: "folder"
                        size: 16
                        color: Theme.onSurfaceVariant
                    }
                    TextInput {
                        objectName: "filesPath"
                        text: files.shownPath
                        readOnly: true
                        selectByMouse: true
                        clip: true
                        font: Theme.font(Theme.controlSize)
                        color: Theme.onSurface
                        selectionColor: Theme.primary
                        selectedTextColor: Theme.onPrimary
                        Layout.fillWidth: true
                    }
                }
            }
        ]
        actions: MenuButton {
            objectName: "filesNew"
            iconName: "plus"
            text: "新建"
            tip: "新建"
            chevron: true
            entries: [{ text: "新建文件夹", value: "folder" }, { text: "新建文本文件", value: "file" },
                      { divider: true }, { text: "上传文件", value: "upload" }]
            // Below the button, its right edge on the button's.
            menuAlignedRight: true
            onChosen: function(value) {
                if (value === "upload")
                    files.upload()
                else
                    files.create(value)
            }
        }
        delegate: PageRow {
            id: entry
            required property int row
            required property bool folder
            required property var menu
            required title
            required subtitle
            required property FilesPageModel page
            objectName: "fileRow" + entry.row
            iconName: entry.folder ? "folder" : "description"
            iconColor: entry.folder ? Theme.primary : Theme.onSurfaceVariant
            clickable: true
            onClicked: entry.page.open(entry.row)
            MenuButton {
                objectName: "fileMenu" + entry.row
                iconName: "more_vert"
                tip: "文件操作"
                entries: entry.menu
                onChosen: function(value) { entry.page.choose(entry.row, value) }
            }
        }
        emptyIcon: "folder"
        emptyTitle: files.error.length > 0 ? "文件暂时不可用" : "这里还没有文件"
        emptyMessage: files.error.length > 0 ? "确认助手已启动后重试。" : "助手生成的成果会出现在工作目录中。"
        emptyAction: AppButton {
            objectName: "filesEmptyRefresh"
            variant: "outlined"
            text: "刷新"
            onClicked: files.load()
        }
    }
}
