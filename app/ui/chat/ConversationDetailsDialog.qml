pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import TessalyAi

// The thread inspector (a ThreadInspectorModel): the context usage of the
// selected conversation and its run trajectory, pageable towards older
// events; a tap on an event opens its payload.
AppDialog {
    id: dialog
    objectName: "threadInspector"
    property ThreadInspectorModel model: null
    title: "上下文与轨迹"
    padding: 0
    topPadding: 8

    header: RowLayout {
        spacing: Theme.spaceM
        Label {
            objectName: "inspectorTitle"
            text: dialog.title
            font: Theme.font(Theme.subtitleSize, Font.DemiBold)
            color: Theme.onSurface
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.topMargin: 18
        }
        AppIconButton {
            objectName: "inspectorRefresh"
            iconName: "refresh"
            iconSize: 18
            tip: "刷新"
            onClicked: dialog.model.refresh()
            Layout.rightMargin: 16
            Layout.topMargin: 18
        }
    }

    ColumnLayout {
        width: dialog.fit(720)
        height: 520
        spacing: 0

        TabBar {
            id: tabs
            objectName: "inspectorTabs"
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            background: Rectangle {
                color: "transparent"
                Rectangle {
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: 1
                    color: Theme.outlineVariant
                }
            }
            Repeater {
                model: ["上下文用量", "运行轨迹"]
                TabButton {
                    id: tab
                    required property int index
                    required property string modelData
                    objectName: "inspectorTab_" + tab.index
                    text: tab.modelData
                    font: Theme.font(Theme.bodySize, tabs.currentIndex === tab.index ? Font.DemiBold : Font.Normal)
                    width: implicitWidth + 24
                    FocusRing {
                        anchors.fill: parent
                        shown: tab.visualFocus
                        radius: Theme.listRowRadius
                    }
                }
            }
        }
        ErrorStrip {
            objectName: "inspectorError"
            visible: dialog.model !== null && dialog.model.error.length > 0
            message: dialog.model ? dialog.model.error : ""
            Layout.fillWidth: true
        }

        StackLayout {
            currentIndex: tabs.currentIndex
            Layout.fillWidth: true
            Layout.fillHeight: true

            // --- context usage ------------------------------------------------------------
            Item {
                BusyIndicator {
                    objectName: "contextSpinner"
                    anchors.centerIn: parent
                    visible: dialog.model !== null && dialog.model.contextLoading
                    running: visible
                }
                EmptyState {
                    objectName: "contextEmpty"
                    anchors.fill: parent
                    visible: dialog.model !== null && !dialog.model.contextLoading && !dialog.model.hasContext
                    title: "暂无上下文数据"
                    message: "发送一条消息后再查看。"
                    icon: "data_usage"
                }
                // The usage above the list of segments.
                ColumnLayout {
                    anchors.fill: parent
                    anchors.margins: 16
                    spacing: 0
                    visible: dialog.model !== null && !dialog.model.contextLoading && dialog.model.hasContext
                    ColumnLayout {
                        spacing: 0
                        Layout.fillWidth: true
                        Label {
                            objectName: "contextUsage"
                            text: dialog.model ? dialog.model.usageText : ""
                            font: Theme.font(Theme.emphasisSize, Font.DemiBold)
                            color: Theme.onSurface
                        }
                        ProgressBar {
                            objectName: "contextBar"
                            from: 0
                            to: 1
                            value: dialog.model ? dialog.model.usageRatio : 0
                            Layout.fillWidth: true
                            Layout.topMargin: 8
                        }
                        Label {
                            objectName: "contextDecision"
                            visible: dialog.model !== null && dialog.model.decisionSaved
                            text: "已保存压缩决策"
                            font: Theme.font(Theme.captionSize)
                            color: Theme.onSurfaceVariant
                            Layout.topMargin: 8
                        }
                        Item { implicitHeight: 16 }
                    }
                    ListView {
                        id: segmentList
                        objectName: "contextList"
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        clip: true
                        model: dialog.model ? dialog.model.segments : []
                        boundsBehavior: Flickable.StopAtBounds
                        ScrollBar.vertical: AppScrollBar {}
                        delegate: ItemDelegate {
                            id: segment
                            required property int index
                            required property var modelData
                            objectName: "segment_" + segment.index
                            width: segmentList.width
                            implicitHeight: 36
                            leftPadding: 4
                            rightPadding: 4
                            FocusRing {
                                anchors.fill: parent
                                shown: segment.visualFocus
                                radius: Theme.listRowRadius
                            }
                            contentItem: RowLayout {
                                Label {
                                    text: segment.modelData.key
                                    font: Theme.font(Theme.controlSize)
                                    color: Theme.onSurface
                                    elide: Text.ElideRight
                                    Layout.fillWidth: true
                                }
                                Label {
                                    text: String(segment.modelData.tokens)
                                    font: Theme.font(Theme.labelSize)
                                    color: Theme.onSurfaceVariant
                                }
                            }
                        }
                    }
                }
            }

            // --- trajectory --------------------------------------------------------------
            Item {
                BusyIndicator {
                    objectName: "eventsSpinner"
                    anchors.centerIn: parent
                    visible: dialog.model !== null && dialog.model.eventsLoading
                    running: visible
                }
                EmptyState {
                    objectName: "eventsEmpty"
                    anchors.fill: parent
                    visible: dialog.model !== null && !dialog.model.eventsLoading && dialog.model.events.count === 0
                    title: "暂无轨迹"
                    message: "该线程还没有可展示的运行事件。"
                    icon: "route"
                }
                // The events, and under them the button for older ones.
                ColumnLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 12
                    anchors.rightMargin: 12
                    spacing: 0
                    visible: dialog.model !== null && !dialog.model.eventsLoading && dialog.model.events.count > 0
                    ListView {
                        id: eventList
                        objectName: "eventList"
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        clip: true
                        model: dialog.model ? dialog.model.events : null
                        boundsBehavior: Flickable.StopAtBounds
                        ScrollBar.vertical: AppScrollBar {}
                        delegate: ItemDelegate {
                            id: eventRow
                            required property int index
                            required property string title
                            required property string subtitle
                            required property bool isError
                            objectName: "event_" + eventRow.index
                            width: eventList.width
                            leftPadding: 8
                            rightPadding: 8
                            topPadding: 6
                            bottomPadding: 6
                            onClicked: dialog.model.showEvent(eventRow.index)
                            FocusRing {
                                anchors.fill: parent
                                shown: eventRow.visualFocus
                                radius: Theme.listRowRadius
                            }
                            contentItem: RowLayout {
                                spacing: Theme.spaceXL
                                AppIcon {
                                    name: eventRow.isError ? "error" : "bolt"
                                    size: 16
                                    color: eventRow.isError ? Theme.error : Theme.primary
                                    Layout.alignment: Qt.AlignTop
                                    Layout.topMargin: 2
                                }
                                ColumnLayout {
                                    spacing: Theme.spaceXXS
                                    Layout.fillWidth: true
                                    Label {
                                        objectName: "eventTitle_" + eventRow.index
                                        text: eventRow.title
                                        font: Theme.font(Theme.labelSize)
                                        color: Theme.onSurface
                                        wrapMode: Text.Wrap
                                        maximumLineCount: 2
                                        elide: Text.ElideRight
                                        Layout.fillWidth: true
                                    }
                                    Label {
                                        objectName: "eventSubtitle_" + eventRow.index
                                        text: eventRow.subtitle
                                        font: Theme.font(Theme.tinySize)
                                        color: Theme.onSurfaceVariant
                                        elide: Text.ElideRight
                                        Layout.fillWidth: true
                                    }
                                }
                            }
                            Rectangle {
                                anchors.bottom: parent.bottom
                                width: parent.width
                                height: 1
                                color: Theme.outlineVariant
                            }
                        }
                    }
                    Item {
                        Layout.fillWidth: true
                        visible: dialog.model !== null && dialog.model.hasMore
                        implicitHeight: visible ? moreButton.implicitHeight + 16 : 0
                        AppButton {
                            id: moreButton
                            objectName: "eventsMore"
                            anchors.centerIn: parent
                            variant: "text"
                            text: dialog.model && dialog.model.loadingMore ? "加载中…" : "加载更早事件"
                            enabled: dialog.model !== null && !dialog.model.loadingMore
                            onClicked: dialog.model.loadMore()
                        }
                    }
                }
            }
        }
    }

    buttons: [
        AppButton {
            objectName: "inspectorClose"
            variant: "text"
            text: "关闭"
            onClicked: dialog.answer(undefined)
        }
    ]
}
