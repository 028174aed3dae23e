pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import QtQuick.Controls.Material
import TessalyAi

// The compact workspace frame: the error and notice strips, the body of the
// selected tab (home, conversations, experts, mine) and the bottom
// navigation bar. The chat, the catalogue and the service pages are pushed
// over the frame. Everything it shows comes from its MobileWorkspaceModel.
Item {
    id: root
    objectName: "mobileWorkspace"

    property AppController controller: null
    property OrvantaApp app: null
    // The window's UI services; by default the root object's.
    property QtObject ui: root.app ? (root.app.ui || null) : null
    readonly property MobileWorkspaceModel model: frame
    readonly property alias stack: stack

    MobileWorkspaceModel {
        id: frame
        controller: root.controller
        ui: root.ui
        // The conversation screen; until this build has a compact one the
        // shared chat page shows under an app bar with a back button.
        onOpenChatRequested: {
            if (frame.compactChat())
                stack.push(frame.chatPageUrl(), { controller: root.controller })
            else
                stack.push(detailPage, { pageTitle: frame.agentName, component: frame.chatPageUrl(),
                                         arguments: { controller: root.controller } })
        }
        onOpenPageRequested: (title, component, properties, withRoot) => {
            const args = { controller: root.controller }
            if (withRoot)
                args.app = root.app
            for (const name in properties)
                args[name] = properties[name]
            stack.push(detailPage, { pageTitle: title, component: component, arguments: args })
        }
        onOpenCatalogueRequested: (component, section) => {
            const page = stack.push(component, { controller: root.controller, section: section })
            if (page)
                page.closed.connect(function(agentId) {
                    stack.pop()
                    frame.catalogueClosed(agentId)
                })
        }
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.surface
    }

    StackView {
        id: stack
        objectName: "mobileStack"
        anchors.fill: parent
        initialItem: frameView
        focus: true
        Keys.onBackPressed: (event) => { event.accepted = stack.depth > 1; if (stack.depth > 1) stack.pop() }
    }

    // A service page under an app bar with a back button.
    Component {
        id: detailPage
        Page {
            id: detail
            property string pageTitle
            property url component
            property var arguments: ({})
            background: Rectangle { color: Theme.surface }
            header: MobileAppBar {
                objectName: "pageBar"
                title: detail.pageTitle
                onBack: detail.StackView.view.pop()
            }
            Loader {
                anchors.fill: parent
                Component.onCompleted: setSource(detail.component, detail.arguments)
            }
        }
    }

    // The frame: strips, the tab's body and the navigation bar (the stack's first page).
        ColumnLayout {
            id: frameView
            spacing: 0

            ErrorStrip {
                objectName: "frameError"
                visible: frame.error.length > 0
                message: frame.error
                closable: true
                onCloseClicked: frame.clearError()
                Layout.fillWidth: true
                Layout.margins: 12
                Layout.bottomMargin: 0
            }
            ErrorStrip {
                objectName: "frameNotice"
                visible: frame.notice.length > 0
                message: frame.notice
                info: true
                closable: true
                onCloseClicked: frame.clearError()
                Layout.fillWidth: true
                Layout.margins: 12
                Layout.bottomMargin: 0
            }

            StackLayout {
                currentIndex: frame.shownTab
                Layout.fillWidth: true
                Layout.fillHeight: true

                // --- home -------------------------------------------------------------
                MobileTabList {
                    objectName: "homeTab"
                    refreshing: frame.refreshing
                    onRefreshRequested: frame.refresh()

                    RowLayout {
                        Layout.fillWidth: true
                        Brand {}
                        Item { Layout.fillWidth: true }
                        RoundIconButton {
                            objectName: "homeProfile"
                            iconName: "person"
                            tip: "我的"
                            onClicked: frame.tab = 3
                        }
                    }
                    ColumnLayout {
                        spacing: Theme.spaceXS
                        Layout.fillWidth: true
                        Layout.topMargin: 8
                        Label {
                            objectName: "greeting"
                            text: frame.greeting
                            font: Theme.font(Theme.displaySize, Font.ExtraBold)
                            color: Theme.onSurface
                            elide: Text.ElideRight
                            Layout.fillWidth: true
                        }
                        Label {
                            text: "今天的灵感，从这里开始。"
                            font: Theme.font(Theme.emphasisSize)
                            color: Theme.onSurfaceVariant
                        }
                    }
                    // The start card.
                    Rectangle {
                        objectName: "startCard"
                        radius: Theme.radiusHuge
                        Layout.fillWidth: true
                        implicitHeight: startColumn.implicitHeight + 44
                        gradient: Gradient {
                            orientation: Gradient.Horizontal
                            GradientStop { position: 0.0; color: Theme.primary }
                            GradientStop { position: 1.0; color: "#006D6B" }
                        }
                        ColumnLayout {
                            id: startColumn
                            anchors.fill: parent
                            anchors.margins: 22
                            spacing: Theme.spaceS
                            AppIcon { name: "bolt"; size: 26; color: "white" }
                            Label {
                                text: "让想法，马上开始。"
                                font: Theme.font(Theme.headlineSize, Font.ExtraBold)
                                color: "white"
                                Layout.topMargin: 4
                            }
                            Label {
                                text: "灵感一响，Tessaly登场。"
                                font: Theme.font(Theme.compactSize)
                                color: Qt.rgba(1, 1, 1, 0.78)
                            }
                            Button {
                                id: startButton
                                objectName: "startChat"
                                text: "开始新对话"
                                enabled: frame.hasAgent
                                onClicked: frame.openChat()
                                Layout.topMargin: 10
                                topInset: 0
                                bottomInset: 0
                                leftPadding: 18
                                rightPadding: 18
                                topPadding: 10
                                bottomPadding: 10
                                font: Theme.font(Theme.emphasisSize, Font.Bold)
                                opacity: enabled ? 1 : 0.55
                                contentItem: Row {
                                    spacing: Theme.spaceS
                                    Text {
                                        text: startButton.text
                                        font: startButton.font
                                        color: "#00504E"
                                        anchors.verticalCenter: parent.verticalCenter
                                    }
                                    AppIcon {
                                        name: "arrow_forward"
                                        size: 16
                                        color: "#00504E"
                                        anchors.verticalCenter: parent.verticalCenter
                                    }
                                }
                                background: Rectangle {
                                    radius: height / 2
                                    color: startButton.down ? "#E0F2F1" : "white"
                                    FocusRing {
                                        anchors.fill: parent
                                        radius: parent.radius
                                        shown: startButton.visualFocus
                                    }
                                }
                            }
                        }
                    }
                    SectionTitle {
                        title: "当前专家"
                        action: "全部专家"
                        actionName: "allExperts"
                        onActionClicked: frame.tab = 2
                    }
                    EmptyCard {
                        objectName: "noAgentCard"
                        visible: !frame.hasAgent
                        title: "还没有可用助手"
                        body: "前往助手页选择或创建。"
                    }
                    TileCard {
                        objectName: "currentAgentCard"
                        visible: frame.hasAgent
                        iconName: "sparkles"
                        heading: frame.agentName
                        caption: frame.agentRole
                        onClicked: frame.openChat()
                    }
                    SectionTitle {
                        title: "最近会话"
                        action: "查看全部"
                        actionName: "allConversations"
                        onActionClicked: frame.tab = 1
                    }
                    EmptyCard {
                        objectName: "noRecentCard"
                        visible: frame.recent.count === 0
                        title: "还没有会话"
                        body: "点一下“开始新对话”，留下第一个想法。"
                    }
                    Repeater {
                        model: frame.recent
                        delegate: ThreadTile {
                            objectName: "recent-" + threadId
                            workspace: frame
                        }
                    }
                }

                // --- conversations ----------------------------------------------------
                MobileTabList {
                    objectName: "conversationsTab"

                    PageTitle { title: "会话"; subtitle: "找回每一次灵感。" }
                    AppTextField {
                        id: searchField
                        objectName: "conversationSearch"
                        placeholderText: "搜索会话"
                        text: frame.query
                        field.leftPadding: 40
                        field.onTextEdited: frame.query = searchField.field.text
                        Layout.fillWidth: true
                        AppIcon {
                            parent: searchField.field
                            anchors.left: parent.left
                            anchors.leftMargin: 12
                            anchors.verticalCenter: parent.verticalCenter
                            name: "search"
                            size: 18
                            color: Theme.listIcon
                        }
                    }
                    MobileWideButton {
                        objectName: "newConversation"
                        text: "开启新会话"
                        iconName: "plus"
                        enabled: frame.hasAgent
                        onClicked: frame.openChat()
                        Layout.fillWidth: true
                        Layout.preferredHeight: 46
                    }
                    SectionTitle {
                        objectName: "conversationSection"
                        title: frame.sectionTitle
                        action: "刷新"
                        actionName: "refreshConversations"
                        actionEnabled: frame.hasAgent
                        onActionClicked: frame.refreshConversations()
                    }
                    Repeater {
                        id: conversationRows
                        model: frame.conversations
                        delegate: ThreadTile {
                            objectName: "thread-" + threadId
                            actions: true
                            workspace: frame
                            rows: conversationRows
                        }
                    }
                    EmptyCard {
                        objectName: "noConversationsCard"
                        visible: frame.conversations.count === 0
                        title: frame.conversationsEmptyTitle
                        body: "换个关键词，或开始新的对话。"
                    }
                }

                // --- experts ----------------------------------------------------------
                MobileTabList {
                    objectName: "expertsTab"

                    PageTitle { title: "专家"; subtitle: "挑选适合此刻的搭档。" }
                    RowLayout {
                        spacing: Theme.spaceL
                        Layout.fillWidth: true
                        MobileWideButton {
                            objectName: "createExpert"
                            text: "创建专家"
                            iconName: "plus"
                            onClicked: frame.createAgent()
                            Layout.fillWidth: true
                            Layout.preferredHeight: 46
                        }
                        AppIconButton {
                            objectName: "refreshAgents"
                            iconName: "refresh"
                            tip: "刷新助手"
                            implicitWidth: 46
                            implicitHeight: 46
                            onClicked: frame.refreshAgents()
                            Rectangle {
                                anchors.fill: parent
                                radius: Theme.buttonRadius
                                color: "transparent"
                                border.width: 1
                                border.color: Theme.outline
                            }
                        }
                    }
                    SectionTitle {
                        visible: frame.catalogueAvailable
                        title: "发现专家"
                    }
                    RowLayout {
                        visible: frame.catalogueAvailable
                        spacing: Theme.spaceL
                        Layout.fillWidth: true
                        CatalogShortcut {
                            objectName: "builtinShortcut"
                            iconName: "sparkles"
                            title: "内置专家"
                            onClicked: frame.openCatalogue("builtin")
                        }
                        CatalogShortcut {
                            objectName: "marketShortcut"
                            iconName: "inventory"
                            title: "专家市场"
                            onClicked: frame.openCatalogue("market")
                        }
                    }
                    SectionTitle { title: "我的与共享" }
                    EmptyCard {
                        objectName: "noAssistantsCard"
                        visible: frame.assistants.count === 0
                        title: "还没有可用专家"
                        body: "从内置专家或市场创建一位。"
                    }
                    Repeater {
                        model: frame.assistants
                        delegate: AssistantCard { workspace: frame }
                    }
                }

                // --- mine -------------------------------------------------------------
                MobileTabList {
                    objectName: "mineTab"

                    PageTitle { title: "我的"; subtitle: "你的空间，由你掌握。" }
                    TileCard {
                        objectName: "profileCard"
                        iconName: "person"
                        heading: frame.profileName
                        caption: "账户与偏好"
                        chevron: frame.accountAvailable
                        onClicked: frame.openAccount()
                    }
                    SectionTitle { title: "我的服务" }
                    Repeater {
                        model: frame.services
                        delegate: TileCard {
                            required property string key
                            required property string iconKey
                            required property string title
                            required property string subtitle
                            objectName: "service-" + key
                            iconName: iconKey
                            heading: title
                            caption: subtitle
                            onClicked: frame.openService(key)
                        }
                    }
                    Label {
                        text: "灵感一响，Tessaly登场。"
                        font: Theme.font(Theme.labelSize)
                        color: Theme.outline
                        horizontalAlignment: Text.AlignHCenter
                        Layout.fillWidth: true
                        Layout.topMargin: 12
                    }
                }
            }

            // The bottom navigation bar.
            Rectangle {
                objectName: "bottomNav"
                color: Theme.surfaceContainer
                Layout.fillWidth: true
                implicitHeight: 68
                AppDivider { anchors.top: parent.top; width: parent.width }
                RowLayout {
                    anchors.fill: parent
                    spacing: 0
                    Repeater {
                        model: [
                            { title: "首页", icon: "inbox" },
                            { title: "会话", icon: "chat" },
                            { title: "专家", icon: "sparkles" },
                            { title: "我的", icon: "person" }
                        ]
                        delegate: AbstractButton {
                            id: destination
                            required property var modelData
                            required property int index
                            readonly property bool selected: frame.shownTab === destination.index
                            objectName: "nav-" + destination.index
                            text: destination.modelData.title
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            onClicked: frame.tab = destination.index
                            contentItem: ColumnLayout {
                                spacing: Theme.spaceXS
                                Rectangle {
                                    Layout.alignment: Qt.AlignHCenter
                                    implicitWidth: 56
                                    implicitHeight: 30
                                    radius: height / 2
                                    color: destination.selected ? Theme.secondaryContainer : "transparent"
                                    AppIcon {
                                        anchors.centerIn: parent
                                        name: destination.modelData.icon
                                        size: 20
                                        color: destination.selected ? Theme.onSecondaryContainer : Theme.onSurfaceVariant
                                    }
                                }
                                Label {
                                    Layout.alignment: Qt.AlignHCenter
                                    text: destination.text
                                    font: Theme.font(Theme.labelSize, destination.selected ? Font.Bold : Font.Medium)
                                    color: destination.selected ? Theme.onSurface : Theme.onSurfaceVariant
                                }
                            }
                            background: Item {
                                FocusRing {
                                    anchors.fill: parent
                                    anchors.margins: 4
                                    radius: Theme.radiusXLarge
                                    shown: destination.visualFocus
                                }
                            }
                        }
                    }
                }
            }
        }

    // --- the shared pieces of the tabs ------------------------------------------------

    component PageTitle: ColumnLayout {
        property string title
        property string subtitle
        spacing: Theme.spaceXS
        Layout.fillWidth: true
        Label {
            text: parent.title
            readonly property real titleFontSize: 28
            font: Theme.font(titleFontSize, Font.ExtraBold)
            color: Theme.onSurface
        }
        Label {
            text: parent.subtitle
            font: Theme.font(Theme.emphasisSize)
            color: Theme.onSurfaceVariant
        }
    }

    component SectionTitle: RowLayout {
        id: section
        property string title
        property string action: ""
        property string actionName: ""
        property bool actionEnabled: true
        signal actionClicked()
        Layout.fillWidth: true
        Layout.topMargin: 8
        Label {
            objectName: section.objectName.length > 0 ? section.objectName + "Title" : ""
            text: section.title
            font: Theme.font(Theme.headingSize, Font.Bold)
            color: Theme.onSurface
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
        AppButton {
            objectName: section.actionName
            visible: section.action.length > 0
            variant: "text"
            text: section.action
            enabled: section.actionEnabled
            onClicked: section.actionClicked()
        }
    }

    component EmptyCard: AppCard {
        id: emptyCard
        property string title
        property string body
        Layout.fillWidth: true
        implicitHeight: emptyColumn.implicitHeight + 32
        color: Theme.surfaceContainerLow
        ColumnLayout {
            id: emptyColumn
            anchors.fill: parent
            anchors.margins: 16
            spacing: Theme.spaceXS
            Label {
                objectName: emptyCard.objectName.length > 0 ? emptyCard.objectName + "Title" : ""
                text: emptyCard.title
                font: Theme.font(Theme.titleMediumSize, Font.Bold)
                color: Theme.onSurface
            }
            Label {
                text: emptyCard.body
                font: Theme.font(Theme.controlSize)
                color: Theme.onSurfaceVariant
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }
    }

    component RoundIcon: Rectangle {
        property string iconName
        implicitWidth: 42
        implicitHeight: 42
        radius: height / 2
        color: Theme.primaryContainer
        AppIcon {
            anchors.centerIn: parent
            name: parent.iconName
            size: 20
            color: Theme.onPrimaryContainer
        }
    }

    component RoundIconButton: AppIconButton {
        implicitWidth: 42
        implicitHeight: 42
        iconSize: 20
        Rectangle {
            anchors.fill: parent
            z: -1
            radius: height / 2
            color: Theme.surfaceContainerHigh
        }
    }

    // A tappable card with one row: icon, title, subtitle, chevron or extra.
    component TileCard: ItemDelegate {
        id: tile
        property string iconName
        property string heading
        property string caption
        property bool chevron: true
        default property alias trailing: trailingHolder.data
        Layout.fillWidth: true
        padding: 14
        topInset: 0
        bottomInset: 0
        focusPolicy: Qt.StrongFocus
        background: AppCard {
            id: tileCard
            color: tile.down ? Theme.surfaceContainerHigh : Theme.card
            FocusRing {
                anchors.fill: parent
                radius: tileCard.radius
                shown: tile.visualFocus
            }
        }
        contentItem: RowLayout {
            spacing: Theme.spaceXL
            RoundIcon { iconName: tile.iconName }
            ColumnLayout {
                spacing: Theme.spaceXXS
                Layout.fillWidth: true
                Label {
                    objectName: tile.objectName.length > 0 ? tile.objectName + "Title" : ""
                    text: tile.heading
                    font: Theme.font(Theme.titleMediumSize, Font.Bold)
                    color: Theme.onSurface
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
                Label {
                    objectName: tile.objectName.length > 0 ? tile.objectName + "Subtitle" : ""
                    text: tile.caption
                    font: Theme.font(Theme.labelSize)
                    color: Theme.onSurfaceVariant
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
            }
            Item {
                id: trailingHolder
                implicitWidth: childrenRect.width
                implicitHeight: childrenRect.height
            }
            AppIcon {
                visible: tile.chevron
                name: "arrow_forward"
                size: 16
                color: Theme.listIcon
            }
        }
    }

    component ThreadTile: TileCard {
        id: threadTile
        required property int index
        // The list of tiles Up and Down move along (none: they do not).
        property Repeater rows: null
        Keys.onUpPressed: (event) => { event.accepted = threadTile.stepRow(-1) }
        Keys.onDownPressed: (event) => { event.accepted = threadTile.stepRow(1) }
        function stepRow(step: int): bool {
            const next = threadTile.rows ? threadTile.rows.itemAt(threadTile.index + step) : null
            if (!next)
                return false
            next.forceActiveFocus(Qt.TabFocusReason)
            return true
        }
        required property string threadId
        required property string status
        required property var menu
        property bool actions: false
        property MobileWorkspaceModel workspace: null
        // The row's title (the role of the same name).
        required property string title
        iconName: "chat"
        heading: threadTile.title
        caption: threadTile.status
        chevron: !threadTile.actions
        onClicked: threadTile.workspace.openChat("", threadTile.threadId)
        // The menu key and Shift+F10 open the row's menu.
        Keys.onMenuPressed: if (threadTile.actions) rowMenu.clicked()
        Keys.onPressed: (event) => {
            if (threadTile.actions && event.key === Qt.Key_F10 && event.modifiers === Qt.ShiftModifier) {
                rowMenu.clicked()
                event.accepted = true
            }
        }
        MenuButton {
            id: rowMenu
            objectName: "threadMenu-" + threadTile.threadId
            visible: threadTile.actions
            iconName: "more_vert"
            tip: "对话操作"
            entries: threadTile.menu
            onChosen: (value) => threadTile.workspace.threadAction(threadTile.threadId, value)
        }
    }

    component CatalogShortcut: ItemDelegate {
        id: shortcut
        property string iconName
        property string title
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        padding: 16
        focusPolicy: Qt.StrongFocus
        background: Rectangle {
            radius: Theme.cardRadius
            color: Qt.rgba(Theme.primaryContainer.r, Theme.primaryContainer.g, Theme.primaryContainer.b, 0.55)
            FocusRing {
                anchors.fill: parent
                radius: parent.radius
                shown: shortcut.visualFocus
            }
        }
        contentItem: RowLayout {
            spacing: Theme.spaceM
            AppIcon { name: shortcut.iconName; size: 20; color: Theme.primary }
            Label {
                text: shortcut.title
                font: Theme.font(Theme.emphasisSize, Font.Bold)
                color: Theme.onSurface
                Layout.fillWidth: true
            }
            AppIcon { name: "arrow_forward"; size: 16; color: Theme.listIcon }
        }
    }

    component AssistantCard: AppCard {
        id: card
        required property string agentId
        required property string name
        required property string statusLine
        required property string description
        required property var menu
        property MobileWorkspaceModel workspace: null
        objectName: "assistant-" + card.agentId
        Layout.fillWidth: true
        implicitHeight: cardColumn.implicitHeight + 28
        ColumnLayout {
            id: cardColumn
            anchors.fill: parent
            anchors.margins: 14
            spacing: Theme.spaceM
            RowLayout {
                spacing: Theme.spaceXL
                Layout.fillWidth: true
                RoundIcon { iconName: "sparkles" }
                ColumnLayout {
                    spacing: Theme.spaceXXS
                    Layout.fillWidth: true
                    Label {
                        text: card.name
                        font: Theme.font(Theme.subtitleSize, Font.Bold)
                        color: Theme.onSurface
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                    }
                    Label {
                        objectName: card.objectName + "Status"
                        text: card.statusLine
                        font: Theme.font(Theme.labelSize)
                        color: Theme.onSurfaceVariant
                    }
                }
                MenuButton {
                    objectName: "agentMenu-" + card.agentId
                    visible: card.menu.length > 0
                    iconName: "more_vert"
                    tip: "助手操作"
                    entries: card.menu
                    onChosen: (value) => card.workspace.agentAction(card.agentId, value)
                }
            }
            Label {
                visible: card.description.length > 0
                text: card.description
                font: Theme.font(Theme.controlSize)
                color: Theme.onSurfaceVariant
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            AppButton {
                objectName: "startWith-" + card.agentId
                variant: "text"
                text: "开始对话"
                iconName: "arrow_forward"
                onClicked: card.workspace.openChat(card.agentId, "")
                Layout.alignment: Qt.AlignRight
            }
        }
    }
}
