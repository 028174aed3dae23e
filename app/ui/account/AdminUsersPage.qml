import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import TessalyAi

// The administrators' list of user accounts: a search over user names and
// display names, one row per user with its initial, its state chips and its
// action menu, and the creation of a new user.
Item {
    id: root
    objectName: "adminUsersPage"
    property AppController controller: null
    readonly property alias model: users

    AdminUsersPageModel {
        id: users
        controller: root.controller
    }

    PageScaffold {
        anchors.fill: parent
        page: users
        title: "用户管理"
        // Title, search field, free space, refresh, 新建用户.
        afterTitle: Item {
            implicitWidth: 260
            implicitHeight: search.implicitHeight
            AppTextField {
                id: search
                objectName: "userSearch"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                placeholderText: "搜索用户名"
                field.leftPadding: 34
                field.topPadding: 7
                field.bottomPadding: 7
                field.background.implicitHeight: 34
                text: users.search
                onTextChanged: users.search = text
            }
            AppIcon {
                name: "search"
                size: 16
                color: Theme.onSurfaceVariant
                x: 11
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        actions: [
            AppButton {
                objectName: "createUser"
                text: "新建用户"
                iconName: "person"
                onClicked: users.create()
            }
        ]
        emptyIcon: "group"
        emptyTitle: "没有匹配的用户"
        emptyMessage: "换个关键词，或新建一个用户。"
        delegate: userRow
    }

    Component {
        id: userRow
        ItemDelegate {
            id: row
            required property int index
            required property int row
            required property string title
            required property string subtitle
            required property string initial
            required property bool me
            required property bool admin
            required property bool disabled
            required property bool locked
            required property var menu
            width: ListView.view ? ListView.view.width : implicitWidth
            leftPadding: 24
            rightPadding: 16
            topPadding: 10
            bottomPadding: 10
            hoverEnabled: true
            focusPolicy: Qt.NoFocus
            background: Rectangle {
                color: row.hovered ? Qt.rgba(Theme.onSurface.r, Theme.onSurface.g, Theme.onSurface.b, 0.03)
                                   : "transparent"
                AppDivider {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                }
            }
            contentItem: RowLayout {
                spacing: Theme.spaceXXL
                Rectangle {
                    objectName: "userAvatar"
                    implicitWidth: 36
                    implicitHeight: 36
                    radius: height / 2
                    color: row.admin ? Theme.secondaryContainer : Theme.primaryContainer
                    Layout.alignment: Qt.AlignVCenter
                    Label {
                        objectName: "userInitial"
                        anchors.centerIn: parent
                        text: row.initial
                        textFormat: Text.PlainText
                        font: Theme.titleMedium
                        color: row.admin ? Theme.onSecondaryContainer : Theme.onPrimaryContainer
                    }
                }
                ColumnLayout {
                    spacing: 3
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignVCenter
                    RowLayout {
                        id: nameLine
                        spacing: Theme.spaceS
                        Layout.fillWidth: true
                        Label {
                            objectName: "userName"
                            text: row.title
                            textFormat: Text.PlainText
                            font: Theme.font(Theme.emphasisSize, Font.Medium)
                            color: Theme.onSurface
                            elide: Text.ElideRight
                            // Room for the chips; long names give way first.
                            Layout.maximumWidth: Math.max(80, nameLine.width - 240)
                        }
                        Badge {
                            objectName: "chipMe"
                            visible: row.me
                            text: "我"
                            tint: Theme.primary
                        }
                        Badge {
                            objectName: "chipAdmin"
                            visible: row.admin
                            text: "管理员"
                            color: Theme.secondaryContainer
                            tint: Theme.onSecondaryContainer
                        }
                        Badge {
                            objectName: "chipDisabled"
                            visible: row.disabled
                            text: "已禁用"
                            tint: Theme.onSurfaceVariant
                        }
                        Badge {
                            objectName: "chipLocked"
                            visible: row.locked
                            text: "登录锁定"
                            color: Qt.rgba(Theme.error.r, Theme.error.g, Theme.error.b, Theme.dark ? 0.28 : 0.14)
                            tint: Theme.error
                        }
                        Item { Layout.fillWidth: true }
                    }
                    Label {
                        objectName: "userSubtitle"
                        text: row.subtitle
                        textFormat: Text.PlainText
                        font: Theme.font(Theme.labelSize)
                        color: Theme.onSurfaceVariant
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                    }
                }
                MenuButton {
                    objectName: "userMenu_" + row.index
                    iconName: "more_vert"
                    tip: "用户操作"
                    entries: row.menu
                    // Below the button: the rows start right under the header.
                    Layout.alignment: Qt.AlignVCenter
                    onChosen: value => users.choose(row.row, value)
                }
            }
        }
    }
}
