import QtQuick
import Tessik.Ui

// A clip as a phone list row: type bar, header line (type symbol, pin, time),
// two lines of preview and a square thumbnail for pictures. Draws only what
// it is given; it calls nothing.
Item {
    id: row
    property string contentType: "plainText"
    property string shortPreview
    property bool isPinned: false
    property bool showsPin: true
    property string timeText
    property color typeAccent: Theme.accent
    property string typeIcon: "text.alignleft"
    property bool isImagePreview: false
    property url imageUrl

    // True when the thumbnail is on screen (the picture loaded).
    readonly property bool showsThumbnail: thumbnail.visible
    readonly property bool showsPinMark: pinMark.visible

    implicitHeight: Math.max(44, column.implicitHeight) + 8
    implicitWidth: 320

    Rectangle {
        id: typeBar
        width: 4
        height: 44
        radius: 2
        color: row.typeAccent
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
    }

    Column {
        id: column
        anchors.left: typeBar.right
        anchors.leftMargin: 12
        anchors.right: thumbnail.visible ? thumbnail.left : parent.right
        anchors.rightMargin: thumbnail.visible ? 12 : 0
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4

        Row {
            spacing: 6
            SymbolIcon {
                name: row.typeIcon
                size: Theme.caption + 2
                color: row.typeAccent
                anchors.verticalCenter: parent.verticalCenter
            }
            SymbolIcon {
                id: pinMark
                visible: row.showsPin && row.isPinned
                name: "pin.fill"
                size: Theme.caption2 + 1
                color: Theme.systemPurple
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                textFormat: Text.PlainText
                text: row.timeText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.caption2
                color: Theme.secondaryLabel
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        Text {
            width: parent.width
            text: row.shortPreview
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.subheadline
            color: Theme.label
            maximumLineCount: 2
            wrapMode: Text.Wrap
            elide: Text.ElideRight
        }
    }

    Item {
        id: thumbnail
        width: 44
        height: 44
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        visible: row.isImagePreview && picture.status === Image.Ready
        RoundedClip {
            anchors.fill: parent
            radius: 8
            Image {
                id: picture
                anchors.fill: parent
                source: row.isImagePreview ? row.imageUrl : ""
                asynchronous: true
                fillMode: Image.PreserveAspectCrop
                // Decoded at twice the drawn size at most, never at full size.
                sourceSize.width: 88
                sourceSize.height: 88
            }
        }
    }
}
