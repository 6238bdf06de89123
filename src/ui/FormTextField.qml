import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessik.Ui

// A borderless text field inside a form row; its placeholder is its
// accessible name.
TextField {
    id: field
    Layout.fillWidth: true
    font.family: Theme.fontFamily
    font.pixelSize: Theme.body
    color: Theme.label
    placeholderTextColor: Theme.tertiaryLabel
    selectByMouse: true
    leftPadding: 0
    rightPadding: 0
    background: Rectangle {
        color: "transparent"
        Rectangle {
            visible: field.activeFocus
            anchors.bottom: parent.bottom
            width: parent.width
            height: 2
            color: Theme.accent
        }
    }
    Accessible.name: placeholderText
}
