import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import TessalyAi

// The server's security and operations settings: human approval of tool
// actions, the environment variables, the update status with a check, the
// time zone and the raw security policy.
Item {
    id: root
    objectName: "adminAdvancedPage"
    property AppController controller: null
    property var workspace: null
    readonly property alias model: advanced

    AdminAdvancedPageModel {
        id: advanced
        controller: root.controller
    }

    component SettingRow: RowLayout {
        id: settingRow
        property string iconName
        property string title
        property string subtitle
        property color iconColor: Theme.listIcon
        property bool subtitleMono: false
        default property alias trailing: trailingHolder.data
        spacing: Theme.spaceXXL
        AppIcon {
            name: settingRow.iconName
            size: 22
            color: settingRow.iconColor
        }
        ColumnLayout {
            spacing: Theme.spaceXXS
            Layout.fillWidth: true
            Label {
                objectName: settingRow.objectName + "Title"
                text: settingRow.title
                textFormat: Text.PlainText
                font: Theme.font(Theme.emphasisSize, Font.Medium)
                color: Theme.onSurface
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            Label {
                objectName: settingRow.objectName + "Subtitle"
                text: settingRow.subtitle
                textFormat: Text.PlainText
                font: Theme.font(Theme.labelSize)
                color: Theme.onSurfaceVariant
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }
        RowLayout {
            id: trailingHolder
            spacing: Theme.spaceXS
        }
    }

    PageScaffold {
        anchors.fill: parent
        page: advanced
        title: "安全与高级"

        content: Flickable {
            id: scroller
            objectName: "advancedBody"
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

                AppCard {
                    Layout.fillWidth: true
                    implicitHeight: approvalRow.implicitHeight + 32
                    SettingRow {
                        id: approvalRow
                        objectName: "approval"
                        x: 18
                        y: 16
                        width: parent.width - 36
                        iconName: advanced.approvalOn ? "shield" : "shield_outline"
                        iconColor: advanced.approvalOn ? Theme.primary : Theme.outline
                        title: advanced.approvalTitle
                        subtitle: advanced.approvalSubtitle
                    }
                }

                AppCard {
                    Layout.fillWidth: true
                    implicitHeight: settingsColumn.implicitHeight
                    ColumnLayout {
                        id: settingsColumn
                        width: parent.width
                        spacing: 0
                        ItemDelegate {
                            id: envButton
                            objectName: "environmentRow"
                            Layout.fillWidth: true
                            enabled: advanced.hasEnvironment
                            hoverEnabled: true
                            focusPolicy: Qt.StrongFocus
                            leftPadding: 18
                            rightPadding: 14
                            topPadding: 14
                            bottomPadding: 14
                            onClicked: advanced.showEnvironment()
                            background: Rectangle {
                                radius: Theme.cardRadius
                                color: envButton.hovered ? Qt.rgba(Theme.onSurface.r, Theme.onSurface.g, Theme.onSurface.b, 0.04)
                                                         : "transparent"
                                FocusRing {
                                    anchors.fill: parent
                                    radius: parent.radius
                                    shown: envButton.visualFocus
                                }
                            }
                            contentItem: SettingRow {
                                objectName: "environment"
                                iconName: "memory"
                                title: "环境变量"
                                subtitle: advanced.environmentSubtitle
                                AppIcon {
                                    visible: advanced.hasEnvironment
                                    name: "arrow_forward"
                                    size: 18
                                    color: Theme.listIcon
                                }
                            }
                        }
                        AppDivider { Layout.fillWidth: true }
                        SettingRow {
                            objectName: "update"
                            Layout.fillWidth: true
                            Layout.leftMargin: 18
                            Layout.rightMargin: 14
                            Layout.topMargin: 12
                            Layout.bottomMargin: 12
                            iconName: "update"
                            title: advanced.updateTitle
                            subtitle: advanced.updateSubtitle
                            AppButton {
                                objectName: "checkUpdate"
                                variant: "text"
                                text: advanced.checking ? "检查中…" : "检查更新"
                                enabled: !advanced.checking
                                onClicked: advanced.checkUpdate()
                            }
                        }
                        AppDivider { Layout.fillWidth: true }
                        SettingRow {
                            objectName: "timezone"
                            Layout.fillWidth: true
                            Layout.leftMargin: 18
                            Layout.rightMargin: 14
                            Layout.topMargin: 14
                            Layout.bottomMargin: 14
                            iconName: "clock"
                            title: "服务器时区"
                            subtitle: advanced.timezone
                        }
                    }
                }

                AppCard {
                    objectName: "rawPolicy"
                    visible: advanced.hasPolicy
                    Layout.fillWidth: true
                    implicitHeight: policyRow.implicitHeight + 12
                    ExpansionRow {
                        id: policyRow
                        objectName: "rawPolicyRow"
                        x: 6
                        y: 6
                        width: parent.width - 12
                        title: "安全策略原始配置"
                        iconName: "code"
                        Rectangle {
                            width: parent.width
                            height: policyText.implicitHeight
                            radius: Theme.fieldRadius
                            color: Theme.fieldFill
                            TextEdit {
                                id: policyText
                                objectName: "rawPolicyText"
                                width: parent.width
                                text: advanced.policyText
                                textFormat: TextEdit.PlainText
                                readOnly: true
                                selectByMouse: true
                                wrapMode: TextEdit.Wrap
                                font: advanced.monoFont(12)
                                color: Theme.onSurface
                                selectionColor: Theme.primary
                                selectedTextColor: Theme.onPrimary
                                padding: 12
                            }
                        }
                    }
                }
            }
        }
    }
}
