pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import TessalyAi

// The user's skill packages over a SkillPackagesPageModel: the count, the
// packages with their actions (or a lock when read-only), a new package.
Item {
    id: root
    objectName: "skillPackagesPage"
    property AppController controller: null
    property var workspace: null
    readonly property alias model: packages

    SkillPackagesPageModel {
        id: packages
        controller: root.controller
    }

    PageScaffold {
        anchors.fill: parent
        page: packages
        title: "技能包"
        caption: packages.count + " 个"
        refreshTip: "刷新"
        actions: AppButton {
            objectName: "packagesCreate"
            variant: "filled"
            iconName: "inventory"
            text: "新建技能包"
            onClicked: packages.create()
        }
        delegate: PageRow {
            id: packageRow
            required property int row
            required property bool writable
            required title
            required subtitle
            objectName: "packageRow" + packageRow.row
            iconName: "inventory"
            MenuButton {
                objectName: "packageMenu" + packageRow.row
                visible: packageRow.writable
                iconName: "more_vert"
                tip: "技能包操作"
                entries: [{ text: "重命名", value: "rename" }, { text: "删除技能包", value: "delete" }]
                onChosen: function(value) {
                    if (value === "rename")
                        packages.rename(packageRow.row)
                    else
                        packages.remove(packageRow.row)
                }
            }
            AppIcon {
                objectName: "packageLock" + packageRow.row
                visible: !packageRow.writable
                name: "lock"
                size: 16
                color: Theme.onSurfaceVariant
                Layout.rightMargin: 8
            }
        }
        emptyIcon: "inventory"
        emptyTitle: "还没有技能包"
        emptyMessage: "把常用技能打包，方便挂载到多个助手。"
        emptyAction: AppButton {
            objectName: "packagesEmptyCreate"
            variant: "outlined"
            text: "新建技能包"
            onClicked: packages.create()
        }
    }
}
