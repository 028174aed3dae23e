import QtQuick
import TessalyAi

// The background behind the root screen and the sign-in screen: the surface
// colour and, in the dark theme, a soft vertical gradient over it. Its
// children are the screen (give them anchors.fill: parent).
// Each window-sized fill is drawn again in every frame, and costs a frame as
// much as the texts of a screen where the rasterizer is the processor: the
// surface is painted only where it shows. The gradient covers it; and on a
// window whose own colour is the surface (`overWindow`), the window's clearing
// has painted it already.
Rectangle {
    id: backdrop
    default property alias child: holder.data
    property bool overWindow: false
    color: overWindow || Theme.dark ? "transparent" : Theme.surface

    Rectangle {
        anchors.fill: parent
        visible: Theme.dark
        gradient: Gradient {
            GradientStop { position: 0.0; color: Theme.backdropTop }
            GradientStop { position: 1.0; color: Theme.backdropBottom }
        }
    }
    Item {
        id: holder
        anchors.fill: parent
    }
}
