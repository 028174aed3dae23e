pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import TessalyAi

// Role templates: the roles on the left, the selected role's permissions on
// the right as chips grouped by category, saved as one set.
Item {
    id: root
    objectName: "adminRolesPage"
    property AppController controller: null
    readonly property alias model: roles

    AdminRolesPageModel {
        id: roles
        controller: root.controller
    }

    Component.onDestruction: roles.leave()

    RowLayout {
        anchors.fill: parent
        spacing: 0

        // --- the roles ---------------------------------------------------------------
        ColumnLayout {
            Layout.preferredWidth: 260
            Layout.maximumWidth: 260
            Layout.fillWidth: false
            Layout.fillHeight: true
            spacing: 0

            RowLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 20
                Layout.rightMargin: 10
                Layout.topMargin: 14
                Layout.bottomMargin: 10
                spacing: Theme.spaceXXS
                Label {
                    objectName: "rolesTitle"
                    text: "角色模板"
                    font: Theme.titleLarge
                    color: Theme.onSurface
                    Layout.fillWidth: true
                }
                AppIconButton {
                    objectName: "rolesRefresh"
                    iconName: "refresh"
                    tip: "刷新"
                    enabled: !roles.busy
                    onClicked: roles.load()
                }
                AppIconButton {
                    objectName: "rolesCreate"
                    iconName: "plus"
                    iconColor: Theme.primary
                    tip: "新建角色"
                    onClicked: roles.create()
                }
            }

            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true

                EmptyState {
                    objectName: "rolesEmpty"
                    anchors.fill: parent
                    visible: roles.showEmpty
                    icon: "badge"
                    title: "暂无角色"
                    message: "创建自定义角色以分配权限。"
                }

                ListView {
                    objectName: "rolesList"
                    anchors.fill: parent
                    anchors.leftMargin: 10
                    anchors.rightMargin: 10
                    visible: !roles.showEmpty
                    clip: true
                    spacing: Theme.spaceXXS
                    model: roles.rows
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: AppScrollBar {}
                    delegate: ItemDelegate {
                        id: roleRow
                        required property int index
                        required property int row
                        required property string title
                        required property string subtitle
                        required property bool selected
                        objectName: "role_" + index
                        width: ListView.view.width
                        leftPadding: 12
                        rightPadding: 12
                        topPadding: 8
                        bottomPadding: 8
                        hoverEnabled: true
                        focusPolicy: Qt.StrongFocus
                        onClicked: roles.select(roleRow.row)
                        background: Rectangle {
                            radius: Theme.listRowRadius
                            color: roleRow.selected ? Theme.secondaryContainer
                                 : roleRow.hovered ? Qt.rgba(Theme.onSurface.r, Theme.onSurface.g, Theme.onSurface.b, 0.05)
                                 : "transparent"
                            FocusRing {
                                anchors.fill: parent
                                radius: parent.radius
                                shown: roleRow.visualFocus
                            }
                        }
                        contentItem: ColumnLayout {
                            spacing: Theme.spaceXXS
                            Label {
                                text: roleRow.title
                                textFormat: Text.PlainText
                                font: Theme.font(Theme.bodySize, Font.Medium)
                                color: roleRow.selected ? Theme.onSecondaryContainer : Theme.onSurface
                                elide: Text.ElideRight
                                Layout.fillWidth: true
                            }
                            Label {
                                text: roleRow.subtitle
                                textFormat: Text.PlainText
                                font: Theme.font(Theme.smallSize)
                                color: Theme.onSurfaceVariant
                                elide: Text.ElideRight
                                Layout.fillWidth: true
                            }
                        }
                    }
                }
            }
        }

        Rectangle {
            Layout.fillHeight: true
            implicitWidth: 1
            color: Theme.outlineVariant
        }

        // --- the selected role -------------------------------------------------------
        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            EmptyState {
                objectName: "roleNone"
                visible: !roles.hasSelection
                icon: "tune"
                title: "选择一个角色"
                message: "右侧可查看与调整权限。"
                Layout.fillWidth: true
                Layout.fillHeight: true
            }

            Flickable {
                id: detail
                objectName: "roleDetail"
                visible: roles.hasSelection
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                contentWidth: width
                contentHeight: column.implicitHeight + 40
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: AppScrollBar {}

                ColumnLayout {
                    id: column
                    x: 28
                    y: 20
                    width: detail.width - 56
                    spacing: 0

                    RowLayout {
                        spacing: Theme.spaceL
                        Layout.fillWidth: true
                        Label {
                            objectName: "roleName"
                            text: roles.selectedName
                            textFormat: Text.PlainText
                            font: Theme.font(Theme.headlineSize, Font.DemiBold)
                            color: Theme.onSurface
                            elide: Text.ElideRight
                            Layout.maximumWidth: implicitWidth
                            Layout.fillWidth: true
                        }
                        Badge {
                            objectName: "roleReadOnly"
                            visible: roles.readOnly
                            text: "只读"
                            tint: Theme.onSurfaceVariant
                        }
                        Item { Layout.fillWidth: true }
                        AppIconButton {
                            objectName: "roleDelete"
                            visible: roles.deletable
                            iconName: "delete"
                            iconColor: Theme.error
                            tip: "删除角色"
                            onClicked: roles.remove()
                        }
                    }

                    Label {
                        objectName: "roleDescription"
                        visible: roles.hasDescription
                        text: roles.description
                        textFormat: Text.PlainText
                        font: Theme.font(Theme.compactSize)
                        color: Theme.onSurfaceVariant
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                        Layout.topMargin: 4
                    }

                    // The page's only error display: inside the selected role, so a
                    // failed load with no role selected shows just the empty panes.
                    ErrorStrip {
                        objectName: "rolesError"
                        visible: roles.error.length > 0
                        message: roles.error
                        Layout.fillWidth: true
                        Layout.topMargin: 14
                    }

                    Repeater {
                        model: roles.groups
                        delegate: ColumnLayout {
                            id: group
                            required property int index
                            required property var modelData
                            spacing: Theme.spaceL
                            Layout.fillWidth: true
                            Layout.topMargin: 22
                            Label {
                                objectName: "groupHeading_" + group.index
                                text: group.modelData.heading
                                textFormat: Text.PlainText
                                font: Theme.font(Theme.labelSize, Font.DemiBold)
                                color: Theme.onSurfaceVariant
                            }
                            Flow {
                                spacing: Theme.spaceM
                                Layout.fillWidth: true
                                Repeater {
                                    model: group.modelData.entries
                                    delegate: Chip {
                                        required property var modelData
                                        objectName: "perm_" + modelData.key
                                        text: modelData.label
                                        checkable: true
                                        checked: modelData.checked
                                        enabled: !roles.readOnly
                                        onToggled: roles.setPermission(modelData.key, checked)
                                    }
                                }
                            }
                        }
                    }

                    AppButton {
                        objectName: "roleSave"
                        text: roles.saving ? "保存中…" : "保存权限"
                        iconName: "check"
                        enabled: !roles.readOnly && !roles.saving
                        Layout.alignment: Qt.AlignRight
                        Layout.topMargin: 28
                        onClicked: roles.save()
                    }
                }
            }
        }
    }
}
