import QtQuick
import Tessik.Ui

// Symbol over text, white, for swipe actions.
Column {
    id: label
    property string symbol
    property string text
    spacing: 2
    SymbolIcon {
        anchors.horizontalCenter: parent.horizontalCenter
        height: 24
        name: label.symbol
        size: 20
        color: "white"
    }
    Text {
        textFormat: Text.PlainText
        anchors.horizontalCenter: parent.horizontalCenter
        text: label.text
        font.family: Theme.fontFamily
        font.pixelSize: Theme.caption
        font.weight: Font.DemiBold
        color: "white"
    }
}
