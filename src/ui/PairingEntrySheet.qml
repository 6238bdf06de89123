import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessik.Ui

// Takes the 6-digit PIN another device shows and asks to pair with it.
// `pairing` and `errorText` come from the sync coordinator; an error is shown
// here once this sheet asked, and the caller closes the sheet on success.
FormSheet {
    id: sheet
    property string deviceName
    property bool pairing: false
    property string errorText
    signal pairRequested(string pin)

    property bool asked: false
    readonly property bool canPair: field.text.length === 6 && !pairing

    function tryPair() {
        if (!canPair)
            return
        sheet.asked = true
        sheet.pairRequested(field.text)
    }

    title: "与「" + deviceName + "」配对"
    subtitle: "输入该设备上显示的 6 位配对码。"
    onAboutToShow: {
        asked = false
        field.text = ""
        field.forceActiveFocus()
    }

    TextField {
        id: field
        objectName: "pairingPINField"
        Layout.fillWidth: true
        horizontalAlignment: TextInput.AlignHCenter
        placeholderText: "6 位数字"
        placeholderTextColor: Theme.tertiaryLabel
        color: Theme.label
        maximumLength: 6
        inputMethodHints: Qt.ImhDigitsOnly
        validator: RegularExpressionValidator { regularExpression: /[0-9]{0,6}/ }
        enabled: !sheet.pairing
        font.family: Theme.fontFamily
        font.pixelSize: Theme.title2
        font.letterSpacing: 4
        selectByMouse: true
        background: Rectangle {
            implicitHeight: 48
            radius: 8
            color: Theme.systemBackground
            border.width: field.activeFocus ? 2 : 1
            border.color: field.activeFocus ? Theme.accent : Theme.separator
        }
        onAccepted: sheet.tryPair()
        Accessible.name: "配对码"
    }
    Text {
        Layout.fillWidth: true
        visible: sheet.asked && !sheet.pairing && sheet.errorText.length > 0
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        text: sheet.errorText
        font.family: Theme.fontFamily
        font.pixelSize: Theme.footnote
        color: Theme.systemRed
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    RowLayout {
        spacing: 12
        Item { Layout.fillWidth: true }
        PillButton {
            objectName: "cancelPairingButton"
            text: "取消"
            onClicked: sheet.close()
        }
        PillButton {
            objectName: "pairButton"
            text: sheet.pairing ? "正在配对…" : "配对"
            prominent: true
            enabled: sheet.canPair
            onClicked: sheet.tryPair()
        }
    }
}
