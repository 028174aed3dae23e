import QtQuick

// An empty header or footer for a ListView, as large as the one item put
// into it (`parent: list.headerItem`). A file with bound components uses it:
// a view cannot create a header or footer component declared in such a file.
//
//     ListSlot { id: slot }
//     ListView { id: list; header: slot.component }
//     ColumnLayout { parent: list.headerItem; width: list.width; … }
QtObject {
    readonly property Component component: Item {
        width: childrenRect.width
        height: childrenRect.height
    }
}
