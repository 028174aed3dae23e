import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import TessalyAi

// One row of a list page: an optional leading icon, the title, a 12-point
// subtitle of at most two lines, the row's own controls at the end (its
// children) and a 1 px divider below. `clickable` rows report clicked().
// Texts are shown as plain text, never as markup.
ItemDelegate {
    id: row
    property string iconName: ""
    property color iconColor: Theme.primary
    property string title: ""
    property string subtitle: ""
    property bool clickable: false
    default property alias trailing: trailingRow.data

    width: ListView.view ? ListView.view.width : implicitWidth
    hoverEnabled: clickable
    down: clickable && pressed
    leftPadding: 24
    rightPadding: 16
    topPadding: 10
    bottomPadding: 10
    // A row that acts is a stop of the Tab chain; Up and Down move the
    // keyboard to the row above or below that acts too.
    focusPolicy: clickable ? Qt.StrongFocus : Qt.NoFocus
    Keys.onUpPressed: (event) => { event.accepted = row.stepRow(-1) }
    Keys.onDownPressed: (event) => { event.accepted = row.stepRow(1) }

    function stepRow(step: int): bool {
        const view = row.ListView.view
        if (!view)
            return false
        const here = view.indexAt(row.x + 1, row.y + 1)
        const next = here + step
        if (here < 0 || next < 0 || next >= view.count)
            return false
        view.positionViewAtIndex(next, ListView.Contain)
        const item = view.itemAtIndex(next)
        if (!item || !item.activeFocusOnTab)
            return false
        item.forceActiveFocus(Qt.TabFocusReason)
        return true
    }

    background: Rectangle {
        color: row.clickable && (row.down || row.hovered)
               ? Qt.rgba(Theme.onSurface.r, Theme.onSurface.g, Theme.onSurface.b, row.down ? 0.08 : 0.04)
               : "transparent"
        AppDivider {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
        }
    }

    FocusRing {
        anchors.fill: parent
        shown: row.visualFocus
    }

    contentItem: RowLayout {
        spacing: Theme.spaceXXL
        AppIcon {
            visible: row.iconName.length > 0
            name: row.iconName
            size: 22
            color: row.iconColor
            Layout.alignment: Qt.AlignVCenter
        }
        ColumnLayout {
            spacing: 3
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            Label {
                objectName: "rowTitle"
                text: row.title
                textFormat: Text.PlainText
                font: Theme.font(Theme.emphasisSize, Font.Medium)
                color: Theme.onSurface
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            Label {
                objectName: "rowSubtitle"
                visible: row.subtitle.length > 0
                text: row.subtitle
                textFormat: Text.PlainText
                font: Theme.font(Theme.labelSize)
                color: Theme.onSurfaceVariant
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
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
