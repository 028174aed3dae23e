pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import TessalyAi

// The user's knowledge bases over a KnowledgeDesktopPageModel: the list of
// bases, and once one is chosen its documents on the same page, with
// uploads and deletes; a deployment without knowledge bases says so.
Item {
    id: root
    objectName: "knowledgePage"
    property AppController controller: null
    property var workspace: null
    readonly property alias model: kb

    KnowledgeDesktopPageModel {
        id: kb
        controller: root.controller
    }

    Component.onDestruction: kb.leave()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            objectName: "pageHeader"
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 20
            Layout.topMargin: 14
            Layout.bottomMargin: 12
            spacing: Theme.spaceM
            Label {
                objectName: "pageTitle"
                text: kb.hasSelection ? "文档" : "知识库"
                textFormat: Text.PlainText
                font: Theme.titleLarge
                color: Theme.onSurface
                elide: Text.ElideRight
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
            }
            AppButton {
                objectName: "kbBack"
                visible: kb.hasSelection
                variant: "text"
                iconName: "arrow_back"
                text: "返回列表"
                onClicked: kb.back()
            }
            AppButton {
                objectName: "kbUpload"
                visible: kb.hasSelection
                variant: "text"
                iconName: "arrow_up"
                text: "上传文档"
                onClicked: kb.upload()
            }
            AppIconButton {
                objectName: "pageRefresh"
                visible: !kb.hasSelection
                iconName: "refresh"
                tip: "刷新知识库"
                enabled: !kb.busy
                onClicked: kb.load()
            }
            AppButton {
                objectName: "kbCreate"
                visible: !kb.hasSelection
                variant: "filled"
                iconName: "plus"
                text: "新建知识库"
                enabled: kb.usable
                onClicked: kb.create()
            }
        }

        LoadingBar {
            objectName: "pageProgressBand"
            Layout.fillWidth: true
            running: kb.busy || kb.documentsLoading
        }

        ErrorStrip {
            objectName: "pageError"
            visible: kb.errorText.length > 0
            message: kb.errorText
            Layout.fillWidth: true
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ListView {
                objectName: "kbBases"
                anchors.fill: parent
                visible: kb.body === "bases"
                clip: true
                model: kb.rows
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: AppScrollBar {}
                delegate: PageRow {
                    id: baseRow
                    required property int row
                    required title
                    required subtitle
                    objectName: "kbBase" + baseRow.row
                    iconName: "folder"
                    clickable: true
                    onClicked: kb.select(baseRow.row)
                    AppIconButton {
                        objectName: "kbBaseDelete" + baseRow.row
                        iconName: "delete"
                        iconColor: Theme.error
                        tip: "删除知识库"
                        onClicked: kb.removeBase(baseRow.row)
                    }
                }
            }

            ListView {
                objectName: "kbDocuments"
                anchors.fill: parent
                visible: kb.body === "documents"
                clip: true
                model: kb.documents
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: AppScrollBar {}
                delegate: PageRow {
                    id: documentRow
                    required property int row
                    required title
                    required subtitle
                    objectName: "kbDocument" + documentRow.row
                    iconName: "description"
                    iconColor: Theme.onSurfaceVariant
                    AppIconButton {
                        objectName: "kbDocumentDelete" + documentRow.row
                        iconName: "delete"
                        iconColor: Theme.error
                        tip: "删除文档"
                        onClicked: kb.removeDocument(documentRow.row)
                    }
                }
            }

            EmptyState {
                objectName: "kbDisabled"
                anchors.fill: parent
                visible: kb.body === "disabled"
                icon: "book"
                title: "知识库未启用"
                message: "当前部署未开启知识库能力，请联系管理员在设置中启用。"
                AppButton {
                    objectName: "kbRecheck"
                    variant: "outlined"
                    text: "重新检查"
                    onClicked: kb.load()
                }
            }

            EmptyState {
                objectName: "kbNoBases"
                anchors.fill: parent
                visible: kb.body === "noBases"
                icon: "book"
                title: "还没有知识库"
                message: "创建知识库后可以上传文档并让助手引用。"
                AppButton {
                    objectName: "kbEmptyRefresh"
                    variant: "outlined"
                    text: "刷新"
                    onClicked: kb.load()
                }
            }

            EmptyState {
                objectName: "kbNoDocuments"
                anchors.fill: parent
                visible: kb.body === "noDocuments"
                icon: "description"
                title: "还没有文档"
                message: "上传 PDF、DOCX、PPTX 或文本文件，等待索引完成后即可引用。"
                AppButton {
                    objectName: "kbEmptyUpload"
                    variant: "outlined"
                    text: "上传文档"
                    onClicked: kb.upload()
                }
            }
        }
    }
}
