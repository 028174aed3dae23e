import QtQuick

// A page of the frame's tests: records what the frame hands it.
Item {
    objectName: "testLibrariesPage"
    property var controller
    property var workspace
    property bool knowledgeMode: true
    // Tells one instance from the next.
    readonly property real stamp: Math.random()
}
