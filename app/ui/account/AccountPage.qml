import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import TessalyAi

// The account page: one scrolling column (at most 700 wide) of the brand,
// the main card of profile and preference tiles, the appearance card, the
// about card and the sign-out button. Everything it shows comes from its
// AccountPageModel; the theme comes from and goes to the root object.
Item {
    id: root
    objectName: "accountPage"
    property AppController controller: null
    property var workspace: null
    property OrvantaApp app: null
    readonly property AccountPageModel model: account

    AccountPageModel {
        id: account
        controller: root.controller
        app: root.app
    }
    Component.onDestruction: account.leave()

    // Any chip, the selected one included, hands its mode to the root
    // object; the chip then shows the root object's mode again.
    function chooseTheme(chip, mode) {
        chip.checked = Qt.binding(() => root.app !== null && root.app.themeMode === mode)
        if (root.app)
            root.app.setThemeByName(mode)
    }

    // One row of a card: leading item or icon, title, subtitle, trailing controls.
    component Tile: ItemDelegate {
        id: tile
        property string iconName: ""
        property string title: ""
        property string subtitle: ""
        property bool clickable: true
        property alias leading: leadingHolder.data
        default property alias trailing: trailingRow.data
        Layout.fillWidth: true
        hoverEnabled: clickable
        down: clickable && pressed
        leftPadding: 18
        rightPadding: 14
        topPadding: 12
        bottomPadding: 12
        // A tile that acts is a stop of the Tab chain; one that only shows is not.
        focusPolicy: clickable ? Qt.StrongFocus : Qt.NoFocus
        background: Rectangle {
            color: tile.clickable && (tile.down || tile.hovered)
                   ? Qt.rgba(Theme.onSurface.r, Theme.onSurface.g, Theme.onSurface.b, tile.down ? 0.08 : 0.04)
                   : "transparent"
            FocusRing {
                anchors.fill: parent
                radius: 0
                shown: tile.visualFocus
            }
        }
        contentItem: RowLayout {
            spacing: Theme.spaceXXL
            Item {
                id: leadingHolder
                visible: children.length > 0
                implicitWidth: childrenRect.width
                implicitHeight: childrenRect.height
                Layout.alignment: Qt.AlignVCenter
            }
            AppIcon {
                visible: tile.iconName.length > 0 && leadingHolder.children.length === 0
                name: tile.iconName
                size: 22
                color: Theme.listIcon
                Layout.alignment: Qt.AlignVCenter
            }
            ColumnLayout {
                spacing: 3
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                Label {
                    objectName: tile.objectName.length > 0 ? tile.objectName + "Title" : ""
                    text: tile.title
                    textFormat: Text.PlainText
                    font: Theme.font(Theme.emphasisSize, Font.Medium)
                    color: Theme.onSurface
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
                Label {
                    objectName: tile.objectName.length > 0 ? tile.objectName + "Subtitle" : ""
                    visible: tile.subtitle.length > 0
                    text: tile.subtitle
                    textFormat: Text.PlainText
                    font: Theme.font(Theme.labelSize)
                    color: Theme.onSurfaceVariant
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
            }
            RowLayout {
                id: trailingRow
                spacing: Theme.spaceXS
                Layout.alignment: Qt.AlignVCenter
            }
        }
    }

    component Divider: AppDivider {
        Layout.fillWidth: true
        Layout.leftMargin: 18
        Layout.rightMargin: 18
    }

    component Heading: Label {
        textFormat: Text.PlainText
        font: Theme.font(Theme.subtitleSize, Font.DemiBold)
        color: Theme.onSurface
    }

    FocusInView { flickable: scroller }

    Flickable {
        id: scroller
        objectName: "accountScroll"
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 48
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: AppScrollBar {}

        ColumnLayout {
            id: column
            x: Math.max(24, (scroller.width - width) / 2)
            y: 24
            width: Math.min(700, scroller.width - 48)
            spacing: Theme.space3XL

            Brand {
                large: true
                showTagline: true
                Layout.alignment: Qt.AlignHCenter
                Layout.bottomMargin: 4
            }

            AppCard {
                objectName: "accountMainCard"
                Layout.fillWidth: true
                implicitHeight: mainColumn.implicitHeight + 12
                ColumnLayout {
                    id: mainColumn
                    anchors.left: parent.left
                    anchors.right: parent.right
                    y: 6
                    spacing: 0

                    Tile {
                        objectName: "profileTile"
                        clickable: false
                        title: account.title
                        subtitle: account.accountLine
                        leading: AccountAvatar {
                            page: account
                        }
                        AppButton {
                            objectName: "nicknameButton"
                            variant: "text"
                            text: qsTr("修改")
                            onClicked: account.editNickname()
                        }
                    }
                    Divider {}
                    Tile {
                        objectName: "presetTile"
                        clickable: false
                        iconName: "person"
                        title: qsTr("预设头像")
                        subtitle: qsTr("选择一个系统头像，或在上方菜单上传自定义头像")
                        AppIconButton {
                            objectName: "resetAvatarButton"
                            iconName: "refresh"
                            tip: qsTr("使用默认头像")
                            onClicked: account.resetAvatar()
                        }
                    }
                    Flow {
                        objectName: "presetRow"
                        spacing: Theme.spaceL
                        Layout.fillWidth: true
                        Layout.leftMargin: 18
                        Layout.rightMargin: 18
                        Layout.bottomMargin: 14
                        Repeater {
                            model: account.presets
                            onItemAdded: (index, item) => item.picked.connect(account.choosePreset)
                            delegate: Rectangle {
                                id: preset
                                required property var modelData
                                objectName: "preset_" + modelData.id
                                readonly property bool selected: modelData.selected
                                signal picked(string id)
                                width: 48
                                height: 48
                                radius: height / 2
                                color: "transparent"
                                border.width: 2
                                border.color: selected ? Theme.primary : "transparent"
                                Image {
                                    anchors.centerIn: parent
                                    width: 44
                                    height: 44
                                    source: preset.modelData.source
                                    sourceSize.width: 88
                                    sourceSize.height: 88
                                    fillMode: Image.PreserveAspectCrop
                                    smooth: true
                                }
                                HoverHandler { id: presetHover; cursorShape: Qt.PointingHandCursor }
                                TapHandler { onTapped: preset.picked(preset.modelData.id) }
                                scale: presetHover.hovered ? 1.06 : 1.0
                                Behavior on scale { NumberAnimation { duration: 100 } }
                            }
                        }
                    }
                    Divider {}
                    Tile {
                        objectName: "identityTile"
                        clickable: false
                        iconName: "verified"
                        title: qsTr("关联身份")
                        subtitle: account.identities
                        AppIcon {
                            objectName: account.ssoLinked ? "identityLinked" : "identityUnlinked"
                            name: account.ssoLinked ? "link" : "link_off"
                            size: 20
                            color: account.ssoLinked ? Theme.primary : Theme.listIcon
                        }
                    }
                    Divider {}
                    Tile {
                        objectName: "sidebarTile"
                        iconName: "menu"
                        title: qsTr("自定义侧栏")
                        subtitle: qsTr("调整顺序、隐藏条目")
                        onClicked: account.customizeSidebar()
                        AppIcon { name: "chevron_right"; size: 18; color: Theme.listIcon }
                    }
                    Divider {}
                    Tile {
                        objectName: "languageTile"
                        clickable: false
                        iconName: "globe"
                        title: qsTr("界面语言")
                        subtitle: account.languageName
                        MenuButton {
                            objectName: "languageMenu"
                            text: account.language === "en" ? "English" : "简体中文"
                            chevron: true
                            entries: [{ text: "简体中文", value: "zh" }, { text: "English", value: "en" }]
                            onChosen: (value) => account.chooseLanguage(value)
                        }
                    }
                    Divider {}
                    Tile {
                        objectName: "sendKeyTile"
                        clickable: false
                        iconName: "chat"
                        title: qsTr("发送方式")
                        subtitle: ComposerPrefs.sendWithEnter ? qsTr("回车发送") : qsTr("Ctrl + 回车发送")
                        MenuButton {
                            objectName: "sendKeyMenu"
                            text: ComposerPrefs.sendWithEnter ? qsTr("回车发送") : qsTr("Ctrl + 回车发送")
                            chevron: true
                            entries: [{ text: qsTr("回车发送"), value: "enter" },
                                      { text: qsTr("Ctrl + 回车发送"), value: "ctrl" }]
                            onChosen: (value) => ComposerPrefs.setSendWithEnter(value === "enter")
                        }
                    }
                    Divider {}
                    Tile {
                        objectName: "passwordTile"
                        iconName: "lock"
                        title: qsTr("修改密码")
                        onClicked: account.changePassword()
                        AppIcon { name: "chevron_right"; size: 18; color: Theme.listIcon }
                    }
                    Divider {
                        objectName: "phoneDivider"
                        visible: account.showPhone
                    }
                    // Administrators never see it, and it loads nothing for them.
                    Loader {
                        id: phoneLoader
                        objectName: "phoneTileLoader"
                        active: account.showPhone
                        visible: active
                        Layout.fillWidth: true
                        Component.onCompleted: phoneLoader.setSource("PhoneBindingTile.qml", { controller: root.controller })
                    }
                    Divider {}
                    Tile {
                        objectName: "logTile"
                        iconName: "description"
                        title: qsTr("运行日志")
                        subtitle: qsTr("排查问题时提供给技术支持")
                        onClicked: account.openLogFolder()
                        AppIcon { name: "folder"; size: 18; color: Theme.listIcon }
                    }
                    Divider {}
                    Tile {
                        objectName: "updateTile"
                        iconName: "cloud_sync"
                        title: qsTr("检查更新")
                        subtitle: qsTr("当前版本") + " " + account.version
                        onClicked: account.checkForUpdates()
                        AppIcon { name: "chevron_right"; size: 18; color: Theme.listIcon }
                    }
                    Divider {}
                    Tile {
                        objectName: "changelogTile"
                        iconName: "history"
                        title: qsTr("更新日志")
                        subtitle: qsTr("查看近期版本与改进")
                        onClicked: account.showChangelog()
                        AppIcon { name: "chevron_right"; size: 18; color: Theme.listIcon }
                    }
                }
            }

            AppCard {
                objectName: "appearanceCard"
                Layout.fillWidth: true
                implicitHeight: appearance.implicitHeight + 36
                ColumnLayout {
                    id: appearance
                    anchors.fill: parent
                    anchors.margins: 18
                    spacing: Theme.spaceXL
                    RowLayout {
                        spacing: Theme.spaceM
                        AppIcon { name: "palette"; size: 20; color: Theme.primary }
                        Heading { text: "外观" }
                    }
                    Row {
                        spacing: Theme.spaceM
                        Chip {
                            id: systemChip
                            objectName: "themeChip_system"
                            text: qsTr("跟随系统")
                            checkable: true
                            checked: root.app !== null && root.app.themeMode === "system"
                            onClicked: root.chooseTheme(systemChip, "system")
                        }
                        Chip {
                            id: lightChip
                            objectName: "themeChip_light"
                            text: qsTr("浅色")
                            checkable: true
                            checked: root.app !== null && root.app.themeMode === "light"
                            onClicked: root.chooseTheme(lightChip, "light")
                        }
                        Chip {
                            id: darkChip
                            objectName: "themeChip_dark"
                            text: qsTr("深色")
                            checkable: true
                            checked: root.app !== null && root.app.themeMode === "dark"
                            onClicked: root.chooseTheme(darkChip, "dark")
                        }
                    }
                }
            }

            AppCard {
                objectName: "aboutCard"
                Layout.fillWidth: true
                implicitHeight: about.implicitHeight + 36
                ColumnLayout {
                    id: about
                    anchors.fill: parent
                    anchors.margins: 18
                    spacing: Theme.spaceS
                    Heading { text: "关于TessalyAi" }
                    Label {
                        text: "把脑海里的想法，变成手边的成果。"
                        font: Theme.font(Theme.controlSize)
                        color: Theme.onSurface
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                    }
                    Label {
                        objectName: "aboutVersion"
                        text: "原生客户端 " + account.version
                        font: Theme.font(Theme.labelSize)
                        color: Theme.onSurfaceVariant
                    }
                    Label {
                        text: "账号、对话、助手与工作文件在多端共用。"
                        font: Theme.font(Theme.labelSize)
                        color: Theme.onSurfaceVariant
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                    }
                    AppButton {
                        objectName: "licensesButton"
                        variant: "text"
                        text: qsTr("开源许可")
                        Layout.leftMargin: -8
                        onClicked: account.showLicenses()
                    }
                }
            }

            AppButton {
                objectName: "signOutButton"
                variant: "outlined"
                iconName: "logout"
                text: qsTr("退出登录")
                Layout.fillWidth: true
                onClicked: account.signOut()
            }
        }
    }
}
