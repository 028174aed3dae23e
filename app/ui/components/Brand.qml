import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import TessalyAi

// The logo with the product name and, optionally, the tagline.
RowLayout {
    id: brand
    property bool large: false
    property bool showTagline: false
    readonly property int logoSize: large ? 52 : 34

    spacing: 12

    Image {
        objectName: "brandLogo"
        source: "qrc:/assets/brand.svg"
        sourceSize.width: brand.logoSize * 2
        sourceSize.height: brand.logoSize * 2
        Layout.preferredWidth: brand.logoSize
        Layout.preferredHeight: brand.logoSize
        Layout.alignment: Qt.AlignVCenter
        fillMode: Image.PreserveAspectFit
        smooth: true
        mipmap: true
    }
    ColumnLayout {
        spacing: brand.large ? 2 : 0
        Layout.alignment: Qt.AlignVCenter
        Layout.fillWidth: true
        Layout.minimumWidth: 0
        Label {
            objectName: "brandName"
            text: "TessalyAi"
            font: Theme.font(brand.large ? 27 : 19, Font.Bold, -0.5)
            color: Theme.onSurface
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
        Label {
            objectName: "brandTagline"
            visible: brand.showTagline
            text: qsTr("灵感一响，Tessaly登场。")
            font: Theme.font(12)
            color: Theme.onSurfaceVariant
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
    }
}
