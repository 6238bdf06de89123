import QtQuick
import QtQuick.Controls
import Tessik.Ui

// One row of the tablet sidebar: symbol and title, a checkmark when chosen.
AbstractButton {
    id: row
    property string symbol
    property bool isCurrent: false
    // The symbol alone, centred (a narrow window's sidebar).
    property bool compact: false
    implicitHeight: 44
    hoverEnabled: true
    leftPadding: compact ? 0 : 12
    rightPadding: compact ? 0 : 12
    contentItem: Item {
        SymbolIcon {
            id: icon
            x: row.compact ? (parent.width - width) / 2 : 0
            anchors.verticalCenter: parent.verticalCenter
            name: row.symbol
            size: 22
            color: Theme.accent
        }
        Text {
            textFormat: Text.PlainText
            anchors.left: icon.right
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            visible: !row.compact
            text: row.text
            font.family: Theme.fontFamily
            font.pixelSize: Theme.body
            font.weight: row.isCurrent ? Font.DemiBold : Font.Normal
            color: Theme.label
        }
        SymbolIcon {
            visible: row.isCurrent && !row.compact
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            name: "checkmark"
            size: 20
            color: Theme.accent
        }
    }
    background: Rectangle {
        radius: 10
        color: row.isCurrent && row.compact ? Qt.rgba(0, 122 / 255, 1, 0.14)
             : row.isCurrent ? Qt.rgba(0, 0, 0, 0.06) : (row.hovered ? Qt.rgba(0, 0, 0, 0.035) : "transparent")
        border.width: row.visualFocus ? 2 : 0
        border.color: Theme.accent
    }
    ToolTip.visible: compact && hovered
    ToolTip.text: text
    ToolTip.delay: 500
    Accessible.role: Accessible.PageTab
    Accessible.name: text
    Accessible.selectable: true
    Accessible.selected: isCurrent
    Accessible.onPressAction: if (row.enabled) row.clicked()
}
