import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessik.Ui

// One full-width choice of a centred dialog, under a separator: accent
// text, red when destructive, bold for the choice that cancels.
AbstractButton {
    id: actionButton
    property bool destructive: false
    property bool cancels: false
    Layout.fillWidth: true
    implicitHeight: 46
    hoverEnabled: true
    contentItem: Text {
        textFormat: Text.PlainText
        text: actionButton.text
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        font.family: Theme.fontFamily
        font.pixelSize: Theme.body
        font.weight: actionButton.cancels ? Font.DemiBold : Font.Normal
        color: actionButton.destructive ? Theme.systemRed : Theme.accent
        elide: Text.ElideRight
    }
    background: Rectangle {
        color: actionButton.pressed ? Theme.pressedFill : (actionButton.hovered ? Theme.fill : "transparent")
        Rectangle {
            width: parent.width
            height: 1
            color: Theme.separator
        }
    }
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: if (actionButton.enabled) actionButton.clicked()
}
