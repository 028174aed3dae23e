import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import TessalyAi

// An image of the workspace: its name as the title, the image fitted into
// a 720 × 480 box (the wheel or a pinch zooms, dragging moves it), "下载"
// (the page downloads it while the dialog stays open) and "关闭".
AppDialog {
    id: dialog
    objectName: "filePreview"
    property var image
    property FilesPageModel page: null
    property string path: ""
    property string name: ""
    readonly property real zoom: picture.scale

    Rectangle {
        width: dialog.fit(720)
        height: 480
        radius: Theme.fieldRadius
        color: Theme.fieldFill
        clip: true

        PreviewImage {
            id: picture
            objectName: "filePreviewImage"
            width: parent.width - 24
            height: parent.height - 24
            x: 12
            y: 12
            image: dialog.image
            transformOrigin: Item.Center
            DragHandler {
                objectName: "filePreviewDrag"
                target: picture
                enabled: picture.scale > 1
            }
        }
        WheelHandler {
            acceptedDevices: PointerDevice.Mouse | PointerDevice.TouchPad
            onWheel: function(event) {
                const factor = event.angleDelta.y > 0 ? 1.15 : 1 / 1.15
                picture.scale = Math.max(1, Math.min(8, picture.scale * factor))
                if (picture.scale === 1) {
                    picture.x = 12
                    picture.y = 12
                }
            }
        }
        PinchHandler {
            target: picture
            minimumScale: 1
            maximumScale: 8
        }
        Label {
            objectName: "filePreviewUnreadable"
            anchors.centerIn: parent
            visible: picture.imageSize.width === 0
            text: "无法显示这张图片。"
            font: Theme.font(Theme.controlSize)
            color: Theme.onSurfaceVariant
        }
    }

    buttons: [
        AppButton {
            objectName: "filePreviewDownload"
            variant: "text"
            iconName: "arrow_down"
            text: "下载"
            enabled: dialog.page !== null
            onClicked: dialog.page.downloadPath(dialog.path, dialog.name)
        },
        AppButton {
            objectName: "filePreviewClose"
            variant: "filled"
            text: "关闭"
            onClicked: dialog.answer(undefined)
        }
    ]
}
