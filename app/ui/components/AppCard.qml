import QtQuick
import TessalyAi

// A flat card: rounded, with a hairline border.
Rectangle {
    radius: Theme.cardRadius
    color: Theme.card
    border.width: 1
    border.color: Theme.outlineVariant
}
