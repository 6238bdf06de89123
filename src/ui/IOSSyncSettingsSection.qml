import QtQuick
import QtQuick.Layouts
import Tessik.Ui

// Local-network sync: the switch, this device's name (applied on Return),
// the status line and, while enabled, the discovered devices, "立即同步" and
// the PIN switch with what the mode without it means, with it the pairing
// rows, and the switch that keeps sync to encrypted links. Shows the sync coordinator; calls one operation per action.
FormSection {
    id: section
    required property var sync
    title: "局域网同步"

    readonly property bool isEnabled: sync !== null && sync.isEnabled
    readonly property bool requirePIN: sync !== null && sync.requirePIN
    readonly property bool encryptedOnly: sync !== null && sync.encryptedOnly
    readonly property int peerCount: sync !== null ? sync.discoveredPeers.length : 0

    FormToggle {
        showsSeparator: false
        text: "启用局域网同步"
        checked: section.isEnabled
        onToggled: (value) => section.sync.setEnabled(value)
    }
    FormRow {
        FormLabel { text: "本机名称" }
        FormTextField {
            placeholderText: "本机名称"
            horizontalAlignment: TextInput.AlignRight
            text: section.sync !== null ? section.sync.deviceName : ""
            // Typing edits the shown name; Return applies it.
            onTextEdited: section.sync.deviceName = text
            onAccepted: section.sync.setDeviceName(section.sync.deviceName)
        }
    }
    FormRow {
        FormLabel { text: "状态" }
        Item { Layout.fillWidth: true }
        FactText {
            Layout.maximumWidth: 300
            elide: Text.ElideRight
            text: section.sync !== null ? section.sync.statusMessage : ""
        }
    }
    FormRow {
        visible: section.isEnabled && !section.requirePIN && section.peerCount > 0
        Text {
            textFormat: Text.PlainText
            text: "已发现 " + section.peerCount + " 台设备"
            font.family: Theme.fontFamily
            font.pixelSize: Theme.caption
            color: Theme.systemGreen
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
    FormRow {
        visible: section.isEnabled
        FormButton {
            text: "立即同步"
            onClicked: section.sync.syncNow()
        }
    }
    FormToggle {
        visible: section.isEnabled
        text: "需要 PIN 配对"
        checked: section.requirePIN
        onToggled: (value) => section.sync.setRequirePIN(value)
    }
    SyncModeNote {
        visible: section.isEnabled && !section.requirePIN
        text: "关闭时，同一网络中的任何设备都能读写剪贴板历史"
    }
    SyncPairingRows {
        visible: section.isEnabled && section.requirePIN
        sync: section.sync
    }
    FormToggle {
        visible: section.isEnabled
        text: "仅与加密设备同步"
        checked: section.encryptedOnly
        onToggled: (value) => section.sync.setEncryptedOnly(value)
    }
}
