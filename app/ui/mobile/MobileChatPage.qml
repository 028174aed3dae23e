pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import QtQuick.Controls.Material
import TessalyAi

// The compact conversation screen: the assistant switcher in the app bar,
// the strips, the transcript (or the welcome view), the current approval
// request and the composer. The shared ChatPageModel gives the transcript,
// the composer and the attachment actions; MobileChatModel the switcher, the
// model menu and the follow-the-end rule.
Page {
    id: root
    objectName: "mobileChatPage"

    property AppController controller: null
    readonly property alias chat: chat
    readonly property alias mobile: mobile

    background: Rectangle { color: Theme.surface }

    ChatPageModel {
        id: chat
        controller: root.controller
        fixedTexts: true
    }
    MobileChatModel {
        id: mobile
        controller: root.controller
        transcript: chat.transcript
        onJumpToEnd: jumpTimer.restart()
    }
    // The jump waits for the frame that lays out the new content, and does
    // not take the list from the person moving it.
    Timer {
        id: jumpTimer
        interval: 0
        onTriggered: {
            if (!transcript.byUser)
                root.jumpToEnd()
        }
    }

    // A jump asked for while the list is hidden or not laid out waits for it.
    property bool jumpWaiting: false
    function jumpToEnd() {
        jumpWaiting = !(transcript.visible && transcript.height > 0)
        if (!jumpWaiting)
            transcriptBar.toEnd()
    }
    // The distance from the end at the last report: a list at its end stays
    // there when it gets shorter (the approval card came).
    property real lastDistance: 0
    function reportMetrics() {
        const m = transcriptBar.measure()
        lastDistance = m.maxExtent - m.offset
        mobile.listMetrics(transcript.visible && transcript.height > 0, lastDistance)
    }
    // The list keeps its end in view while it follows it and the person is
    // not moving it: rows that grow or are built after the jump (a reply
    // whose blocks are measured as they come into view, the copy button
    // once it ends) and a list that gets shorter.
    function keepTheEnd(atTheEnd) {
        if (!transcript.byUser && (mobile.following || atTheEnd) && transcript.visible && transcript.height > 0)
            transcriptBar.toEnd()
    }

    Connections {
        target: chat.composer
        function onFieldTextReplaced(text) {
            if (field.text !== text) {
                field.text = text
                field.cursorPosition = field.length
            }
        }
        function onFocusRequested() { field.forceActiveFocus() }
    }
    Component.onCompleted: field.text = root.controller ? root.controller.draft : ""

    // --- app bar -------------------------------------------------------------------------
    header: Rectangle {
        color: Theme.surface
        implicitHeight: 60
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 4
            anchors.rightMargin: 8
            spacing: Theme.spaceXS
            AppIconButton {
                objectName: "chatBack"
                iconName: "arrow_back"
                iconSize: 20
                tip: "返回"
                implicitWidth: 44
                implicitHeight: 44
                onClicked: if (root.StackView.view) root.StackView.view.pop()
            }
            ItemDelegate {
                id: switcher
                objectName: "assistantSwitcher"
                Layout.fillWidth: true
                Layout.fillHeight: true
                leftPadding: 6
                rightPadding: 6
                focusPolicy: Qt.StrongFocus
                background: Rectangle {
                    readonly property int switcherRadius: 14
                    radius: switcherRadius
                    color: switcher.down ? Theme.surfaceContainerHigh : (switcher.hovered ? Theme.surfaceContainerLow : "transparent")
                    FocusRing {
                        anchors.fill: parent
                        radius: parent.radius
                        shown: switcher.visualFocus
                    }
                }
                onClicked: sheet.open()
                contentItem: RowLayout {
                    spacing: Theme.spaceL
                    Rectangle {
                        implicitWidth: 36
                        implicitHeight: 36
                        radius: height / 2
                        color: Theme.primaryContainer
                        AppIcon { anchors.centerIn: parent; name: "sparkle"; size: 18; color: Theme.onPrimaryContainer }
                    }
                    ColumnLayout {
                        spacing: 0
                        Layout.fillWidth: true
                        Label {
                            objectName: "chatTitle"
                            text: mobile.title
                            font: Theme.font(Theme.subtitleSize, Font.Bold)
                            color: Theme.onSurface
                            elide: Text.ElideRight
                            Layout.fillWidth: true
                        }
                        Label {
                            objectName: "chatSubtitle"
                            text: mobile.subtitle
                            font: Theme.font(Theme.labelSize)
                            color: Theme.onSurfaceVariant
                            elide: Text.ElideRight
                            Layout.fillWidth: true
                        }
                    }
                    AppIcon { name: "chevron_down"; size: 18; color: Theme.onSurfaceVariant }
                }
            }
            AppIconButton {
                objectName: "newConversation"
                iconName: "new_chat"
                iconSize: 20
                tip: "新对话"
                enabled: mobile.hasAgent
                implicitWidth: 44
                implicitHeight: 44
                onClicked: mobile.newConversation()
            }
        }
        AppDivider { anchors.bottom: parent.bottom; width: parent.width }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ErrorStrip {
            objectName: "chatError"
            visible: root.controller && root.controller.error.length > 0
            message: root.controller ? root.controller.error : ""
            closable: true
            onCloseClicked: root.controller.clearError()
            Layout.fillWidth: true
            Layout.margins: 12
            Layout.bottomMargin: 0
        }
        ErrorStrip {
            objectName: "chatNotice"
            visible: root.controller && root.controller.notice.length > 0
            message: root.controller ? root.controller.notice : ""
            info: true
            closable: true
            onCloseClicked: root.controller.clearError()
            Layout.fillWidth: true
            Layout.margins: 12
            Layout.bottomMargin: 0
        }
        ProgressBar {
            objectName: "chatBusy"
            visible: chat.busy
            indeterminate: true
            Layout.fillWidth: true
            Layout.preferredHeight: 2
        }

        // --- transcript or welcome -----------------------------------------------------------
        ListSlot { id: olderSlot }
        ListView {
            id: transcript
            objectName: "mobileTranscript"
            visible: chat.showTranscript
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: chat.transcript
            boundsBehavior: Flickable.StopAtBounds
            topMargin: 8
            bottomMargin: 8
            // A view cannot create a header declared in this file (its
            // components are bound): the button sits in an empty slot.
            header: olderSlot.component
            Item {
                parent: transcript.headerItem
                width: transcript.width
                height: chat.hasMore ? 44 : 0
                visible: chat.hasMore
                AppButton {
                    objectName: "loadOlder"
                    anchors.centerIn: parent
                    variant: "text"
                    text: "加载更早的记录"
                    enabled: !chat.busy
                    onClicked: root.controller.loadOlderHistory()
                }
            }
            delegate: MobileMessage {
                width: ListView.view.width
                chat: root.chat
            }
            // The person moves the list: a drag, a flick, the wheel, the scroll bar or a key.
            readonly property bool byUser: dragging || flicking || moving || transcriptBar.pressed || transcriptBar.byKey
                                           || transcriptBar.byWheel
            // A notch of a mouse wheel moves the list a fixed distance (a touchpad's
            // strokes move it as the list moves them).
            WheelHandler {
                parent: transcript
                acceptedDevices: PointerDevice.Mouse
                target: null
                onWheel: (event) => transcriptBar.wheel(event)
            }
            Keys.onPressed: (event) => transcriptBar.key(event)
            // A press on the transcript gives it the keys (a row's text takes them first and passes them on).
            TapHandler { onTapped: transcript.forceActiveFocus() }
            onContentYChanged: {
                root.reportMetrics()
                if (byUser)
                    mobile.userScrolled(root.lastDistance)
            }
            onContentHeightChanged: {
                root.keepTheEnd(false)
                root.reportMetrics()
            }
            onHeightChanged: {
                if (root.jumpWaiting)
                    jumpTimer.restart()
                else
                    root.keepTheEnd(root.lastDistance < 1)
                root.reportMetrics()
            }
            onVisibleChanged: {
                if (root.jumpWaiting)
                    jumpTimer.restart()
                root.reportMetrics()
            }

            TranscriptScrollBar {
                id: transcriptBar
                objectName: "mobileTranscriptScrollBar"
                // On the list, not on its content (which moves).
                parent: transcript
                list: transcript
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                anchors.right: parent.right
                onEndWanted: {
                    transcriptBar.toEnd()
                    root.reportMetrics()
                    mobile.userScrolled(root.lastDistance)
                }
            }
        }

        Flickable {
            id: welcome
            objectName: "welcome"
            visible: !chat.showTranscript
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: width
            contentHeight: welcomeColumn.implicitHeight + 48
            boundsBehavior: Flickable.StopAtBounds
            ColumnLayout {
                id: welcomeColumn
                x: 20
                y: 32
                width: welcome.width - 40
                spacing: Theme.spaceXL
                Rectangle {
                    Layout.alignment: Qt.AlignHCenter
                    implicitWidth: 72
                    implicitHeight: 72
                    radius: height / 2
                    gradient: Gradient {
                        GradientStop { position: 0; color: Theme.primary }
                        GradientStop { position: 1; color: Theme.tertiary }
                    }
                    AppIcon { anchors.centerIn: parent; name: "sparkles"; size: 34; color: Theme.onPrimary }
                }
                Label {
                    objectName: "welcomeHeading"
                    text: "今天想先做什么？"
                    font: Theme.font(Theme.headlineSize, Font.Bold)
                    color: Theme.onSurface
                    Layout.alignment: Qt.AlignHCenter
                }
                Label {
                    objectName: "welcomeText"
                    text: mobile.welcomeText
                    font: Theme.font(Theme.emphasisSize)
                    color: Theme.onSurfaceVariant
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    Layout.fillWidth: true
                    Layout.bottomMargin: 8
                }
                Repeater {
                    model: chat.suggestions
                    ItemDelegate {
                        id: prompt
                        required property int index
                        required property var modelData
                        objectName: "prompt_" + prompt.index
                        Layout.fillWidth: true
                        padding: 14
                        focusPolicy: Qt.StrongFocus
                        background: Rectangle {
                            radius: Theme.radiusXLarge
                            color: prompt.down ? Theme.surfaceContainerHigh : Theme.surfaceContainerLow
                            border.width: 1
                            border.color: Theme.outlineVariant
                            FocusRing {
                                anchors.fill: parent
                                radius: parent.radius
                                shown: prompt.visualFocus
                            }
                        }
                        contentItem: RowLayout {
                            spacing: Theme.spaceXL
                            AppIcon { name: prompt.modelData.icon; size: 20; color: Theme.primary }
                            Label {
                                text: prompt.modelData.label
                                font: Theme.titleMedium
                                color: Theme.onSurface
                                Layout.fillWidth: true
                            }
                            AppIcon { name: "arrow_forward"; size: 18; color: Theme.onSurfaceVariant }
                        }
                        onClicked: chat.suggestion(prompt.index)
                    }
                }
            }
        }

        // --- the current approval request ---------------------------------------------------
        // A wheel that the card's box no longer takes (at its end) scrolls the transcript.
        Item {
            visible: chat.approvalCards.length > 0
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(300, approvalCard.implicitHeight + 16)
            WheelHandler {
                onWheel: (event) => transcriptBar.wheel(event)
            }
            Flickable {
                id: approval
                objectName: "mobileApproval"
                anchors.fill: parent
                contentWidth: width
                contentHeight: approvalCard.implicitHeight + 16
                boundsBehavior: Flickable.StopAtBounds
                clip: true
                ScrollBar.vertical: AppScrollBar {}
                ApprovalCard {
                    id: approvalCard
                    objectName: "approvalCard_" + mobile.approvalKey
                    x: 12
                    y: 8
                    width: approval.width - 24
                    card: chat.approvalCards.length > 0 ? chat.approvalCards[0] : null
                }
            }
        }

        // --- composer ------------------------------------------------------------------------
        Rectangle {
            objectName: "mobileComposer"
            Layout.fillWidth: true
            implicitHeight: composerColumn.implicitHeight + 16
            color: Theme.surface
            AppDivider { width: parent.width }
            ColumnLayout {
                id: composerColumn
                x: 12
                y: 8
                width: parent.width - 24
                spacing: Theme.spaceS

                Flow {
                    visible: chat.composer.attachmentChips.length > 0
                    spacing: Theme.spaceS
                    Layout.fillWidth: true
                    Repeater {
                        model: chat.composer.attachmentChips
                        InputChip {
                            id: pending
                            required property int index
                            required property string modelData
                            objectName: "pendingAttachment_" + pending.index
                            text: pending.modelData
                            iconName: "file"
                            deleteTip: "移除"
                            onDeleteClicked: chat.composer.removeAttachment(pending.index)
                        }
                    }
                }

                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: inputColumn.implicitHeight + 12
                    readonly property int inputRadius: 22
                    radius: inputRadius
                    color: Theme.surfaceContainerLow
                    border.width: 1
                    border.color: field.activeFocus ? Theme.primary : Theme.outlineVariant
                    ColumnLayout {
                        id: inputColumn
                        x: 6
                        y: 6
                        width: parent.width - 12
                        spacing: Theme.spaceXXS
                        ScrollView {
                            id: fieldScroll
                            Layout.fillWidth: true
                            Layout.preferredHeight: Math.min(field.implicitHeight, 5 * fieldMetrics.height + field.topPadding + field.bottomPadding)
                            TextArea {
                                id: field
                                objectName: "composerField"
                                placeholderText: "有想法，尽管说…"
                                wrapMode: TextEdit.Wrap
                                font: Theme.font(Theme.titleMediumSize)
                                color: Theme.onSurface
                                leftPadding: 10
                                rightPadding: 10
                                topPadding: 8
                                bottomPadding: 6
                                background: null
                                onTextChanged: if (text !== chat.composer.fieldText) chat.composer.textEdited(text)
                                // Tab and Shift+Tab move on: a message holds no tab characters.
                                Keys.onTabPressed: field.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                                Keys.onBacktabPressed: field.nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
                            }
                            FontMetrics { id: fieldMetrics; font: field.font }
                        }
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: Theme.spaceXXS
                            Item {
                                implicitWidth: 40
                                implicitHeight: 40
                                AppIconButton {
                                    objectName: "attachButton"
                                    anchors.fill: parent
                                    visible: !chat.composer.uploading
                                    iconName: "plus"
                                    tip: "添加文件（最多30MB）"
                                    enabled: !chat.composer.uploading && !chat.composer.streaming
                                    onClicked: chat.composer.attach()
                                }
                                BusyIndicator {
                                    anchors.centerIn: parent
                                    visible: chat.composer.uploading
                                    running: visible
                                    width: 22
                                    height: 22
                                    padding: 0
                                }
                            }
                            AbstractButton {
                                id: modelButton
                                objectName: "modelMenuButton"
                                implicitHeight: 36
                                leftPadding: 10
                                rightPadding: 8
                                hoverEnabled: true
                                HoverTip {
                                    target: modelButton
                                    pressed: modelButton.pressed
                                    shown: modelButton.hovered
                                    text: "选择模型"
                                }
                                background: Rectangle {
                                    readonly property int modelButtonRadius: 18
                                    radius: modelButtonRadius
                                    color: modelButton.down || modelButton.hovered ? Theme.surfaceContainerHigh : "transparent"
                                    FocusRing {
                                        anchors.fill: parent
                                        radius: parent.radius
                                        shown: modelButton.visualFocus
                                    }
                                }
                                contentItem: RowLayout {
                                    spacing: Theme.spaceXS
                                    Label {
                                        objectName: "modelLabel"
                                        text: mobile.modelLabel
                                        font: Theme.font(Theme.controlSize)
                                        color: Theme.onSurfaceVariant
                                        elide: Text.ElideRight
                                        Layout.maximumWidth: 150
                                    }
                                    AppIcon { name: "chevron_down"; size: 16; color: Theme.onSurfaceVariant }
                                }
                                onClicked: modelMenu.popup(modelButton, 0, -modelMenu.implicitHeight)
                                Menu {
                                    id: modelMenu
                                    Repeater {
                                        model: mobile.modelItems
                                        MenuItem {
                                            id: modelItem
                                            required property var modelData
                                            text: modelItem.modelData.text
                                            onTriggered: chat.composer.chooseModel(modelItem.modelData.value)
                                        }
                                    }
                                }
                            }
                            Item { Layout.fillWidth: true }
                            RoundButton {
                                id: sendButton
                                objectName: "sendButton"
                                implicitWidth: 40
                                implicitHeight: 40
                                padding: 0
                                enabled: chat.composer.sendEnabled
                                background: Rectangle {
                                    radius: height / 2
                                    color: sendButton.enabled ? (sendButton.down ? Qt.darker(Theme.primary, 1.15) : Theme.primary)
                                                              : Theme.surfaceContainerHighest
                                }
                                hoverEnabled: true
                                HoverTip {
                                    target: sendButton
                                    pressed: sendButton.pressed
                                    shown: sendButton.hovered
                                    text: chat.composer.streaming ? "停止生成" : "发送消息"
                                }
                                contentItem: Item {
                                    AppIcon {
                                        anchors.centerIn: parent
                                        name: chat.composer.streaming ? "stop" : "arrow_up"
                                        size: 20
                                        color: sendButton.enabled ? Theme.onPrimary : Theme.onSurfaceVariant
                                    }
                                }
                                onClicked: chat.composer.primaryAction()
                                FocusRing {
                                    anchors.fill: parent
                                    anchors.margins: -3
                                    radius: height / 2
                                    shown: sendButton.visualFocus
                                }
                            }
                        }
                    }
                }

                Label {
                    objectName: "chatFooter"
                    text: mobile.footerText
                    font: Theme.font(Theme.captionSize)
                    color: Theme.onSurfaceVariant
                    Layout.alignment: Qt.AlignHCenter
                }
            }
        }
    }

    // --- assistant sheet ------------------------------------------------------------------
    Drawer {
        id: sheet
        objectName: "assistantSheet"
        edge: Qt.BottomEdge
        width: root.width
        height: Math.min(root.height * 0.7, sheetColumn.implicitHeight + 24)
        background: Rectangle {
            color: Theme.surfaceContainerLow
            radius: Theme.radiusXXLarge
            Rectangle { width: parent.width; height: 20; anchors.bottom: parent.bottom; color: parent.color }
        }
        ColumnLayout {
            id: sheetColumn
            anchors.fill: parent
            anchors.margins: 12
            spacing: Theme.spaceXS
            Label {
                text: "选择助手"
                font: Theme.font(Theme.headingSize, Font.Bold)
                color: Theme.onSurface
                Layout.leftMargin: 8
                Layout.bottomMargin: 6
            }
            ListView {
                objectName: "assistantList"
                Layout.fillWidth: true
                Layout.fillHeight: true
                implicitHeight: contentHeight
                clip: true
                model: mobile.agentRows
                delegate: ItemDelegate {
                    id: agentRow
                    required property int index
                    required property var modelData
                    objectName: "assistantRow_" + agentRow.index
                    width: ListView.view.width
                    focusPolicy: Qt.StrongFocus
                    FocusRing {
                        anchors.fill: parent
                        radius: Theme.listRowRadius
                        shown: agentRow.visualFocus
                    }
                    contentItem: RowLayout {
                        spacing: Theme.spaceXL
                        AppIcon { name: "sparkle"; size: 20; color: Theme.primary }
                        ColumnLayout {
                            spacing: 0
                            Layout.fillWidth: true
                            Label { text: agentRow.modelData.name; font: Theme.font(Theme.titleMediumSize); color: Theme.onSurface; elide: Text.ElideRight; Layout.fillWidth: true }
                            Label { text: agentRow.modelData.subtitle; font: Theme.font(Theme.labelSize); color: Theme.onSurfaceVariant }
                        }
                        AppIcon { visible: agentRow.modelData.current; name: "check"; size: 18; color: Theme.primary }
                    }
                    onClicked: {
                        sheet.close()
                        mobile.chooseAgent(agentRow.modelData.agentId)
                    }
                }
            }
        }
    }
}
