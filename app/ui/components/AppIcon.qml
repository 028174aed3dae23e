import QtQuick
import QtQuick.Controls.impl
import TessalyAi

// A line icon of the app's set (assets/icons/<name>.svg), tinted.
Item {
    id: icon
    property string name
    property int size: 20
    property color color: Theme.onSurface
    implicitWidth: size
    implicitHeight: size
    width: size
    height: size

    IconImage {
        anchors.fill: parent
        source: icon.name.length > 0 ? "qrc:/assets/icons/" + icon.name + ".svg" : ""
        sourceSize.width: icon.size * 2
        sourceSize.height: icon.size * 2
        fillMode: Image.PreserveAspectFit
        color: icon.color
        smooth: true
    }
}
