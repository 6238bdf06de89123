import QtQuick
import Tessik.Ui

// A clip as a fixed-size tablet card: a coloured header band with the type
// and time, then the picture, or the text (file name for files) with a
// footer. Selection grows it with an accent border and shadow. Draws only
// what it is given; it calls nothing.
Item {
    id: card
    property string contentType: "plainText"
    property string shortPreview
    property bool isPinned: false
    property bool isSelected: false
    property bool showsPin: true
    property string timeText
    property color cardAccent: Theme.accent
    property string cardIcon: "text.alignleft"
    property string cardTypeLabel
    property string fileName
    property string footerText
    property bool isImagePreview: false
    property url imageUrl

    readonly property bool showsPinMark: pinMark.visible
    readonly property bool isImageCard: isImagePreview
    readonly property bool imageMissing: isImagePreview && picture.status === Image.Error

    width: Theme.cardWidth
    height: Theme.cardHeight
    scale: isSelected ? 1.02 : 1.0
    Behavior on scale {
        SpringAnimation { spring: 5; damping: 0.5; epsilon: 0.001 }
    }

    // Shadow: the accent under a selected card, a faint black one otherwise.
    SoftShadow {
        anchors.fill: body
        cornerRadius: Theme.cardCornerRadius
        blur: card.isSelected ? 8 : 3
        shadowColor: card.isSelected ? Qt.rgba(card.cardAccent.r, card.cardAccent.g, card.cardAccent.b, 0.25)
                                     : Qt.rgba(0, 0, 0, 0.08)
    }

    RoundedClip {
        id: body
        anchors.fill: parent
        radius: Theme.cardCornerRadius
        backdrop: Theme.groupedBackground

        Rectangle {
            anchors.fill: parent
            color: Theme.cardBodyBackground
        }

        // Header band
        Rectangle {
            id: header
            width: parent.width
            height: Theme.cardHeaderHeight
            color: card.cardAccent
            Row {
                x: Theme.cardHeaderLeadingPadding
                y: Theme.cardHeaderTopPadding
                width: parent.width - Theme.cardHeaderLeadingPadding - 9
                spacing: 4
                SymbolIcon {
                    id: pinMark
                    visible: card.showsPin && card.isPinned
                    y: 1
                    name: "pin.fill"
                    size: 9
                    color: "white"
                }
                Column {
                    Text {
                        textFormat: Text.PlainText
                        height: 12
                        text: card.cardTypeLabel
                        font.family: Theme.fontFamily
                        font.pixelSize: 10
                        font.bold: true
                        color: "white"
                        verticalAlignment: Text.AlignVCenter
                    }
                    Text {
                        textFormat: Text.PlainText
                        height: 10
                        text: card.timeText
                        font.family: Theme.fontFamily
                        font.pixelSize: 8
                        font.weight: Font.Medium
                        color: Qt.rgba(1, 1, 1, 0.92)
                        verticalAlignment: Text.AlignVCenter
                    }
                }
            }
        }

        // Image card
        Rectangle {
            visible: card.isImagePreview
            anchors.top: header.bottom
            anchors.bottom: parent.bottom
            width: parent.width
            // The secondary colour at 0.12 opacity while the picture is missing.
            color: Qt.rgba(60 / 255, 60 / 255, 67 / 255, 0.6 * 0.12)
            Image {
                id: picture
                anchors.fill: parent
                source: card.isImagePreview ? card.imageUrl : ""
                asynchronous: true
                fillMode: Image.PreserveAspectCrop
                sourceSize.width: Theme.cardWidth * 2
                sourceSize.height: (Theme.cardHeight - Theme.cardHeaderHeight) * 2
            }
        }

        // Text card
        Item {
            visible: !card.isImagePreview
            anchors.top: header.bottom
            anchors.bottom: parent.bottom
            width: parent.width

            Row {
                visible: card.contentType === "file"
                x: 9
                y: 8
                width: parent.width - 18
                spacing: 6
                SymbolIcon {
                    name: card.cardIcon
                    size: 20
                    color: card.cardAccent
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    width: parent.width - 26
                    text: card.fileName
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: 10
                    font.weight: Font.DemiBold
                    color: Theme.label
                    maximumLineCount: 2
                    wrapMode: Text.WrapAnywhere
                    elide: Text.ElideRight
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            Text {
                visible: card.contentType !== "file" && card.contentType !== "image"
                x: 9
                y: 8
                width: parent.width - 18
                text: card.shortPreview
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: 10
                lineHeight: 1.05
                color: Theme.label
                maximumLineCount: 3
                wrapMode: Text.Wrap
                elide: Text.ElideRight
            }
            Text {
                id: footer
                x: 9
                width: parent.width - 18
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 5
                text: card.footerText
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: 8
                color: Theme.tertiaryLabel
                maximumLineCount: 1
                elide: Text.ElideRight
            }
        }
    }

    // Border, inside the card's shape.
    Rectangle {
        anchors.fill: parent
        radius: Theme.cardCornerRadius
        color: "transparent"
        border.width: card.isSelected ? 2 : 0.5
        border.color: card.isSelected ? card.cardAccent : Qt.rgba(0, 0, 0, 0.08)
    }
}
