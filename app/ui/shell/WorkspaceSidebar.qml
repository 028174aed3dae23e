pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import QtQuick.Controls.Material
import TessalyAi

// The workspace frame's sidebar: brand, agent choice, "开启新灵感", the
// destination tiles and the grouped conversation list scroll together;
// the unread tile and the user tile stay at the bottom.
Rectangle {
    id: sidebar
    objectName: "sidebar"
    property WorkspaceModel model: null
    readonly property color hoverTint: Qt.rgba(Theme.onSurface.r, Theme.onSurface.g, Theme.onSurface.b,
                                               Theme.dark ? 0.07 : 0.045)
    readonly property color selectedTint: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b,
                                                  Theme.dark ? 0.22 : 0.11)

    color: Theme.surfaceContainerLow

    ListSlot { id: slot }
    // A control of the list's head or foot that takes the keyboard comes
    // into view, as a row does.
    FocusInView { flickable: list }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ListView {
            id: list
            objectName: "conversationList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: sidebar.model ? sidebar.model.conversations : null
            // No current row: a view gives its current row the focus whenever
            // the rows change, which would take it from the search field (in
            // the header) while the user types.
            currentIndex: -1
            ScrollBar.vertical: AppScrollBar {}

            // The conversation row the keyboard is on, in place of the
            // current row: the one row Tab stops at, which Up and Down move.
            // Until a row was chosen, the first conversation's.
            property int keyRow: -1
            readonly property int tabRow: (list.count, list.model ? list.model.threadRowNear(list.keyRow) : -1)

            // The row at `row` takes the keyboard (its delegate answers).
            signal keyFocusWanted(int row)
            function stepKeyRow(from, step) {
                const next = list.model.threadRowAfter(from, step)
                if (next < 0)
                    return
                list.positionViewAtIndex(next, ListView.Contain)
                list.keyFocusWanted(next)
            }

            // When the header grows (the agents and conversations arrive
            // after the frame) a list shown from its top stays at its top.
            property bool atTop: true
            onContentYChanged: atTop = contentY <= originY + 0.5
            onOriginYChanged: if (atTop) contentY = originY

            header: slot.component
            footer: slot.component

            // The head, in the list's header slot: it scrolls with the rows.
            ColumnLayout {
                parent: list.headerItem
                width: list.width
                spacing: 0

                Brand {
                    showTagline: true
                    Layout.fillWidth: true
                    Layout.leftMargin: 18
                    Layout.rightMargin: 14
                    Layout.topMargin: 18
                    Layout.bottomMargin: 16
                }

                // The agent selector.
                ColumnLayout {
                    visible: sidebar.model.agentSelectorVisible
                    spacing: 5
                    Layout.fillWidth: true
                    Layout.leftMargin: 14
                    Layout.rightMargin: 14
                    Layout.bottomMargin: 12
                    Label {
                        text: qsTr("当前助手")
                        font: Theme.font(Theme.smallSize, Font.Medium)
                        color: Theme.onSurfaceVariant
                        Layout.leftMargin: 2
                    }
                    ComboBox {
                        id: agentBox
                        objectName: "agentSelector"
                        Layout.fillWidth: true
                        model: sidebar.model.agentNames
                        currentIndex: sidebar.model.currentAgentIndex
                        displayText: currentIndex >= 0 ? currentText : ""
                        font: Theme.font(Theme.bodySize, Font.Medium)
                        topInset: 0
                        bottomInset: 0
                        leftPadding: 12
                        implicitHeight: 40
                        onActivated: index => sidebar.model.chooseAgent(sidebar.model.agentIds[index])
                        // Closed, Enter opens the choices as Space does.
                        Keys.onReturnPressed: agentBox.popup.open()
                        Keys.onEnterPressed: agentBox.popup.open()
                        background: Rectangle {
                            radius: Theme.fieldRadius
                            color: Theme.fieldFill
                            border.width: 1
                            border.color: Theme.outlineVariant
                            FocusRing {
                                anchors.fill: parent
                                radius: parent.radius
                                shown: agentBox.visualFocus
                            }
                        }
                        contentItem: Text {
                            leftPadding: 0
                            rightPadding: agentBox.indicator.width + 4
                            text: agentBox.displayText
                            font: agentBox.font
                            color: Theme.onSurface
                            verticalAlignment: Text.AlignVCenter
                            elide: Text.ElideRight
                        }
                        delegate: ItemDelegate {
                            id: agentChoice
                            required property int index
                            required property string modelData
                            width: agentBox.width
                            highlighted: agentBox.highlightedIndex === index
                            contentItem: Text {
                                text: agentChoice.modelData
                                font: Theme.font(Theme.bodySize, agentChoice.index === agentBox.currentIndex ? Font.DemiBold : Font.Normal)
                                color: agentChoice.index === agentBox.currentIndex ? Theme.primary : Theme.onSurface
                                elide: Text.ElideRight
                                verticalAlignment: Text.AlignVCenter
                            }
                        }
                    }
                }

                // "开启新灵感"
                AppButton {
                    id: newChat
                    objectName: "newInspiration"
                    variant: "filled"
                    text: qsTr("开启新灵感")
                    enabled: sidebar.model.agentSelected
                    Layout.fillWidth: true
                    Layout.leftMargin: 14
                    Layout.rightMargin: 14
                    Layout.bottomMargin: 14
                    onClicked: sidebar.model.newChat()
                    contentItem: Item {
                        implicitHeight: newChatRow.implicitHeight
                        implicitWidth: newChatRow.implicitWidth
                        Row {
                            id: newChatRow
                            anchors.centerIn: parent
                            spacing: Theme.spaceS
                            AppIcon {
                                name: "plus"
                                size: 17
                                color: Theme.onPrimary
                                anchors.verticalCenter: parent.verticalCenter
                            }
                            Text {
                                text: newChat.text
                                font: newChat.font
                                color: Theme.onPrimary
                                anchors.verticalCenter: parent.verticalCenter
                            }
                        }
                    }
                }

                // The destinations.
                Repeater {
                    model: sidebar.model.destinations
                    delegate: AbstractButton {
                        id: tile
                        required property string destinationId
                        required property string title
                        required property string iconName
                        required property bool selected
                        objectName: "destination-" + destinationId
                        text: title
                        hoverEnabled: true
                        Layout.fillWidth: true
                        Layout.leftMargin: 8
                        Layout.rightMargin: 10
                        implicitHeight: 36
                        onClicked: sidebar.model.navigate(destinationId)
                        background: Rectangle {
                            radius: Theme.listRowRadius
                            color: tile.selected ? sidebar.selectedTint
                                 : tile.hovered ? sidebar.hoverTint : "transparent"
                            Behavior on color { ColorAnimation { duration: 110 } }
                            FocusRing {
                                anchors.fill: parent
                                radius: parent.radius
                                shown: tile.visualFocus
                            }
                        }
                        contentItem: RowLayout {
                            spacing: Theme.spaceXL
                            AppIcon {
                                name: tile.iconName
                                size: 18
                                color: tile.selected ? Theme.primary : Theme.listIcon
                                Layout.leftMargin: 10
                            }
                            Text {
                                text: tile.title
                                font: Theme.font(Theme.bodySize, tile.selected ? Font.DemiBold : Font.Normal)
                                color: tile.selected ? Theme.primary : Theme.onSurface
                                elide: Text.ElideRight
                                Layout.fillWidth: true
                            }
                        }
                    }
                }

                // The conversation list's heading.
                RowLayout {
                    spacing: Theme.spaceXS
                    Layout.fillWidth: true
                    Layout.leftMargin: 18
                    Layout.rightMargin: 10
                    Layout.topMargin: 18
                    Layout.bottomMargin: 6
                    Label {
                        text: qsTr("最近对话")
                        font: Theme.font(Theme.smallSize, Font.DemiBold, 0.4)
                        color: Theme.onSurfaceVariant
                        Layout.fillWidth: true
                    }
                    AppIconButton {
                        objectName: "refreshList"
                        iconName: "refresh"
                        iconSize: 15
                        padding: 5
                        enabled: sidebar.model.agentSelected
                        tip: qsTr("刷新列表")
                        onClicked: sidebar.model.refreshConversations()
                    }
                }

                // The search field.
                TextField {
                    id: search
                    objectName: "searchField"
                    visible: sidebar.model.searchVisible
                    Layout.fillWidth: true
                    Layout.leftMargin: 14
                    Layout.rightMargin: 14
                    Layout.bottomMargin: 6
                    text: sidebar.model.query
                    onTextEdited: sidebar.model.query = text
                    // Escape clears a search (and, with nothing typed, goes
                    // on to whatever else it closes).
                    Keys.onEscapePressed: event => {
                        event.accepted = search.text.length > 0
                        if (event.accepted)
                            sidebar.model.query = ""
                    }
                    placeholderText: qsTr("搜索对话")
                    font: Theme.font(Theme.controlSize)
                    color: Theme.onSurface
                    placeholderTextColor: Theme.onSurfaceVariant
                    selectionColor: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.3)
                    leftPadding: 34
                    rightPadding: searchClear.visible ? searchClear.width + 6 : 10
                    topPadding: 8
                    bottomPadding: 8
                    topInset: 0
                    bottomInset: 0
                    verticalAlignment: TextInput.AlignVCenter
                    background: Rectangle {
                        implicitHeight: 36
                        radius: Theme.fieldRadius
                        color: Theme.fieldFill
                        border.width: search.activeFocus ? Theme.focusBorderWidth : 1
                        border.color: search.activeFocus ? Theme.focusBorder : Theme.outlineVariant
                        AppIcon {
                            name: "search"
                            size: 16
                            color: Theme.onSurfaceVariant
                            anchors.left: parent.left
                            anchors.leftMargin: 11
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                    // Clears the search; out of the Tab chain, as Escape does the same.
                    AppIconButton {
                        id: searchClear
                        objectName: "searchClear"
                        visible: search.text.length > 0
                        focusPolicy: Qt.NoFocus
                        iconName: "close"
                        iconSize: 16
                        padding: 4
                        anchors.right: parent.right
                        anchors.rightMargin: 6
                        anchors.verticalCenter: parent.verticalCenter
                        onClicked: sidebar.model.query = ""
                    }
                }
            }

            delegate: Item {
                id: row
                required property int index
                required property string kind
                required property string text
                required property string threadId
                required property bool pinned
                required property bool turnActive
                required property bool awaitingUser
                required property bool selected
                required property string pinLabel
                readonly property bool isSection: kind === "section"
                // The row's menu, made the first time it opens and kept from then on.
                readonly property Menu actions: actionsMaker.object as Menu
                readonly property bool actionsOpen: actions !== null && actions.visible

                Connections {
                    target: list
                    function onKeyFocusWanted(wanted) {
                        if (wanted === row.index)
                            threadTile.forceActiveFocus(Qt.TabFocusReason)
                    }
                }
                // Below the menu button, or above it when the window has no
                // room below; never over it (a flip of the toolkit's would
                // put it there).
                function openActions() {
                    actionsMaker.active = true
                    const menu = row.actions
                    const gap = 4
                    const height = menu.implicitHeight > 0 ? menu.implicitHeight : 4 * 48 + 16
                    const top = menuButton.mapToItem(null, 0, 0).y
                    const window = menuButton.Window.window
                    const below = !window || top + menuButton.height + gap + height <= window.height
                                  || top - gap - height < 0
                    menu.popup(menuButton, 0, below ? menuButton.height + gap : -height - gap)
                }

                width: list.width
                height: isSection ? sectionLabel.implicitHeight + 18 : 36

                Label {
                    id: sectionLabel
                    objectName: "section-" + row.text
                    visible: row.isSection
                    text: row.text
                    font: Theme.font(Theme.captionSize, Font.Medium, 0.3)
                    color: Theme.onSurfaceVariant
                    anchors.left: parent.left
                    anchors.leftMargin: 18
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 5
                }

                AbstractButton {
                    id: threadTile
                    objectName: "thread-" + row.threadId
                    visible: !row.isSection
                    anchors.fill: parent
                    anchors.leftMargin: 8
                    anchors.rightMargin: 10
                    hoverEnabled: true
                    text: row.text
                    // The row that holds the keyboard keeps its stop until the
                    // keyboard leaves it, wherever the rows moved meanwhile.
                    focusPolicy: row.index === list.tabRow || threadTile.activeFocus ? Qt.StrongFocus : Qt.NoFocus
                    onActiveFocusChanged: if (threadTile.activeFocus) list.keyRow = row.index
                    onClicked: {
                        list.keyRow = row.index
                        sidebar.model.openConversation(row.threadId)
                    }
                    Keys.onUpPressed: list.stepKeyRow(row.index, -1)
                    Keys.onDownPressed: list.stepKeyRow(row.index, 1)
                    Keys.onMenuPressed: row.openActions()
                    Keys.onPressed: (event) => {
                        if (event.key === Qt.Key_F10 && event.modifiers === Qt.ShiftModifier) {
                            row.openActions()
                            event.accepted = true
                        }
                    }
                    background: Rectangle {
                        radius: Theme.listRowRadius
                        color: row.selected ? sidebar.selectedTint
                             : threadTile.hovered ? sidebar.hoverTint : "transparent"
                        Behavior on color { ColorAnimation { duration: 110 } }
                        FocusRing {
                            anchors.fill: parent
                            radius: parent.radius
                            shown: threadTile.visualFocus
                        }
                    }
                    contentItem: RowLayout {
                        spacing: Theme.spaceS
                        AppIcon {
                            objectName: "awaiting-" + row.threadId
                            visible: row.awaitingUser
                            name: "pending"
                            size: 15
                            color: Theme.tertiary
                            Layout.leftMargin: 10
                        }
                        BusyIndicator {
                            objectName: "active-" + row.threadId
                            visible: row.turnActive
                            running: visible
                            implicitWidth: 16
                            implicitHeight: 16
                            padding: 0
                            Material.accent: Theme.primary
                            Layout.leftMargin: row.awaitingUser ? 0 : 8
                        }
                        Text {
                            text: row.text
                            font: Theme.font(Theme.controlSize, row.selected ? Font.Medium : Font.Normal)
                            color: row.selected ? Theme.primary : Theme.onSurface
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            Layout.fillWidth: true
                            Layout.leftMargin: row.awaitingUser || row.turnActive ? 0 : 10
                        }
                        AppIconButton {
                            id: menuButton
                            objectName: "threadMenu-" + row.threadId
                            iconName: "more_vert"
                            iconSize: 16
                            padding: 4
                            opacity: threadTile.hovered || row.selected || row.actionsOpen || hovered
                                     || threadTile.visualFocus ? 1 : 0.45
                            tip: qsTr("对话操作")
                            // The row's menu key opens it from the keyboard.
                            focusPolicy: Qt.NoFocus
                            onClicked: row.openActions()
                        }
                    }
                }

                Instantiator {
                    id: actionsMaker
                    active: false
                    delegate: Menu {
                        objectName: "threadActions-" + row.threadId
                        Material.theme: Theme.dark ? Material.Dark : Material.Light
                        Material.background: Theme.card
                        Material.foreground: Theme.onSurface
                        font: Theme.font(Theme.controlSize)
                        MenuItem {
                            objectName: "rename-" + row.threadId
                            text: qsTr("重命名")
                            onTriggered: sidebar.model.threadAction(row.threadId, "rename")
                        }
                        MenuItem {
                            objectName: "pin-" + row.threadId
                            text: row.pinLabel
                            onTriggered: sidebar.model.threadAction(row.threadId, "pin")
                        }
                        MenuItem {
                            objectName: "rebind-" + row.threadId
                            text: qsTr("重绑会话")
                            onTriggered: sidebar.model.threadAction(row.threadId, "rebind")
                        }
                        MenuItem {
                            objectName: "delete-" + row.threadId
                            text: qsTr("删除对话")
                            Material.foreground: Theme.error
                            onTriggered: sidebar.model.threadAction(row.threadId, "delete")
                        }
                    }
                }
            }

            // The foot, in the list's footer slot.
            Item {
                parent: list.footerItem
                width: list.width
                height: emptyText.visible ? emptyText.implicitHeight + 36 : 12
                Label {
                    id: emptyText
                    objectName: "listEmptyText"
                    visible: sidebar.model.listEmptyText.length > 0
                    text: sidebar.model.listEmptyText
                    font: Theme.font(Theme.compactSize)
                    color: Theme.onSurfaceVariant
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.margins: 18
                }
            }
        }

        AppDivider { Layout.fillWidth: true }

        // The unread tile.
        AbstractButton {
            id: unread
            objectName: "unreadTile"
            visible: sidebar.model.unreadVisible
            hoverEnabled: true
            Layout.fillWidth: true
            Layout.leftMargin: 8
            Layout.rightMargin: 8
            Layout.topMargin: 6
            implicitHeight: 50
            onClicked: sidebar.model.showNotifications()
            background: Rectangle {
                radius: Theme.listRowRadius
                color: unread.hovered ? sidebar.hoverTint : "transparent"
                FocusRing {
                    anchors.fill: parent
                    radius: parent.radius
                    shown: unread.visualFocus
                }
            }
            contentItem: RowLayout {
                spacing: Theme.spaceL
                Item {
                    Layout.leftMargin: 8
                    implicitWidth: Math.max(30, badge.implicitWidth)
                    implicitHeight: 30
                    AppIcon {
                        anchors.centerIn: parent
                        name: "bell"
                        size: 20
                        color: Theme.listIcon
                    }
                    Badge {
                        id: badge
                        objectName: "unreadBadge"
                        text: sidebar.model.unreadBadge
                        solid: true
                        tint: Theme.error
                        anchors.right: parent.right
                        anchors.rightMargin: -6
                        anchors.top: parent.top
                        anchors.topMargin: -3
                    }
                }
                ColumnLayout {
                    spacing: 1
                    Layout.fillWidth: true
                    Layout.minimumWidth: 0
                    Text {
                        objectName: "unreadTitle"
                        text: sidebar.model.unreadTitle
                        font: Theme.font(Theme.controlSize, Font.Medium)
                        color: Theme.onSurface
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        Layout.fillWidth: true
                    }
                    Text {
                        text: qsTr("查看通知")
                        font: Theme.smallText
                        color: Theme.onSurfaceVariant
                        Layout.fillWidth: true
                    }
                }
            }
        }

        // The user tile.
        AbstractButton {
            id: userTile
            objectName: "userTile"
            hoverEnabled: true
            readonly property bool selected: sidebar.model.effectiveDestination === "account"
            Layout.fillWidth: true
            Layout.leftMargin: 8
            Layout.rightMargin: 8
            Layout.topMargin: 6
            Layout.bottomMargin: 8
            implicitHeight: 52
            onClicked: sidebar.model.navigate("account")
            background: Rectangle {
                radius: Theme.listRowRadius
                color: userTile.selected ? sidebar.selectedTint
                     : userTile.hovered ? sidebar.hoverTint : "transparent"
                FocusRing {
                    anchors.fill: parent
                    radius: parent.radius
                    shown: userTile.visualFocus
                }
            }
            contentItem: RowLayout {
                spacing: Theme.spaceL
                Rectangle {
                    Layout.leftMargin: 6
                    implicitWidth: 34
                    implicitHeight: 34
                    radius: height / 2
                    color: Theme.primaryContainer
                    AppIcon {
                        anchors.centerIn: parent
                        name: "person"
                        size: 19
                        color: Theme.onPrimaryContainer
                    }
                }
                ColumnLayout {
                    spacing: 1
                    Layout.fillWidth: true
                    Layout.minimumWidth: 0
                    Text {
                        objectName: "userName"
                        text: sidebar.model.userTitle
                        font: Theme.font(Theme.bodySize, Font.DemiBold)
                        color: Theme.onSurface
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        Layout.fillWidth: true
                    }
                    Text {
                        text: qsTr("账户与偏好")
                        font: Theme.smallText
                        color: Theme.onSurfaceVariant
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                    }
                }
                AppIcon {
                    name: "settings"
                    size: 18
                    color: Theme.listIcon
                    Layout.rightMargin: 8
                }
            }
        }
    }
}
