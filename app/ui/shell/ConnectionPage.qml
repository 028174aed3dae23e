import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import QtQuick.Controls.Material
import TessalyAi

// Shown while the session starts or connects: a progress ring, or the
// failure with "重新连接" and "切换账号". Lies on the root's backdrop.
Item {
    id: page
    objectName: "connectionPage"
    required property ConnectionModel model

    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.accent: Theme.primary

    ColumnLayout {
        id: column
        anchors.centerIn: parent
        width: Math.min(implicitWidth, page.width - 48)
        spacing: 0

        Brand {
            objectName: "connectionBrand"
            large: true
            showTagline: true
            Layout.alignment: Qt.AlignHCenter
        }

        // Connecting.
        ColumnLayout {
            visible: !page.model.failed
            spacing: Theme.space3XL
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 40
            // Still (and not drawn) while the wait is too short for a person
            // to see it turn.
            BusyIndicator {
                objectName: "connectionProgress"
                running: visible && page.model.ringTurning
                implicitWidth: 34
                implicitHeight: 34
                padding: 0
                Material.accent: Theme.primary
                Layout.alignment: Qt.AlignHCenter
            }
            Label {
                objectName: "connectingText"
                text: qsTr("正在连接你的工作空间…")
                font: Theme.font(Theme.emphasisSize)
                color: Theme.onSurfaceVariant
                Layout.alignment: Qt.AlignHCenter
            }
        }

        // Failed. Its icons are loaded only then: a start that connects
        // never shows them, and the first frame need not wait for them.
        ColumnLayout {
            visible: page.model.failed
            spacing: 0
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 36
            Layout.maximumWidth: 420

            Rectangle {
                width: 44
                height: 44
                radius: height / 2
                color: Qt.rgba(Theme.error.r, Theme.error.g, Theme.error.b, Theme.dark ? 0.16 : 0.10)
                Layout.alignment: Qt.AlignHCenter
                AppIcon {
                    anchors.centerIn: parent
                    name: page.model.failed ? "error" : ""
                    size: 22
                    color: Theme.error
                }
            }
            Label {
                objectName: "connectionError"
                text: page.model.error
                font: Theme.font(Theme.emphasisSize)
                lineHeight: 1.4
                color: Theme.onSurface
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                Layout.fillWidth: true
                Layout.preferredWidth: Math.min(implicitWidth, 420)
                Layout.topMargin: 14
            }
            AppButton {
                objectName: "reconnect"
                variant: "filled"
                iconName: page.model.failed ? "refresh" : ""
                text: qsTr("重新连接")
                leftPadding: 26
                rightPadding: 28
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 24
                onClicked: page.model.reconnect()
            }
            AppButton {
                objectName: "switchAccount"
                variant: "text"
                text: qsTr("切换账号")
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 6
                onClicked: page.model.switchAccount()
            }
        }
    }
}
