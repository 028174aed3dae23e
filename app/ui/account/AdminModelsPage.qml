pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import TessalyAi

// The model providers configured on the server, one card each with its
// endpoint, whether a key is configured and its models, and the model
// capabilities the server resolved from them. Read-only.
Item {
    id: root
    objectName: "adminModelsPage"
    property AppController controller: null
    property var workspace: null
    readonly property alias model: providers

    AdminModelsPageModel {
        id: providers
        controller: root.controller
    }

    PageScaffold {
        anchors.fill: parent
        page: providers
        title: "模型设置"
        caption: "只读"

        content: Flickable {
            id: scroller
            objectName: "modelsBody"
            anchors.fill: parent
            clip: true
            contentWidth: width
            contentHeight: body.implicitHeight + 24
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: AppScrollBar {}

            ColumnLayout {
                id: body
                x: 20
                y: 4
                width: scroller.width - 40
                spacing: Theme.spaceXL

                Repeater {
                    model: providers.rows
                    delegate: AppCard {
                        id: card
                        required property int index
                        required property string name
                        required property string kind
                        required property string keyHint
                        required property string baseUrl
                        required property var models
                        objectName: "provider" + index
                        Layout.fillWidth: true
                        implicitHeight: cardColumn.implicitHeight + 32
                        ColumnLayout {
                            id: cardColumn
                            x: 18
                            y: 16
                            width: parent.width - 36
                            spacing: Theme.spaceM
                            RowLayout {
                                spacing: Theme.spaceL
                                Layout.fillWidth: true
                                AppIcon {
                                    name: "hub"
                                    size: 20
                                    color: Theme.primary
                                }
                                Label {
                                    objectName: "providerName" + card.index
                                    text: card.name
                                    textFormat: Text.PlainText
                                    font: Theme.font(Theme.leadSize, Font.Bold)
                                    color: Theme.onSurface
                                    elide: Text.ElideRight
                                    Layout.maximumWidth: 320
                                }
                                Badge {
                                    visible: card.kind.length > 0
                                    text: card.kind
                                    tint: Theme.onSurfaceVariant
                                }
                                Item { Layout.fillWidth: true }
                                Label {
                                    objectName: "providerKey" + card.index
                                    text: card.keyHint
                                    textFormat: Text.PlainText
                                    font: Theme.font(Theme.labelSize)
                                    color: Theme.onSurfaceVariant
                                }
                            }
                            Label {
                                objectName: "providerUrl" + card.index
                                text: card.baseUrl
                                textFormat: Text.PlainText
                                font: providers.monoFont(12)
                                color: Theme.onSurfaceVariant
                                elide: Text.ElideRight
                                Layout.fillWidth: true
                            }
                            Flow {
                                visible: card.models.length > 0
                                spacing: Theme.spaceS
                                Layout.fillWidth: true
                                Layout.topMargin: 2
                                Repeater {
                                    model: card.models
                                    delegate: Rectangle {
                                        id: chip
                                        required property int index
                                        required property var modelData
                                        implicitWidth: chipRow.implicitWidth + 20
                                        implicitHeight: 26
                                        radius: Theme.chipRadius
                                        color: Theme.fieldFill
                                        border.width: 1
                                        border.color: Theme.outlineVariant
                                        Row {
                                            id: chipRow
                                            anchors.centerIn: parent
                                            spacing: 5
                                            AppIcon {
                                                name: chip.modelData.paused ? "pause" : "check"
                                                size: 13
                                                color: chip.modelData.paused ? Theme.outline : Theme.primary
                                                anchors.verticalCenter: parent.verticalCenter
                                            }
                                            Text {
                                                text: chip.modelData.text
                                                textFormat: Text.PlainText
                                                font: Theme.font(Theme.labelSize)
                                                color: chip.modelData.paused ? Theme.onSurfaceVariant : Theme.onSurface
                                                anchors.verticalCenter: parent.verticalCenter
                                            }
                                        }
                                    }
                                }
                            }
                        }
                    }
                }

                EmptyState {
                    objectName: "modelsEmpty"
                    visible: providers.showEmpty
                    icon: "robot"
                    title: "还没有配置模型服务商"
                    message: "请管理员在网页端添加服务商与模型。"
                    Layout.fillWidth: true
                    Layout.preferredHeight: implicitHeight + 40
                }

                AppCard {
                    objectName: "resolvedModels"
                    visible: providers.resolved.length > 0
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    implicitHeight: resolvedColumn.implicitHeight + 20
                    ColumnLayout {
                        id: resolvedColumn
                        x: 0
                        y: 12
                        width: parent.width
                        spacing: 0
                        Label {
                            text: "已解析模型能力"
                            font: Theme.font(Theme.emphasisSize, Font.DemiBold)
                            color: Theme.onSurface
                            Layout.leftMargin: 18
                            Layout.bottomMargin: 6
                        }
                        Repeater {
                            model: providers.resolved
                            delegate: Item {
                                id: resolvedRow
                                required property int index
                                required property var modelData
                                Layout.fillWidth: true
                                implicitHeight: 44
                                AppDivider {
                                    anchors.left: parent.left
                                    anchors.right: parent.right
                                    anchors.leftMargin: 18
                                    anchors.top: parent.top
                                }
                                ColumnLayout {
                                    anchors.left: parent.left
                                    anchors.leftMargin: 18
                                    anchors.right: resolvedModel.left
                                    anchors.rightMargin: 12
                                    anchors.verticalCenter: parent.verticalCenter
                                    spacing: 1
                                    Label {
                                        objectName: "resolvedTitle" + resolvedRow.index
                                        text: resolvedRow.modelData.title
                                        textFormat: Text.PlainText
                                        font: Theme.font(Theme.controlSize, Font.Medium)
                                        color: Theme.onSurface
                                        elide: Text.ElideRight
                                        Layout.fillWidth: true
                                    }
                                    Label {
                                        objectName: "resolvedSubtitle" + resolvedRow.index
                                        text: resolvedRow.modelData.subtitle
                                        textFormat: Text.PlainText
                                        font: Theme.font(Theme.captionSize)
                                        color: Theme.onSurfaceVariant
                                        Layout.fillWidth: true
                                    }
                                }
                                Label {
                                    id: resolvedModel
                                    anchors.right: parent.right
                                    anchors.rightMargin: 18
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: resolvedRow.modelData.trailing
                                    textFormat: Text.PlainText
                                    font: Theme.font(Theme.smallSize)
                                    color: Theme.onSurfaceVariant
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
