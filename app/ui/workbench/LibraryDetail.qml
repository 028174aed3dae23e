pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import QtQuick.Controls.Material
import TessalyAi

// One library's contents over a LibraryDetailModel, shown over the whole
// window: its documents or skills, each opened by a click; in a writable
// library the add button and each row's menu (re-index, delete). "关闭"
// or Escape returns to the libraries.
Popup {
    id: detail
    objectName: "libraryDetail"
    property DialogRequest request: null
    property LibraryDetailModel model: null

    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    x: 0
    y: 0
    width: parent ? parent.width : 960
    height: parent ? parent.height : 600
    padding: 0
    font: Theme.body
    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.accent: Theme.primary
    Material.primary: Theme.primary
    Material.background: Theme.surface
    Material.foreground: Theme.onSurface

    onClosed: if (request) request.finish()

    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 150; easing.type: Easing.OutCubic }
    }
    exit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 120 }
    }
    background: TechBackdrop {}

    contentItem: PageScaffold {
        page: detail.model
        title: detail.model ? detail.model.title : ""
        refreshTip: "刷新"
        actions: [
            AppIconButton {
                objectName: "libraryAdd"
                visible: detail.model !== null && detail.model.writable
                enabled: detail.model !== null && !detail.model.busy
                iconName: detail.model && detail.model.knowledgeMode ? "arrow_up" : "plus"
                tip: detail.model && detail.model.knowledgeMode ? "上传文档" : "新建技能"
                onClicked: detail.model.create()
            },
            AppIconButton {
                objectName: "libraryDetailClose"
                iconName: "close"
                tip: "关闭"
                onClicked: detail.close()
            }
        ]
        delegate: PageRow {
            id: itemRow
            required property int row
            required title
            required subtitle
            objectName: "libraryItem" + itemRow.row
            iconName: detail.model && detail.model.knowledgeMode ? "description" : "puzzle"
            clickable: true
            onClicked: detail.model.open(itemRow.row)
            MenuButton {
                objectName: "libraryItemMenu" + itemRow.row
                visible: detail.model !== null && detail.model.writable
                iconName: "more_vert"
                tip: "内容操作"
                entries: detail.model && detail.model.knowledgeMode
                         ? [{ text: "重新索引", value: "reindex" }, { text: "删除", value: "delete" }]
                         : [{ text: "删除", value: "delete" }]
                menuAlignedRight: true
                onChosen: function(value) {
                    if (value === "reindex")
                        detail.model.reindex(itemRow.row)
                    else
                        detail.model.remove(itemRow.row)
                }
            }
        }
        emptyIcon: "lightbulb"
        emptyTitle: "这里还没有内容"
        emptyMessage: "添加资料或技能，让助手有所长。"
    }
}
