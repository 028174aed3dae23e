pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import TessalyAi

// The user's own runtime container: its state, its limits and the start,
// stop and remove buttons, and a note on what stopping and removing keep.
Item {
    id: root
    objectName: "userRuntimePage"
    property AppController controller: null
    property var workspace: null
    readonly property alias model: runtime

    UserRuntimePageModel {
        id: runtime
        controller: root.controller
    }

    PageScaffold {
        anchors.fill: parent
        page: runtime
        title: "我的运行环境"

        content: Flickable {
            id: scroller
            objectName: "runtimeBody"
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
                    objectName: "runtimeStatus"
                    Layout.fillWidth: true
                    implicitHeight: statusColumn.implicitHeight + 36
                    ColumnLayout {
                        id: statusColumn
                        x: 18
                        y: 18
                        width: parent.width - 36
                        spacing: Theme.space3XL
                        RowLayout {
                            spacing: Theme.spaceL
                            AppIcon {
                                objectName: "runtimeStatusIcon"
                                name: runtime.statusIcon
                                size: 26
                                color: runtime.running ? Theme.primary : Theme.outline
                            }
                            Label {
                                objectName: "runtimeStatusText"
                                text: runtime.statusText
                                font: Theme.font(Theme.subtitleSize, Font.DemiBold)
                                color: Theme.onSurface
                            }
                        }
                        Flow {
                            Layout.fillWidth: true
                            spacing: Theme.spaceL
                            Repeater {
                                model: runtime.tiles
                                delegate: Rectangle {
                                    id: tile
                                    required property int index
                                    required property var modelData
                                    width: 130
                                    height: tileColumn.implicitHeight + 20
                                    // 8 px between lines, 10 across.
                                    radius: Theme.listRowRadius
                                    color: Theme.fieldFill
                                    ColumnLayout {
                                        id: tileColumn
                                        x: 12
                                        y: 10
                                        width: parent.width - 24
                                        spacing: 3
                                        Label {
                                            text: tile.modelData.label
                                            textFormat: Text.PlainText
                                            font: Theme.font(Theme.tinySize)
                                            color: Theme.onSurfaceVariant
                                        }
                                        Label {
                                            objectName: "runtimeTile" + tile.index
                                            text: tile.modelData.value
                                            textFormat: Text.PlainText
                                            font: Theme.font(Theme.controlSize)
                                            color: Theme.onSurface
                                            elide: Text.ElideRight
                                            Layout.fillWidth: true
                                        }
                                    }
                                }
                            }
                        }
                        RowLayout {
                            spacing: Theme.spaceM
                            Repeater {
                                model: runtime.actions
                                delegate: AppButton {
                                    id: action
                                    required property int index
                                    required property var modelData
                                    objectName: "runtime_" + modelData.key
                                    variant: action.index === 0 ? "filled" : action.index === 1 ? "outlined" : "text"
                                    iconName: action.index === 0 ? "play" : action.index === 1 ? "stop" : "delete"
                                    text: modelData.text
                                    widestText: modelData.widestText
                                    enabled: modelData.enabled
                                    iconColor: action.index === 2 ? Theme.error : action.foregroundColor
                                    onClicked: runtime.run(action.modelData.key)
                                }
                            }
                        }
                    }
                }

                AppCard {
                    objectName: "runtimeNote"
                    Layout.fillWidth: true
                    implicitHeight: noteRow.implicitHeight + 32
                    RowLayout {
                        id: noteRow
                        x: 18
                        y: 16
                        width: parent.width - 36
                        spacing: Theme.spaceXL
                        AppIcon {
                            name: "info"
                            size: 20
                            color: Theme.primary
                            Layout.alignment: Qt.AlignTop
                        }
                        ColumnLayout {
                            spacing: Theme.spaceXS
                            Layout.fillWidth: true
                            Label {
                                text: "数据保留说明"
                                font: Theme.font(Theme.emphasisSize, Font.Medium)
                                color: Theme.onSurface
                            }
                            Label {
                                text: "停止/移除只影响容器与运行依赖，私有数据（工作区与项目文件）会保留；如需彻底清理，请在服务器侧删除用户数据目录。"
                                font: Theme.font(Theme.labelSize)
                                color: Theme.onSurfaceVariant
                                wrapMode: Text.Wrap
                                Layout.fillWidth: true
                            }
                        }
                    }
                }
            }
        }
    }
}
