import QtQuick
import QtQuick.Controls
import Tessik.Ui

// A menu in the window's style, like its sheets: a rounded white panel with
// a soft shadow, rows that light up under the pointer. Submenus get the same
// panel and rows.
Menu {
    id: menu
    padding: 6
    overlap: 4
    font.family: Theme.fontFamily
    font.pixelSize: Theme.subheadline

    background: Item {
        implicitWidth: 210
        SoftShadow {
            anchors.fill: panel
            cornerRadius: 12
            blur: 12
            offsetY: 4
            shadowColor: Qt.rgba(0, 0, 0, 0.16)
        }
        Rectangle {
            id: panel
            anchors.fill: parent
            radius: 12
            color: Theme.systemBackground
            border.width: 0.5
            border.color: Qt.rgba(0, 0, 0, 0.12)
        }
    }
    delegate: MenuRow {}
}
