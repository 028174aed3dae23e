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

    // The root object, the close dialog's model and the UI services (dialogs
    // open over this window's content), given by the entry point.
    property OrvantaApp app: null
    property ClosePromptModel closePrompt: null
    property QmlUiServices ui: null

    // The theme mode of the root object picks the palette; "system" follows
    // the platform's window colour.
    Binding {
        target: Theme
        property: "dark"
        when: window.app !== null
        value: !window.app || window.app.themeMode === "dark"
               || (window.app.themeMode === "system" && window.palette.window.hslLightness < 0.5)
    }

    // The screen of the session phase on the shared backdrop: the connection
    // screen, the sign-in screen or the workspace frame. The root object says
    // when it is to be built anew (another phase, another signed-in user).
    TechBackdrop {
        anchors.fill: parent

        Loader {
            id: screenLoader
            objectName: "screenLoader"
            anchors.fill: parent
            function rebuild() {
                source = ""
                if (window.app && window.app.screenSource.toString().length > 0)
                    setSource(window.app.screenSource, window.app.screenProperties)
            }
            Component.onCompleted: rebuild()
            Connections {
                target: window.app
                function onScreenContentChanged() { screenLoader.rebuild() }
            }
        }
    }

    // Snack bars of the UI services, over every screen.
    SnackBarHost {
        anchors.fill: parent
        queue: window.ui ? window.ui.snackBars : null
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
