import QtQuick
import Tessik.Ui

// The controller's toast in a capsule at the bottom of the window; it comes
// in from the bottom edge with a fade and leaves the same way. The
// controller clears it; this only shows it.
Item {
    id: overlay
    property string message
    property int bottomOffset: 24
    readonly property bool showing: message !== ""
    // Keeps the last text while the capsule leaves.
    property string shownText

    onMessageChanged: if (message !== "") shownText = message

    Rectangle {
        id: capsule
        anchors.horizontalCenter: parent.horizontalCenter
        y: overlay.showing ? overlay.height - overlay.bottomOffset - height : overlay.height
        opacity: overlay.showing ? 1 : 0
        width: label.implicitWidth + 32
        height: label.implicitHeight + 20
        radius: height / 2
        color: Qt.rgba(250 / 255, 250 / 255, 252 / 255, 0.92)
        border.width: 0.5
        border.color: Qt.rgba(0, 0, 0, 0.1)
        Behavior on y { NumberAnimation { duration: 250; easing.type: Easing.InOutQuad } }
        Behavior on opacity { NumberAnimation { duration: 250; easing.type: Easing.InOutQuad } }
        Rectangle {
            z: -1
            anchors.fill: parent
            anchors.topMargin: 3
            anchors.bottomMargin: -3
            radius: parent.radius
            color: Qt.rgba(0, 0, 0, 0.08)
        }
        Text {
            id: label
            anchors.centerIn: parent
            text: overlay.shownText
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.subheadline
            font.weight: Font.Medium
            color: Theme.label
            Accessible.role: Accessible.AlertMessage
            Accessible.name: overlay.showing ? text : ""
        }
    }
}
