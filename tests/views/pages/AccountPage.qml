import QtQuick

// A page of the frame's tests: records what the frame hands it.
Item {
    objectName: "testAccountPage"
    property var controller
    property var workspace
    property var app
    // Tells one instance from the next.
    readonly property real stamp: Math.random()
}
