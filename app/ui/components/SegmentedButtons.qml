pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import TessalyAi

// A row of joined choices of which one is selected. It is one stop of the
// Tab chain, at the selected choice; Left and Right move the focus along the
// choices, Space or Enter selects the focused one.
Rectangle {
    id: root
    property var model: []
    property int currentIndex: 0
    signal activated(int index)

    implicitHeight: 32
    implicitWidth: row.implicitWidth + 2
    radius: height / 2
    color: "transparent"
    border.width: 1
    border.color: Theme.outline
    clip: true

    Row {
        id: row
        anchors.fill: parent
        anchors.margins: 1
        Repeater {
            id: segments
            model: root.model
            delegate: AbstractButton {
                id: segment
                required property int index
                required property var modelData
                readonly property bool selected: index === root.currentIndex
                readonly property bool atEnd: index === 0 || index === root.model.length - 1
                objectName: "segment" + index
                hoverEnabled: true
                focusPolicy: selected ? Qt.StrongFocus : Qt.ClickFocus
                height: row.height
                leftPadding: 14
                rightPadding: 14
                implicitWidth: implicitContentWidth + leftPadding + rightPadding
                text: modelData
                font: Theme.font(Theme.compactSize, selected ? Font.Medium : Font.Normal)
                function focusSegment(step: int) {
                    const next = index + step
                    if (next < 0 || next >= segments.count)
                        return
                    const target = segments.itemAt(next) as AbstractButton
                    if (target)
                        target.forceActiveFocus(Qt.TabFocusReason)
                }
                Keys.onLeftPressed: focusSegment(-1)
                Keys.onRightPressed: focusSegment(1)
                onClicked: {
                    if (root.currentIndex !== index) {
                        root.currentIndex = index
                        root.activated(index)
                    }
                }
                contentItem: Row {
                    spacing: Theme.spaceXS
                    AppIcon {
                        visible: segment.selected
                        name: "check"
                        size: 14
                        color: Theme.onSecondaryContainer
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Text {
                        text: segment.text
                        font: segment.font
                        color: segment.selected ? Theme.onSecondaryContainer : Theme.onSurface
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                background: Item {
                    readonly property bool first: segment.index === 0
                    readonly property bool last: segment.index === root.model.length - 1
                    readonly property color fill: segment.selected ? Theme.secondaryContainer
                         : segment.hovered ? Qt.rgba(Theme.onSurface.r, Theme.onSurface.g, Theme.onSurface.b, 0.05)
                         : "transparent"
                    // Rounded at the outer ends only, so the fill follows the pill outline.
                    Rectangle {
                        anchors.fill: parent
                        radius: parent.first || parent.last ? height / 2 : 0
                        color: parent.fill
                    }
                    Rectangle {
                        visible: parent.first !== parent.last
                        x: parent.first ? parent.width / 2 : 0
                        width: parent.width / 2
                        height: parent.height
                        color: parent.fill
                    }
                    Rectangle {
                        visible: !parent.first
                        width: 1
                        height: parent.height
                        color: Theme.outline
                    }
                }
                FocusRing {
                    anchors.fill: parent
                    shown: segment.visualFocus
                    radius: segment.atEnd ? height / 2 : 0
                }
            }
        }
    }
}
