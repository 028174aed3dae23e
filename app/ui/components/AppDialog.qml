import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import QtQuick.Controls.Material
import TessalyAi

// The base of the app's modal dialogs: centred, rounded card colour with a
// hairline border, a title and a right-aligned button row. Shown through the
// UI services, which set `request`; closing it any way other than a button
// finishes the request without an answer.
Dialog {
    id: dialog
    property DialogRequest request: null
    property string titleText: title
    // Items put into the footer row, right-aligned in their order.
    default property alias contentData: body.data
    property alias buttons: buttonRow.data
    property alias headerExtra: headerExtraHolder.data
    property string titleIcon: ""
    // The dialog keeps this far from the window's edges: content items take
    // `fit(wanted)` as their width, so a narrow window narrows the dialog.
    readonly property real windowMargin: 16
    readonly property real roomWidth: Math.max(0, (Overlay.overlay ? Overlay.overlay.width : 100000)
                                                  - 2 * windowMargin - leftPadding - rightPadding)
    function fit(wanted: real): real {
        return Math.min(wanted, roomWidth)
    }

    // Where the dialog stands: centred when it opens; from then on its top
    // edge, with the title, stays where it was, and the body takes what
    // comes and goes (an error strip, a row the form shows): the dialog grows
    // and shrinks downwards as its body does, never leaving a blank band. It
    // keeps `windowMargin` from the window's edges, moving up only when its
    // lower edge would pass the window's: a dialog taller than the window
    // scrolls its body and keeps its title and buttons in view.
    readonly property real roomHeight: Math.max(0, (Overlay.overlay ? Overlay.overlay.height : 100000)
                                                   - 2 * windowMargin)
    // What the body can hold before it scrolls: the room less the title,
    // the buttons and the paddings. A form box inside keeps within it, so
    // that it alone scrolls (FormBox).
    readonly property real bodyRoom: Math.max(0, roomHeight - topPadding - bottomPadding
                                                 - (implicitHeaderHeight > 0 ? implicitHeaderHeight + spacing : 0)
                                                 - (implicitFooterHeight > 0 ? implicitFooterHeight + spacing : 0))
    property real keptTop: -1
    onOpened: {
        keptTop = y
        const start = dialog.startItem()
        if (start && !start.activeFocus)
            dialog.focusStart()
    }
    onAboutToShow: {
        keptTop = -1
        dialog.opener = dialog.parent ? dialog.parent.Window.activeFocusItem : null
        const reason = dialog.opener ? dialog.opener.focusReason : undefined
        dialog.openedByKeyboard = reason === Qt.TabFocusReason || reason === Qt.BacktabFocusReason
                                  || reason === Qt.ShortcutFocusReason
    }

    // The keyboard. The dialog opens with the focus on `startItem`: its
    // first field, or its main button when it has none; Tab and Shift+Tab go
    // round its controls; Return in a single-line field presses the main
    // button while that is enabled (a focused button takes Return itself);
    // Escape closes it where `closePolicy` allows. Once closed, the focus goes
    // back to the control that had it before, drawn as it was.
    //
    // The main action: by default the last filled button of the row.
    property Item mainButton: null
    function mainAction(): Item {
        return mainButton ? mainButton : defaultMainButton()
    }
    // Where the focus starts: by default the first field, else the main action.
    property Item initialFocus: null
    function startItem(): Item {
        if (initialFocus)
            return initialFocus
        const field = firstField()
        return field ? field : mainAction()
    }
    property Item opener: null
    property bool openedByKeyboard: false
    function defaultMainButton(): Item {
        const kids = buttonRow.children
        let last = null
        for (let i = kids.length - 1; i >= 0; --i) {
            const kid = kids[i]
            // A button of the row (a Repeater stands among them too).
            if (!kid.visible || kid["clicked"] === undefined)
                continue
            if (kid["isFilled"] === true)
                return kid
            if (!last)
                last = kid
        }
        return last
    }
    // The first visible, editable text field or area of the Tab chain.
    function firstField(): Item {
        const top = dialog.contentItem ? dialog.contentItem.parent : null
        if (!top)
            return null
        let item = top.nextItemInFocusChain(true)
        for (let i = 0; item && item !== top && i < 200; ++i) {
            if (item.cursorPosition !== undefined && item.readOnly === false && item.visible && item.enabled)
                return item
            item = item.nextItemInFocusChain(true)
        }
        return null
    }
    function focusStart() {
        const item = dialog.startItem()
        if (item)
            item.forceActiveFocus(dialog.openedByKeyboard ? Qt.TabFocusReason : Qt.PopupFocusReason)
    }
    function pressMainAction(event: KeyEvent) {
        const button = dialog.mainAction()
        event.accepted = button !== null && button.visible && button.enabled
        if (event.accepted)
            button["clicked"]()
    }
    // A change made from a control of a Repeater's row that draws the rows
    // anew (a list read again) keeps the focus there: it goes on to the new
    // row's control in the same place (the row's `focusTarget`, else the
    // row), drawn as before.
    function changeRow(rows: Repeater, index: int, control: Control, change) {
        const focused = control.activeFocus
        const keyboard = control.visualFocus
        change()
        const row = focused ? rows.itemAt(index) : null
        const target = row && row["focusTarget"] ? row["focusTarget"] : row
        if (target)
            target.forceActiveFocus(keyboard ? Qt.TabFocusReason : Qt.OtherFocusReason)
    }
    function giveFocusBack() {
        const item = dialog.opener
        dialog.opener = null
        if (item && item.visible && item.enabled)
            item.forceActiveFocus(dialog.openedByKeyboard ? Qt.TabFocusReason : Qt.PopupFocusReason)
    }

    parent: Overlay.overlay
    width: Math.min(implicitWidth, roomWidth + leftPadding + rightPadding)
    height: Math.min(implicitHeight, roomHeight)
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: {
        if (!parent)
            return 0
        const lowest = parent.height - windowMargin - height
        const wanted = keptTop >= 0 ? keptTop : Math.round((parent.height - height) / 2)
        return Math.max(windowMargin, Math.min(wanted, lowest))
    }
    // The window's overlay gives the wheel to no popup above a modal one:
    // while a popup opened from the dialog (a selector's list, a menu) lies
    // over it, the dialog stops being modal, so that list scrolls with the
    // wheel; the dim behind stays the same.
    property bool underPopup: false
    function recheckUnderPopup() {
        const layer = Overlay.overlay
        const own = background ? background.parent : null
        let above = false
        if (layer && own && visible) {
            const kids = layer.children
            let seen = false
            for (let i = 0; i < kids.length && !above; ++i) {
                if (kids[i] === own)
                    seen = true
                else if (seen && kids[i].visible && kids[i].contentItem !== undefined)
                    above = true
            }
        }
        underPopup = above
    }
    Connections {
        target: dialog.Overlay.overlay
        function onChildrenChanged() { recheck.restart() }
    }
    onVisibleChanged: {
        recheck.restart()
        if (visible)
            focusStart()
    }
    // Checked after the overlay has settled: the check changes the dimmer,
    // one of the overlay's children.
    Timer {
        id: recheck
        interval: 0
        onTriggered: dialog.recheckUnderPopup()
    }
    modal: !underPopup
    dim: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    padding: 24
    topPadding: 16
    bottomPadding: 8
    font: Theme.body
    Material.elevation: 0
    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.accent: Theme.primary
    Material.primary: Theme.primary
    Material.background: Theme.card
    Material.foreground: Theme.onSurface

    function answer(value) {
        // Before the request is done: its dialog may go at once.
        giveFocusBack()
        if (request)
            request.finish(value)
        close()
    }
    onClosed: {
        giveFocusBack()
        if (request)
            request.finish()
    }

    Overlay.modal: dimming
    Overlay.modeless: dimming
    Component {
        id: dimming
        Rectangle {
            color: Qt.rgba(0, 0, 0, Theme.dark ? 0.55 : 0.32)
            Behavior on opacity { NumberAnimation { duration: 150 } }
        }
    }

    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 150; easing.type: Easing.OutCubic }
        NumberAnimation { property: "scale"; from: 0.96; to: 1; duration: 150; easing.type: Easing.OutCubic }
    }
    exit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 120 }
    }

    background: Rectangle {
        radius: Theme.dialogRadius
        color: Theme.card
        border.width: 1
        border.color: Theme.outline
    }

    header: RowLayout {
        spacing: Theme.spaceL
        AppIcon {
            visible: dialog.titleIcon.length > 0
            name: dialog.titleIcon
            size: 22
            color: Theme.primary
            Layout.leftMargin: 24
            Layout.topMargin: 22
        }
        Label {
            objectName: "dialogTitle"
            text: dialog.titleText
            font: Theme.titleLarge
            color: Theme.onSurface
            elide: Text.ElideRight
            Layout.fillWidth: true
            Layout.leftMargin: dialog.titleIcon.length > 0 ? 0 : 24
            Layout.rightMargin: headerExtraHolder.children.length > 0 ? 0 : 24
            Layout.topMargin: 22
        }
        Item {
            id: headerExtraHolder
            visible: children.length > 0
            implicitWidth: childrenRect.width
            implicitHeight: childrenRect.height
            Layout.rightMargin: 24
            Layout.topMargin: 22
        }
    }

    contentItem: Flickable {
        id: bodyScroller
        objectName: "dialogBody"
        readonly property bool scrolls: contentHeight > height + 0.5
        implicitWidth: body.implicitWidth
        implicitHeight: body.implicitHeight
        contentWidth: width
        contentHeight: body.implicitHeight
        interactive: scrolls
        clip: scrolls
        boundsBehavior: Flickable.StopAtBounds
        Keys.onReturnPressed: event => dialog.pressMainAction(event)
        Keys.onEnterPressed: event => dialog.pressMainAction(event)
        // The bar stands in the dialog's right margin, clear of the fields.
        ScrollBar.vertical: AppScrollBar {
            objectName: "dialogBodyScrollBar"
            parent: bodyScroller.parent
            x: bodyScroller.x + bodyScroller.width + Math.round((dialog.rightPadding - width) / 2)
            y: bodyScroller.y
            height: bodyScroller.height
            policy: bodyScroller.scrolls ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }
        Item {
            id: body
            width: bodyScroller.width
            implicitWidth: childrenRect.width
            implicitHeight: childrenRect.height
        }
    }

    footer: Item {
        implicitHeight: buttonRow.implicitHeight + 36
        RowLayout {
            id: buttonRow
            anchors.right: parent.right
            anchors.rightMargin: 24
            anchors.top: parent.top
            anchors.topMargin: 12
            spacing: Theme.spaceM
        }
    }
}
