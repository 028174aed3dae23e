pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import QtQuick.Controls.Material
import TessalyAi

// The compact expert catalogue: the built-in templates, or the market with
// its search, scene chips and the published templates. A tapped card pushes
// the detail page; creating an agent there closes the catalogue with its id.
Page {
    id: page
    objectName: "mobileExpertCatalog"

    property AppController controller: null
    property string section: "builtin"
    readonly property alias model: catalogue
    // The catalogue closes with the created agent's id.
    signal closed(string agentId)

    background: Rectangle { color: Theme.surface }

    MobileExpertCatalogModel {
        id: catalogue
        controller: page.controller
        section: page.section
        onClosed: (agentId) => page.closed(agentId)
        onOpenDetailRequested: (detail) => {
            const pushed = page.StackView.view.push(detailComponent, { model: detail })
            if (pushed)
                pushed.closed.connect(function(agentId) {
                    page.StackView.view.pop()
                    catalogue.detailClosed(agentId)
                })
        }
    }
    // Starts once the page is in place (after the first frame's bindings).
    Timer {
        interval: 0
        running: true
        onTriggered: catalogue.start()
    }

    Component {
        id: detailComponent
        MobileExpertDetailPage {}
    }

    header: MobileAppBar {
        objectName: "catalogBar"
        title: "发现专家"
        onBack: page.closed("")
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        SegmentedButtons {
            objectName: "catalogSections"
            model: ["内置专家", "专家市场"]
            currentIndex: catalogue.section === "market" ? 1 : 0
            onActivated: (index) => catalogue.section = index === 1 ? "market" : "builtin"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 12
        }

        MobileTabList {
            id: list
            objectName: "catalogList"
            refreshing: catalogue.refreshing
            onRefreshRequested: catalogue.refresh()
            Layout.fillWidth: true
            Layout.fillHeight: true

            // --- built-in --------------------------------------------------------------
            ColumnLayout {
                visible: catalogue.section !== "market"
                spacing: Theme.spaceXL
                Layout.fillWidth: true
                Heading { title: "从预设场景开始"; line: "选择内置模板，创建属于自己的专家。" }
                BusyIndicator {
                    visible: catalogue.builtinLoading && catalogue.builtins.length === 0
                    running: visible
                    Layout.alignment: Qt.AlignHCenter
                }
                ErrorCard {
                    objectName: "builtinError"
                    visible: catalogue.builtinError.length > 0
                    message: catalogue.builtinError
                    onRetry: catalogue.retryBuiltins()
                }
                EmptyState {
                    objectName: "builtinEmpty"
                    visible: !catalogue.builtinLoading && catalogue.builtinError.length === 0
                             && catalogue.builtins.length === 0
                    title: "暂无内置专家"
                    message: "请稍后刷新。"
                    icon: "lightbulb"
                    Layout.fillWidth: true
                }
                Repeater {
                    model: catalogue.builtins
                    delegate: TemplateCard { list: "builtin"; catalog: catalogue }
                }
            }

            // --- market ----------------------------------------------------------------
            ColumnLayout {
                visible: catalogue.section === "market"
                spacing: Theme.spaceXL
                Layout.fillWidth: true
                Heading { title: "找到适合你的专家"; line: "安装后将创建一位只属于你的专家。" }
                AppTextField {
                    id: searchField
                    objectName: "expertSearch"
                    placeholderText: "搜索专家或工作场景"
                    text: catalogue.query
                    field.leftPadding: 40
                    field.onTextEdited: catalogue.search(searchField.field.text)
                    Layout.fillWidth: true
                    AppIcon {
                        parent: searchField.field
                        anchors.left: parent.left
                        anchors.leftMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        name: "search"
                        size: 18
                        color: Theme.listIcon
                    }
                }
                Flickable {
                    visible: catalogue.sceneChips.length > 0
                    Layout.fillWidth: true
                    implicitHeight: chipRow.implicitHeight
                    contentWidth: chipRow.implicitWidth
                    flickableDirection: Flickable.HorizontalFlick
                    clip: true
                    Row {
                        id: chipRow
                        spacing: Theme.spaceM
                        Repeater {
                            model: catalogue.sceneChips
                            delegate: Chip {
                                required property var modelData
                                objectName: "scene-" + modelData.key
                                text: modelData.label
                                // The model decides which chip is selected: a tap
                                // on the selected one loads its scene again and
                                // leaves it selected.
                                checked: modelData.selected
                                onClicked: catalogue.chooseScene(modelData.key)
                            }
                        }
                    }
                }
                Heading {
                    visible: catalogue.published.length > 0
                    title: "用户发布"
                }
                Repeater {
                    model: catalogue.published
                    delegate: TemplateCard { list: "published"; catalog: catalogue }
                }
                ErrorCard {
                    objectName: "publishedError"
                    visible: catalogue.publishedError.length > 0
                    message: catalogue.publishedError
                    onRetry: catalogue.retryPublished()
                }
                ProgressBar {
                    visible: catalogue.publishedLoading && catalogue.published.length === 0
                    indeterminate: true
                    Layout.fillWidth: true
                    Layout.preferredHeight: 2
                }
                Heading { title: "专家市场" }
                BusyIndicator {
                    visible: catalogue.marketLoading && catalogue.market.length === 0
                    running: visible
                    Layout.alignment: Qt.AlignHCenter
                }
                ErrorCard {
                    objectName: "marketError"
                    visible: catalogue.marketError.length > 0
                    message: catalogue.marketError
                    onRetry: catalogue.retryMarket()
                }
                EmptyState {
                    objectName: "marketEmpty"
                    visible: !catalogue.marketLoading && catalogue.marketError.length === 0
                             && catalogue.market.length === 0
                    title: "没有找到专家"
                    message: "换个关键词或场景试试。"
                    icon: "lightbulb"
                    Layout.fillWidth: true
                }
                Repeater {
                    model: catalogue.market
                    delegate: TemplateCard { list: "market"; catalog: catalogue }
                }
            }
        }
    }

    component Heading: ColumnLayout {
        id: heading
        property string title
        property string line: ""
        spacing: Theme.spaceXXS
        Layout.fillWidth: true
        Layout.topMargin: 4
        Label {
            text: heading.title
            font: Theme.font(Theme.headingSize, Font.Bold)
            color: Theme.onSurface
        }
        Label {
            visible: heading.line.length > 0
            text: heading.line
            font: Theme.font(Theme.controlSize)
            color: Theme.onSurfaceVariant
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
    }

    component ErrorCard: AppCard {
        id: errorCard
        property string message
        signal retry()
        Layout.fillWidth: true
        implicitHeight: errorRow.implicitHeight + 24
        color: Qt.rgba(Theme.error.r, Theme.error.g, Theme.error.b, 0.08)
        RowLayout {
            id: errorRow
            anchors.fill: parent
            anchors.margins: 12
            Label {
                objectName: errorCard.objectName + "Text"
                text: errorCard.message
                color: Theme.error
                font: Theme.font(Theme.controlSize)
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            AppButton {
                objectName: errorCard.objectName + "Retry"
                variant: "text"
                text: "重试"
                onClicked: errorCard.retry()
            }
        }
    }

    component TemplateCard: ItemDelegate {
        id: card
        required property int index
        required property var modelData
        property string list
        property MobileExpertCatalogModel catalog: null
        objectName: card.list + "-" + card.index
        Layout.fillWidth: true
        padding: 14
        onClicked: card.catalog.open(card.list, card.index)
        focusPolicy: Qt.StrongFocus
        background: AppCard {
            color: card.down ? Theme.surfaceContainerHigh : Theme.card
            FocusRing {
                anchors.fill: parent
                radius: parent.radius
                shown: card.visualFocus
            }
        }
        contentItem: ColumnLayout {
            spacing: Theme.spaceM
            RowLayout {
                spacing: Theme.spaceXL
                Rectangle {
                    implicitWidth: 40
                    implicitHeight: 40
                    radius: height / 2
                    color: Theme.primaryContainer
                    AppIcon { anchors.centerIn: parent; name: "sparkles"; size: 20; color: Theme.onPrimaryContainer }
                }
                Label {
                    text: card.modelData.name
                    font: Theme.font(Theme.titleMediumSize, Font.Bold)
                    color: Theme.onSurface
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
                Label {
                    objectName: card.objectName + "Installed"
                    visible: card.modelData.installed
                    text: "已安装"
                    font: Theme.font(Theme.smallSize, Font.Medium)
                    color: Theme.primary
                }
            }
            Label {
                visible: card.modelData.description.length > 0
                text: card.modelData.description
                font: Theme.font(Theme.controlSize)
                color: Theme.onSurfaceVariant
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            RowLayout {
                spacing: 0
                Layout.fillWidth: true
                Label {
                    visible: card.modelData.sceneLabel.length > 0
                    text: card.modelData.sceneLabel
                    font: Theme.font(Theme.labelSize, Font.Medium)
                    color: Theme.primary
                }
                Label {
                    objectName: card.objectName + "Skills"
                    visible: card.modelData.skillText.length > 0
                    text: card.modelData.skillText
                    font: Theme.font(Theme.labelSize)
                    color: Theme.onSurfaceVariant
                }
                Item { Layout.fillWidth: true }
                Label {
                    text: "查看详情"
                    font: Theme.font(Theme.labelSize, Font.Medium)
                    color: Theme.textButton
                }
                AppIcon { name: "arrow_forward"; size: 14; color: Theme.textButton }
            }
        }
    }
}
