pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import TessalyAi

// How many tokens the conversations used: the window chips, the scope of the
// selected agent or all agents, the grouping, seven totals and the buckets
// of the grouping, and the export of the detailed records.
Item {
    id: root
    objectName: "tokenUsagePage"
    property AppController controller: null
    property var workspace: null
    readonly property alias model: usage

    TokenUsagePageModel {
        id: usage
        controller: root.controller
    }

    PageScaffold {
        anchors.fill: parent
        page: usage
        title: "Token 统计"
        afterTitle: Repeater {
            model: usage.windows
            delegate: Chip {
                id: windowChip
                required property int index
                required property var modelData
                objectName: "window_" + modelData.key
                text: modelData.label
                checkable: false
                keepsMarkRoom: true
                checked: index === usage.windowIndex
                onClicked: usage.chooseWindow(windowChip.modelData.key)
            }
        }
        tools: MenuButton {
            objectName: "usageScope"
            text: usage.agentScope ? "当前助手" : "全部助手"
            chevron: true
            entries: [{ text: "当前助手", value: "agent" }, { text: "全部助手", value: "all" }]
            onChosen: value => usage.chooseScope(value !== "all")
        }
        actions: AppButton {
            objectName: "usageExport"
            variant: "text"
            iconName: "download"
            text: "导出明细"
            onClicked: usage.exportRecords()
        }
        below: SegmentedButtons {
            objectName: "usageGranularity"
            model: usage.granularityLabels
            currentIndex: usage.granularityIndex
            onActivated: index => usage.chooseGranularityAt(index)
        }

        content: [
            Flickable {
                id: scroller
                objectName: "usageBody"
                anchors.fill: parent
                visible: !usage.showNoData
                clip: true
                contentWidth: width
                contentHeight: body.implicitHeight + 40
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: AppScrollBar {}

                ColumnLayout {
                    id: body
                    x: 20
                    y: 20
                    width: scroller.width - 40
                    spacing: Theme.space3XL

                    Flow {
                        Layout.fillWidth: true
                        spacing: Theme.spaceXL
                        Repeater {
                            model: usage.metrics
                            delegate: AppCard {
                                id: tile
                                required property int index
                                required property var modelData
                                objectName: "usageTile" + index
                                width: 150
                                height: tileColumn.implicitHeight + 24
                                ColumnLayout {
                                    id: tileColumn
                                    x: 14
                                    y: 12
                                    width: parent.width - 28
                                    spacing: Theme.spaceXS
                                    Label {
                                        text: tile.modelData.label
                                        textFormat: Text.PlainText
                                        font: Theme.font(Theme.captionSize)
                                        color: Theme.onSurfaceVariant
                                    }
                                    Label {
                                        objectName: "usageTileValue" + tile.index
                                        text: tile.modelData.value
                                        textFormat: Text.PlainText
                                        font: Theme.titleLarge
                                        color: Theme.onSurface
                                        elide: Text.ElideRight
                                        Layout.fillWidth: true
                                    }
                                }
                            }
                        }
                    }

                    AppCard {
                        objectName: "usageBuckets"
                        visible: usage.count > 0
                        Layout.fillWidth: true
                        implicitHeight: bucketColumn.implicitHeight + 8
                        ColumnLayout {
                            id: bucketColumn
                            x: 0
                            y: 4
                            width: parent.width
                            spacing: 0
                            Repeater {
                                model: usage.rows
                                delegate: Item {
                                    id: bucket
                                    required property int index
                                    required property string title
                                    required property string subtitle
                                    required property string trailing
                                    Layout.fillWidth: true
                                    implicitHeight: 48
                                    ColumnLayout {
                                        anchors.left: parent.left
                                        anchors.leftMargin: 16
                                        anchors.right: bucketTotal.left
                                        anchors.rightMargin: 12
                                        anchors.verticalCenter: parent.verticalCenter
                                        spacing: Theme.spaceXXS
                                        Label {
                                            objectName: "bucketTitle" + bucket.index
                                            text: bucket.title
                                            textFormat: Text.PlainText
                                            font: Theme.font(Theme.bodySize, Font.Medium)
                                            color: Theme.onSurface
                                            elide: Text.ElideRight
                                            Layout.fillWidth: true
                                        }
                                        Label {
                                            text: bucket.subtitle
                                            textFormat: Text.PlainText
                                            font: Theme.font(Theme.captionSize)
                                            color: Theme.onSurfaceVariant
                                            Layout.fillWidth: true
                                        }
                                    }
                                    Label {
                                        id: bucketTotal
                                        anchors.right: parent.right
                                        anchors.rightMargin: 16
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: bucket.trailing
                                        textFormat: Text.PlainText
                                        font: Theme.font(Theme.labelSize)
                                        color: Theme.onSurface
                                    }
                                    AppDivider {
                                        visible: bucket.index < usage.count - 1
                                        anchors.left: parent.left
                                        anchors.right: parent.right
                                        anchors.leftMargin: 16
                                        anchors.bottom: parent.bottom
                                    }
                                }
                            }
                        }
                    }
                }
            },
            EmptyState {
                objectName: "usageEmpty"
                anchors.fill: parent
                visible: usage.showNoData
                icon: "insights"
                title: "还没有用量数据"
                message: "完成一次对话后即可看到 Token 统计。"
            }
        ]
    }
}
