import QtQuick
import QtQuick.Layouts
import Tessik.Ui

// A titled group of a grouped form: rows on a white rounded card.
ColumnLayout {
    id: section
    property string title
    default property alias rows: card.data
    spacing: 6

    Text {
        textFormat: Text.PlainText
        Layout.leftMargin: 16
        text: section.title
        font.family: Theme.fontFamily
        font.pixelSize: Theme.footnote
        color: Theme.secondaryLabel
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    Rectangle {
        Layout.fillWidth: true
        Layout.preferredHeight: card.implicitHeight
        radius: 10
        color: Theme.systemBackground
        ColumnLayout {
            id: card
            width: parent.width
            spacing: 0
        }
    }
}
