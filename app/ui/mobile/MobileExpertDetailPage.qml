import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import QtQuick.Controls.Material
import TessalyAi

// The compact expert detail: what the expert does, and the form that creates
// an own assistant from it. Closes with the created agent's id, or with ""
// when the user goes back.
Page {
    id: page
    objectName: "mobileExpertDetail"

    property MobileExpertDetailModel model: null
    signal closed(string agentId)

    background: Rectangle { color: Theme.surface }
    // Loads once the page is in place (after the first frame's bindings).
    Timer {
        interval: 0
        running: true
        onTriggered: if (page.model) page.model.load()
    }

    Connections {
        target: page.model
        function onCreated(agentId) { page.closed(agentId) }
    }

    header: MobileAppBar {
        objectName: "detailBar"
        title: "专家详情"
        onBack: page.closed("")
    }

    MobileTabList {
        anchors.fill: parent
        pullEnabled: false

        Rectangle {
            implicitWidth: 76
            implicitHeight: 76
            radius: height / 2
            color: Theme.primaryContainer
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 8
            AppIcon { anchors.centerIn: parent; name: "sparkles"; size: 36; color: Theme.onPrimaryContainer }
        }
        Label {
            objectName: "detailName"
            text: page.model ? page.model.title : ""
            font: Theme.font(Theme.headlineSize, Font.Bold)
            color: Theme.onSurface
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Label {
            objectName: "detailDescription"
            text: page.model ? page.model.description : ""
            font: Theme.font(Theme.emphasisSize)
            color: Theme.onSurfaceVariant
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Label {
            objectName: "detailSceneLine"
            visible: text.length > 0
            text: page.model ? page.model.sceneLine : ""
            font: Theme.font(Theme.controlSize, Font.Medium)
            color: Theme.primary
            Layout.alignment: Qt.AlignHCenter
        }
        ProgressBar {
            objectName: "detailLoading"
            visible: page.model !== null && page.model.loading
            indeterminate: true
            Layout.fillWidth: true
        }
        Section {
            visible: page.model !== null && page.model.welcome.length > 0
            title: "专家介绍"
            Label {
                text: page.model ? page.model.welcome : ""
                font: Theme.font(Theme.emphasisSize)
                color: Theme.onSurface
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }
        Section {
            visible: page.model !== null && page.model.prompts.length > 0
            title: "擅长的任务"
            Repeater {
                model: page.model ? page.model.prompts : []
                delegate: RowLayout {
                    required property string modelData
                    spacing: Theme.spaceM
                    Layout.fillWidth: true
                    AppIcon { name: "verified"; size: 18; color: Theme.primary }
                    Label {
                        objectName: "prompt"
                        text: parent.modelData
                        font: Theme.font(Theme.emphasisSize)
                        color: Theme.onSurface
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                }
            }
        }
        Section {
            visible: page.model !== null && page.model.contentHtml.length > 0
            title: "工作方式"
            TextEdit {
                objectName: "detailContent"
                text: page.model ? page.model.contentHtml : ""
                textFormat: TextEdit.RichText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                font: Theme.font(Theme.emphasisSize)
                color: Theme.onSurface
                Layout.fillWidth: true
                onLinkActivated: (link) => page.model.openLink(link)
            }
        }
        Section {
            title: "创建为我的专家"
            AppTextField {
                id: nameField
                objectName: "expertName"
                label: "专家名称"
                maxLength: 80
                text: page.model ? page.model.name : ""
                field.onTextEdited: if (page.model) page.model.name = nameField.field.text
                Layout.fillWidth: true
            }
            ChoiceField {
                objectName: "defaultModel"
                label: "默认模型"
                entries: page.model ? page.model.modelEntries : []
                enabled: page.model !== null && !page.model.creating
                onChosen: (value) => { if (page.model) page.model.modelId = value }
                Layout.fillWidth: true
            }
            Label {
                objectName: "noModels"
                visible: page.model !== null && page.model.noModels
                text: "管理员尚未配置可用模型，暂时无法创建专家。"
                font: Theme.font(Theme.controlSize)
                color: Theme.error
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            Label {
                objectName: "detailError"
                visible: page.model !== null && page.model.error.length > 0
                text: page.model ? page.model.error : ""
                font: Theme.font(Theme.controlSize)
                color: Theme.error
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            AppButton {
                objectName: "retryDetail"
                visible: page.model !== null && page.model.retryVisible
                variant: "text"
                text: "重试加载详情"
                onClicked: page.model.load()
            }
            MobileWideButton {
                objectName: "createExpertFromTemplate"
                text: page.model !== null && page.model.creating ? "" : "创建专家"
                enabled: page.model !== null && page.model.createEnabled
                onClicked: page.model.create()
                Layout.fillWidth: true
                Layout.preferredHeight: 52
                BusyIndicator {
                    objectName: "creatingSpinner"
                    anchors.centerIn: parent
                    width: 24
                    height: 24
                    running: page.model !== null && page.model.creating
                    visible: running
                    Material.accent: Theme.onPrimary
                }
            }
            Label {
                text: "创建后可以在“助手”中启动、编辑并与专家对话。"
                font: Theme.font(Theme.labelSize)
                color: Theme.onSurfaceVariant
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }
    }

    component Section: ColumnLayout {
        id: section
        property string title
        default property alias body: sectionBody.data
        spacing: Theme.spaceM
        Layout.fillWidth: true
        Layout.topMargin: 8
        Label {
            text: section.title
            font: Theme.font(Theme.subtitleSize, Font.Bold)
            color: Theme.onSurface
        }
        ColumnLayout {
            id: sectionBody
            spacing: Theme.spaceL
            Layout.fillWidth: true
        }
    }
}
