import QtQuick
import QtQuick.Layouts
import Tessik.Ui

// One row of a form section: content laid out in a row, 44 points at least,
// with a separator above every row but the first.
Item {
    id: formRow
    default property alias content: rowLayout.data
    property bool showsSeparator: true
    Layout.fillWidth: true
    implicitHeight: Math.max(44, rowLayout.implicitHeight + 16)

    Rectangle {
        visible: formRow.showsSeparator
        x: 16
        width: parent.width - 16
        height: 1
        color: Theme.separator
    }
    RowLayout {
        id: rowLayout
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        spacing: 10
    }
}
