import QtQuick
import QtQuick.Controls
import TessalyAi

// The scroll bar of a transcript list (desktop and compact), and its keys.
//
// A list of rows of different heights knows its whole height only as an
// estimate (rows it has not built count at the mean of those it has, and a
// long reply's body counts its unmeasured blocks the same way), and the
// estimate changes as rows are built. So the handle stands for the offset
// over the extent measured on the last row, and a drag moves the list by
// what the handle moved, over the extent held from the press on: the list
// follows the handle as it moves, rows built meanwhile do not shift where
// the drag leads, and the release moves nothing. The handle at the top puts
// the first row at the top; at the end, the last row's end at the bottom.
//
//     TranscriptScrollBar { id: bar; list: transcript; onEndWanted: page.jumpToEnd() }
//     ListView { Keys.onPressed: (event) => bar.key(event) }
AppScrollBar {
    id: bar
    property ListView list: null
    // The handle was taken to the end, or End / Ctrl+End was pressed: the
    // page jumps to the end (and follows it as its rules say).
    signal endWanted()

    orientation: Qt.Vertical
    width: implicitWidth
    visible: list !== null && list.visible && size < 1.0

    // The heights of the rows as they were last built (-1: never built), so
    // that rows out of view count as what they were, not as the mean of the
    // rows the list has now (one long reply would make every other row as
    // long as it).
    property var rowHeights: []
    Connections {
        target: bar.list ? bar.list.model : null
        function onRowsInserted(parent, first, last) {
            bar.rowHeights.splice(first, 0, ...new Array(last - first + 1).fill(-1))
        }
        function onRowsRemoved(parent, first, last) { bar.rowHeights.splice(first, last - first + 1) }
        function onModelReset() { bar.rowHeights = [] }
    }
    // The height a row not built now counts at: as it was, else the mean of
    // the rows known (at most a view's height).
    function rowHeight(row, mean) {
        const h = row < rowHeights.length ? rowHeights[row] : -1
        return h >= 0 ? h : mean
    }
    // The list's offset from its top and its greatest offset (the end),
    // from the rows it has built and, beyond them, the heights they had.
    function measure() {
        if (!list || list.count === 0)
            return { offset: 0, maxExtent: 0 }
        // The rows built now: around the one at the view's top.
        let first = list.indexAt(list.width / 2, list.contentY)
        if (first < 0)
            first = list.indexAt(list.width / 2, list.contentY + list.height - 1)
        if (first < 0 || !list.itemAtIndex(first)) {
            // Nothing built in view: the list's own reckoning.
            const last = list.itemAtIndex(list.count - 1)
            const end = last ? last.y + last.height : list.originY + list.contentHeight
            const offset = list.contentY - list.originY + list.topMargin
            return { offset: offset, maxExtent: Math.max(0, offset + Math.max(0, end + list.bottomMargin - list.contentY - list.height)) }
        }
        let last = first
        while (first > 0 && list.itemAtIndex(first - 1))
            --first
        while (last + 1 < list.count && list.itemAtIndex(last + 1))
            ++last
        if (rowHeights.length !== list.count)
            rowHeights.length = list.count
        let known = 0, sum = 0
        for (let row = first; row <= last; ++row)
            rowHeights[row] = list.itemAtIndex(row).height
        for (let row = 0; row < list.count; ++row) {
            const h = rowHeights[row]
            if (h !== undefined && h >= 0) {
                ++known
                sum += h
            }
        }
        const mean = Math.min(known > 0 ? sum / known : 0, list.height)
        let above = 0
        for (let row = 0; row < first; ++row)
            above += rowHeight(row, mean)
        let below = 0
        for (let row = last + 1; row < list.count; ++row)
            below += rowHeight(row, mean)
        const top = list.itemAtIndex(first)
        const bottom = list.itemAtIndex(last)
        const offset = list.topMargin + above + list.contentY - top.y
        const distance = Math.max(0, bottom.y + bottom.height + below + list.bottomMargin - list.contentY - list.height)
        return { offset: offset, maxExtent: Math.max(0, offset + distance) }
    }
    // The list's metrics, again whenever it moves, grows or is resized.
    readonly property var metrics: {
        if (!list)
            return { offset: 0, maxExtent: 0 }
        list.contentY; list.contentHeight; list.originY; list.height; list.count
        return measure()
    }
    readonly property real total: metrics.maxExtent + (list ? list.height : 0)

    // Held from the press to the release.
    property real pressY: 0
    property real pressPosition: 0
    property real pressTotal: 1
    property bool applying: false
    // A key moves the list (for the page's rule on who moved it).
    property bool byKey: false
    // The mouse wheel moves the list (the same rule).
    property bool byWheel: false
    // How far a notch of the mouse wheel moves the list, however fast the
    // notches come: what a page's list moves.
    readonly property real wheelStep: 100
    // "top" or "end" while the handle is held at that end.
    property string heldAt: ""

    size: total > 0 && list ? Math.min(1, list.height / total) : 1
    // Where the handle stands for the list's offset, while it is not held.
    readonly property real restingPosition: total > 0 ? Math.max(0, Math.min(1 - size, metrics.offset / total)) : 0
    // The position has no binding. While the handle is held it is where the
    // control's drag put it (at an end, that end), and the drag moves the
    // list from it; nothing the list does meanwhile feeds back into it, so a
    // move of the handle is never answered by another one. Otherwise it
    // stands for the list's offset.
    property bool placing: false
    function place(to) {
        if (position === to)
            return
        const was = placing
        placing = true
        position = to
        placing = was
    }
    function rest() {
        if (!pressed)
            place(restingPosition)
    }
    onRestingPositionChanged: rest()
    Component.onCompleted: {
        sizeSeen = size
        rest()
    }
    // The size as its change was last announced. A handle that grows past
    // the end is moved back by the control itself, before the size's change
    // is announced: that move is the extent's, not the pointer's, and moves
    // nothing.
    property real sizeSeen: 0
    // Rows built while the handle is held at the end change its size: it
    // stays at the end.
    onSizeChanged: {
        sizeSeen = size
        if (pressed && heldAt === "end")
            place(1 - size)
    }

    onPressedChanged: {
        if (!list)
            return
        heldAt = ""
        if (!pressed) {
            rest()
            return
        }
        wheelPlace = null
        pressY = list.contentY
        pressPosition = position
        pressTotal = Math.max(1, total)
    }
    onPositionChanged: {
        if (!pressed || applying || placing || size !== sizeSeen || !list)
            return
        applying = true
        const wanted = position
        const at = wanted <= 0.0005 ? "top" : wanted >= 1 - size - 0.0005 ? "end" : ""
        if (at !== heldAt && heldAt.length > 0 && at.length === 0) {
            // Back from an end: the drag goes on from where the list is.
            pressY = list.contentY
            pressPosition = heldAt === "top" ? 0 : 1 - size
        }
        heldAt = at
        if (at === "top") {
            toTop()
            place(0)
        } else if (at === "end") {
            endWanted()
            place(1 - size)
        } else {
            list.contentY = pressY + (wanted - pressPosition) * pressTotal
        }
        applying = false
    }
    // Rows built while the handle is held at an end, and the view resized,
    // keep that end in view.
    function keepHeldEnd() {
        if (applying)
            return
        applying = true
        if (heldAt === "top")
            toTop()
        else if (heldAt === "end")
            endWanted()
        applying = false
    }
    Connections {
        target: bar.list
        enabled: bar.pressed
        function onContentHeightChanged() { bar.keepHeldEnd() }
        function onHeightChanged() { bar.keepHeldEnd() }
    }

    // The first row's top at the list's top (the list's top margin above it).
    function toTop() {
        if (!list)
            return
        wheelPlace = null
        list.positionViewAtBeginning()
        list.contentY = list.originY - list.topMargin
    }
    // The last row's end at the list's bottom, built first when it is far away.
    function toEnd() {
        wheelPlace = null
        if (!list || list.count === 0)
            return
        let last = list.itemAtIndex(list.count - 1)
        if (!last) {
            list.positionViewAtIndex(list.count - 1, ListView.End)
            last = list.itemAtIndex(list.count - 1)
        }
        if (last)
            list.contentY = Math.max(list.originY - list.topMargin,
                                     last.y + last.height + list.bottomMargin - list.height)
    }
    // A page up or down (a little less than the view, so a line stays in
    // sight), clamped to the measured ends.
    function page(direction) {
        wheelPlace = null
        const m = measure()
        const step = Math.max(40, list.height - 48)
        const to = Math.max(0, Math.min(m.maxExtent, m.offset + direction * step))
        if (direction > 0 && to >= m.maxExtent)
            endWanted()
        else
            list.contentY = list.contentY + (to - m.offset)
    }
    // A turn of the mouse wheel (120 to a notch): each notch moves the list
    // by wheelStep over the rows' real heights, toward the top as far as the
    // list's top (its header included), toward the end as far as the
    // measured end. The list's own flick of a notch is no fixed distance and
    // does not add up. Where a step leads is held as a row and a distance
    // into it: rows built above the view come with heights other than the
    // list reckoned, and the list then places its rows (and its view) anew,
    // which would take the view back toward where it was; the held place
    // puts it back over the row it reached.
    function wheel(event) {
        if (!list || event.angleDelta.y === 0)
            return
        byWheel = true
        list.cancelFlick()
        const move = -event.angleDelta.y / 120 * wheelStep
        const from = wheelPlace !== null ? wheelPlace : placeInView(true)
        wheelPlace = null
        wheelHolds = 8
        if (move < 0) {
            wheelPlace = stepUp(from, -move)
        } else {
            const m = measure()
            if (m.offset + move >= m.maxExtent) {
                endWanted()
            } else {
                list.contentY = list.contentY + move
                wheelPlace = placeInView(false)
            }
        }
        byWheel = false
    }
    // Where the last wheel step led: { row, offset } (the view's top that far
    // from the row's top), or null once the list is moved otherwise.
    property var wheelPlace: null
    // The view's top from the row at its bottom (toward the top the rows
    // above are built, and laid out anew once they have their widths; the
    // row at the bottom has been in view and stays as it is), or from the
    // row at its top (toward the end).
    function placeInView(up) {
        const y = up ? list.contentY + list.height - 1 : list.contentY
        let row = list.indexAt(list.width / 2, y)
        if (row < 0)
            row = list.indexAt(list.width / 2, list.contentY)
        const item = row >= 0 ? list.itemAtIndex(row) : null
        return item ? { row: row, offset: list.contentY - item.y } : null
    }
    // From `place` up by `distance`, as far as the list's top.
    function stepUp(place, distance) {
        const item = place ? list.itemAtIndex(place.row) : null
        const from = item ? item.y + place.offset : list.contentY
        if (from - distance <= list.originY - list.topMargin) {
            toTop()
            return null
        }
        list.contentY = from - distance
        return placeInView(true)
    }
    // The list laid out anew puts the view back where the step led, a few
    // times after each step (rows built meanwhile settle within as many
    // turns; a list that keeps re-placing its rows is left as it is).
    property int wheelHolds: 0
    function holdWheelPlace(place) {
        if (!place || wheelHolds <= 0 || applying)
            return
        const item = list.itemAtIndex(place.row)
        if (!item)
            return
        --wheelHolds
        applying = true
        list.contentY = item.y + place.offset
        applying = false
    }
    Connections {
        target: bar.list
        enabled: bar.wheelPlace !== null
        function onOriginYChanged() { bar.holdWheelPlace(bar.wheelPlace) }
        function onContentHeightChanged() { bar.holdWheelPlace(bar.wheelPlace) }
        function onMovementStarted() { bar.wheelPlace = null }
    }
    Connections {
        target: bar.list ? bar.list.model : null
        enabled: bar.wheelPlace !== null
        function onRowsInserted() { bar.wheelPlace = null }
        function onRowsRemoved() { bar.wheelPlace = null }
        function onModelReset() { bar.wheelPlace = null }
    }
    // Home, End (with or without Ctrl), Page Up and Page Down on the list.
    function key(event) {
        if (!list)
            return
        byKey = true
        moveByKey(event)
        byKey = false
    }
    function moveByKey(event) {
        switch (event.key) {
        case Qt.Key_Home:
            toTop()
            break
        case Qt.Key_End:
            endWanted()
            break
        case Qt.Key_PageUp:
            page(-1)
            break
        case Qt.Key_PageDown:
            page(1)
            break
        default:
            return
        }
        event.accepted = true
    }
}
