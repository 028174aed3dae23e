import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import TessalyAi

// The update dialog: what the model's stage shows, from the check to the
// hand-over to the installer. A tap outside never closes it; Escape closes it
// only while the model allows it.
AppDialog {
    id: dialog
    objectName: "updateDialog"
    required property UpdateDialogModel model

    titleText: model.title
    titleIcon: model.stage === "checkError" || model.stage === "error" ? "error" : "cloud_sync"
    closePolicy: model.closable ? Popup.CloseOnEscape : Popup.NoAutoClose

    readonly property string stage: model.stage
    readonly property bool showsRelease: stage === "available"

    ColumnLayout {
        width: dialog.fit(460)
        spacing: Theme.spaceL

        // checking, verifying: a small ring and the step.
        RowLayout {
            visible: dialog.stage === "checking" || dialog.stage === "verifying"
            spacing: Theme.spaceXL
            Layout.topMargin: 4
            Layout.bottomMargin: 4
            BusyIndicator {
                running: parent.visible
                implicitWidth: 28
                implicitHeight: 28
            }
            Label {
                objectName: "updateBusyText"
                text: dialog.stage === "checking" ? dialog.model.checkingText : dialog.model.verifyingText
                font: Theme.body
                color: Theme.onSurface
                Layout.fillWidth: true
            }
        }

        Label {
            objectName: "updateUpToDate"
            visible: dialog.stage === "none"
            text: dialog.model.upToDateText
            font: Theme.body
            color: Theme.onSurface
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }

        Label {
            objectName: "updateFailure"
            visible: dialog.stage === "checkError" || dialog.stage === "error"
            text: dialog.model.message
            font: Theme.body
            color: Theme.onSurface
            wrapMode: Text.Wrap
            lineHeight: 1.3
            Layout.fillWidth: true
        }

        // available: the release block.
        Label {
            objectName: "updateVersionLine"
            visible: dialog.showsRelease
            text: dialog.model.versionLine
            font: Theme.font(Theme.leadSize, Font.DemiBold)
            color: Theme.onSurface
            Layout.fillWidth: true
        }
        Label {
            objectName: "updateMessage"
            visible: dialog.showsRelease && dialog.model.message.length > 0
            text: dialog.model.message
            font: Theme.body
            color: Theme.error
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Rectangle {
            visible: dialog.showsRelease && dialog.model.notes.length > 0
            color: Theme.fieldFill
            radius: Theme.fieldRadius
            border.width: 1
            border.color: Theme.outlineVariant
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(Math.ceil(notesText.implicitHeight) + 26, 220)
            Flickable {
                anchors.fill: parent
                anchors.margins: 12
                clip: true
                contentHeight: notesText.implicitHeight
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: AppScrollBar {}
                Label {
                    id: notesText
                    objectName: "updateNotes"
                    width: parent.width
                    text: dialog.model.notes
                    textFormat: Text.PlainText
                    font: Theme.font(Theme.controlSize)
                    lineHeight: 1.4
                    color: Theme.onSurface
                    wrapMode: Text.Wrap
                }
            }
        }
        Label {
            objectName: "updateSize"
            visible: dialog.showsRelease && dialog.model.sizeText.length > 0
            text: dialog.model.sizeText
            font: Theme.smallText
            color: Theme.onSurfaceVariant
        }
        Label {
            objectName: "updateMandatory"
            visible: dialog.showsRelease && dialog.model.mandatory
            text: dialog.model.mandatoryText
            font: Theme.smallText
            color: Theme.error
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }

        // downloading: the bar and the line.
        ProgressBar {
            objectName: "updateProgress"
            visible: dialog.stage === "downloading"
            from: 0
            to: 1
            value: dialog.model.progress
            indeterminate: !dialog.model.progressKnown
            Layout.fillWidth: true
            Layout.topMargin: 6
        }
        Label {
            objectName: "updateDownloadText"
            visible: dialog.stage === "downloading"
            text: dialog.model.downloadText
            font: Theme.body
            color: Theme.onSurfaceVariant
        }

        Label {
            objectName: "updateInstalling"
            visible: dialog.stage === "installing"
            text: dialog.model.installingText
            font: Theme.body
            color: Theme.onSurface
            wrapMode: Text.Wrap
            lineHeight: 1.3
            Layout.fillWidth: true
        }
    }

    buttons: [
        AppButton {
            objectName: "updateRetry"
            visible: dialog.stage === "checkError" || dialog.stage === "error"
            variant: "outlined"
            text: qsTr("重试")
            onClicked: dialog.model.retry()
        },
        AppButton {
            objectName: "updateLater"
            visible: dialog.showsRelease && !dialog.model.mandatory
            variant: "text"
            text: qsTr("稍后")
            onClicked: dialog.answer(undefined)
        },
        AppButton {
            objectName: "updateNow"
            visible: dialog.showsRelease
            enabled: dialog.model.upgradeEnabled
            text: qsTr("立即升级")
            onClicked: dialog.model.upgrade()
        },
        AppButton {
            objectName: "updateCancel"
            visible: dialog.stage === "downloading"
            variant: "outlined"
            enabled: !dialog.model.cancelled
            text: qsTr("取消下载")
            onClicked: dialog.model.cancelDownload()
        },
        AppButton {
            objectName: "updateClose"
            visible: dialog.stage === "none" || dialog.stage === "checkError" || dialog.stage === "error"
            variant: dialog.stage === "none" ? "filled" : "text"
            text: qsTr("关闭")
            onClicked: dialog.answer(undefined)
        }
    ]
}
