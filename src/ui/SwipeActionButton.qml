import QtQuick
import QtQuick.Controls
import Tessik.Ui

// One button behind a swiped row.
AbstractButton {
    id: button
    property color color: Theme.systemRed
    property string symbol
    implicitWidth: 78
    contentItem: SwipeActionLabel {
        symbol: button.symbol
        text: button.text
    }
    background: Rectangle {
        color: button.pressed ? Qt.darker(button.color, 1.15) : button.color
    }
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: button.clicked()
}
