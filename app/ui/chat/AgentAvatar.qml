import QtQuick
import TessalyAi

// An agent's round picture: the uploaded one once it has arrived, else the
// default mark (a sparkle on the secondary container colour). `radius` is
// the circle's radius.
Item {
    id: root
    property var api: null
    property string agentId: ""
    property var iconUrl: null
    property real radius: 20
    readonly property alias hasPicture: paint.hasPicture
    readonly property alias loads: paint.loads

    implicitWidth: radius * 2
    implicitHeight: radius * 2

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: Theme.secondaryContainer
        visible: !paint.hasPicture
        AppIcon {
            anchors.centerIn: parent
            name: "sparkle"
            size: 18
            color: Theme.onSecondaryContainer
        }
    }
    AgentAvatarPaint {
        id: paint
        objectName: root.objectName.length > 0 ? root.objectName + "Paint" : ""
        anchors.fill: parent
        api: root.api
        agentId: root.agentId
        iconUrl: root.iconUrl
    }
}
