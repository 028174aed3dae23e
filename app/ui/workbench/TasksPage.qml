import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import TessalyAi

// The selected agent's scheduled tasks over a TasksPageModel: the server's
// zone in the header, one card per task (name and switch, prompt, schedule,
// last result and error, "编辑", "立即执行" and delete) and "新建任务",
// which opens the task editor. Without an agent only the hint to pick one.
Item {
    id: root
    objectName: "tasksPage"
    property AppController controller: null
    property var workspace: null
    readonly property alias model: tasks

    TasksPageModel {
        id: tasks
        controller: root.controller
    }

    EmptyState {
        objectName: "tasksNoAgent"
        visible: !tasks.hasAgent
        anchors.fill: parent
        icon: "clock"
        title: "先选择一个助手"
        message: "定时任务属于助手，选好助手后就能安排它按时工作。"
    }

    PageScaffold {
        visible: tasks.hasAgent
        anchors.fill: parent
        page: tasks
        refreshTip: "刷新任务"
        leadingFills: true
        leading: ColumnLayout {
            spacing: Theme.spaceXXS
            Layout.fillWidth: true
            Label {
                objectName: "tasksHeadline"
                text: "让助手按时完成工作"
                textFormat: Text.PlainText
                font: Theme.font(Theme.subtitleSize, Font.DemiBold)
                color: Theme.onSurface
                Layout.fillWidth: true
            }
            Label {
                objectName: "tasksZone"
                text: "时区：" + tasks.timezone
                textFormat: Text.PlainText
                font: Theme.font(Theme.labelSize)
                color: Theme.onSurfaceVariant
                Layout.fillWidth: true
            }
        }
        actions: AppButton {
            objectName: "tasksCreate"
            variant: "filled"
            iconName: "plus"
            text: "新建任务"
            onClicked: tasks.create()
        }
        delegate: Item {
            id: cell
            required property var model
            required property int row
            required property string title
            required property string prompt
            required property string schedule
            required property string result
            required property string failure
            required property TasksPageModel page
            width: ListView.view ? ListView.view.width : 0
            implicitHeight: card.implicitHeight + 12

            AppCard {
                id: card
                objectName: "taskCard" + cell.row
                // The task just created: a tint and a coloured border.
                readonly property bool marked: cell.row === cell.page.markedRow
                x: 20
                y: 12
                width: cell.width - 40
                implicitHeight: body.implicitHeight + 28
                color: marked ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.08) : Theme.card
                border.width: marked ? Theme.focusBorderWidth : 1
                border.color: marked ? Theme.primary : Theme.outlineVariant

                ColumnLayout {
                    id: body
                    x: 18
                    y: 14
                    width: card.width - 36
                    spacing: Theme.spaceS
                    RowLayout {
                        spacing: Theme.spaceM
                        Layout.fillWidth: true
                        AppIcon {
                            name: "clock"
                            size: 18
                            color: cell.model.enabled ? Theme.primary : Theme.onSurfaceVariant
                        }
                        Label {
                            objectName: "taskTitle" + cell.row
                            text: cell.title
                            textFormat: Text.PlainText
                            font: Theme.font(Theme.leadSize, Font.DemiBold)
                            color: Theme.onSurface
                            elide: Text.ElideRight
                            Layout.fillWidth: true
                        }
                        AppSwitch {
                            objectName: "taskSwitch" + cell.row
                            checked: cell.model.enabled
                            checkable: false
                            onClicked: cell.page.setEnabled(cell.row, !cell.model.enabled)
                        }
                    }
                    Label {
                        objectName: "taskPrompt" + cell.row
                        visible: text.length > 0
                        text: cell.prompt
                        textFormat: Text.PlainText
                        font: Theme.font(Theme.controlSize)
                        color: Theme.onSurface
                        wrapMode: Text.Wrap
                        maximumLineCount: 4
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                    }
                    Label {
                        objectName: "taskSchedule" + cell.row
                        text: cell.schedule
                        textFormat: Text.PlainText
                        font: Theme.font(Theme.labelSize)
                        color: Theme.onSurfaceVariant
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                    }
                    Label {
                        objectName: "taskResult" + cell.row
                        visible: text.length > 0
                        text: cell.result
                        textFormat: Text.PlainText
                        font: Theme.font(Theme.labelSize)
                        color: Theme.onSurfaceVariant
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                    }
                    Label {
                        objectName: "taskFailure" + cell.row
                        visible: text.length > 0
                        text: cell.failure
                        textFormat: Text.PlainText
                        font: Theme.font(Theme.labelSize)
                        color: Theme.error
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                    }
                    RowLayout {
                        spacing: Theme.spaceXS
                        Layout.fillWidth: true
                        Layout.topMargin: 2
                        Item { Layout.fillWidth: true }
                        AppButton {
                            objectName: "taskEdit" + cell.row
                            variant: "text"
                            iconName: "edit"
                            text: "编辑"
                            onClicked: cell.page.edit(cell.row)
                        }
                        AppButton {
                            objectName: "taskRun" + cell.row
                            variant: "text"
                            iconName: "play"
                            text: "立即执行"
                            onClicked: cell.page.runNow(cell.row)
                        }
                        AppIconButton {
                            objectName: "taskDelete" + cell.row
                            iconName: "delete"
                            iconColor: Theme.error
                            tip: "删除任务"
                            onClicked: cell.page.remove(cell.row)
                        }
                    }
                }
            }
        }
        emptyIcon: "clock"
        emptyTitle: "把重复工作交给助手"
        emptyMessage: "设置任务内容和时间，助手会按计划执行。"
    }
}
