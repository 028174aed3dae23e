pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import TessalyAi

// The Markdown body of one message: one delegate per block (text, code,
// image, table, rule), at any depth: each list item indents its blocks and
// shows its marker beside its first one, each quote puts a bar before its
// blocks; a code block in an item or a quote is a code box in its place.
// Text is selectable; links go through the UI services' openLink; images are
// shown only for addresses that may be fetched, others offer "打开图片"; a
// picture inside a link offers "打开链接" under it. Every block takes the
// body's width at once (no layout pass), so a new row never measures its
// text at width 0.
// While the message streams, a long text or code block shows its finished
// pieces as items of their own, which stay as they are, above the part
// that still grows, and a long open paragraph shows its kept start and the
// rest as one text; when it ends, each block is one item again. A table is
// one item whose rows come as its row model adds them, each column as wide
// as its widest cell so far.
//
// In a message of many blocks only the blocks near the part of the message
// in view have items (MessageBlocksWindow), each at the top that the block
// model reckons from the heights its items reported: a long reply costs the
// items of a screen, not of the whole reply, and it ends where its last block
// does. Without `viewTop` every block is in view.
Item {
    id: root
    property string text: ""
    // Or the text of this transcript row (see MessageBlocksModel).
    property TranscriptModel transcript: null
    property string messageId: ""
    property var api: null
    property var services: null
    // On the accent bubble (the user's side): white text.
    property bool inverted: false
    // Code blocks carry a bar with their "CODE" label and copy button; without
    // it they show as the plain monospace box of the renderer's own style.
    property bool codeHeader: true
    // The message is still arriving (its row's pending role).
    property bool streaming: false
    // The part of the blocks in view, in this item's coordinates: where it
    // starts and how tall it is (the list's height, which does not change
    // as the list moves).
    property real viewTop: -Infinity
    property real viewHeight: 0
    // Whether the part in view matters: only a message of many blocks has
    // items for a part of them (its row passes the view's position only
    // then, so a short message does not follow every move of the list).
    readonly property bool windowable: blockModel.count > 100
    readonly property color textColor: inverted ? "#ffffff" : Theme.onSurface
    readonly property font codeFont: blockModel.codeFont(12.5)
    // What a list item indents its blocks by, and a quote.
    readonly property int itemStep: 26
    readonly property int quoteStep: 14
    readonly property alias blocks: blockModel
    // The width the blocks would take without wrapping (the widest of them),
    // for a bubble that hugs a short text. Kept as rows report their widths,
    // so that a streaming row's growing line costs the same however many
    // rows there are; only a row that was the widest and shrinks, or rows
    // that go, make it look at every row again.
    readonly property alias naturalWidth: root.widest
    property real widest: 0
    // The rows' widths, changed in place.
    readonly property var naturals: []
    function setNatural(row, width) {
        const was = naturals[row] || 0
        if (was === width)
            return
        naturals[row] = width
        if (width >= widest)
            widest = width
        else if (was >= widest)
            findWidest()
    }
    function findWidest() {
        naturals.length = Math.min(naturals.length, blockModel.count)
        let w = 0
        for (let i = 0; i < naturals.length; ++i)
            w = Math.max(w, naturals[i] || 0)
        widest = w
    }

    implicitHeight: blockList.windowed ? blockModel.contentHeight : blockList.contentHeight

    MessageBlocksModel {
        id: blockModel
        text: root.text
        transcript: root.transcript
        messageId: root.messageId
        api: root.api
        inverted: root.inverted
        streaming: root.streaming
        // Each block's item holds the gap above it.
        spacing: 0
        onRowsRemoved: root.findWidest()
        onModelReset: root.findWidest()
    }

    // Rich text of a text block, or of one of its pieces.
    component BodyText: TextEdit {
        id: bodyText
        property color ink
        signal linkOpened(string link)
        textFormat: TextEdit.RichText
        wrapMode: TextEdit.Wrap
        readOnly: true
        selectByMouse: true
        color: ink
        selectionColor: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.3)
        selectedTextColor: ink
        font: Theme.font(Theme.leadSize)
        onLinkActivated: (link) => bodyText.linkOpened(link)
        HoverHandler {
            cursorShape: bodyText.hoveredLink.length > 0 ? Qt.PointingHandCursor : Qt.IBeamCursor
        }
    }

    // Lines of a code block, or of one of its pieces.
    component CodeText: TextEdit {
        textFormat: TextEdit.PlainText
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.NoWrap
        leftPadding: 14
        rightPadding: 14
        color: Theme.onSurface
        selectionColor: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.3)
        selectedTextColor: Theme.onSurface
    }

    // The horizontal scroll bar of a code box or a table, made only once its
    // content is wider than the box (most code and most tables fit, and a
    // scroll bar costs the making of a message more than its text does).
    // As tall, when shown, as the room below the content it takes.
    component WideBar: QtObject {
        id: wideBar
        required property Flickable box
        readonly property bool wide: box.contentWidth > box.width
        readonly property Item bar: box.ScrollBar.horizontal
        readonly property real room: bar && bar.visible ? 8 : 0
        function make() {
            if (wide && !bar)
                box.ScrollBar.horizontal = barMaker.createObject(box)
        }
        onWideChanged: make()
        Component.onCompleted: make()
        readonly property Component barMaker: Component {
            AppScrollBar { visible: wideBar.wide }
        }
    }

    // One line of a table (the header, or a row of the table's row model):
    // its cells at the table's column widths, as tall as its tallest cell.
    component TableLine: Item {
        id: tableLine
        // The row (-1 the header) and its cells as rich text.
        required property int index
        required property var cells
        // The table (its columns' widths and where they start) and its alignments.
        property var table
        property var aligns: []
        readonly property bool head: index < 0
        signal linkOpened(string link)
        property real tallest: 0
        // (The table may go first when the message's items go.)
        implicitWidth: table ? table.lefts[table.lefts.length - 1] : 0
        implicitHeight: tallest + 14
        function measure() {
            let h = 0
            for (let i = 0; i < lineCells.count; ++i) {
                const cell = lineCells.itemAt(i)
                if (cell)
                    h = Math.max(h, cell.textHeight)
            }
            tallest = h
        }
        Repeater {
            id: lineCells
            model: Math.max(1, tableLine.aligns.length)
            Rectangle {
                id: cell
                required property int index
                objectName: tableLine.objectName + "_c" + index
                readonly property real textHeight: cellText.implicitHeight
                onTextHeightChanged: tableLine.measure()
                Component.onCompleted: tableLine.measure()
                x: tableLine.table ? tableLine.table.lefts[index] || 0 : 0
                width: tableLine.table ? tableLine.table.widths[index] || 0 : 0
                height: tableLine.height
                color: tableLine.head ? Theme.surfaceContainerHigh
                     : (tableLine.index % 2 === 1 ? Theme.surfaceContainerLow : "transparent")
                border.width: 1
                border.color: Theme.outlineVariant
                Text {
                    id: cellText
                    x: 12
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.max(0, cell.width - 24)
                    text: cell.index < tableLine.cells.length ? tableLine.cells[cell.index] : ""
                    textFormat: Text.RichText
                    wrapMode: Text.Wrap
                    color: Theme.onSurface
                    font: Theme.font(Theme.bodySize, tableLine.head ? Font.DemiBold : Font.Normal)
                    horizontalAlignment: {
                        const a = tableLine.aligns[cell.index]
                        return a === 2 ? Text.AlignHCenter : a === 3 ? Text.AlignRight : Text.AlignLeft
                    }
                    // The width the cell asks for: its text unwrapped, up to a limit.
                    readonly property real asks: Math.ceil(Math.min(implicitWidth, 300)) + 28
                    onAsksChanged: if (tableLine.table) tableLine.table.ask(tableLine.index + 1, cell.index, asks)
                    Component.onCompleted: if (tableLine.table) tableLine.table.ask(tableLine.index + 1, cell.index, asks)
                    onLinkActivated: (link) => tableLine.linkOpened(link)
                }
            }
        }
    }

    function openLink(link) {
        if (root.services)
            root.services.openLink(link)
    }
    function copied() {
        if (root.services)
            root.services.snackBars.show(qsTr("已复制"))
    }

    // One block: the view of its kind. Its height goes to blockModel, which
    // places the blocks of a windowed message.
    Component {
        id: blockDelegate
        Item {
            id: blk
            // The block's row in blockModel, and (in a windowed message) where
            // it starts.
            required property int blockRow
            required property real blockTop
            required property string kind
            required property string html
            // A long open paragraph's kept start, shown before html in one text.
            required property string lead
            required property string code
            required property string url
            required property string alt
            required property bool fetchable
            required property var header
            // A table's body rows: a list model, else null.
            required property var tableRows
            required property var aligns
            required property string nest
            required property string marker
            required property string link
            required property bool tight
            required property int joined
            // The gap above the block: none for the first, a small one in a
            // tight list.
            readonly property real gap: blk.blockRow === 0 ? 0 : blk.tight ? 4 : Theme.spaceL
            // Each list item indents its blocks, each quote puts a bar before them.
            readonly property real inset: {
                let x = 0
                for (let i = 0; i < blk.nest.length; ++i)
                    x += blk.nest[i] === "q" ? root.quoteStep : root.itemStep
                return x
            }
            readonly property bool quoted: blk.nest.indexOf("q") >= 0
            // A list model of finished pieces while streaming, else null.
            required property var pieces
            width: root.width
            implicitHeight: blk.gap + shown.implicitHeight
            height: implicitHeight
            onImplicitHeightChanged: blockModel.setMeasuredHeight(blk.blockRow, blk.implicitHeight)
            // Placed by hand in a windowed message (the list places its own).
            onBlockTopChanged: if (blockList.windowed) blk.y = blk.blockTop
            Component.onCompleted: {
                blockModel.setMeasuredHeight(blk.blockRow, blk.implicitHeight)
                if (blockList.windowed)
                    blk.y = blk.blockTop
            }
            // The shown view's unwrapped width.
            property real natural: 0
            // A text block's: of its pieces (the widest) and of the rest.
            property real piecesNatural: 0
            property real restNatural: 0
            onNaturalChanged: root.setNatural(blk.blockRow, blk.natural + blk.inset)

            // The bars of the quotes that hold the block (over the gap too
            // when the block above is in the same quote).
            Repeater {
                model: blk.nest.length
                Rectangle {
                    required property int index
                    visible: blk.nest[index] === "q"
                    x: {
                        let at = 0
                        for (let i = 0; i < index; ++i)
                            at += blk.nest[i] === "q" ? root.quoteStep : root.itemStep
                        return at
                    }
                    y: index < blk.joined ? 0 : blk.gap
                    width: 3
                    height: blk.height - y
                    radius: width / 2
                    color: root.inverted ? Qt.rgba(1, 1, 1, 0.6) : Theme.primary
                }
            }
            // The item's marker, in its item's slot, on the item's first line
            // (made only for the block that has one).
            Repeater {
                model: blk.marker.length > 0 ? 1 : 0
                Text {
                    objectName: "mdMarker_" + blk.blockRow
                    readonly property string markerText: blk.marker
                    x: {
                        let at = 0
                        const item = blk.nest.lastIndexOf("i")
                        for (let i = 0; i < item; ++i)
                            at += blk.nest[i] === "q" ? root.quoteStep : root.itemStep
                        return at
                    }
                    y: blk.gap
                    width: root.itemStep - 6
                    horizontalAlignment: Text.AlignRight
                    // Laid out as the body's first line is, so that it stands on
                    // the same baseline.
                    textFormat: Text.RichText
                    text: "<p style=\"margin:0; line-height:26.1px; -qt-line-height-type:fixed;\">" + blk.marker + "</p>"
                    color: blk.quoted ? Theme.onSurfaceVariant : root.textColor
                    font: Theme.font(Theme.leadSize)
                }
            }

            // The one view of the block's kind (a repeater of one, which
            // builds it in this delegate's context).
            Column {
                id: shown
                x: blk.inset
                y: blk.gap
                width: parent.width - blk.inset

                Repeater {
                    model: blk.kind !== "code" && blk.kind !== "image" && blk.kind !== "table" && blk.kind !== "rule" ? 1 : 0
                    Column {
                        id: textColumn
                        width: shown.width
                        Component.onCompleted: blk.natural = Qt.binding(() => Math.max(blk.piecesNatural, blk.restNatural))
                        Repeater {
                            model: blk.pieces
                            BodyText {
                                required property int index
                                required property string piece
                                objectName: "mdTextPiece_" + blk.blockRow + "_" + index
                                width: textColumn.width
                                text: piece
                                ink: blk.quoted ? Theme.onSurfaceVariant : root.textColor
                                Component.onCompleted: blk.piecesNatural = Math.max(blk.piecesNatural, implicitWidth)
                                onImplicitWidthChanged: blk.piecesNatural = Math.max(blk.piecesNatural, implicitWidth)
                                onLinkOpened: (link) => root.openLink(link)
                            }
                        }
                        BodyText {
                            objectName: "mdText_" + blk.blockRow
                            width: textColumn.width
                            visible: blk.html.length > 0 || blk.lead.length > 0 || !blk.pieces
                            // Handlers, not a binding: the implicit width is measured
                            // lazily, while the width may be changing.
                            Component.onCompleted: blk.restNatural = implicitWidth
                            onImplicitWidthChanged: blk.restNatural = implicitWidth
                            text: blk.lead + blk.html
                            ink: blk.quoted ? Theme.onSurfaceVariant : root.textColor
                            onLinkOpened: (link) => root.openLink(link)
                        }
                    }
                }

                Repeater {
                    model: blk.kind === "rule" ? 1 : 0
                    Item {
                        width: shown.width
                        objectName: "mdRule_" + blk.blockRow
                        implicitHeight: 9
                        Rectangle {
                            y: 4
                            width: parent.width
                            height: 1
                            color: root.inverted ? Qt.rgba(1, 1, 1, 0.4) : Theme.outlineVariant
                        }
                    }
                }

                Repeater {
                    model: blk.kind === "code" ? 1 : 0
                    Rectangle {
                        id: codeBox
                        width: shown.width
                        objectName: "mdCode_" + blk.blockRow
                        Component.onCompleted: blk.natural = Qt.binding(() => codeLines.implicitWidth + 2)
                        implicitHeight: codeColumn.implicitHeight
                        readonly property int codeRadius: 10
                        radius: codeRadius
                        color: Theme.surfaceContainerHigh
                        border.width: 1
                        border.color: Theme.outlineVariant
                        clip: true

                        ColumnLayout {
                            id: codeColumn
                            width: parent.width
                            spacing: 0
                            RowLayout {
                                visible: root.codeHeader
                                Layout.fillWidth: true
                                Layout.leftMargin: 14
                                Layout.rightMargin: 4
                                Layout.topMargin: 2
                                Label {
                                    objectName: "mdCodeLabel_" + blk.blockRow
                                    text: "CODE"
                                    readonly property real codeLabelSize: 10.5
                                    font: Theme.font(codeLabelSize, Font.DemiBold, 1.6)
                                    color: Theme.onSurfaceVariant
                                }
                                Item { Layout.fillWidth: true }
                                AppButton {
                                    objectName: "mdCodeCopy_" + blk.blockRow
                                    variant: "text"
                                    iconName: "copy"
                                    text: qsTr("复制")
                                    topPadding: 5
                                    bottomPadding: 5
                                    onClicked: {
                                        blockModel.copyToClipboard(blockModel.wholeCode(blk.blockRow))
                                        root.copied()
                                    }
                                }
                            }
                            Rectangle {
                                visible: root.codeHeader
                                Layout.fillWidth: true
                                implicitHeight: 1
                                color: Theme.outlineVariant
                            }
                            Flickable {
                                id: codeScroll
                                objectName: "mdCodeScroll_" + blk.blockRow
                                Layout.fillWidth: true
                                implicitHeight: codeLines.implicitHeight + codeBar.room
                                contentWidth: codeLines.implicitWidth
                                contentHeight: codeLines.implicitHeight
                                flickableDirection: Flickable.HorizontalFlick
                                boundsBehavior: Flickable.StopAtBounds
                                clip: true
                                readonly property WideBar codeBar: WideBar { box: codeScroll }
                                Column {
                                    id: codeLines
                                    topPadding: 10
                                    bottomPadding: 12
                                    Repeater {
                                        model: blk.pieces
                                        CodeText {
                                            required property int index
                                            required property string piece
                                            objectName: "mdCodePiece_" + blk.blockRow + "_" + index
                                            text: piece
                                            font: root.codeFont
                                        }
                                    }
                                    CodeText {
                                        objectName: "mdCodeText_" + blk.blockRow
                                        visible: blk.code.length > 0 || !blk.pieces
                                        text: blk.code
                                        font: root.codeFont
                                    }
                                }
                            }
                        }
                    }
                }

                Repeater {
                    model: blk.kind === "image" ? 1 : 0
                    Item {
                        id: imageBox
                        width: shown.width
                        objectName: "mdImage_" + blk.blockRow
                        Component.onCompleted: blk.natural = Qt.binding(() => Math.max(blk.fetchable ? image.implicitWidth : openRow.implicitWidth,
                                                                                       linkButton.visible ? linkButton.implicitWidth : 0))
                        implicitHeight: (blk.fetchable ? image.implicitHeight : openRow.implicitHeight)
                                        + (linkButton.visible ? linkButton.implicitHeight : 0)

                        NativeImage {
                            id: image
                            objectName: blk.fetchable ? "mdNativeImage_" + blk.blockRow : ""
                            visible: blk.fetchable
                            api: blk.fetchable ? root.api : null
                            url: blk.fetchable ? blk.url : ""
                            maxWidth: imageBox.width
                            width: implicitWidth
                            height: implicitHeight
                        }
                        Row {
                            id: openRow
                            visible: !blk.fetchable
                            spacing: Theme.spaceS
                            AppButton {
                                objectName: "mdOpenImage_" + blk.blockRow
                                variant: "text"
                                iconName: "image"
                                text: "打开图片"
                                onClicked: root.openLink(blk.url)
                            }
                            Label {
                                visible: blk.alt.length > 0
                                text: blk.alt
                                anchors.verticalCenter: parent.verticalCenter
                                font: Theme.font(Theme.compactSize)
                                color: root.inverted ? Qt.rgba(1, 1, 1, 0.8) : Theme.onSurfaceVariant
                            }
                        }
                        // A picture inside a link: the way to the link, under it.
                        AppButton {
                            id: linkButton
                            objectName: "mdImageLink_" + blk.blockRow
                            visible: blk.link.length > 0
                            y: blk.fetchable ? image.implicitHeight : openRow.implicitHeight
                            variant: "text"
                            iconName: "link"
                            text: qsTr("打开链接")
                            onClicked: root.openLink(blk.link)
                        }
                    }
                }

                Repeater {
                    model: blk.kind === "table" ? 1 : 0
                    Flickable {
                        id: tableScroll
                        width: shown.width
                        objectName: "mdTable_" + blk.blockRow
                        Component.onCompleted: blk.natural = Qt.binding(() => tableLines.implicitWidth)
                        implicitHeight: tableLines.implicitHeight + tableBar.room
                        contentWidth: tableLines.implicitWidth
                        contentHeight: tableLines.implicitHeight
                        flickableDirection: Flickable.HorizontalFlick
                        boundsBehavior: Flickable.StopAtBounds
                        clip: true
                        readonly property WideBar tableBar: WideBar { box: tableScroll }

                        // Each column is as wide as its widest cell, of the
                        // header and the rows so far: a row that comes (a
                        // streaming table's) widens a column only with a
                        // wider cell, and the table shows the widths its
                        // rows give it, whether they came one by one or at once.
                        readonly property int columnCount: Math.max(1, blk.aligns.length)
                        // Per line (the header, then each row), the width
                        // each of its cells asks for; changed in place.
                        readonly property var asked: []
                        property var widths: []
                        // Where each column starts, and where the last ends.
                        property var lefts: [0]
                        function ask(line, col, w) {
                            let cells = asked[line]
                            if (!cells) {
                                cells = []
                                asked[line] = cells
                            }
                            const was = cells[col] || 0
                            if (was === w)
                                return
                            cells[col] = w
                            const widest = widths[col] || 0
                            if (w > widest)
                                setWidth(col, w)
                            else if (was === widest)
                                findWidth(col)
                        }
                        function forget(line) {
                            const cells = asked[line]
                            asked[line] = null
                            for (let col = 0; cells && col < cells.length; ++col) {
                                if ((cells[col] || 0) === (widths[col] || 0))
                                    findWidth(col)
                            }
                        }
                        // A column's widest cell narrowed or went: its cells are looked at again.
                        function findWidth(col) {
                            let w = 0
                            for (let i = 0; i < asked.length; ++i) {
                                if (asked[i])
                                    w = Math.max(w, asked[i][col] || 0)
                            }
                            if (w !== (widths[col] || 0))
                                setWidth(col, w)
                        }
                        function setWidth(col, w) {
                            const next = widths.slice()
                            while (next.length < columnCount)
                                next.push(0)
                            next[col] = w
                            const at = [0]
                            for (let i = 0; i < next.length; ++i)
                                at.push(at[i] + next[i])
                            widths = next
                            lefts = at
                        }

                        Column {
                            id: tableLines
                            TableLine {
                                objectName: "mdTableHead_" + blk.blockRow
                                index: -1
                                cells: blk.header
                                table: tableScroll
                                aligns: blk.aligns
                                onLinkOpened: (link) => root.openLink(link)
                            }
                            Repeater {
                                model: blk.tableRows
                                onItemRemoved: (index) => tableScroll.forget(index + 1)
                                TableLine {
                                    objectName: "mdTableRow_" + blk.blockRow + "_" + index
                                    table: tableScroll
                                    aligns: blk.aligns
                                    onLinkOpened: (link) => root.openLink(link)
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    // A short message (or one without a view): an item for every block, in
    // a list whose height is then exact.
    ListView {
        id: blockList
        // A message of many blocks in a view has items only near the part
        // in view (below).
        readonly property bool windowed: root.windowable && isFinite(root.viewTop) && isFinite(root.viewHeight)
        visible: !windowed
        width: root.width
        height: contentHeight
        interactive: false
        keyNavigationEnabled: false
        currentIndex: -1
        highlightFollowsCurrentItem: false
        spacing: 0
        cacheBuffer: 0
        model: windowed ? null : blockModel
        delegate: blockDelegate
    }

    // In a windowed message: items for the blocks near the part in view,
    // each at its block's top (from the heights blockModel keeps). The
    // body's height is where the last block ends, measured once its item
    // was made; blocks that never had an item count at the mean height of
    // those that had (above the block at the view's top, at what keeps that
    // block in place: MessageBlocksWindow holds it).
    MessageBlocksWindow {
        id: blockWindow
        blocks: blockModel
        margin: 800
        viewTop: blockList.windowed ? root.viewTop : -Infinity
        viewHeight: root.viewHeight
    }
    Item {
        id: windowLayer
        width: root.width
        height: blockModel.contentHeight
        visible: blockList.windowed
        Repeater {
            model: blockList.windowed ? blockWindow : null
            delegate: blockDelegate
        }
    }
}
