pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import TessalyAi

// The selected agent's skills over an AgentSkillsPageModel: switch each on
// or off, read it, delete it, write a new one or import one from a link.
Item {
    id: root
    objectName: "agentSkillsPage"
    property AppController controller: null
    property var workspace: null
    readonly property alias model: skills

    AgentSkillsPageModel {
        id: skills
        controller: root.controller
    }

    PageScaffold {
        anchors.fill: parent
        page: skills
        sentence: "启用、查看或导入助手技能；技能包在「技能库」中管理。"
        refreshTip: "刷新技能"
        actions: [
            AppButton {
                objectName: "skillsImport"
                variant: "text"
                iconName: "link"
                text: "从 URL 导入"
                enabled: skills.hasAgent
                onClicked: skills.importFromUrl()
            },
            AppButton {
                objectName: "skillsCreate"
                variant: "filled"
                iconName: "plus"
                text: "新建技能"
                enabled: skills.hasAgent
                onClicked: skills.create()
            }
        ]
        delegate: PageRow {
            id: skillRow
            required property var model
            required property int row
            required title
            required subtitle
            objectName: "skillRow" + skillRow.row
            clickable: true
            onClicked: skills.showDetail(skillRow.row)
            AppSwitch {
                objectName: "skillSwitch" + skillRow.row
                checked: skillRow.model.enabled
                checkable: false
                onClicked: skills.setEnabled(skillRow.row, !skillRow.model.enabled)
            }
            AppIconButton {
                objectName: "skillDelete" + skillRow.row
                iconName: "delete"
                iconColor: Theme.error
                tip: "删除技能"
                onClicked: skills.remove(skillRow.row)
            }
        }
        emptyIcon: "wrench"
        emptyTitle: !skills.hasAgent ? "还没有选择助手"
                  : skills.error.length > 0 ? "技能暂时不可用" : "还没有技能"
        emptyMessage: !skills.hasAgent ? "选择一个助手后，就能管理它的技能。"
                    : skills.error.length > 0 ? "确认助手已启动后重试。" : "可以从技能包挂载，或新建一个技能。"
        emptyAction: AppButton {
            objectName: "skillsEmptyRefresh"
            visible: skills.hasAgent
            variant: "outlined"
            text: "刷新"
            onClicked: skills.load()
        }
    }
}
