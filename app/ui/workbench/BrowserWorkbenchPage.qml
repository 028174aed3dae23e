pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import TessalyAi

// The remote browser page (a BrowserPageModel): the toolbar with the address
// field, the environment notice, the tab strip, the error strip, the picture
// of the remote page (BrowserFrameView, which forwards pointer, wheel and key
// input) and the footer line.
Item {
    id: root
    objectName: "browserPage"
    property AppController controller: null
    property var workspace: null
    readonly property alias model: browser

    BrowserPageModel {
        id: browser
        controller: root.controller
    }
    ListSlot { id: slot }

    Component.onCompleted: browser.viewReady()
    Component.onDestruction: browser.viewGone()

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 20
        spacing: Theme.spaceXL

        // --- toolbar --------------------------------------------------------------
        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spaceM
            AppIcon {
                name: "globe"
                size: 24
                color: Theme.primary
            }
            Label {
                text: "浏览器"
                font: Theme.titleMedium
                color: Theme.onSurface
                Layout.rightMargin: 6
            }
            TextField {
                id: address
                objectName: "browserAddress"
                Layout.fillWidth: true
                Layout.minimumWidth: 160
                text: browser.address
                placeholderText: "https://…"
                font: Theme.font(Theme.controlSize)
                color: Theme.onSurface
                placeholderTextColor: Theme.onSurfaceVariant
                leftPadding: 34
                rightPadding: Theme.fieldPaddingH
                topInset: 0
                bottomInset: 0
                verticalAlignment: TextInput.AlignVCenter
                selectByMouse: true
                onTextEdited: browser.address = text
                onAccepted: browser.navigate()
                background: Rectangle {
                    implicitHeight: 38
                    radius: Theme.fieldRadius
                    color: Theme.fieldFill
                    border.width: address.activeFocus ? Theme.focusBorderWidth : 1
                    border.color: address.activeFocus ? Theme.focusBorder : Theme.outlineVariant
                }
                AppIcon {
                    name: "link"
                    size: 16
                    color: Theme.onSurfaceVariant
                    anchors.left: parent.left
                    anchors.leftMargin: 11
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            AppIconButton {
                objectName: "browserBack"
                iconName: "arrow_back"
                tip: "后退"
                enabled: browser.hasConnection
                onClicked: browser.goBack()
            }
            AppIconButton {
                objectName: "browserForward"
                iconName: "arrow_forward"
                tip: "前进"
                enabled: browser.hasConnection
                onClicked: browser.goForward()
            }
            AppIconButton {
                objectName: "browserReload"
                iconName: "refresh"
                tip: "刷新页面"
                enabled: browser.hasConnection
                onClicked: browser.reload()
            }
            AppButton {
                objectName: "browserGo"
                variant: "text"
                iconName: "link"
                text: "前往"
                enabled: browser.hasConnection
                onClicked: browser.navigate()
            }
            AppButton {
                objectName: "browserStart"
                variant: "filled"
                iconName: "play"
                text: browser.hasConnection ? "重启" : "启动浏览器"
                enabled: browser.envReady
                onClicked: browser.start()
            }
            AppButton {
                objectName: "browserStop"
                variant: "text"
                iconName: "stop"
                text: "停止"
                visible: browser.hasConnection
                onClicked: browser.stop()
            }
            StatusChip {
                objectName: "browserStatus"
                text: browser.status
                tone: browser.status === "error" ? Theme.error
                      : browser.status === "connecting" || browser.status === "idle"
                        || browser.status === "stopped" || browser.status === "disconnected"
                        ? Theme.onSurfaceVariant : Theme.primary
            }
        }

        ErrorStrip {
            objectName: "browserEnvNotice"
            visible: !browser.envReady
            message: "服务端浏览器环境未就绪，请管理员安装 Playwright/Chromium 后重试。"
            Layout.fillWidth: true
        }

        // --- tabs -----------------------------------------------------------------
        ListView {
            id: tabStrip
            objectName: "browserTabs"
            visible: browser.tabs.length > 0
            Layout.fillWidth: true
            Layout.preferredHeight: 34
            orientation: ListView.Horizontal
            spacing: Theme.spaceXS
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: browser.tabs
            delegate: Rectangle {
                id: tab
                required property var modelData
                required property int index
                objectName: "browserTab" + index
                height: 34
                width: tabRow.implicitWidth + 20
                radius: Theme.radiusMedium
                color: modelData.active ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.10)
                                        : tabArea.containsMouse ? Theme.surfaceContainerHigh : "transparent"
                MouseArea {
                    id: tabArea
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: browser.switchTab(tab.index)
                }
                Row {
                    id: tabRow
                    anchors.centerIn: parent
                    spacing: Theme.spaceS
                    Label {
                        text: tab.modelData.label
                        font: Theme.font(Theme.labelSize, tab.modelData.active ? Font.Medium : Font.Normal)
                        color: tab.modelData.active ? Theme.primary : Theme.onSurfaceVariant
                        elide: Text.ElideRight
                        width: Math.min(implicitWidth, 220)
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    AppIconButton {
                        objectName: "browserTabClose" + tab.index
                        visible: tab.modelData.closable
                        iconName: "close"
                        iconSize: 12
                        padding: 3
                        anchors.verticalCenter: parent.verticalCenter
                        onClicked: browser.closeTab(tab.index)
                    }
                }
            }
            footer: slot.component
            // The new-tab button after the tabs, in the strip's footer slot.
            Item {
                parent: tabStrip.footerItem
                width: newTab.implicitWidth + 8
                height: 34
                AppIconButton {
                    id: newTab
                    objectName: "browserNewTab"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    iconName: "plus"
                    iconSize: 16
                    tip: "新建标签页"
                    enabled: browser.hasConnection
                    onClicked: browser.newTab()
                }
            }
        }

        ErrorStrip {
            objectName: "browserError"
            visible: browser.errorMessage.length > 0
            message: browser.errorMessage
            Layout.fillWidth: true
        }

        // --- picture --------------------------------------------------------------
        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            radius: Theme.radiusLarge
            color: Theme.surfaceContainerLowest
            border.width: 1
            border.color: Theme.outlineVariant
            clip: true

            EmptyState {
                objectName: "browserEmpty"
                visible: !browser.hasPicture
                anchors.fill: parent
                icon: "globe"
                title: "尚未启动浏览器"
                message: "启动后画面会出现在这里，点击与移动会转发到远程页面。"
            }
            BrowserFrameView {
                id: picture
                objectName: "browserPicture"
                visible: browser.hasPicture
                model: browser
                anchors.fill: parent
                anchors.margins: 1
            }
        }

        Label {
            objectName: "browserFooter"
            text: "远程浏览器画面约 4 fps；支持键盘输入（可打印字符与 Enter）、滚轮与双击，Ctrl/Alt 组合不转发。"
            font: Theme.smallText
            color: Theme.onSurfaceVariant
            Layout.fillWidth: true
            wrapMode: Text.Wrap
        }
    }
}
