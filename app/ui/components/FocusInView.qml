import QtQuick
import TessalyAi

// Keeps the keyboard in sight: when a control inside `flickable`'s content
// takes the focus (by Tab, Shift+Tab or an arrow), the flickable scrolls the
// least that shows it whole, with `margin` around it. Place it anywhere in
// the same window; it draws nothing.
Item {
    id: keeper
    property Flickable flickable: null
    property real margin: 8

    visible: false

    function reveal(item) {
        const view = keeper.flickable
        if (!item || !view || !view.contentItem)
            return
        let inside = item.parent
        while (inside && inside !== view.contentItem)
            inside = inside.parent
        if (!inside)
            return
        const top = item.mapToItem(view.contentItem, 0, 0).y
        const bottom = top + item.height
        const first = view.originY
        const last = Math.max(first, view.originY + view.contentHeight - view.height)
        if (top - keeper.margin < view.contentY)
            view.contentY = Math.max(first, top - keeper.margin)
        else if (bottom + keeper.margin > view.contentY + view.height)
            view.contentY = Math.min(last, Math.max(first, bottom + keeper.margin - view.height))
    }

    Connections {
        target: keeper.Window.window
        function onActiveFocusItemChanged() {
            keeper.reveal(keeper.Window.activeFocusItem)
        }
    }
}
