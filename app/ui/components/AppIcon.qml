import QtQuick
import QtQuick.Controls.impl
import TessalyAi

// A line icon of the app's set (assets/icons/<name>.svg), tinted.
IconImage {
    id: icon
    property string name
    property int size: 20
    width: size
    height: size
    source: name.length > 0 ? "qrc:/assets/icons/" + name + ".svg" : ""
    sourceSize: Qt.size(size * 2, size * 2)
    fillMode: Image.PreserveAspectFit
    color: Theme.onSurface
}
