import QtQuick
import QtQuick.Layouts
import Tessik.Ui

// Local-network sync: the switch, this device's name (applied on Return),
// the status line and, while enabled, the discovered devices, "立即同步" and
// the PIN switch. Shows the sync coordinator; calls one operation per action.
FormSection {
    id: section
    required property var sync
    title: "局域网同步"

    readonly property bool isEnabled: sync !== null && sync.isEnabled
    readonly property bool requirePIN: sync !== null && sync.requirePIN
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
}
