import QtQuick
import Tessik.Ui

// The picture of an image clip, scaled to fit: a "GIF" box for GIF
// attachments (never decoded or animated), the "photo" placeholder when there
// is no picture or it cannot be decoded.
Item {
    id: view
    property url imageUrl
    property bool isGif: false
    property int maximumHeight: 280

    readonly property bool showsPlaceholder: !isGif && (String(imageUrl) === "" || picture.status === Image.Error)

    implicitHeight: isGif || showsPlaceholder ? 120 : Math.min(maximumHeight, Math.max(120, fittedHeight))
    readonly property real fittedHeight: picture.implicitWidth > 0
        ? picture.implicitHeight * Math.min(1, width / picture.implicitWidth) : 120

    Rectangle {
        visible: view.isGif
        anchors.fill: parent
        color: Qt.rgba(60 / 255, 60 / 255, 67 / 255, 0.06)
        Text {
            textFormat: Text.PlainText
            anchors.centerIn: parent
            text: "GIF"
            font.family: Theme.fontFamily
            font.pixelSize: Theme.caption
            font.bold: true
            color: Theme.label
        }
        Accessible.role: Accessible.Graphic
        Accessible.name: "GIF"
    }

    Image {
        id: picture
        visible: !view.isGif && !view.showsPlaceholder
        anchors.fill: parent
        source: view.isGif ? "" : view.imageUrl
        asynchronous: true
        fillMode: Image.PreserveAspectFit
        // The detail never needs more than this; a 40-megapixel picture is
        // decoded at this size.
        sourceSize.width: 1200
        sourceSize.height: 1200
        Accessible.role: Accessible.Graphic
        Accessible.name: "图片"
    }

    SymbolIcon {
        visible: view.showsPlaceholder
        anchors.centerIn: parent
        name: "photo"
        size: Theme.largeTitle
        color: Theme.secondaryLabel
    }
}
