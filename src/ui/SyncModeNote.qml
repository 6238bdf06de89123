import QtQuick
import QtQuick.Layouts
import Tessik.Ui

// One caption line under the sync switches that says what a mode means.
FormRow {
    id: note
    property string text

    Text {
        Layout.fillWidth: true
        text: note.text
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        font.family: Theme.fontFamily
        font.pixelSize: Theme.caption
        color: Theme.secondaryLabel
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
