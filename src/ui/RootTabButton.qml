import QtQuick
import QtQuick.Controls
import Tessik.Ui

// One item of the phone tab bar: symbol over title, accent when selected.
TabButton {
    id: button
    property string symbol
    implicitHeight: Theme.tabBarHeight
    padding: 0
    hoverEnabled: true
    contentItem: Column {
        spacing: 1
        topPadding: 5
        SymbolIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: button.symbol
            size: 25
            color: button.checked ? Theme.accent : Qt.rgba(153 / 255, 153 / 255, 153 / 255, 1)
        }
        Text {
            textFormat: Text.PlainText
            anchors.horizontalCenter: parent.horizontalCenter
            text: button.text
            font.family: Theme.fontFamily
            font.pixelSize: 10
            font.weight: Font.Medium
            color: button.checked ? Theme.accent : Qt.rgba(153 / 255, 153 / 255, 153 / 255, 1)
        }
    }
    background: Rectangle { color: button.hovered ? Qt.rgba(0, 0, 0, 0.02) : "transparent" }
    Accessible.role: Accessible.PageTab
    Accessible.name: text
    Accessible.onPressAction: if (button.enabled) button.TabBar.tabBar.setCurrentIndex(button.TabBar.index)
}
