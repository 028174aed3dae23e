pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import TessalyAi

// The setup of a connector over a ConnectorSetupModel: the display name and
// one input per credential field (masked for secrets, with its help line),
// the error line under them, and "取消" / "创建". It only collects: the page
// creates the connection once the dialog has closed with true.
AppDialog {
    id: dialog
    objectName: "connectorSetupDialog"
    property ConnectorSetupModel model: null
    titleText: model ? model.title : ""

    FormBox {
        width: dialog.fit(480)
        maximumHeight: 480
        room: dialog.bodyRoom
        Label {
            objectName: "setupDescription"
            visible: text.length > 0
            text: dialog.model ? dialog.model.description : ""
            textFormat: Text.PlainText
            font: Theme.font(Theme.labelSize)
            color: Theme.onSurfaceVariant
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        AppTextField {
            objectName: "setupDisplayName"
            label: "显示名称"
            text: dialog.model ? dialog.model.displayName : ""
            onTextChanged: if (dialog.model) dialog.model.displayName = text
            Layout.fillWidth: true
        }
        Repeater {
            model: dialog.model ? dialog.model.fields : []
            delegate: fieldDelegate
        }
        Label {
            objectName: "setupError"
            visible: text.length > 0
            text: dialog.model ? dialog.model.error : ""
            textFormat: Text.PlainText
            font: Theme.font(Theme.labelSize)
            color: Theme.error
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
    }

    buttons: [
        AppButton {
            objectName: "setupCancel"
            variant: "text"
            text: "取消"
            onClicked: dialog.answer(false)
        },
        AppButton {
            objectName: "setupCreate"
            variant: "filled"
            text: "创建"
            onClicked: if (dialog.model && dialog.model.confirm()) dialog.answer(true)
        }
    ]

    Component {
        id: fieldDelegate
        ColumnLayout {
                    id: fieldBox
                    required property var modelData
                    required property int index
                    spacing: Theme.spaceXS
                    Layout.fillWidth: true
            AppTextField {
                        objectName: "credential_" + fieldBox.modelData.key
                        label: fieldBox.modelData.label
                        obscured: fieldBox.modelData.secret
                        field.inputMethodHints: fieldBox.modelData.secret
                                                ? Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText | Qt.ImhSensitiveData
                                                : Qt.ImhNone
                        text: dialog.model ? dialog.model.value(fieldBox.modelData.key) : ""
                        onTextChanged: if (dialog.model) dialog.model.setValue(fieldBox.modelData.key, text)
                        Layout.fillWidth: true
                    }
                    Label {
                        visible: fieldBox.modelData.help.length > 0
                        text: fieldBox.modelData.help
                        textFormat: Text.PlainText
                        font: Theme.font(Theme.smallSize)
                        color: Theme.onSurfaceVariant
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                    }
                }
    }
}
