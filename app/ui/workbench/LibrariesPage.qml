pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import TessalyAi

// The libraries of one kind over a LibrariesPageModel, as cards: name,
// description and size, the management menu of a writable one, its
// contents, and on an agent of the user's own a switch that mounts it there.
Item {
    id: root
    objectName: "librariesPage"
    property AppController controller: null
    property var workspace: null
    // Knowledge bases when true, skill packages when false.
    property bool knowledgeMode: false
    readonly property alias model: libs

    LibrariesPageModel {
        id: libs
        controller: root.controller
        knowledgeMode: root.knowledgeMode
    }

    PageScaffold {
        anchors.fill: parent
        page: libs
        sentence: libs.sentence
        refreshTip: "刷新"
        actions: AppButton {
            objectName: "librariesCreate"
            variant: "filled"
            iconName: "plus"
            text: "新建"
            onClicked: libs.create()
        }
        delegate: Item {
            id: card
            required property int row
            required property string title
            required property bool writable
            required property string description
            required property string size
            required property bool mounted
            objectName: "library" + card.row
            width: ListView.view ? ListView.view.width : implicitWidth
            // The card's margins around it, its padding around the content.
            implicitHeight: (card.row === 0 ? 12 : 6) + 6 + 14 + body.implicitHeight + 14

            AppCard {
                anchors.fill: parent
                anchors.leftMargin: 24
                anchors.rightMargin: 24
                anchors.topMargin: card.row === 0 ? 12 : 6
                anchors.bottomMargin: 6

                ColumnLayout {
                    id: body
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.leftMargin: 16
                    anchors.rightMargin: 12
                    anchors.topMargin: 14
                    spacing: Theme.spaceM

                    RowLayout {
                        spacing: Theme.spaceL
                        Layout.fillWidth: true
                        AppIcon {
                            name: libs.icon
                            size: 22
                            color: Theme.primary
                            Layout.alignment: Qt.AlignVCenter
                        }
                        Label {
                            objectName: "libraryName" + card.row
                            text: card.title
                            textFormat: Text.PlainText
                            font: Theme.font(Theme.subtitleSize, Font.DemiBold)
                            color: Theme.onSurface
                            elide: Text.ElideRight
                            Layout.fillWidth: true
                            Layout.alignment: Qt.AlignVCenter
                        }
                        MenuButton {
                            objectName: "libraryMenu" + card.row
                            visible: card.writable
                            iconName: "more_vert"
                            tip: "管理"
                            entries: [{ text: "编辑信息", value: "edit" }, { text: "删除", value: "delete" }]
                            menuAlignedRight: true
                            onChosen: function(value) {
                                if (value === "edit")
                                    libs.editInfo(card.row)
                                else
                                    libs.remove(card.row)
                            }
                        }
                    }
                    Label {
                        objectName: "libraryDescription" + card.row
                        text: card.description
                        textFormat: Text.PlainText
                        font: Theme.body
                        color: Theme.onSurface
                        lineHeight: 1.7
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                    RowLayout {
                        spacing: Theme.spaceM
                        Layout.fillWidth: true
                        Label {
                            objectName: "librarySize" + card.row
                            text: card.size
                            textFormat: Text.PlainText
                            font: Theme.font(Theme.labelSize)
                            color: Theme.onSurfaceVariant
                            Layout.alignment: Qt.AlignVCenter
                        }
                        Item { Layout.fillWidth: true }
                        AppButton {
                            objectName: "libraryOpen" + card.row
                            variant: "text"
                            text: "查看内容"
                            onClicked: libs.openContents(card.row)
                        }
                    }
                    AppDivider {
                        visible: libs.canMount
                        Layout.fillWidth: true
                    }
                    RowLayout {
                        visible: libs.canMount
                        spacing: Theme.spaceM
                        Layout.fillWidth: true
                        Label {
                            text: "在当前助手中使用"
                            font: Theme.font(Theme.controlSize)
                            color: Theme.onSurfaceVariant
                            Layout.fillWidth: true
                            Layout.alignment: Qt.AlignVCenter
                        }
                        AppSwitch {
                            objectName: "libraryMount" + card.row
                            checked: card.mounted
                            checkable: false
                            enabled: !libs.busy
                            onClicked: libs.setMounted(card.row, !card.mounted)
                        }
                    }
                }
            }
        }
        emptyIcon: libs.icon
        emptyTitle: "还没有" + libs.noun
        emptyMessage: "创建或使用平台共享的" + libs.noun + "。"
    }
}
