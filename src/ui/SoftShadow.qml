import QtQuick
import Tessik.Ui

// A soft shadow under a rounded shape, as a nine-patch image: drawn the same
// by the software renderer and the GPU. Fill the shape's geometry with it
// (anchors.fill) and put it under the shape.
BorderImage {
    id: shadow
    property int cornerRadius: Theme.cardCornerRadius
    property int blur: 3
    property color shadowColor: Qt.rgba(0, 0, 0, 0.08)
    property real offsetY: 2
    readonly property int reach: ShadowImages.spread(blur)

    // Set anchors.fill on the shadow; these margins then grow it by the blur.
    anchors.margins: -reach
    anchors.topMargin: -reach + offsetY
    anchors.bottomMargin: -reach - offsetY
    source: ShadowImages.source(cornerRadius, blur, shadowColor)
    border.left: ShadowImages.border(cornerRadius, blur)
    border.right: border.left
    border.top: border.left
    border.bottom: border.left
    cache: true
    Accessible.ignored: true
}
