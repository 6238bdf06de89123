import QtQuick
import QtQuick.Layouts
import Tessik.Ui

// The pairing rows of the local-network sync section: "配对新设备" (this
// device's PIN in a sheet), the devices found nearby with a way to enter the
// PIN one of them shows, and the paired devices with when each was last
// seen and a way to unpair (after a confirmation). Shows the sync
// coordinator; each action calls one of its operations.
ColumnLayout {
    id: rows
    required property var sync
    Layout.fillWidth: true
    spacing: 0

    readonly property var peers: sync !== null ? sync.discoveredPeers : []
    readonly property var paired: sync !== null ? sync.pairedDevices : []

    // A caption that heads a group of rows.
    component GroupCaption: FormRow {
        property alias text: caption.text
        implicitHeight: 34
        Text {
            id: caption
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignBottom
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.footnote
            color: Theme.secondaryLabel
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    FormRow {
        FormButton {
            objectName: "pairNewDeviceButton"
            text: "配对新设备"
            onClicked: {
                rows.sync.generatePairingPIN()
                pinSheet.open()
            }
        }
    }

    GroupCaption { text: "附近的设备" }
    FormRow {
        visible: rows.peers.length === 0
        showsSeparator: false
        FactText { text: "未发现其他设备" }
    }
    Repeater {
        model: rows.peers
        delegate: FormRow {
            required property var modelData
            required property int index
            showsSeparator: index > 0
            FormLabel {
                Layout.fillWidth: true
                text: modelData.name
            }
            FactText {
                visible: modelData.isPaired
                text: "已配对"
            }
            FormButton {
                visible: !modelData.isPaired
                text: "输入配对码"
                Accessible.name: "输入「" + modelData.name + "」的配对码"
                onClicked: {
                    entrySheet.peerId = modelData.id
                    entrySheet.deviceName = modelData.name
                    entrySheet.open()
                }
            }
        }
    }

    GroupCaption {
        visible: rows.paired.length > 0
        text: "已配对的设备"
    }
    Repeater {
        model: rows.paired
        delegate: FormRow {
            required property var modelData
            required property int index
            showsSeparator: index > 0
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 1
                FormLabel {
                    Layout.fillWidth: true
                    text: modelData.deviceName
                }
                FactText {
                    Layout.fillWidth: true
                    elide: Text.ElideRight
                    text: modelData.lastSeenText
                    color: modelData.isOnline ? Theme.systemGreen : Theme.secondaryLabel
                }
            }
            FormButton {
                text: "解除配对"
                destructive: true
                Accessible.name: "解除与「" + modelData.deviceName + "」的配对"
                onClicked: {
                    unpairDialog.deviceId = modelData.deviceId
                    unpairDialog.deviceName = modelData.deviceName
                    unpairDialog.open()
                }
            }
        }
    }

    PairingPINSheet {
        id: pinSheet
        objectName: "pairingPINSheet"
        pin: rows.sync !== null ? rows.sync.pairingPIN : ""
        secondsLeft: rows.sync !== null ? rows.sync.pairingSecondsLeft : 0
        onCancelRequested: rows.sync.cancelPairingPIN()
    }
    PairingEntrySheet {
        id: entrySheet
        objectName: "pairingEntrySheet"
        property string peerId
        pairing: rows.sync !== null && rows.sync.isPairing
        errorText: rows.sync !== null ? rows.sync.pairError : ""
        onPairRequested: (pin) => rows.sync.pairWithPeer(peerId, pin)
    }
    Connections {
        target: rows.sync
        function onPairingFinished(succeeded) {
            if (succeeded && entrySheet.asked)
                entrySheet.close()
        }
    }
    UnpairConfirmation {
        id: unpairDialog
        objectName: "unpairConfirmation"
        onConfirm: (deviceId) => rows.sync.removePairedDevice(deviceId)
    }
}
