import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import TessalyAi

// The logo with the product name and, optionally, the tagline.
RowLayout {
    id: brand
    property bool large: false
    property bool showTagline: false
    readonly property int logoSize: large ? Theme.brandLogoLarge : Theme.brandLogoSmall

    spacing: Theme.brandGap

    // Drawn from a picture of the size it takes in device pixels, so it needs
    // no mipmaps: without graphics hardware the driver builds its code for
    // making them on the first frame that shows them, which made the
    // window's first frame take three times as long.
    Image {
        objectName: "brandLogo"
        source: "qrc:/assets/brand.svg"
        sourceSize.width: Math.ceil(brand.logoSize * Screen.devicePixelRatio)
        sourceSize.height: Math.ceil(brand.logoSize * Screen.devicePixelRatio)
        Layout.preferredWidth: brand.logoSize
        Layout.preferredHeight: brand.logoSize
        Layout.alignment: Qt.AlignVCenter
        fillMode: Image.PreserveAspectFit
        smooth: true
    }
    ColumnLayout {
        spacing: brand.large ? 2 : 0
        Layout.alignment: Qt.AlignVCenter
        Layout.fillWidth: true
        Layout.minimumWidth: 0
        Label {
            objectName: "brandName"
            text: "TessalyAi"
            font: brand.large ? Theme.brandNameLarge : Theme.brandNameSmall
            color: Theme.onSurface
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
        Label {
            objectName: "brandTagline"
            visible: brand.showTagline
            text: qsTr("灵感一响，Tessaly登场。")
            font: Theme.taglineFont
            color: Theme.onSurfaceVariant
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
    }
}
