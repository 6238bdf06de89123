import QtQuick
import Tessik.Ui

// One line of the detail's facts: caption font, secondary colour.
Text {
    textFormat: Text.PlainText
    font.family: Theme.fontFamily
    font.pixelSize: Theme.caption
    color: Theme.secondaryLabel
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
