import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import QtQuick.Controls.Material
import TessalyAi

// The desktop workspace frame: the sidebar beside a column of the header,
// the controller's error and notice strips and the page of the effective
// destination. Wide (960 and more) the sidebar stands beside the column,
// narrow it is the content of a drawer that the header's menu button opens.
// Everything it shows comes from its WorkspaceModel.
Item {
    id: root
    objectName: "workspace"

    property AppController controller: null
    property OrvantaApp app: null
    // The window's UI services (dialogs, prompts, snack bars); by default the root object's.
    property QtObject ui: root.app ? (root.app.ui || null) : null
    readonly property WorkspaceModel model: frame

    WorkspaceModel {
        id: frame
        controller: root.controller
        app: root.app
        ui: root.ui
        view: root
        availableWidth: root.width
    }

    // A new page id, component or key builds a fresh page; a keyed page
    // therefore starts anew when another agent is selected.
    function loadPage() {
        page.source = ""
        if (String(frame.pageSource).length === 0)
            return
        const properties = { controller: root.controller }
        const extra = frame.pageProperties
        for (const name in extra)
            properties[name] = extra[name]
        page.setSource(frame.pageSource, properties)
    }
    Connections {
        target: frame
        function onPageChanged() { root.loadPage() }
    }
    Component.onCompleted: loadPage()

    Rectangle {
        anchors.fill: parent
        color: Theme.surface
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        Loader {
            id: wideSidebar
            active: frame.wide
            visible: active
            Layout.preferredWidth: 254
            Layout.fillHeight: true
            // Both sidebars get the frame's model as an initial property.
            Component.onCompleted: setSource("WorkspaceSidebar.qml", { model: frame })
        }
        AppDivider {
            vertical: true
            visible: frame.wide
            Layout.fillHeight: true
        }

        ColumnLayout {
            spacing: 0
            Layout.fillWidth: true
            Layout.fillHeight: true

            // The header.
            Rectangle {
                objectName: "workspaceHeader"
                color: Theme.surface
                Layout.fillWidth: true
                implicitHeight: 60

                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: frame.wide ? 24 : 10
                    anchors.rightMargin: 14
                    spacing: Theme.spaceS

                    AppIconButton {
                        objectName: "menuButton"
                        visible: !frame.wide
                        iconName: "menu"
                        iconSize: 20
                        padding: 8
                        tip: qsTr("导航菜单")
                        onClicked: frame.drawerOpen = true
                    }
                    ColumnLayout {
                        spacing: 1
                        Layout.fillWidth: true
                        Layout.minimumWidth: 0
                        Layout.leftMargin: frame.wide ? 0 : 4
                        Label {
                            objectName: "headerTitle"
                            text: frame.title
                            font: Theme.titleMedium
                            color: Theme.onSurface
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            Layout.fillWidth: true
                        }
                        Label {
                            objectName: "headerSubtitle"
                            visible: text.length > 0
                            text: frame.subtitle
                            font: Theme.smallText
                            color: Theme.onSurfaceVariant
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            Layout.fillWidth: true
                        }
                    }
                    AppIconButton {
                        objectName: "newChatButton"
                        visible: frame.chatActions
                        iconName: "new_chat"
                        iconSize: 19
                        padding: 8
                        tip: qsTr("新对话")
                        onClicked: frame.newChat()
                    }
                    AppIconButton {
                        objectName: "syncButton"
                        visible: frame.chatActions
                        enabled: frame.refreshEnabled
                        iconName: "refresh"
                        iconSize: 19
                        padding: 8
                        tip: qsTr("同步对话")
                        onClicked: frame.refreshHistory()
                    }
                    AppIconButton {
                        objectName: "accountButton"
                        visible: !frame.wide
                        iconName: "person"
                        iconSize: 20
                        padding: 8
                        tip: qsTr("账户")
                        onClicked: frame.navigate("account")
                    }
                }
            }
            AppDivider { Layout.fillWidth: true }

            ErrorStrip {
                objectName: "errorStrip"
                visible: frame.error.length > 0
                message: frame.error
                closable: true
                onCloseClicked: frame.clearError()
                Layout.fillWidth: true
            }
            ErrorStrip {
                objectName: "noticeStrip"
                visible: frame.notice.length > 0
                message: frame.notice
                info: true
                closable: true
                onCloseClicked: frame.clearError()
                Layout.fillWidth: true
            }

            // The page of the effective destination.
            Item {
                objectName: "pageArea"
                clip: true
                Layout.fillWidth: true
                Layout.fillHeight: true
                Loader {
                    id: page
                    objectName: "page"
                    anchors.fill: parent
                }
                // A destination whose page is not part of this build yet.
                EmptyState {
                    objectName: "pageMissing"
                    anchors.fill: parent
                    visible: String(frame.pageSource).length === 0
                    title: frame.title
                }
            }
        }
    }

    // The narrow layout's navigation drawer.
    Drawer {
        id: drawer
        objectName: "navigationDrawer"
        edge: Qt.LeftEdge
        width: Math.min(288, root.width - 56)
        height: root.height
        interactive: !frame.wide
        padding: 0
        Material.elevation: 8
        onOpened: frame.drawerOpen = true
        onClosed: frame.drawerOpen = false
        background: Rectangle { color: Theme.surfaceContainerLow }
        contentItem: Loader {
            active: !frame.wide
            Component.onCompleted: setSource("WorkspaceSidebar.qml", { model: frame })
        }
        Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, Theme.dark ? 0.5 : 0.28) }
    }
    Connections {
        target: frame
        function onChanged() {
            if (frame.drawerOpen && !drawer.opened && !drawer.visible)
                drawer.open()
            else if (!frame.drawerOpen && drawer.visible)
                drawer.close()
        }
    }
}
