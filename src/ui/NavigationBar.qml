import QtQuick
import Tessik.Ui

// A bar with a title (large and leading, or inline and centred), an optional
// back button and trailing controls placed in `trailing`.
Rectangle {
    id: bar
    property string title
    property bool inlineTitle: false
    property bool showsBack: false
    property string backTitle
    default property alias trailing: trailingRow.data
    signal back()

    implicitHeight: inlineTitle ? 44 : Theme.navigationBarHeight
    color: Theme.barBackground

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Theme.separator
    }

    AbstractButtonBack {
        id: backButton
        visible: bar.showsBack
        anchors.left: parent.left
        anchors.leftMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        text: bar.backTitle
        onClicked: bar.back()
    }

    Text {
        textFormat: Text.PlainText
        anchors.verticalCenter: parent.verticalCenter
        x: bar.inlineTitle ? (parent.width - width) / 2 : Theme.padding
        text: bar.title
        font.family: Theme.fontFamily
        font.pixelSize: bar.inlineTitle ? Theme.headline : 26
        font.weight: Font.Bold
        color: Theme.label
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }

    Row {
        id: trailingRow
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4
    }
}
