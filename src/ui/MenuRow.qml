import QtQuick
import QtQuick.Controls
import Tessik.Ui

// One row of a MenuPanel: an optional symbol, the text (drawn as plain text:
// category names come from other devices and the cloud), a chevron for a
// submenu. Red when destructive. Its accessibility action does what a click
// does, menu closing included.
MenuItem {
    id: item
    property string symbol
    property color symbolColor: destructive ? Theme.systemRed : Theme.secondaryLabel
    property bool destructive: false

    implicitWidth: Math.max(160, leftPadding + label.implicitWidth + rightPadding)
    implicitHeight: 36
    leftPadding: symbol.length > 0 ? 38 : 12
    rightPadding: subMenu !== null ? 30 : 12
    hoverEnabled: true
    icon.name: ""

    indicator: SymbolIcon {
        visible: item.symbol.length > 0
        x: 10
        width: 20
        anchors.verticalCenter: parent.verticalCenter
        name: item.symbol
        size: 17
        color: item.enabled ? item.symbolColor : Theme.tertiaryLabel
    }
    arrow: SymbolIcon {
        visible: item.subMenu !== null
        x: item.width - width - 10
        anchors.verticalCenter: parent.verticalCenter
        name: "chevron.right"
        size: 14
        color: Theme.secondaryLabel
    }
    contentItem: Text {
        id: label
        text: item.text
        textFormat: Text.PlainText
        font.family: Theme.fontFamily
        font.pixelSize: Theme.subheadline
        color: !item.enabled ? Theme.tertiaryLabel : item.destructive ? Theme.systemRed : Theme.label
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        radius: 8
        color: item.down ? Theme.pressedFill : (item.highlighted || item.hovered) && item.enabled ? Theme.fill : "transparent"
    }

    Accessible.name: text
    Accessible.onPressAction: {
        if (!item.enabled)
            return
        if (item.subMenu !== null) {
            item.subMenu.popup()
            return
        }
        const owner = item.menu
        item.triggered()
        if (owner !== null)
            owner.dismiss()
    }
}
