import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessik.Ui

// A labelled switch row. `checked` follows the value it is given; a user
// change (mouse, keyboard or the accessibility interface) emits `toggled`
// with the new value and leaves the value to the owner.
FormRow {
    id: toggleRow
    property string text
    property bool checked: false
    signal toggled(bool value)

    FormLabel {
        Layout.fillWidth: true
        text: toggleRow.text
    }
    Switch {
        id: control
        checked: toggleRow.checked
        onToggled: {
            const value = checked
            checked = Qt.binding(() => toggleRow.checked)
            toggleRow.toggled(value)
        }
        indicator: Rectangle {
            implicitWidth: 51
            implicitHeight: 31
            x: control.leftPadding
            y: parent.height / 2 - height / 2
            radius: height / 2
            color: control.checked ? Theme.systemGreen : Qt.rgba(120 / 255, 120 / 255, 128 / 255, 0.16)
            border.width: control.visualFocus ? 2 : 0
            border.color: Theme.accent
            Behavior on color { ColorAnimation { duration: 150 } }
            Rectangle {
                x: control.checked ? parent.width - width - 2 : 2
                y: 2
                width: 27
                height: 27
                radius: 13.5
                color: "white"
                border.width: 0.5
                border.color: Qt.rgba(0, 0, 0, 0.04)
                Behavior on x { NumberAnimation { duration: 150; easing.type: Easing.InOutQuad } }
            }
        }
        // A switch toggled through the accessibility interface emits no
        // toggled of its own in this Qt.
        Accessible.name: toggleRow.text
        Accessible.checkable: true
        Accessible.checked: toggleRow.checked
        Accessible.onToggleAction: toggleRow.toggled(!toggleRow.checked)
        Accessible.onPressAction: toggleRow.toggled(!toggleRow.checked)
    }
}
