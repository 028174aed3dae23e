import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import TessalyAi

// The top-level window. Its content follows the session phase.
ApplicationWindow {
    id: window
    objectName: "mainWindow"
    width: 1280
    height: 820
    minimumWidth: 800
    minimumHeight: 600
    visible: true
    title: "TessalyAi"
    color: Theme.surface
    font: Theme.body
    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.accent: Theme.primary
    Material.primary: Theme.primary
    Material.background: Theme.surface
    Material.foreground: Theme.onSurface

    // The root object and the close dialog's model, given by the entry point.
    property OrvantaApp app: null
    property ClosePromptModel closePrompt: null

    // The theme mode of the root object picks the palette; "system" follows
    // the platform's window colour.
    Binding {
        target: Theme
        property: "dark"
        when: window.app !== null
        value: !window.app || window.app.themeMode === "dark"
               || (window.app.themeMode === "system" && window.palette.window.hslLightness < 0.5)
    }

    Column {
        anchors.centerIn: parent
        spacing: 16
        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            source: "qrc:/assets/brand.svg"
            sourceSize.width: 96
            sourceSize.height: 96
        }
        Label {
            objectName: "productName"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "TessalyAi"
            font.pixelSize: 28
            font.weight: Font.DemiBold
        }
        Label {
            objectName: "statusText"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "正在连接服务器…"
            opacity: 0.7
        }
    }

    Loader {
        active: window.closePrompt !== null
        sourceComponent: CloseDialog {
            prompt: window.closePrompt
            parent: Overlay.overlay
        }
        onLoaded: window.closePrompt.viewReady = true
    }
}
