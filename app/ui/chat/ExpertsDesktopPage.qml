pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import TessalyAi

// The page of the destination "agents" (an ExpertsPageModel): the header with
// the tab choice and refresh, the page's error strip, and the tab: the agents
// page, the published experts or the expert market.
Item {
    id: root
    objectName: "expertsPage"
    property AppController controller: null
    property var workspace: null
    readonly property alias model: page

    ExpertsPageModel {
        id: page
        controller: root.controller
    }

    function openChat() {
        if (root.workspace)
            root.workspace.navigate("chat")
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        anchors.topMargin: 18
        spacing: 0

        RowLayout {
            spacing: Theme.space3XL
            Layout.fillWidth: true
            Layout.bottomMargin: 14
            Label {
                objectName: "expertsTitle"
                text: "专家"
                font: Theme.font(Theme.pageTitleSize, Font.DemiBold)
                color: Theme.onSurface
            }
            SegmentedButtons {
                objectName: "expertsTabs"
                model: ["我的助手", "已发布", "专家市场"]
                currentIndex: page.tab
                onActivated: index => page.tab = index
            }
            Item { Layout.fillWidth: true }
            AppIconButton {
                objectName: "expertsRefresh"
                iconName: "refresh"
                tip: "刷新"
                onClicked: page.refresh()
            }
        }

        ErrorStrip {
            objectName: "expertsError"
            visible: page.error.length > 0
            message: page.error
            radius: Theme.radiusMedium
            Layout.fillWidth: true
            Layout.bottomMargin: 12
        }

        StackLayout {
            currentIndex: page.tab
            Layout.fillWidth: true
            Layout.fillHeight: true

            AgentsPage {
                controller: root.controller
                onOpenChat: root.openChat()
            }

            // --- published ------------------------------------------------------------
            Item {
                BusyIndicator {
                    objectName: "publishedSpinner"
                    anchors.centerIn: parent
                    visible: page.publishedLoading && page.published.length === 0
                    running: visible
                }
                EmptyState {
                    objectName: "publishedEmpty"
                    anchors.fill: parent
                    visible: !page.publishedLoading && page.published.length === 0
                    title: "暂无已发布专家"
                    message: "发布自己的专家后，其他成员可以在此安装。"
                    icon: "hub"
                }
                ListView {
                    id: publishedList
                    objectName: "publishedList"
                    anchors.fill: parent
                    visible: page.published.length > 0
                    clip: true
                    spacing: Theme.spaceL
                    model: page.published
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: AppScrollBar {}
                    delegate: AppCard {
                        id: publishedCard
                        required property int index
                        required property var modelData
                        objectName: "publishedCard_" + index
                        width: publishedList.width - 8
                        implicitHeight: publishedRow.implicitHeight + 28
                        TapHandler { onTapped: page.showDetail(false, publishedCard.index) }
                        RowLayout {
                            id: publishedRow
                            anchors.fill: parent
                            anchors.leftMargin: 18
                            anchors.rightMargin: 14
                            spacing: Theme.spaceL
                            ColumnLayout {
                                spacing: Theme.spaceXS
                                Layout.fillWidth: true
                                Label {
                                    text: publishedCard.modelData.name
                                    font: Theme.font(Theme.leadSize, Font.DemiBold)
                                    color: Theme.onSurface
                                    elide: Text.ElideRight
                                    Layout.fillWidth: true
                                }
                                Label {
                                    text: publishedCard.modelData.description
                                    font: Theme.smallText
                                    color: Theme.onSurfaceVariant
                                    wrapMode: Text.Wrap
                                    maximumLineCount: 2
                                    elide: Text.ElideRight
                                    Layout.fillWidth: true
                                }
                            }
                            AppButton {
                                objectName: "publishedDetail_" + publishedCard.index
                                variant: "text"
                                text: "详情"
                                onClicked: page.showDetail(false, publishedCard.index)
                            }
                            AppButton {
                                objectName: "publishedInstall_" + publishedCard.index
                                variant: "filled"
                                text: publishedCard.modelData.installed ? "已安装" : "安装"
                                enabled: !publishedCard.modelData.installed
                                onClicked: page.install(false, publishedCard.index)
                            }
                        }
                    }
                }
            }

            // --- market ------------------------------------------------------------------
            ColumnLayout {
                spacing: 0
                // The search field, and the scene list at its right when there are scenes.
                Item {
                    Layout.fillWidth: true
                    implicitHeight: Math.max(searchField.implicitHeight, 42)
                    Item {
                        anchors.left: parent.left
                        anchors.right: page.scenes.length > 0 ? sceneBox.left : parent.right
                        anchors.rightMargin: page.scenes.length > 0 ? 10 : 0
                        height: parent.height
                        AppTextField {
                            id: searchField
                            objectName: "marketSearch"
                            width: parent.width
                            placeholderText: "搜索专家、场景或能力"
                            text: page.query
                            field.leftPadding: 40
                            field.onTextEdited: page.query = searchField.field.text
                            onAccepted: page.submitSearch()
                        }
                        AppIcon {
                            name: "search"
                            size: 18
                            color: Theme.listIcon
                            x: 14
                            y: searchField.field.y + (searchField.field.height - height) / 2
                        }
                    }
                    ComboBox {
                        id: sceneBox
                        objectName: "marketScenes"
                        visible: page.scenes.length > 0
                        // "" (every scene) first, then the scenes.
                        readonly property var choices: {
                            const out = [""]
                            for (let i = 0; i < page.scenes.length; ++i)
                                out.push(page.scenes[i])
                            return out
                        }
                        model: choices
                        currentIndex: Math.max(0, choices.indexOf(page.scene))
                        displayText: page.scene.length > 0 ? page.scene : "全部场景"
                        font: Theme.body
                        anchors.right: parent.right
                        width: 180
                        height: 42
                        topInset: 0
                        bottomInset: 0
                        leftPadding: 12
                        onActivated: index => page.chooseScene(index === 0 ? "" : page.scenes[index - 1])
                        background: Rectangle {
                            radius: Theme.fieldRadius
                            color: Theme.fieldFill
                            border.width: sceneBox.activeFocus ? Theme.focusBorderWidth : 1
                            border.color: sceneBox.activeFocus ? Theme.focusBorder : Theme.outlineVariant
                        }
                        contentItem: Text {
                            rightPadding: sceneBox.indicator.width + 4
                            text: sceneBox.displayText
                            font: sceneBox.font
                            color: page.scene.length > 0 ? Theme.onSurface : Theme.onSurfaceVariant
                            verticalAlignment: Text.AlignVCenter
                            elide: Text.ElideRight
                        }
                        delegate: ItemDelegate {
                            id: sceneEntry
                            required property int index
                            required property string modelData
                            width: sceneBox.width
                            highlighted: sceneBox.highlightedIndex === sceneEntry.index
                            contentItem: Text {
                                text: sceneEntry.index === 0 ? "全部场景" : sceneEntry.modelData
                                font: Theme.body
                                color: Theme.onSurface
                                verticalAlignment: Text.AlignVCenter
                            }
                        }
                    }
                }
                Item {
                    implicitHeight: 14
                    Layout.fillWidth: true
                    ProgressBar {
                        objectName: "marketProgress"
                        visible: page.marketLoading
                        indeterminate: true
                        width: parent.width
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                Item {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    EmptyState {
                        objectName: "marketEmpty"
                        anchors.fill: parent
                        visible: !page.marketLoading && page.market.length === 0
                        title: "没有匹配的专家"
                        message: "换个关键词，或清空场景筛选再试。"
                        icon: "search"
                    }
                    GridView {
                        id: grid
                        objectName: "marketGrid"
                        // The view reaches one gap past the right edge, so that
                        // each cell is a tile and its gap.
                        anchors.fill: parent
                        anchors.rightMargin: -12
                        visible: page.market.length > 0
                        clip: true
                        readonly property int columns: page.gridColumns(width - 12)
                        cellWidth: Math.floor(width / columns)
                        cellHeight: 190 + 12
                        model: page.market
                        boundsBehavior: Flickable.StopAtBounds
                        ScrollBar.vertical: AppScrollBar {}
                        delegate: Item {
                            id: tile
                            required property int index
                            required property var modelData
                            width: grid.cellWidth
                            height: grid.cellHeight
                            AppCard {
                                objectName: "marketTile_" + tile.index
                                width: tile.width - 12
                                height: 190
                                ColumnLayout {
                                    anchors.fill: parent
                                    anchors.margins: 16
                                    anchors.bottomMargin: 10
                                    spacing: Theme.spaceS
                                    RowLayout {
                                        spacing: Theme.spaceM
                                        Layout.fillWidth: true
                                        Label {
                                            text: tile.modelData.name
                                            font: Theme.font(Theme.leadSize, Font.Bold)
                                            color: Theme.onSurface
                                            elide: Text.ElideRight
                                            Layout.maximumWidth: tile.width - 110
                                        }
                                        Label {
                                            objectName: "marketInstalled_" + tile.index
                                            visible: tile.modelData.installed
                                            text: "已安装"
                                            font: Theme.font(Theme.captionSize, Font.Medium)
                                            color: Theme.primary
                                        }
                                        Item { Layout.fillWidth: true }
                                    }
                                    Label {
                                        visible: tile.modelData.scene.length > 0
                                        text: tile.modelData.scene
                                        font: Theme.font(Theme.captionSize)
                                        color: Theme.onSurfaceVariant
                                    }
                                    Label {
                                        text: tile.modelData.description
                                        font: Theme.font(Theme.compactSize)
                                        color: Theme.onSurfaceVariant
                                        wrapMode: Text.Wrap
                                        maximumLineCount: 4
                                        elide: Text.ElideRight
                                        Layout.fillWidth: true
                                        Layout.fillHeight: true
                                        verticalAlignment: Text.AlignTop
                                    }
                                    RowLayout {
                                        spacing: Theme.spaceS
                                        Layout.fillWidth: true
                                        Label {
                                            text: "技能 " + tile.modelData.skills
                                            font: Theme.font(Theme.smallSize)
                                            color: Theme.onSurfaceVariant
                                            Layout.fillWidth: true
                                        }
                                        AppButton {
                                            objectName: "marketDetail_" + tile.index
                                            variant: "text"
                                            text: "详情"
                                            onClicked: page.showDetail(true, tile.index)
                                        }
                                        AppButton {
                                            objectName: "marketInstall_" + tile.index
                                            variant: "filled"
                                            text: tile.modelData.installed ? "已安装" : "安装"
                                            enabled: !tile.modelData.installed
                                            onClicked: page.install(true, tile.index)
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
