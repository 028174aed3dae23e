import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import QtQuick.Controls.Material
import TessalyAi

// Every shared component on one page, for the gallery screenshots.
Item {
    id: root
    property QtObject services: null

    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.accent: Theme.primary
    Material.primary: Theme.primary
    Material.background: Theme.surface
    Material.foreground: Theme.onSurface

    TechBackdrop {
        anchors.fill: parent

        RowLayout {
            anchors.fill: parent
            anchors.margins: 32
            spacing: 32

            // Left: brand, type, buttons, chips, fields.
            ColumnLayout {
                Layout.preferredWidth: 520
                Layout.fillHeight: true
                Layout.alignment: Qt.AlignTop
                spacing: 18

                RowLayout {
                    spacing: 40
                    Brand { objectName: "brandLarge"; large: true; showTagline: true }
                    Brand { objectName: "brandSmall"; large: false; showTagline: false }
                }

                AppCard {
                    Layout.fillWidth: true
                    implicitHeight: typeColumn.implicitHeight + 32
                    ColumnLayout {
                        id: typeColumn
                        anchors.fill: parent
                        anchors.margins: 16
                        spacing: 6
                        Label { text: "标题样式 · 大标题"; font: Theme.titleLarge; color: Theme.onSurface }
                        Label { text: "标题样式 · 小标题"; font: Theme.titleMedium; color: Theme.onSurface }
                        Label {
                            Layout.fillWidth: true
                            text: "正文：灵感一响，智能体即刻开始工作。Body text mixes 中文 and English, with a line height of 1.6 so longer paragraphs stay easy to read."
                            font: Theme.body
                            lineHeight: Theme.bodyLineHeight
                            wrapMode: Text.Wrap
                            color: Theme.onSurface
                        }
                        Label { text: "辅助说明 · 2026-11-19 · 12.4 KB"; font: Theme.smallText; color: Theme.onSurfaceVariant }
                    }
                }

                RowLayout {
                    spacing: 10
                    AppButton { objectName: "filledButton"; text: "新建会话"; variant: "filled" }
                    AppButton { text: "导入文件"; variant: "outlined"; iconName: "folder" }
                    AppButton { text: "查看详情"; variant: "text" }
                    AppButton { text: "不可用"; variant: "filled"; enabled: false }
                    AppIconButton { objectName: "searchButton"; iconName: "search"; tip: "搜索会话" }
                }

                RowLayout {
                    spacing: 8
                    Chip { text: "全部"; checkable: true; checked: true }
                    Chip { text: "进行中"; checkable: true }
                    Chip { text: "已归档"; checkable: true }
                    Chip { text: "收藏"; iconName: "star" }
                    Item { implicitWidth: 8 }
                    Badge { text: "当前版本" }
                    Badge { text: "3"; solid: true }
                    Badge { text: "管理员"; tint: Theme.secondary }
                    Badge { text: "失败"; tint: Theme.error }
                }

                SegmentedButtons {
                    objectName: "segments"
                    model: ["日", "周", "月", "全部"]
                    currentIndex: 1
                }

                AppTextField {
                    objectName: "countedField"
                    Layout.fillWidth: true
                    label: "会话标题"
                    text: "季度复盘"
                    maxLength: 40
                }
                RowLayout {
                    spacing: 16
                    Layout.fillWidth: true
                    AppTextField {
                        Layout.fillWidth: true
                        label: "API Key"
                        text: "sk-live-0123456789"
                        obscured: true
                    }
                    AppTextField {
                        Layout.fillWidth: true
                        label: "搜索"
                        placeholderText: "输入关键词…"
                    }
                }
                Item {
                    Layout.fillWidth: true
                    implicitHeight: 40
                    AppButton {
                        id: tipAnchor
                        variant: "outlined"
                        text: "悬停提示"
                    }
                    AppToolTip {
                        parent: tipAnchor
                        visible: true
                        delay: 0
                        x: tipAnchor.width + 8
                        y: (tipAnchor.height - height) / 2
                        text: "关闭提示"
                    }
                }
                Label { objectName: "plainLabel"; text: "未设置字体的文字也使用主题字体。"; color: Theme.onSurfaceVariant }
                Item { Layout.fillHeight: true }
            }

            // Right: strips, rows, empty state, tooltip, scrolling.
            ColumnLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                spacing: 16

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    ErrorStrip {
                        objectName: "errorStrip"
                        Layout.fillWidth: true
                        info: false
                        closable: true
                        message: "加载失败：连接暂时未完成，请检查网络后重试。"
                    }
                    ErrorStrip {
                        objectName: "infoStrip"
                        Layout.fillWidth: true
                        info: true
                        message: "已切换到新的服务器时区，消息时间将按服务端时区显示。"
                    }
                }

                AppCard {
                    Layout.fillWidth: true
                    implicitHeight: rowsColumn.implicitHeight + 16
                    ColumnLayout {
                        id: rowsColumn
                        anchors.fill: parent
                        anchors.margins: 8
                        spacing: 0
                        ExpansionRow {
                            Layout.fillWidth: true
                            title: "高级设置"
                            subtitle: "推理强度、上下文与工具"
                            iconName: "chat"
                            expanded: true
                            Label {
                                width: parent.width
                                text: "展开后的内容与标题左对齐，留出舒适的间距。"
                                font: Theme.body
                                color: Theme.onSurfaceVariant
                                wrapMode: Text.Wrap
                            }
                        }
                        AppDivider {
                            Layout.fillWidth: true
                            Layout.leftMargin: 12
                            Layout.rightMargin: 12
                        }
                        ExpansionRow {
                            Layout.fillWidth: true
                            title: "历史记录"
                            iconName: "history"
                        }
                    }
                }

                RowLayout {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    spacing: 16
                    AppCard {
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        EmptyState {
                            objectName: "emptyState"
                            anchors.fill: parent
                            icon: "inbox"
                            title: "还没有会话"
                            message: "新建一个会话，和智能体开始协作。"
                            AppButton { text: "新建会话"; variant: "filled" }
                        }
                    }
                    AppCard {
                        Layout.preferredWidth: 180
                        Layout.fillHeight: true
                        clip: true
                        ListView {
                            id: rows
                            anchors.fill: parent
                            anchors.margins: 6
                            model: 30
                            clip: true
                            ScrollBar.vertical: AppScrollBar { policy: ScrollBar.AlwaysOn }
                            delegate: ItemDelegate {
                                required property int index
                                width: ListView.view.width - 10
                                height: 36
                                text: "会话 " + (index + 1)
                                font: Theme.font(13)
                                highlighted: index === 1
                                background: Rectangle {
                                    radius: Theme.listRowRadius
                                    color: parent.highlighted ? Theme.chipSelected : "transparent"
                                }
                            }
                        }
                    }
                }

            }
        }
    }

    SnackBarHost {
        anchors.fill: parent
        queue: root.services ? root.services.snackBars : null
    }
}
