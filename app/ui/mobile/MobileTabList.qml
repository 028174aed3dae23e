import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import QtQuick.Controls.Material
import TessalyAi

// A scrolling column of a compact screen with padding and, when a handler
// listens, pull-to-refresh: pulling the top down past 72 px asks for a
// refresh; the spinner stays while `refreshing` is set.
Flickable {
    id: list
    property bool refreshing: false
    property bool pullEnabled: true
    default property alias content: column.data
    signal refreshRequested()

    contentWidth: width
    contentHeight: column.implicitHeight + 40
    clip: true
    boundsBehavior: Flickable.DragOverBounds
    ScrollBar.vertical: AppScrollBar {}
    onDragEnded: {
        if (list.pullEnabled && list.contentY < -72 && !list.refreshing)
            list.refreshRequested()
    }

    // The control that takes the keyboard scrolls into view.
    FocusInView { flickable: list }

    BusyIndicator {
        objectName: "pullSpinner"
        y: Math.max(-list.contentY - 44, 4)
        anchors.horizontalCenter: parent.horizontalCenter
        width: 32
        height: 32
        running: list.refreshing
        visible: list.refreshing || list.contentY < -24
        Material.accent: Theme.primary
    }

    ColumnLayout {
        id: column
        x: 18
        y: 18
        width: list.width - 36
        spacing: Theme.spaceXL
    }
}
