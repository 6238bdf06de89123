import QtQuick
import QtQuick.Controls
import Tessik.Ui

// The navigation bar's back button: a chevron and the previous screen's title.
AbstractButton {
    id: button
    hoverEnabled: true
    implicitHeight: 36
    implicitWidth: row.implicitWidth + 12
    contentItem: Item {
        Row {
            id: row
            anchors.verticalCenter: parent.verticalCenter
            spacing: 0
            SymbolIcon {
                name: "chevron.left"
                size: 28
                color: Theme.accent
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                textFormat: Text.PlainText
                text: button.text
                font.family: Theme.fontFamily
                font.pixelSize: Theme.body
                color: Theme.accent
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
    background: Rectangle {
        radius: 8
        color: button.hovered ? Theme.fill : "transparent"
    }
    opacity: pressed ? 0.5 : 1.0
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: if (button.enabled) button.clicked()
}
