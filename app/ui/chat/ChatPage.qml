pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import TessalyAi

// The chat screen (a ChatPageModel): the empty state without an agent; else
// the busy bar, the transcript (or the welcome view), the approval cards, the
// back-to-bottom chip, and the composer with its footer line.
//
// The transcript is a ListView over the TranscriptModel, oldest first. The
// view measures its distance from the end on the last row itself (not on the
// list's estimated content height), follows the end through the model's
// jumps, and while an older page comes in keeps the row that was on top
// where it was.
Item {
    id: root
    objectName: "chatPage"
    property AppController controller: null
    property var workspace: null
    readonly property alias model: chat
    readonly property alias list: transcript

    ChatPageModel {
        id: chat
        controller: root.controller
        workspace: root.workspace
    }

    Component.onCompleted: chat.viewReady()
    Component.onDestruction: chat.viewGone()

    // --- frames: the model's "after the next frame" work -------------------------------
    Connections {
        target: root.Window.window
        function onFrameSwapped() {
            const m = transcriptView.anchorId.length > 0 ? transcriptView.anchorMetrics() : transcriptView.metrics()
            chat.frameDrawn(m.attached, m.maxExtent, m.offset)
        }
    }
    Connections {
        target: chat
        function onFrameWanted() {
            if (root.Window.window)
                root.Window.window.update()
        }
        // The page's own jumps wait while the person moves the list (a held
        // scroll bar at the end keeps the end itself).
        function onJumpToEnd() {
            if (!transcript.byUser)
                transcriptView.jumpToEnd()
        }
        function onJumpTo(offset) { transcriptView.jumpToAnchor(offset) }
        function onScrollStateChanged() {
            if (!chat.anchoring)
                transcriptView.anchorId = ""
        }
    }

    // --- no agent ------------------------------------------------------------------------
    EmptyState {
        objectName: "chatEmpty"
        visible: !chat.hasAgent
        anchors.fill: parent
        icon: "lightbulb"
        title: "让灵感有个搭档"
        message: "选择一个共享助手，或创建你自己的助手。"
        AppButton {
            objectName: "browseAgents"
            variant: "filled"
            text: "查看助手"
            onClicked: chat.browseAgents()
        }
    }

    ColumnLayout {
        visible: chat.hasAgent
        anchors.fill: parent
        spacing: 0

        // --- transcript or welcome -------------------------------------------------------
        Item {
            id: transcriptView
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true

            // The anchored row (its message id) and where it stood in the view.
            property string anchorId: ""
            property real anchorTop: 0

            readonly property bool attached: transcript.visible && transcript.height > 0

            // Measured on the last row when it is built.
            function metrics() {
                const m = scrollBar.measure()
                return { attached: attached, maxExtent: m.maxExtent, offset: m.offset }
            }
            // While an older page comes in: the anchored row's place, as an
            // extent that the model keeps.
            function anchorMetrics() {
                const row = chat.transcript.rowOf(anchorId)
                if (row < 0)
                    return { attached: false, maxExtent: 0, offset: 0 }
                let item = transcript.itemAtIndex(row)
                if (!item) {
                    transcript.positionViewAtIndex(row, ListView.Beginning)
                    item = transcript.itemAtIndex(row)
                }
                if (!item)
                    return { attached: false, maxExtent: 0, offset: 0 }
                const offset = transcript.contentY - transcript.originY
                return { attached: attached, maxExtent: item.y - transcript.originY + anchorTop, offset: offset }
            }
            // A jump to the end is due: the newest row's growth is followed in
            // the frame being built already (the jump itself comes after it).
            property bool following: false
            function followGrowth() {
                if (following || !attached || !chat.jumpPending || anchorId.length > 0 || transcript.count === 0
                        || transcript.byUser)
                    return
                const last = transcript.itemAtIndex(transcript.count - 1)
                if (!last)
                    return
                following = true
                transcript.contentY = Math.max(transcript.originY - transcript.topMargin,
                                               last.y + last.height + transcript.bottomMargin - transcript.height)
                following = false
            }
            function jumpToEnd() {
                if (!attached)
                    return
                if (transcript.count > 0)
                    scrollBar.toEnd()
                else
                    transcript.positionViewAtEnd()
            }
            function jumpToAnchor(offset) {
                if (anchorId.length > 0)
                    transcript.contentY = transcript.originY + offset
            }
            function loadOlder() {
                // The first row whose top is in view stays where it is.
                anchorId = ""
                let m = { attached: false, maxExtent: 0, offset: 0 }
                for (let row = 0; row < transcript.count; ++row) {
                    const item = transcript.itemAtIndex(row)
                    if (item && item.y + item.height > transcript.contentY) {
                        anchorId = chat.transcript.messageIdAt(row)
                        anchorTop = transcript.contentY - item.y
                        m = anchorMetrics()
                        break
                    }
                }
                chat.loadOlder(m.attached, m.maxExtent, m.offset)
            }
            // The distance from the end at the last report: a list that was at
            // its end stays there when it gets shorter (the composer grew).
            property real lastDistance: 0
            function report() {
                const m = metrics()
                lastDistance = m.maxExtent - m.offset
                chat.listMetrics(m.attached, m.maxExtent, m.offset)
            }

            ListView {
                id: transcript
                objectName: "transcript"
                anchors.fill: parent
                visible: chat.showTranscript
                model: chat.transcript
                // The load-older row stands in the top margin, above the oldest row.
                topMargin: 12 + olderRow.height
                bottomMargin: 16
                cacheBuffer: 1600
                boundsBehavior: Flickable.StopAtBounds
                pixelAligned: true
                TranscriptScrollBar {
                    id: scrollBar
                    objectName: "transcriptScrollBar"
                    // On the list, not on its content (which moves).
                    parent: transcript
                    list: transcript
                    anchors.top: parent.top
                    anchors.bottom: parent.bottom
                    anchors.right: parent.right
                    onEndWanted: transcriptView.jumpToEnd()
                }

                // The person moves the list: a drag, a flick, the wheel or the scroll bar.
                readonly property bool byUser: dragging || flicking || moving || scrollBar.pressed

                delegate: MessageView {
                    width: ListView.view.width
                    chat: root.model
                }

                onContentYChanged: {
                    const m = transcriptView.metrics()
                    transcriptView.lastDistance = m.maxExtent - m.offset
                    chat.listScrolled(m.attached, m.maxExtent, m.offset, byUser)
                }
                // Rows that grow without new text (the actions row, the usage
                // line, the failed note) and a list that gets shorter (the
                // approval cards came) keep the end in view while following.
                function keepsTheEnd(atTheEnd) {
                    return transcriptView.anchorId.length === 0 && !byUser && (chat.following || atTheEnd)
                }
                onContentHeightChanged: {
                    if (!transcriptView.following && keepsTheEnd(false))
                        transcriptView.jumpToEnd()
                    else
                        transcriptView.followGrowth()
                    transcriptView.report()
                }
                onHeightChanged: {
                    if (keepsTheEnd(transcriptView.lastDistance < 1))
                        transcriptView.jumpToEnd()
                    else
                        transcriptView.followGrowth()
                    transcriptView.report()
                }
            }

            // The load-older row: it scrolls with the transcript, just above its first row.
            Item {
                id: olderRow
                visible: transcript.visible && chat.hasMore
                width: transcript.width
                height: chat.hasMore ? 52 : 0
                y: transcript.originY - transcript.contentY - height
                AppButton {
                    objectName: "loadOlder"
                    visible: chat.hasMore
                    anchors.centerIn: parent
                    variant: "text"
                    iconName: "history"
                    text: qsTr("加载更早的记录")
                    enabled: !chat.busy
                    onClicked: transcriptView.loadOlder()
                }
            }

            // --- welcome -------------------------------------------------------------------
            Flickable {
                id: welcome
                objectName: "welcome"
                anchors.fill: parent
                visible: !chat.showTranscript
                contentWidth: width
                contentHeight: Math.max(height, welcomeColumn.implicitHeight + 64)
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: AppScrollBar {}

                ColumnLayout {
                    id: welcomeColumn
                    width: Math.min(700, welcome.width - 48)
                    x: (welcome.width - width) / 2
                    y: Math.max(32, (welcome.contentHeight - implicitHeight) / 2 - 24)
                    spacing: 0

                    Brand {
                        large: true
                        showTagline: false
                        Layout.fillWidth: false
                        Layout.alignment: Qt.AlignHCenter
                    }
                    Label {
                        objectName: "welcomeHeading"
                        text: qsTr("灵感一响，Tessaly登场。")
                        font: Theme.font(Theme.displaySize, Font.DemiBold)
                        color: Theme.onSurface
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                        Layout.topMargin: 28
                    }
                    Label {
                        objectName: "welcomeText"
                        text: chat.welcomeText
                        font: Theme.font(Theme.leadSize)
                        lineHeight: 1.7
                        color: Theme.onSurfaceVariant
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                        Layout.topMargin: 12
                    }
                    Flow {
                        spacing: Theme.spaceXL
                        Layout.topMargin: 28
                        Layout.alignment: Qt.AlignHCenter
                        Layout.maximumWidth: welcomeColumn.width
                        Layout.preferredWidth: Math.min(welcomeColumn.width, chipsWidth)
                        readonly property real chipsWidth: {
                            let w = 0
                            for (let i = 0; i < chipRepeater.count; ++i)
                                w += chipRepeater.itemAt(i) ? chipRepeater.itemAt(i).implicitWidth + 12 : 0
                            return Math.max(0, w - 12)
                        }
                        Repeater {
                            id: chipRepeater
                            model: chat.suggestions
                            AbstractButton {
                                id: prompt
                                required property int index
                                required property var modelData
                                objectName: "suggestion_" + index
                                hoverEnabled: true
                                leftPadding: 16
                                rightPadding: 18
                                topPadding: 11
                                bottomPadding: 11
                                text: modelData.label
                                onClicked: chat.suggestion(prompt.index)
                                contentItem: Row {
                                    spacing: Theme.spaceM
                                    AppIcon {
                                        name: prompt.modelData.icon
                                        size: 18
                                        color: Theme.primary
                                        anchors.verticalCenter: parent.verticalCenter
                                    }
                                    Text {
                                        text: prompt.text
                                        font: Theme.font(Theme.bodySize, Font.Medium)
                                        color: Theme.onSurface
                                        anchors.verticalCenter: parent.verticalCenter
                                    }
                                }
                                background: Rectangle {
                                    readonly property int promptRadius: 14
                                    radius: promptRadius
                                    color: prompt.hovered ? Qt.tint(Theme.card, Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.06))
                                                          : Theme.card
                                    border.width: 1
                                    border.color: prompt.hovered ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.45)
                                                                 : Theme.outline
                                    Behavior on border.color { ColorAnimation { duration: 120 } }
                                    FocusRing {
                                        anchors.fill: parent
                                        radius: parent.radius
                                        shown: prompt.visualFocus
                                    }
                                }
                            }
                        }
                    }
                }
            }

            // --- back to bottom -------------------------------------------------------------
            AbstractButton {
                id: backToBottom
                objectName: "backToBottom"
                visible: chat.showBackToBottom && transcript.visible
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 12
                hoverEnabled: true
                leftPadding: 12
                rightPadding: 14
                topPadding: 7
                bottomPadding: 7
                text: qsTr("回到底部")
                onClicked: chat.scrollToBottom()
                contentItem: Row {
                    spacing: Theme.spaceS
                    AppIcon {
                        name: "arrow_down"
                        size: 15
                        color: Theme.onSurface
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Text {
                        text: backToBottom.text
                        font: Theme.font(Theme.compactSize, Font.Medium)
                        color: Theme.onSurface
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                background: Rectangle {
                    radius: height / 2
                    color: backToBottom.hovered ? Theme.surfaceContainerHigh : Theme.card
                    border.width: 1
                    border.color: Theme.outline
                    FocusRing {
                        anchors.fill: parent
                        radius: parent.radius
                        shown: backToBottom.visualFocus
                    }
                }
            }

            // --- busy bar --------------------------------------------------------------------
            Rectangle {
                id: busyBar
                objectName: "busyBar"
                visible: chat.busy
                width: parent.width
                height: 2
                color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.18)
                clip: true
                Rectangle {
                    id: busyRunner
                    width: parent.width * 0.3
                    height: parent.height
                    color: Theme.primary
                    NumberAnimation on x {
                        running: busyBar.visible
                        loops: Animation.Infinite
                        from: -busyRunner.width
                        to: busyBar.width
                        duration: 1200
                        easing.type: Easing.InOutQuad
                    }
                }
            }
        }

        // --- approvals -------------------------------------------------------------------
        Label {
            objectName: "approvalCount"
            visible: chat.approvalCountText.length > 0
            text: chat.approvalCountText
            font: Theme.font(Theme.labelSize)
            color: Theme.onSurfaceVariant
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 6
        }
        // A wheel that the approval area no longer takes (at its end) scrolls the transcript.
        Item {
            visible: chat.approvalCards.length > 0
            Layout.fillWidth: true
            // Whole pixels (as the layout places it): cards that fit show no scroll bar.
            Layout.preferredHeight: Math.ceil(Math.min(approvalColumn.implicitHeight + 16,
                                                       chat.approvalAreaMaxHeight(root.Window.window ? root.Window.window.height : root.height)))
            Layout.topMargin: 6
            WheelHandler {
                onWheel: (event) => transcript.flick(0, Math.sign(event.angleDelta.y) * transcript.maximumFlickVelocity / 4)
            }
            Flickable {
                id: approvals
                objectName: "approvalArea"
                anchors.fill: parent
                contentWidth: width
                contentHeight: approvalColumn.implicitHeight + 16
                boundsBehavior: Flickable.StopAtBounds
                clip: true
                ScrollBar.vertical: AppScrollBar {}

                Column {
                    id: approvalColumn
                    y: 8
                    width: Math.min(860, approvals.width - 48)
                    x: (approvals.width - width) / 2
                    spacing: 12
                    Repeater {
                        model: chat.approvalCards
                        ApprovalCard {
                            required property int index
                            required property var modelData
                            objectName: "approvalCard_" + index
                            width: approvalColumn.width
                            card: modelData
                        }
                    }
                }
            }
        }

        // --- composer and footer --------------------------------------------------------
        ColumnLayout {
            Layout.fillWidth: true
            Layout.maximumWidth: 900
            Layout.alignment: Qt.AlignHCenter
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.topMargin: 8
            Layout.bottomMargin: 10
            spacing: Theme.spaceS

            Composer {
                id: composerBox
                objectName: "composer"
                composer: chat.composer
                Layout.fillWidth: true
            }
            Label {
                objectName: "footer"
                text: chat.footerText
                font: Theme.font(Theme.captionSize)
                color: Theme.onSurfaceVariant
                opacity: 0.85
                Layout.alignment: Qt.AlignHCenter
            }
        }
    }
}
