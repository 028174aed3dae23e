import QtQuick
import QtQuick.Controls

// The loading bar under a page's header, the same on every page: always 2 px
// tall, so rows do not jump when a load starts or ends. The style draws its
// bar at its own height around the middle of the item; the clip keeps the
// 2 px.
Item {
    id: band
    // Whether the page is loading (the bar moves).
    property bool running: false

    implicitHeight: 2
    clip: true
    ProgressBar {
        objectName: "pageProgress"
        anchors.fill: parent
        visible: band.running
        indeterminate: true
        padding: 0
        background: Item {}
    }
}
