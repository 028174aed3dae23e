pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import TessalyAi

// The per-turn mounts dialog (a MountsDialogModel): the knowledge bases and
// the agent's skills, ticked when mounted for the next turns.
AppDialog {
    id: dialog
    objectName: "mountsDialog"
    property MountsDialogModel model: null
    title: qsTr("本轮挂载")

    ScrollView {
        width: dialog.fit(520)
        height: 420
        clip: true
        ScrollBar.vertical: AppScrollBar {}
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

        ColumnLayout {
            width: 520 - 12
            spacing: Theme.spaceXS

            ErrorStrip {
                objectName: "mountsError"
                visible: dialog.model !== null && dialog.model.error.length > 0
                message: dialog.model ? dialog.model.error : ""
                radius: Theme.radiusMedium
                Layout.fillWidth: true
                Layout.bottomMargin: 8
            }
            Label {
                text: "知识库"
                font: Theme.font(Theme.bodySize, Font.DemiBold)
                color: Theme.onSurface
            }
            Repeater {
                id: bases
                model: dialog.model ? dialog.model.knowledgeBases : []
                AppCheckBox {
                    id: baseBox
                    required property int index
                    required property var modelData
                    objectName: "mountsKb_" + baseBox.index
                    text: baseBox.modelData.name
                    checked: baseBox.modelData.checked
                    font: Theme.font(Theme.controlSize)
                    topPadding: 2
                    bottomPadding: 2
                    onToggled: dialog.changeRow(bases, baseBox.index, baseBox, () =>
                        dialog.model.setKnowledgeBase(baseBox.index, baseBox.checked))
                }
            }
            Label {
                objectName: "mountsKbEmpty"
                visible: !dialog.model || dialog.model.knowledgeBases.length === 0
                text: "没有可用知识库（或部署未启用）"
                font: Theme.smallText
                color: Theme.onSurfaceVariant
            }
            Item { implicitHeight: 14 }
            Label {
                text: "技能"
                font: Theme.font(Theme.bodySize, Font.DemiBold)
                color: Theme.onSurface
            }
            Repeater {
                id: skills
                model: dialog.model ? dialog.model.skills : []
                AppCheckBox {
                    id: skillBox
                    required property int index
                    required property var modelData
                    objectName: "mountsSkill_" + skillBox.index
                    text: skillBox.modelData.label
                    checked: skillBox.modelData.checked
                    font: Theme.font(Theme.controlSize)
                    topPadding: 2
                    bottomPadding: 2
                    onToggled: dialog.changeRow(skills, skillBox.index, skillBox, () =>
                        dialog.model.setSkill(skillBox.index, skillBox.checked))
                    contentItem: Column {
                        leftPadding: skillBox.indicator.width + skillBox.spacing
                        Text {
                            text: skillBox.text
                            font: skillBox.font
                            color: Theme.onSurface
                        }
                        Text {
                            visible: skillBox.modelData.disabled
                            text: "已禁用"
                            font: Theme.smallText
                            color: Theme.onSurfaceVariant
                        }
                    }
                }
            }
            Label {
                objectName: "mountsSkillsEmpty"
                visible: !dialog.model || dialog.model.skills.length === 0
                text: "该助手暂无技能"
                font: Theme.smallText
                color: Theme.onSurfaceVariant
            }
        }
    }

    buttons: [
        AppButton {
            objectName: "mountsClear"
            variant: "text"
            text: "清空"
            onClicked: dialog.model.clear()
        },
        AppButton {
            objectName: "mountsClose"
            variant: "filled"
            text: "关闭"
            onClicked: dialog.answer(undefined)
        }
    ]
}
