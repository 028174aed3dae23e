import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import TessalyAi

// The app bar of a pushed compact page: back button and title; further
// items (actions) go to its end.
Rectangle {
    id: bar
    property string title
    default property alias actions: actionRow.data
    signal back()

    color: Theme.surface
    implicitHeight: 56

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 4
        anchors.rightMargin: 8
        spacing: Theme.spaceXS
        AppIconButton {
            objectName: bar.objectName.length > 0 ? bar.objectName + "Back" : "appBarBack"
            iconName: "arrow_back"
            iconSize: 20
            tip: "返回"
            implicitWidth: 44
            implicitHeight: 44
            onClicked: bar.back()
        }
        Label {
            objectName: bar.objectName.length > 0 ? bar.objectName + "Title" : "appBarTitle"
            text: bar.title
            font: Theme.font(Theme.titleLargeSize, Font.Bold)
            color: Theme.onSurface
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
        RowLayout {
            id: actionRow
            spacing: Theme.spaceXS
        }
    }
    AppDivider { anchors.bottom: parent.bottom; width: parent.width }
}
