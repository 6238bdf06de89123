import QtQuick
import QtQuick.Controls
import Tessik.Ui

// One button behind a swiped row: symbol over text, centred.
AbstractButton {
    id: button
    property color color: Theme.systemRed
    property string symbol
    implicitWidth: 78
    contentItem: Item {
        SwipeActionLabel {
            anchors.centerIn: parent
            symbol: button.symbol
            text: button.text
        }
    }
    background: Rectangle {
        color: button.pressed ? Qt.darker(button.color, 1.15) : button.color
    }
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: if (button.enabled) button.clicked()
}
