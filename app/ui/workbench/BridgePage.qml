pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import TessalyAi

// The bridge page over a BridgePageModel: one card per connection to a remote
// instance with its status pill, the remote account and address, the last
// error, and its actions (a spinner while one runs); a new connection from
// the header. Its fixed texts follow the UI language.
Item {
    id: root
    objectName: "bridgePage"
    property AppController controller: null
    property var workspace: null
    readonly property alias model: bridge

    BridgePageModel {
        id: bridge
        controller: root.controller
    }

    function toneColor(tone) {
        if (tone === "connected")
            return "#16A34A"
        if (tone === "connecting")
            return "#D97706"
        if (tone === "error")
            return Theme.error
        return Theme.outline
    }

    PageScaffold {
        id: scaffold
        anchors.fill: parent
        page: bridge
        title: qsTr("云端协同")
        caption: qsTr("连接远端 Arvel，跨实例使用专家与知识库（Beta）")
        refreshTip: qsTr("刷新")
        actions: AppButton {
            objectName: "bridgeCreate"
            variant: "filled"
            iconName: "plus"
            text: qsTr("添加连接")
            onClicked: bridge.create()
        }
        emptyIcon: "cloud"
        emptyTitle: qsTr("还没有云端连接")
        emptyMessage: qsTr("连接后可在专家列表中看到远端专家。")
        delegate: connectionDelegate
    }

    Component {
        id: connectionDelegate
        Item {
            id: card
            required property int row
            required property string title
            required property string tone
            required property string status
            required property string subtitle
            required property string lastError
            required property bool busy
            required property bool connected
            width: ListView.view ? ListView.view.width : implicitWidth
            implicitHeight: box.implicitHeight + 10
            AppCard {
                id: box
                objectName: "bridgeCard" + card.row
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.leftMargin: 24
                anchors.rightMargin: 20
                y: 10
                implicitHeight: content.implicitHeight + 28
                RowLayout {
                    id: content
                    anchors.fill: parent
                    anchors.margins: 14
                    anchors.leftMargin: 16
                    spacing: Theme.spaceXXL
                    Rectangle {
                        implicitWidth: 40
                        implicitHeight: 40
                        readonly property int iconTileRadius: 10
                        radius: iconTileRadius
                        color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, Theme.dark ? 0.2 : 0.1)
                        Layout.alignment: Qt.AlignTop
                        AppIcon {
                            anchors.centerIn: parent
                            name: "cloud_sync"
                            size: 22
                            color: Theme.primary
                        }
                    }
                    ColumnLayout {
                        spacing: Theme.spaceXS
                        Layout.fillWidth: true
                        RowLayout {
                            spacing: Theme.spaceM
                            Layout.fillWidth: true
                            Label {
                                objectName: "bridgeName" + card.row
                                text: card.title
                                textFormat: Text.PlainText
                                font: Theme.font(Theme.leadSize, Font.DemiBold)
                                color: Theme.onSurface
                                elide: Text.ElideRight
                                Layout.maximumWidth: Math.max(80, content.width - 360)
                            }
                            Rectangle {
                                objectName: "bridgeStatus" + card.row
                                readonly property color tone: root.toneColor(card.tone)
                                implicitWidth: pill.implicitWidth + 16
                                implicitHeight: pill.implicitHeight + 4
                                radius: height / 2
                                color: Qt.rgba(tone.r, tone.g, tone.b, 0.12)
                                Label {
                                    id: pill
                                    objectName: "bridgeStatus" + card.row + "Label"
                                    anchors.centerIn: parent
                                    text: card.status
                                    textFormat: Text.PlainText
                                    font: Theme.font(Theme.captionSize, Font.DemiBold)
                                    // The status colour, made readable on its faint fill.
                                    color: Theme.pillText(parent.tone, 0.12, Theme.card)
                                }
                            }
                            Item { Layout.fillWidth: true }
                        }
                        Label {
                            objectName: "bridgePeer" + card.row
                            text: card.subtitle
                            textFormat: Text.PlainText
                            font: Theme.font(Theme.labelSize)
                            color: Theme.onSurfaceVariant
                            elide: Text.ElideRight
                            Layout.fillWidth: true
                        }
                        Label {
                            objectName: "bridgeLastError" + card.row
                            visible: card.lastError.length > 0
                            text: card.lastError
                            textFormat: Text.PlainText
                            font: Theme.font(Theme.captionSize)
                            color: Theme.error
                            wrapMode: Text.Wrap
                            Layout.fillWidth: true
                        }
                    }
                    BusyIndicator {
                        objectName: "bridgeBusy" + card.row
                        visible: card.busy
                        running: visible
                        implicitWidth: 28
                        implicitHeight: 28
                        Layout.alignment: Qt.AlignVCenter
                    }
                    RowLayout {
                        visible: !card.busy
                        spacing: Theme.spaceXXS
                        Layout.alignment: Qt.AlignVCenter
                        AppButton {
                            objectName: "bridgeToggle" + card.row
                            variant: "text"
                            text: card.connected ? qsTr("断开") : qsTr("连接")
                            onClicked: bridge.toggle(card.row)
                        }
                        AppIconButton {
                            objectName: "bridgeEdit" + card.row
                            iconName: "edit"
                            tip: qsTr("编辑")
                            onClicked: bridge.edit(card.row)
                        }
                        AppIconButton {
                            objectName: "bridgeDelete" + card.row
                            iconName: "delete"
                            iconColor: Theme.error
                            tip: qsTr("删除")
                            onClicked: bridge.remove(card.row)
                        }
                    }
                }
            }
        }
    }
}
