import QtQuick
import QtQuick.Controls
import Tessik.Ui

// One row of the tablet sidebar: symbol and title, a checkmark when chosen.
AbstractButton {
    id: row
    property string symbol
    property bool isCurrent: false
    implicitHeight: 44
    hoverEnabled: true
    leftPadding: 12
    rightPadding: 12
    contentItem: Item {
        SymbolIcon {
            id: icon
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            name: row.symbol
            size: 22
            color: Theme.accent
        }
        Text {
            anchors.left: icon.right
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            text: row.text
            font.family: Theme.fontFamily
            font.pixelSize: Theme.body
            font.weight: row.isCurrent ? Font.DemiBold : Font.Normal
            color: Theme.label
        }
        SymbolIcon {
            visible: row.isCurrent
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            name: "checkmark"
            size: 20
            color: Theme.accent
        }
    }
    background: Rectangle {
        radius: 10
        color: row.isCurrent ? Qt.rgba(0, 0, 0, 0.06) : (row.hovered ? Qt.rgba(0, 0, 0, 0.035) : "transparent")
        border.width: row.visualFocus ? 2 : 0
        border.color: Theme.accent
    }
    Accessible.role: Accessible.PageTab
    Accessible.name: text
    Accessible.selectable: true
    Accessible.selected: isCurrent
    Accessible.onPressAction: row.clicked()
}
