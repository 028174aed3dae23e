import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import TessalyAi

// The shared edit dialog over an EditDialogModel: the title, the form (the
// children) in a scrollable box of `formWidth` with the model's error at its
// top, and "取消" / "保存" ("保存中…" while saving, both disabled then). It
// closes itself after a successful save; while saving it cannot be closed.
AppDialog {
    id: dialog
    objectName: "editDialog"
    property EditDialogModel model: null
    property int formWidth: 480
    property int maximumFormHeight: 520
    default property alias form: formColumn.data

    closePolicy: model && model.saving ? Popup.NoAutoClose
                                       : Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onClosed: if (model) model.dismiss()

    Connections {
        target: dialog.model
        function onSaved() { dialog.answer(true) }
    }

    ColumnLayout {
        width: dialog.fit(dialog.formWidth)
        spacing: Theme.spaceXL
        ErrorStrip {
            objectName: "editDialogError"
            visible: dialog.model !== null && dialog.model.error.length > 0
            message: dialog.model ? dialog.model.error : ""
            Layout.fillWidth: true
        }
        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(formColumn.implicitHeight, dialog.maximumFormHeight)

            ScrollView {
                id: scroller
                objectName: "editDialogForm"
                readonly property bool scrolls: formColumn.implicitHeight > dialog.maximumFormHeight
                anchors.fill: parent
                // A form taller than the box keeps its bar in a lane of its own,
                // right of the fields, shown all the while.
                rightPadding: scrolls ? Theme.scrollBarThickness + 10 : 0
                contentWidth: availableWidth
                clip: true
                // The form fits the width: no sideways bar, which would lie
                // over the form's last row and take its clicks (a switch
                // there would never turn).
                ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
                ScrollBar.vertical: AppScrollBar {
                    id: formBar
                    objectName: "editDialogScrollBar"
                    parent: scroller
                    x: scroller.width - width
                    y: scroller.topPadding
                    height: scroller.availableHeight
                    policy: scroller.scrolls ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                }
                ColumnLayout {
                    id: formColumn
                    width: parent.width
                    spacing: Theme.spaceXL
                }
                // A notch of the mouse wheel moves the form as far as it moves
                // a page's list (the flickable alone moves it a few pixels); a
                // field that scrolls its own text takes the wheel first.
                WheelHandler {
                    // Pixels per notch, what a page's list moves.
                    readonly property real step: 100
                    acceptedDevices: PointerDevice.Mouse
                    target: null
                    onWheel: event => {
                        const area = scroller.contentItem as Flickable
                        if (!area)
                            return
                        const most = Math.max(0, area.contentHeight - area.height)
                        area.contentY = Math.max(0, Math.min(most, area.contentY - event.angleDelta.y / 120 * step))
                    }
                }
            }
            // While more of the form lies below, its lower edge fades out.
            Rectangle {
                objectName: "editDialogMoreBelow"
                visible: scroller.scrolls && formBar.position + formBar.size < 0.995
                anchors.left: parent.left
                anchors.bottom: parent.bottom
                width: scroller.availableWidth
                height: 32
                gradient: Gradient {
                    GradientStop { position: 0; color: Qt.rgba(Theme.card.r, Theme.card.g, Theme.card.b, 0) }
                    GradientStop { position: 1; color: Theme.card }
                }
            }
        }
    }

    buttons: [
        AppButton {
            objectName: "editDialogCancel"
            variant: "text"
            text: "取消"
            enabled: dialog.model === null || !dialog.model.saving
            onClicked: dialog.answer(undefined)
        },
        AppButton {
            objectName: "editDialogSave"
            variant: "filled"
            text: dialog.model ? dialog.model.saveText : "保存"
            widestText: "保存中…"
            enabled: dialog.model !== null && !dialog.model.saving
            onClicked: dialog.model.save()
        }
    ]
}
