import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import TessalyAi

// The task editor over a TaskEditorModel: name, prompt, a preset or a typed
// schedule in the server's zone, the enabled switch and, when the server
// supports it, where each run's result is delivered.
EditDialog {
    id: dialog
    objectName: "taskEditor"
    readonly property TaskEditorModel editor: model as TaskEditorModel
    titleText: editor ? editor.title : ""
    titleIcon: "clock"
    formWidth: 520
    // The form scrolls inside a window too low for all of it.
    maximumFormHeight: Math.max(240, Math.min(640, (parent ? parent.height : 760) - 250))

    AppTextField {
        objectName: "taskName"
        label: "任务名称"
        text: dialog.editor ? dialog.editor.name : ""
        onTextChanged: if (dialog.editor) dialog.editor.name = text
        Layout.fillWidth: true
    }
    AppTextArea {
        objectName: "taskPrompt"
        label: "要助手完成什么"
        lines: 3
        maxLines: 8
        text: dialog.editor ? dialog.editor.prompt : ""
        onTextChanged: if (dialog.editor) dialog.editor.prompt = text
        Layout.fillWidth: true
    }
    ChoiceField {
        id: presets
        objectName: "taskPreset"
        label: "常用时间"
        entries: dialog.editor ? dialog.editor.presets : []
        currentIndex: dialog.editor ? dialog.editor.presetIndex : 0
        onChosen: dialog.editor.choosePreset(presets.box.currentIndex)
        Layout.fillWidth: true
    }
    ColumnLayout {
        spacing: Theme.spaceXS
        Layout.fillWidth: true
        AppTextField {
            objectName: "taskTrigger"
            label: "执行计划"
            text: dialog.editor ? dialog.editor.trigger : ""
            onTextChanged: if (dialog.editor) dialog.editor.trigger = text
            Layout.fillWidth: true
        }
        Label {
            objectName: "taskZoneNote"
            text: dialog.editor ? dialog.editor.zoneNote : ""
            textFormat: Text.PlainText
            font: Theme.font(Theme.labelSize)
            color: Theme.onSurfaceVariant
            Layout.fillWidth: true
        }
    }
    RowLayout {
        spacing: Theme.spaceM
        Layout.fillWidth: true
        Label {
            text: "启用任务"
            font: Theme.body
            color: Theme.onSurface
            Layout.fillWidth: true
        }
        AppSwitch {
            objectName: "taskEnabled"
            checked: dialog.editor ? dialog.editor.enabled : false
            onToggled: dialog.editor.enabled = checked
        }
    }
    ChoiceField {
        id: delivery
        objectName: "taskDelivery"
        visible: dialog.editor !== null && dialog.editor.supportsFixedThread
        label: "投递位置"
        entries: dialog.editor ? dialog.editor.deliveries : []
        currentIndex: dialog.editor ? dialog.editor.deliveryMode : 0
        onChosen: function(value) { dialog.editor.chooseDelivery(parseInt(value)) }
        Layout.fillWidth: true
    }
    ColumnLayout {
        spacing: Theme.spaceXS
        visible: delivery.visible && dialog.editor.deliveryMode === 2
        Layout.fillWidth: true
        ChoiceField {
            id: thread
            objectName: "taskThread"
            label: "选择会话"
            entries: dialog.editor ? dialog.editor.threadEntries : []
            currentIndex: dialog.editor ? dialog.editor.threadIndex : -1
            onChosen: function(value) { dialog.editor.chooseThread(value) }
            Layout.fillWidth: true
            // A new list selects its first entry by itself; the selector
            // shows the target, or no choice when it is not offered.
            onEntriesChanged: retarget.restart()
            Timer {
                id: retarget
                interval: 0
                onTriggered: thread.box.currentIndex = dialog.editor ? dialog.editor.threadIndex : -1
            }
            Connections {
                target: dialog.editor
                function onFormChanged() { retarget.restart() }
            }
        }
        Label {
            text: "任务结果将固定投递到该网页会话"
            font: Theme.font(Theme.labelSize)
            color: Theme.onSurfaceVariant
            Layout.fillWidth: true
        }
    }
}
