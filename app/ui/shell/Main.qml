pragma ComponentBehavior: Bound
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
    // Shown by the entry point once its first frame is drawn.
    visible: false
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
    // the platform's window colour. A change while the window shows fades
    // from a picture of the old palette to the new one over 200 ms.
    readonly property bool wantsDark: window.app !== null
        && (window.app.themeMode === "dark"
            || (window.app.themeMode === "system" && window.palette.window.hslLightness < 0.5))
    property bool themeApplied: false

    function applyTheme() {
        if (window.app === null || Theme.dark === window.wantsDark)
            return
        const fade = window.themeApplied && window.visible && backdrop.width > 0
        // The picture has the surface painted in (the window's own colour
        // is not in it).
        window.pictureOfTheme = fade
        if (!fade || !backdrop.grabToImage(function(result) {
                window.pictureOfTheme = false
                themeFade.source = result.url
                Theme.dark = window.wantsDark
                themeFadeOut.restart()
            })) {
            window.pictureOfTheme = false
            Theme.dark = window.wantsDark
        }
    }
    property bool pictureOfTheme: false
    onWantsDarkChanged: applyTheme()
    Component.onCompleted: {
        applyTheme()
        themeApplied = true
    }

    // The screen of the session phase on the shared backdrop: the connection
    // screen, the sign-in screen or the workspace frame. The root object says
    // when it is to be built anew (another phase, another signed-in user).
    TechBackdrop {
        id: backdrop
        anchors.fill: parent
        overWindow: !window.pictureOfTheme

        Loader {
            id: screenLoader
            objectName: "screenLoader"
            anchors.fill: parent
            function rebuild() {
                source = ""
                if (window.app && String(window.app.screenSource).length > 0)
                    setSource(window.app.screenSource, window.app.screenProperties)
            }
            Component.onCompleted: rebuild()
            Connections {
                target: window.app
                function onScreenContentChanged() { screenLoader.rebuild() }
            }
        }
    }

    // The old palette's picture during a change of theme.
    Image {
        id: themeFade
        objectName: "themeFade"
        anchors.fill: parent
        z: 1000
        opacity: 0
        visible: opacity > 0
        cache: false
        NumberAnimation {
            id: themeFadeOut
            target: themeFade
            property: "opacity"
            from: 1
            to: 0
            duration: 200
            easing.type: Easing.InOutQuad
            onFinished: themeFade.source = ""
        }
    }

    // Snack bars of the UI services, over every screen and over the dialogs
    // and full-window screens that open as popups: they live in the overlay.
    SnackBarHost {
        parent: window.Overlay.overlay
        anchors.fill: parent
        queue: window.ui ? window.ui.snackBars : null
    }

    // The close dialog once its model is given: an Instantiator, as a Loader
    // cannot create this file's bound components.
    Instantiator {
        active: window.closePrompt !== null
        delegate: CloseDialog {
            prompt: window.closePrompt
            parent: window.Overlay.overlay
        }
        onObjectAdded: window.closePrompt.viewReady = true
    }
}
