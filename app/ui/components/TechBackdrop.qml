import QtQuick
import TessalyAi

// The background behind the root screen and the sign-in screen: the surface
// colour and, in the dark theme, a soft vertical gradient over it. Its
// children are the screen (give them anchors.fill: parent).
Rectangle {
    id: backdrop
    default property alias child: holder.data
    color: Theme.surface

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
