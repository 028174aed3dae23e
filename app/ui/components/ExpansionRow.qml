import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import TessalyAi

// A row that opens to show its content below it; the chevron turns with it.
ColumnLayout {
    id: root
    property string title
    property string subtitle: ""
    property string iconName: ""
    property bool expanded: false
    default property alias content: body.data
    signal toggled(bool expanded)

    spacing: 0

    AbstractButton {
        id: header
        objectName: root.objectName.length > 0 ? root.objectName + "Header" : ""
        Layout.fillWidth: true
        hoverEnabled: true
        leftPadding: 12
        rightPadding: 8
        topPadding: 8
        bottomPadding: 8
        onClicked: {
            root.expanded = !root.expanded
            root.toggled(root.expanded)
        }
        contentItem: RowLayout {
            spacing: Theme.spaceXL
            AppIcon {
                visible: root.iconName.length > 0
                name: root.iconName
                size: 20
                color: Theme.listIcon
            }
            ColumnLayout {
                spacing: Theme.spaceXXS
                Layout.fillWidth: true
                Label {
                    text: root.title
                    font: Theme.font(Theme.bodySize, Font.Medium)
                    color: Theme.onSurface
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
                Label {
                    visible: root.subtitle.length > 0
                    text: root.subtitle
                    font: Theme.smallText
                    color: Theme.onSurfaceVariant
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
            }
            AppIcon {
                name: "chevron_down"
                size: 18
                color: Theme.listIcon
                rotation: root.expanded ? 180 : 0
                Behavior on rotation { NumberAnimation { duration: 150 } }
            }
        }
        background: Rectangle {
            radius: Theme.listRowRadius
            color: header.down ? Qt.rgba(Theme.onSurface.r, Theme.onSurface.g, Theme.onSurface.b, 0.08)
                 : header.hovered ? Qt.rgba(Theme.onSurface.r, Theme.onSurface.g, Theme.onSurface.b, 0.04)
                 : "transparent"
        }
        FocusRing {
            anchors.fill: parent
            shown: header.visualFocus
            radius: Theme.listRowRadius
        }
    }
    Item {
        id: body
        visible: root.expanded
        Layout.fillWidth: true
        Layout.leftMargin: 12
        Layout.rightMargin: 12
        Layout.topMargin: 4
        Layout.bottomMargin: 8
        implicitHeight: childrenRect.height
    }
}
