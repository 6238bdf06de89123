import QtQuick
import Tessik.Ui

// A symbol by its name, drawn from the icon font. Decorative: the control
// around it carries the accessible name.
Text {
    id: icon
    textFormat: Text.PlainText
    property string name
    property int size: Theme.body

    text: SymbolTable.glyph(name)
    font.family: SymbolTable.fontFamily
    font.pixelSize: size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    Accessible.ignored: true
}
