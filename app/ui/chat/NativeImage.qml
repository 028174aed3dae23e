import QtQuick
import QtQuick.Controls
import TessalyAi

// An image read through PlatformApi: a spinner while it loads, a retry button
// when it fails, a note when the bytes are no image we can show; the image
// fits without cropping into a box `maxHeight` high (and at most `maxWidth`
// wide), scaled up or down.
Item {
    id: root
    property var api: null
    property string url: ""
    property real maxHeight: 260
    property real maxWidth: parent ? parent.width : 600
    readonly property alias status: paint.status
    readonly property alias fetches: paint.fetches

    // Fitted whole into the box, small images scaled up as large ones down.
    readonly property real fitScale: paint.status === NativeImagePaint.Ready
        ? Math.min(root.maxHeight / Math.max(1, paint.imageSize.height),
                   root.maxWidth / Math.max(1, paint.imageSize.width)) : 1

    implicitWidth: paint.status === NativeImagePaint.Ready ? paint.imageSize.width * fitScale
                 : paint.status === NativeImagePaint.Loading ? 22 : stateRow.implicitWidth
    implicitHeight: paint.status === NativeImagePaint.Ready ? paint.imageSize.height * fitScale
                  : paint.status === NativeImagePaint.Loading ? 22 : stateRow.implicitHeight

    NativeImagePaint {
        id: paint
        objectName: root.objectName.length > 0 ? root.objectName + "Paint" : ""
        anchors.fill: parent
        api: root.api
        url: root.url
        visible: status === NativeImagePaint.Ready
    }
    BusyIndicator {
        visible: paint.status === NativeImagePaint.Loading
        running: visible
        width: 22
        height: 22
        padding: 0
    }
    Item {
        id: stateRow
        visible: paint.status === NativeImagePaint.Failed || paint.status === NativeImagePaint.Unsupported
        implicitWidth: paint.status === NativeImagePaint.Failed ? retry.implicitWidth : unsupported.implicitWidth
        implicitHeight: paint.status === NativeImagePaint.Failed ? retry.implicitHeight : unsupported.implicitHeight
        AppButton {
            id: retry
            objectName: root.objectName.length > 0 ? root.objectName + "Retry" : ""
            visible: paint.status === NativeImagePaint.Failed
            variant: "text"
            iconName: "refresh"
            text: "图片读取失败，点击重试"
            onClicked: paint.retry()
        }
        Label {
            id: unsupported
            visible: paint.status === NativeImagePaint.Unsupported
            text: "此图片格式暂不支持预览。"
            font: Theme.font(Theme.controlSize)
            color: Theme.onSurfaceVariant
        }
    }
}
