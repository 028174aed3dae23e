pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import TessalyAi

// The connectors page over a ConnectorsPageModel: the catalogue of connector
// kinds (three fifths) with its search, category chips and "连接" buttons,
// and the user's connections (two fifths) with their test and delete.
Item {
    id: root
    objectName: "connectorsPage"
    property AppController controller: null
    property var workspace: null
    readonly property alias model: connectors

    ConnectorsPageModel {
        id: connectors
        controller: root.controller
    }

    Component.onDestruction: connectors.leave()

    RowLayout {
        anchors.fill: parent
        spacing: 0

        // --- the catalogue ---------------------------------------------------------
        ColumnLayout {
            objectName: "catalogPane"
            Layout.fillHeight: true
            Layout.preferredWidth: 3
            Layout.fillWidth: true
            spacing: 0

            RowLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 24
                Layout.rightMargin: 16
                Layout.topMargin: 14
                Layout.bottomMargin: 10
                spacing: Theme.spaceM
                Label {
                    objectName: "pageTitle"
                    text: "连接器"
                    textFormat: Text.PlainText
                    font: Theme.font(Theme.pageTitleSize, Font.DemiBold)
                    color: Theme.onSurface
                    Layout.alignment: Qt.AlignVCenter
                }
                Item { Layout.fillWidth: true }
                Item {
                    implicitWidth: 220
                    implicitHeight: search.implicitHeight
                    Layout.alignment: Qt.AlignVCenter
                    AppTextField {
                        id: search
                        objectName: "connectorSearch"
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        placeholderText: "搜索连接器"
                        field.leftPadding: 34
                        field.topPadding: 7
                        field.bottomPadding: 7
                        field.background.implicitHeight: 34
                        text: connectors.search
                        onTextChanged: connectors.search = text
                    }
                    AppIcon {
                        name: "search"
                        size: 16
                        color: Theme.onSurfaceVariant
                        x: 11
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                AppIconButton {
                    objectName: "pageRefresh"
                    iconName: "refresh"
                    tip: "刷新"
                    enabled: !connectors.busy
                    Layout.alignment: Qt.AlignVCenter
                    onClicked: connectors.load()
                }
            }

            Flickable {
                objectName: "categoryChips"
                Layout.fillWidth: true
                Layout.leftMargin: 24
                Layout.rightMargin: 16
                Layout.bottomMargin: 10
                implicitHeight: chipRow.implicitHeight
                contentWidth: chipRow.implicitWidth
                flickableDirection: Flickable.HorizontalFlick
                boundsBehavior: Flickable.StopAtBounds
                clip: true
                Row {
                    id: chipRow
                    spacing: Theme.spaceM
                    Chip {
                        objectName: "categoryAll"
                        text: "全部"
                        checkable: true
                        checked: connectors.category.length === 0
                        onClicked: {
                            connectors.category = ""
                            checked = Qt.binding(() => connectors.category.length === 0)
                        }
                    }
                    Repeater {
                        model: connectors.categories
                        delegate: chipDelegate
                    }
                }
            }

            LoadingBar {
                objectName: "pageProgressBand"
                Layout.fillWidth: true
                running: connectors.busy
            }

            ErrorStrip {
                objectName: "pageError"
                visible: connectors.error.length > 0
                message: connectors.error
                Layout.fillWidth: true
            }

            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true
                ListView {
                    objectName: "catalogList"
                    anchors.fill: parent
                    visible: !connectors.showEmpty
                    clip: true
                    model: connectors.rows
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: AppScrollBar {}
                    delegate: entryDelegate
                }
                EmptyState {
                    objectName: "catalogEmpty"
                    anchors.fill: parent
                    visible: connectors.showEmpty && !connectors.loadFailed
                    icon: "hub"
                    title: "没有匹配的连接器"
                    message: "换个关键词或分类试试。"
                }
                // A catalogue that could not be read: the failure and a way to
                // read it again, where the list would be.
                EmptyState {
                    objectName: "catalogFailed"
                    anchors.fill: parent
                    visible: connectors.loadFailed
                    icon: "hub"
                    title: "连接器暂时无法加载"
                    message: connectors.error
                    action: AppButton {
                        objectName: "catalogRetry"
                        variant: "outlined"
                        text: qsTr("重试")
                        onClicked: connectors.load()
                    }
                }
            }
        }

        Rectangle {
            Layout.fillHeight: true
            implicitWidth: 1
            color: Theme.outlineVariant
        }

        // --- the user's connections ---------------------------------------------------
        ColumnLayout {
            objectName: "instancesPane"
            Layout.fillHeight: true
            Layout.preferredWidth: 2
            Layout.fillWidth: true
            spacing: 0

            Label {
                objectName: "instancesHeading"
                text: "我的连接（" + connectors.instanceCount + "）"
                textFormat: Text.PlainText
                font: Theme.titleMedium
                color: Theme.onSurface
                Layout.leftMargin: 20
                Layout.topMargin: 20
                Layout.bottomMargin: 12
            }
            AppDivider { Layout.fillWidth: true }

            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true
                ListView {
                    objectName: "instanceList"
                    anchors.fill: parent
                    visible: connectors.instanceCount > 0
                    clip: true
                    model: connectors.instances
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: AppScrollBar {}
                    delegate: instanceDelegate
                }
                EmptyState {
                    objectName: "instancesEmpty"
                    anchors.fill: parent
                    visible: connectors.instanceCount === 0
                    icon: "link"
                    title: "还没有连接"
                    message: "从左侧目录选择一个服务并填写凭据。"
                }
            }
        }
    }

    Component {
        id: entryDelegate
        PageRow {
            id: entryRow
            required property int row
            required property bool available
            required title
            required subtitle
            objectName: "catalogRow" + entryRow.row
            iconName: entryRow.available ? "hub" : "wrench"
            iconColor: entryRow.available ? Theme.primary : Theme.onSurfaceVariant
            AppButton {
                objectName: "connect" + entryRow.row
                variant: "text"
                text: entryRow.available ? "连接" : "未开放"
                enabled: entryRow.available
                onClicked: connectors.connectEntry(entryRow.row)
            }
        }
    }

    Component {
        id: instanceDelegate
        PageRow {
            id: instanceRow
            required property int row
            required title
            required subtitle
            objectName: "instanceRow" + instanceRow.row
            leftPadding: 20
            rightPadding: 10
            topPadding: 6
            bottomPadding: 6
            AppIconButton {
                objectName: "testInstance" + instanceRow.row
                iconName: "bolt"
                tip: "测试连接"
                onClicked: connectors.testInstance(instanceRow.row)
            }
            AppIconButton {
                objectName: "deleteInstance" + instanceRow.row
                iconName: "delete"
                iconColor: Theme.error
                tip: "删除"
                onClicked: connectors.removeInstance(instanceRow.row)
            }
        }
    }

    Component {
        id: chipDelegate
        Chip {
            id: chip
            required property string modelData
            required property int index
            objectName: "categoryChip" + index
            text: modelData
            checkable: true
            checked: connectors.category === modelData
            // Tapping the selected chip keeps it selected.
            onClicked: {
                connectors.category = chip.modelData
                checked = Qt.binding(() => connectors.category === chip.modelData)
            }
        }
    }
}
