import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import TessalyAi

// A filled multi-line text field: starts `lines` lines high, grows with its
// text to at most `maxLines` and scrolls beyond that. Optional label above
// and character counter below (when maxLength > 0).
ColumnLayout {
    id: root
    property alias text: area.text
    property alias placeholderText: area.placeholderText
    property alias area: area
    property string label: ""
    property int lines: 3
    property int maxLines: 12
    property int maxLength: 0
    readonly property int length: area.length
    readonly property real lineHeight: metrics.height
    readonly property real chrome: area.topPadding + area.bottomPadding
    readonly property int visibleLines: Math.max(lines, Math.min(maxLines, area.lineCount))

    spacing: Theme.spaceS

    FontMetrics { id: metrics; font: area.font }

    function passFocus(forward: bool) {
        const next = area.nextItemInFocusChain(forward)
        if (next)
            next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
    }

    Label {
        visible: root.label.length > 0
        text: root.label
        font: Theme.font(Theme.compactSize, Font.Medium)
        color: area.activeFocus ? Theme.focusBorder : Theme.onSurfaceVariant
        Layout.fillWidth: true
    }
    ScrollView {
        id: scroller
        // The wheel scrolls the field only while its text is taller than it;
        // otherwise it goes on to what holds the field (a scrolling card, a page).
        wheelEnabled: contentHeight > availableHeight + 0.5
        Layout.fillWidth: true
        // As tall as the text (whole pixels, as the layout places it), within
        // `lines` and `maxLines`: a text that fits shows no scroll bar.
        Layout.preferredHeight: Math.ceil(Math.max(root.lines * root.lineHeight + root.chrome,
                                                   Math.min(area.implicitHeight, root.maxLines * root.lineHeight + root.chrome)))
        // A bar of our own is placed by hand (the style places only its own).
        ScrollBar.vertical: AppScrollBar {
            parent: scroller
            x: scroller.width - width
            y: scroller.topPadding
            height: scroller.availableHeight
        }
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
        background: Rectangle {
            radius: Theme.fieldRadius
            color: Theme.fieldFill
            border.width: area.activeFocus ? Theme.focusBorderWidth : 1
            border.color: area.activeFocus ? Theme.focusBorder : Theme.outlineVariant
        }
        TextArea {
            id: area
            objectName: root.objectName.length > 0 ? root.objectName + "Input" : ""
            wrapMode: TextEdit.Wrap
            leftPadding: Theme.fieldPaddingH
            rightPadding: Theme.fieldPaddingH
            topPadding: Theme.fieldPaddingV
            bottomPadding: Theme.fieldPaddingV
            topInset: 0
            bottomInset: 0
            font: Theme.body
            color: Theme.onSurface
            placeholderTextColor: Theme.onSurfaceVariant
            selectionColor: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.3)
            selectedTextColor: Theme.onSurface
            background: null
            // A form's field: Tab and Shift+Tab go on to the next control
            // and back, as in a single-line field; a tab is not its content.
            Keys.onTabPressed: root.passFocus(true)
            Keys.onBacktabPressed: root.passFocus(false)
            onTextChanged: {
                if (root.maxLength > 0 && length > root.maxLength)
                    remove(root.maxLength, length)
            }
        }
    }
    Label {
        visible: root.maxLength > 0
        text: root.length + " / " + root.maxLength
        font: Theme.smallText
        color: root.length >= root.maxLength ? Theme.error : Theme.onSurfaceVariant
        Layout.alignment: Qt.AlignRight
    }
}
