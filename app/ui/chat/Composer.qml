pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import TessalyAi

// The composer box (a ComposerModel): mount chips, attachment chips, slash
// suggestions, the 2-7 line field with the send key, and the row of
// controls (attach, mounts, inspector, mode, reasoning and model menus, send
// or stop).
Rectangle {
    id: root
    property ComposerModel composer: null
    readonly property alias field: field
    readonly property color stopColor: Theme.dark ? Theme.surfaceContainerHighest : Theme.onSurface

    function focusField() {
        field.forceActiveFocus()
    }

    implicitHeight: column.implicitHeight + 20
    readonly property int composerRadius: 22
    radius: composerRadius
    color: Theme.card
    border.width: field.activeFocus ? Theme.focusBorderWidth : 1
    border.color: field.activeFocus ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.7) : Theme.outline

    Behavior on border.color { ColorAnimation { duration: 120 } }

    Connections {
        target: root.composer
        function onFieldTextReplaced(text) {
            if (field.text !== text)
                field.text = text
            field.cursorPosition = field.length
        }
        function onFocusRequested() {
            field.forceActiveFocus()
        }
    }

    ColumnLayout {
        id: column
        x: 14
        y: 10
        width: parent.width - 28
        spacing: Theme.spaceS

        Flow {
            objectName: "mountChips"
            visible: root.composer !== null && root.composer.mountChips.length > 0
            Layout.fillWidth: true
            Layout.topMargin: 4
            spacing: Theme.spaceS
            Repeater {
                model: root.composer ? root.composer.mountChips : []
                InputChip {
                    id: mount
                    required property int index
                    required property var modelData
                    objectName: "mountChip_" + mount.index
                    text: mount.modelData.label
                    iconName: mount.modelData.kind === "kb" ? "book" : "wrench"
                    onDeleteClicked: root.composer.removeMount(mount.modelData.kind, mount.modelData.id, mount.modelData.label)
                }
            }
        }

        Flow {
            objectName: "attachmentChips"
            visible: root.composer !== null && root.composer.attachmentChips.length > 0
            Layout.fillWidth: true
            Layout.topMargin: 4
            spacing: Theme.spaceS
            Repeater {
                model: root.composer ? root.composer.attachmentChips : []
                InputChip {
                    id: pending
                    required property int index
                    required property string modelData
                    objectName: "attachmentChip_" + pending.index
                    text: pending.modelData
                    iconName: "file"
                    onDeleteClicked: root.composer.removeAttachment(pending.index)
                }
            }
        }

        Flow {
            objectName: "slashSuggestions"
            visible: root.composer !== null && root.composer.slashSuggestions.length > 0
            Layout.fillWidth: true
            Layout.topMargin: 4
            spacing: Theme.spaceS
            Repeater {
                model: root.composer ? root.composer.slashSuggestions : []
                AbstractButton {
                    id: slash
                    required property int index
                    required property var modelData
                    objectName: "slash_" + slash.index
                    hoverEnabled: true
                    leftPadding: 10
                    rightPadding: 10
                    topPadding: 5
                    bottomPadding: 5
                    text: "/" + slash.modelData.name
                    onClicked: root.composer.pickSlash(slash.index)
                    contentItem: Row {
                        spacing: Theme.spaceS
                        Text {
                            text: slash.text
                            font: Theme.font(Theme.compactSize, Font.Medium)
                            color: Theme.primary
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Text {
                            visible: slash.modelData.label.length > 0
                            text: slash.modelData.label
                            font: Theme.font(Theme.smallSize)
                            color: Theme.onSurfaceVariant
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                    background: Rectangle {
                        radius: Theme.chipRadius
                        color: slash.hovered ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.14)
                                             : Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.07)
                        border.width: 1
                        border.color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.25)
                    }
                }
            }
        }

        ScrollView {
            id: scroller
            Layout.fillWidth: true
            // Between 2 and 7 lines; a longer text scrolls inside.
            readonly property int lines: Math.max(2, Math.min(7, field.lineCount))
            readonly property real lineHeight: field.lineCount > 0 ? field.contentHeight / field.lineCount : metrics.height
            // As tall as the text when it fits (no scroll bar then), in whole pixels.
            Layout.preferredHeight: Math.ceil(Math.max(2 * lineHeight + field.topPadding + field.bottomPadding,
                                                       Math.min(field.implicitHeight, 7 * lineHeight + field.topPadding + field.bottomPadding)))
            ScrollBar.vertical: AppScrollBar {
                parent: scroller
                x: scroller.width - width
                y: scroller.topPadding
                height: scroller.availableHeight
            }
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

            FontMetrics { id: metrics; font: field.font }

            TextArea {
                id: field
                objectName: "composerField"
                wrapMode: TextEdit.Wrap
                placeholderText: root.composer ? root.composer.hint : ""
                leftPadding: 4
                rightPadding: 4
                topPadding: 6
                bottomPadding: 4
                topInset: 0
                bottomInset: 0
                font: Theme.font(Theme.leadSize)
                color: Theme.onSurface
                placeholderTextColor: Theme.onSurfaceVariant
                selectionColor: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.3)
                selectedTextColor: Theme.onSurface
                background: null
                Component.onCompleted: if (root.composer) text = root.composer.fieldText
                onTextChanged: if (root.composer) root.composer.textEdited(text)
                Keys.onPressed: (event) => {
                    if (root.composer && root.composer.keyPressed(event.key, event.modifiers, event.isAutoRepeat,
                                                                  field.inputMethodComposing))
                        event.accepted = true
                }
                // Tab and Shift+Tab move on: a message holds no tab characters.
                Keys.onTabPressed: field.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                Keys.onBacktabPressed: field.nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
            }
        }

        RowLayout {
            id: toolbar
            objectName: "composerToolbar"
            Layout.fillWidth: true
            spacing: Theme.spaceXXS
            // A narrow composer folds its toolbar so that send stays at its
            // end: the mode and reasoning menus show their icons alone, and
            // the model's name takes what room is left, down to its chevron alone.
            readonly property real buttonsWidth: attachHolder.implicitWidth + mountsHolder.implicitWidth
                                                 + (inspectorButton.visible ? inspectorButton.implicitWidth + spacing : 0)
                                                 + divider.implicitWidth + divider.Layout.leftMargin + divider.Layout.rightMargin
                                                 + sendButton.implicitWidth + 7 * spacing
            readonly property real modelChrome: modelMenu.fullWidth - modelMenu.labelWidth
            readonly property bool folded: width < buttonsWidth + modeMenu.fullWidth + reasoningMenu.fullWidth
                                                   + modelChrome + 120
            readonly property real modelRoom: width - buttonsWidth - modeMenu.implicitWidth
                                              - reasoningMenu.implicitWidth - modelChrome

            Item {
                id: attachHolder
                implicitWidth: attachButton.implicitWidth
                implicitHeight: attachButton.implicitHeight
                AppIconButton {
                    id: attachButton
                    objectName: "attachButton"
                    iconName: root.composer && root.composer.uploading ? "" : "attach"
                    tip: qsTr("添加文件（最多30MB）")
                    enabled: root.composer !== null && root.composer.attachEnabled
                    onClicked: root.composer.attach()
                }
                BusyIndicator {
                    objectName: "uploadSpinner"
                    anchors.centerIn: attachButton
                    visible: root.composer !== null && root.composer.uploading
                    running: visible
                    width: 18
                    height: 18
                    padding: 0
                }
            }

            Item {
                id: mountsHolder
                implicitWidth: mountsButton.implicitWidth
                implicitHeight: mountsButton.implicitHeight
                AppIconButton {
                    id: mountsButton
                    objectName: "mountsButton"
                    iconName: "link"
                    tip: "本轮挂载（知识库/技能）"
                    enabled: root.composer !== null && root.composer.mountsEnabled
                    onClicked: root.composer.openMounts()
                }
                Rectangle {
                    objectName: "mountsBadge"
                    visible: root.composer !== null && root.composer.mountCount > 0
                    x: mountsButton.width - width + 2
                    y: -2
                    width: Math.max(16, badgeText.implicitWidth + 8)
                    height: 16
                    radius: height / 2
                    color: Theme.primary
                    Text {
                        id: badgeText
                        objectName: "mountsBadgeText"
                        anchors.centerIn: parent
                        text: root.composer ? root.composer.mountCount : ""
                        font: Theme.font(Theme.tinySize, Font.DemiBold)
                        color: Theme.onPrimary
                    }
                }
            }

            AppIconButton {
                id: inspectorButton
                objectName: "inspectorButton"
                visible: root.composer !== null && root.composer.inspectorAvailable
                iconName: "timeline"
                tip: qsTr("上下文与轨迹")
                enabled: root.composer !== null && root.composer.inspectorEnabled
                onClicked: root.composer.openInspector()
            }

            Rectangle {
                id: divider
                implicitWidth: 1
                implicitHeight: 18
                color: Theme.outline
                Layout.leftMargin: 4
                Layout.rightMargin: 4
            }

            MenuButton {
                id: modeMenu
                objectName: "modeMenu"
                labelShown: !toolbar.folded
                iconName: "tune"
                tip: qsTr("对话模式")
                text: root.composer ? root.composer.modeLabel : ""
                entries: root.composer ? root.composer.modeEntries : []
                onChosen: (value) => root.composer.chooseMode(value)
            }
            MenuButton {
                id: reasoningMenu
                objectName: "reasoningMenu"
                labelShown: !toolbar.folded
                iconName: "psychology"
                tip: qsTr("思考")
                text: root.composer ? root.composer.reasoningLabel : ""
                entries: root.composer ? root.composer.reasoningEntries : []
                onChosen: (value) => root.composer.chooseReasoning(value)
            }
            MenuButton {
                id: modelMenu
                objectName: "modelMenu"
                tip: qsTr("模型")
                chevron: true
                text: root.composer ? root.composer.modelLabel : ""
                entries: root.composer ? root.composer.modelEntries : []
                // Too little room for a word of the name: the chevron alone.
                labelShown: toolbar.modelRoom >= 28
                maximumLabelWidth: Math.max(0, Math.min(220, toolbar.modelRoom))
                onChosen: (value) => root.composer.chooseModel(value)
            }

            Item { Layout.fillWidth: true }

            AbstractButton {
                id: sendButton
                objectName: "sendButton"
                readonly property bool stopping: root.composer !== null && root.composer.streaming
                enabled: root.composer !== null && root.composer.sendEnabled
                hoverEnabled: true
                implicitWidth: 36
                implicitHeight: 36
                opacity: enabled ? 1 : 0.4
                onClicked: root.composer.primaryAction()
                contentItem: Item {
                    AppIcon {
                        objectName: "sendIcon"
                        anchors.centerIn: parent
                        name: sendButton.stopping ? "stop" : "arrow_up"
                        size: 18
                        color: "#ffffff"
                    }
                }
                background: Rectangle {
                    radius: width / 2
                    gradient: Gradient {
                        orientation: Gradient.Horizontal
                        GradientStop { position: 0; color: sendButton.stopping ? root.stopColor : Theme.primary }
                        GradientStop { position: 1; color: sendButton.stopping ? root.stopColor : Theme.tertiary }
                    }
                    opacity: sendButton.down ? 0.85 : 1
                }
                FocusRing {
                    anchors.fill: parent
                    anchors.margins: -3
                    radius: height / 2
                    shown: sendButton.visualFocus
                }
                HoverTip {
                    target: sendButton
                    pressed: sendButton.pressed
                    shown: sendButton.hovered
                    text: root.composer ? root.composer.sendTip : ""
                }
            }
        }
    }
}
