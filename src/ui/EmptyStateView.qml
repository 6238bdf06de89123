import QtQuick
import Tessik.Ui

// Centred symbol, title and description for an empty list or pane.
Item {
    id: empty
    property string title
    property string symbol
    property string description

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 340)
        spacing: 8
        SymbolIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: empty.symbol
            size: 48
            color: Theme.tertiaryLabel
        }
        Item { width: 1; height: 4 }
        Text {
            textFormat: Text.PlainText
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: empty.title
            font.family: Theme.fontFamily
            font.pixelSize: Theme.title3
            font.weight: Font.DemiBold
            color: Theme.label
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Text {
            textFormat: Text.PlainText
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: empty.description
            font.family: Theme.fontFamily
            font.pixelSize: Theme.subheadline
            color: Theme.secondaryLabel
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
