import QtQuick
import QtQuick.Controls
import Tessik.Ui

// A text button with an optional leading symbol, in the prominent (filled)
// or bordered style; `destructive` draws it in red.
AbstractButton {
    id: button
    property string symbol
    property bool prominent: false
    property bool destructive: false
    property color tint: destructive ? Theme.systemRed : Theme.accent

    implicitHeight: 38
    implicitWidth: Math.max(64, row.implicitWidth + 28)
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus

    contentItem: Item {
        Row {
            id: row
            opacity: button.enabled ? 1.0 : (button.prominent ? 0.9 : 0.45)
            anchors.centerIn: parent
            spacing: 6
            SymbolIcon {
                visible: button.symbol.length > 0
                name: button.symbol
                size: 17
                color: label.color
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                id: label
                textFormat: Text.PlainText
                text: button.text
                font.family: Theme.fontFamily
                font.pixelSize: Theme.subheadline
                font.weight: Font.DemiBold
                // Disabled keeps the button's shape and its tint, faded: it
                // must still read as a button, not as placeholder text.
                color: button.prominent ? "white" : button.tint
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
    background: Rectangle {
        radius: 10
        color: {
            if (button.prominent)
                return button.enabled ? Qt.darker(button.tint, button.pressed ? 1.2 : (button.hovered ? 1.08 : 1.0))
                                      : Qt.rgba(button.tint.r, button.tint.g, button.tint.b, 0.4)
            if (!button.enabled)
                return Qt.rgba(button.tint.r, button.tint.g, button.tint.b, 0.06)
            return Qt.rgba(button.tint.r, button.tint.g, button.tint.b, button.pressed ? 0.22 : (button.hovered ? 0.16 : 0.12))
        }
        border.width: button.visualFocus ? 2 : 0
        border.color: Qt.darker(button.tint, 1.3)
    }

    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: if (button.enabled) button.clicked()
}
