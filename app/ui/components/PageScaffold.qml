import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import TessalyAi

// The frame of a list page over its PageModel, top to bottom: the header row
// (title or sentence, an optional caption, the refresh button, the page's own
// buttons), a thin progress bar while busy, the error strip of a failed load,
// and the list of rows or, when there are none and nothing loads, the empty
// state with the page's button.
//
//     PageScaffold {
//         page: model
//         title: "技能包"; caption: model.count + " 个"
//         actions: AppButton { text: "新建技能包"; iconName: "plus"; onClicked: model.create() }
//         delegate: PageRow { title: model.title; subtitle: model.subtitle }
//         emptyTitle: "还没有技能包"; emptyMessage: "…"
//         emptyAction: AppButton { variant: "outlined"; text: "新建技能包"; onClicked: model.create() }
//     }
//
// A page whose data is not one list gives its own `content` in place of the
// list and the empty state; `afterTitle` items follow the title, `tools` stand
// before the refresh button and `below` is a row under the header.
Item {
    id: root
    property PageModel page: null
    // 20-point semibold title; leave empty for a page that has a sentence only.
    property string title: ""
    // Muted 12-point text after the title (a count).
    property string caption: ""
    // A 13-point explanatory sentence that takes the free width.
    property string sentence: ""
    property string refreshTip: "刷新"
    // Items at the start of the header row, before the title; with
    // `leadingFills` they take the free width (a path, a search field).
    property alias leading: leadingRow.data
    property bool leadingFills: false
    // The page's buttons after the refresh button, in order.
    property alias actions: actionRow.data
    property alias afterTitle: afterTitleRow.data
    property alias tools: toolRow.data
    property alias below: belowRow.data
    property alias content: contentHolder.data
    property Component delegate: null
    property string emptyIcon: "inbox"
    property string emptyTitle: ""
    property string emptyMessage: ""
    property alias emptyAction: empty.action
    readonly property alias list: list

    Component.onDestruction: if (page) page.leave()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            objectName: "pageHeader"
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 20
            Layout.topMargin: 14
            Layout.bottomMargin: 12
            spacing: Theme.spaceM
            RowLayout {
                id: leadingRow
                visible: children.length > 0
                spacing: Theme.spaceM
                Layout.fillWidth: root.leadingFills
                Layout.alignment: Qt.AlignVCenter
            }
            Label {
                objectName: "pageTitle"
                visible: root.title.length > 0
                text: root.title
                textFormat: Text.PlainText
                font: Theme.font(Theme.pageTitleSize, Font.DemiBold)
                color: Theme.onSurface
                Layout.alignment: Qt.AlignVCenter
            }
            Label {
                objectName: "pageCaption"
                visible: root.caption.length > 0
                text: root.caption
                textFormat: Text.PlainText
                font: Theme.font(Theme.labelSize)
                color: Theme.onSurfaceVariant
                Layout.alignment: Qt.AlignBaseline
                Layout.leftMargin: 4
            }
            Label {
                objectName: "pageSentence"
                visible: root.sentence.length > 0
                text: root.sentence
                textFormat: Text.PlainText
                font: Theme.font(Theme.controlSize)
                color: Theme.onSurfaceVariant
                wrapMode: Text.Wrap
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
            }
            RowLayout {
                id: afterTitleRow
                visible: children.length > 0
                spacing: Theme.spaceS
                Layout.fillWidth: false
                Layout.leftMargin: 8
                Layout.alignment: Qt.AlignVCenter
            }
            Item {
                visible: root.sentence.length === 0 && !root.leadingFills
                Layout.fillWidth: true
            }
            RowLayout {
                id: toolRow
                visible: children.length > 0
                spacing: Theme.spaceM
                Layout.fillWidth: false
                Layout.alignment: Qt.AlignVCenter
            }
            AppIconButton {
                objectName: "pageRefresh"
                iconName: "refresh"
                tip: root.refreshTip
                enabled: root.page !== null && !root.page.busy
                Layout.alignment: Qt.AlignVCenter
                onClicked: root.page.load()
            }
            RowLayout {
                id: actionRow
                spacing: Theme.spaceM
                // Nested layouts fill by default: the spacer takes the free width.
                Layout.fillWidth: false
                Layout.alignment: Qt.AlignVCenter
            }
        }

        RowLayout {
            id: belowRow
            visible: children.length > 0
            spacing: Theme.spaceM
            Layout.leftMargin: 24
            Layout.rightMargin: 20
            Layout.bottomMargin: 10
        }

        LoadingBar {
            objectName: "pageProgressBand"
            Layout.fillWidth: true
            running: root.page !== null && root.page.busy
        }

        ErrorStrip {
            objectName: "pageError"
            visible: root.page !== null && root.page.error.length > 0
            message: root.page ? root.page.error : ""
            Layout.fillWidth: true
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Item {
                id: contentHolder
                anchors.fill: parent
                visible: children.length > 0
            }

            ListView {
                id: list
                objectName: "pageList"
                anchors.fill: parent
                visible: root.page !== null && !root.page.showEmpty && contentHolder.children.length === 0
                clip: true
                model: root.page ? root.page.rows : null
                delegate: root.delegate
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: AppScrollBar {}
                // An item just created comes into sight (its row marks itself),
                // again once its row has laid itself out at its own height.
                function showMarked() {
                    if (root.page && root.page.markedRow >= 0 && root.page.markedRow < list.count)
                        list.positionViewAtIndex(root.page.markedRow, ListView.Contain)
                }
                Connections {
                    target: root.page
                    function onMarkedRowChanged() {
                        list.showMarked()
                        showMarkedAgain.restart()
                    }
                }
                Timer {
                    id: showMarkedAgain
                    interval: 0
                    onTriggered: list.showMarked()
                }
            }

            EmptyState {
                id: empty
                objectName: "pageEmpty"
                anchors.fill: parent
                visible: root.page !== null && root.page.showEmpty && contentHolder.children.length === 0
                icon: root.emptyIcon
                title: root.emptyTitle
                message: root.emptyMessage
            }
        }
    }
}
