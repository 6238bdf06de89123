import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessik.Ui

// A modal sheet centred over the window: a grabber, a title with a line
// under it, then the content, laid out in a column.
Popup {
    id: sheet
    property string title
    property string subtitle
    default property alias content: body.data

    modal: true
    focus: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(420, (parent ? parent.width : 420) - 32)
    padding: 20
    topPadding: 24
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.3) }
    background: Rectangle {
        radius: 14
        color: Theme.systemBackground
        Rectangle {
            width: 36
            height: 5
            radius: 2.5
            color: Theme.tertiaryLabel
            anchors.horizontalCenter: parent.horizontalCenter
            y: 6
        }
    }

    contentItem: ColumnLayout {
        id: body
        spacing: 14
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: sheet.title
                wrapMode: Text.Wrap
                font.family: Theme.fontFamily
                font.pixelSize: Theme.headline
                font.weight: Font.DemiBold
                color: Theme.label
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                visible: text.length > 0
                text: sheet.subtitle
                wrapMode: Text.Wrap
                font.family: Theme.fontFamily
                font.pixelSize: Theme.subheadline
                color: Theme.secondaryLabel
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }
}
