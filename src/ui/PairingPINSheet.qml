import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessik.Ui

// Shows this device's pairing PIN in large digits while it holds, with the
// time left. Closing it ("取消", Escape, a press outside) withdraws the PIN:
// it works only while it is shown. Closes by itself once the PIN is gone
// (used by the device that paired, or run out).
FormSheet {
    id: sheet
    property string pin
    property int secondsLeft: 0
    signal cancelRequested()

    title: "配对新设备"
    subtitle: "在另一台设备的「局域网同步」中找到本机，输入下面的配对码。"
    onPinChanged: if (pin === "" && opened) close()
    onClosed: if (pin !== "") cancelRequested()

    Text {
        objectName: "pairingPIN"
        Layout.fillWidth: true
        Layout.topMargin: 6
        horizontalAlignment: Text.AlignHCenter
        textFormat: Text.PlainText
        // Two groups of three read more easily off a screen.
        text: sheet.pin.length === 6 ? sheet.pin.slice(0, 3) + " " + sheet.pin.slice(3) : sheet.pin
        font.family: Theme.fontFamily
        font.pixelSize: 44
        font.weight: Font.DemiBold
        font.letterSpacing: 6
        color: Theme.label
        Accessible.role: Accessible.StaticText
        Accessible.name: "配对码 " + sheet.pin
    }
    Text {
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        textFormat: Text.PlainText
        text: "配对码将在 " + Math.floor(sheet.secondsLeft / 60) + ":"
              + String(sheet.secondsLeft % 60).padStart(2, "0") + " 后失效"
        font.family: Theme.fontFamily
        font.pixelSize: Theme.footnote
        color: sheet.secondsLeft <= 30 ? Theme.systemOrange : Theme.secondaryLabel
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    RowLayout {
        Layout.topMargin: 6
        Item { Layout.fillWidth: true }
        PillButton {
            objectName: "cancelPINButton"
            text: "取消"
            onClicked: sheet.close()
        }
        Item { Layout.fillWidth: true }
    }
}
