import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import TessalyAi

// The licence notices of the components the client is built from.
AppDialog {
    id: dialog
    objectName: "licensesDialog"
    title: "开源许可"
    titleIcon: "description"

    ColumnLayout {
        width: dialog.fit(440)
        spacing: Theme.spaceL
        Repeater {
            model: [
                { name: "Qt " + "6", licence: "GNU LGPL v3" },
                { name: "QCoro", licence: "MIT" },
                { name: "QtKeychain", licence: "BSD 3-Clause" },
                { name: "md4c", licence: "MIT" }
            ]
            delegate: RowLayout {
                id: entry
                required property var modelData
                Layout.fillWidth: true
                Label {
                    text: entry.modelData.name
                    font: Theme.font(Theme.bodySize, Font.Medium)
                    color: Theme.onSurface
                    Layout.fillWidth: true
                }
                Label {
                    text: entry.modelData.licence
                    font: Theme.font(Theme.compactSize)
                    color: Theme.onSurfaceVariant
                }
            }
        }
    }

    buttons: [
        AppButton {
            objectName: "licensesClose"
            variant: "text"
            text: "关闭"
            onClicked: dialog.answer(undefined)
        }
    ]
}
