import QtQuick
import QtQuick.Controls
import Tessik.Ui

// The rounded search field with the prompt "搜索" and a clear button.
TextField {
    id: field
    placeholderText: "搜索"
    placeholderTextColor: Theme.secondaryLabel
    font.family: Theme.fontFamily
    font.pixelSize: Theme.body
    color: Theme.label
    leftPadding: 34
    rightPadding: text.length > 0 ? 32 : 10
    topPadding: 7
    bottomPadding: 7
    selectByMouse: true
    background: Rectangle {
        radius: 10
        color: Theme.fill
        border.width: field.activeFocus ? 2 : 0
        border.color: Qt.rgba(0, 122 / 255, 1, 0.5)
        SymbolIcon {
            name: "magnifyingglass"
            size: 20
            color: Theme.secondaryLabel
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    IconButton {
        visible: field.text.length > 0
        accessibleName: "清除搜索"
        symbol: "xmark.circle.fill"
        symbolSize: 17
        color: Theme.tertiaryLabel
        implicitWidth: 28
        implicitHeight: 28
        anchors.right: parent.right
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        onClicked: field.text = ""
    }
    Keys.onEscapePressed: {
        field.text = ""
        field.focus = false
    }
    Accessible.role: Accessible.EditableText
    Accessible.name: "搜索"
}
