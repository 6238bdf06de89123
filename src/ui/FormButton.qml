import QtQuick
import QtQuick.Controls
import Tessik.Ui

// A plain text button inside a form row, in the accent colour (red when
// destructive).
AbstractButton {
    id: button
    property bool destructive: false
    hoverEnabled: true
    implicitHeight: 30
    implicitWidth: label.implicitWidth + 8
    contentItem: Text {
        id: label
        textFormat: Text.PlainText
        text: button.text
        font.family: Theme.fontFamily
        font.pixelSize: Theme.body
        color: button.destructive ? Theme.systemRed : Theme.accent
        verticalAlignment: Text.AlignVCenter
        // Disabled: the tint faded, still a button (not placeholder grey).
        opacity: !button.enabled ? 0.4 : button.pressed ? 0.5 : (button.hovered ? 0.8 : 1.0)
    }
    background: Rectangle {
        color: "transparent"
        border.width: button.visualFocus ? 2 : 0
        border.color: Theme.accent
        radius: 4
    }
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: if (button.enabled) button.clicked()
}
