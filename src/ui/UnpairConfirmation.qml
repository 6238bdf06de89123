import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessik.Ui

// Asks before a paired device is forgotten; "解除配对" emits `confirm` with
// the device's id.
Popup {
    id: dialog
    property string deviceId
    property string deviceName
    signal confirm(string deviceId)

    modal: true
    focus: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(360, (parent ? parent.width : 360) - 32)
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.3) }
    background: Rectangle {
        radius: 14
        color: Theme.systemBackground
    }

    contentItem: ColumnLayout {
        spacing: 0
        ColumnLayout {
            Layout.margins: 18
            spacing: 6
            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: "解除与「" + dialog.deviceName + "」的配对？"
                font.family: Theme.fontFamily
                font.pixelSize: Theme.headline
                font.weight: Font.DemiBold
                color: Theme.label
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: "解除后两台设备不再互相同步；要恢复同步，需重新配对。"
                font.family: Theme.fontFamily
                font.pixelSize: Theme.footnote
                color: Theme.secondaryLabel
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
        DialogActionButton {
            objectName: "confirmUnpairButton"
            text: "解除配对"
            destructive: true
            onClicked: {
                dialog.confirm(dialog.deviceId)
                dialog.close()
            }
        }
        DialogActionButton {
            text: "取消"
            cancels: true
            onClicked: dialog.close()
        }
    }
}
