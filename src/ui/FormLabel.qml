import QtQuick
import Tessik.Ui

// The body text of a form row.
Text {
    font.family: Theme.fontFamily
    font.pixelSize: Theme.body
    color: Theme.label
    textFormat: Text.PlainText
    elide: Text.ElideRight
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
