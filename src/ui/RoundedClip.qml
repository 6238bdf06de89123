import QtQuick
import Qt5Compat.GraphicalEffects

// Clips its children to a rounded rectangle of `radius`.
//
// The scene graph's software renderer draws no layer effects, so there the
// children are drawn unclipped and the four corners outside the rounded
// rectangle are painted over in `backdrop`, the colour behind this item.
Item {
    id: clipper
    property real radius: 8
    property color backdrop: Theme.systemBackground
    default property alias content: inner.data
    readonly property bool softwareRendered: GraphicsInfo.api === GraphicsInfo.Software

    Item {
        id: inner
        anchors.fill: parent
        layer.enabled: !clipper.softwareRendered
        layer.effect: OpacityMask {
            maskSource: Rectangle {
                width: clipper.width
                height: clipper.height
                radius: clipper.radius
            }
        }
    }

    Canvas {
        id: corners
        anchors.fill: parent
        visible: clipper.softwareRendered
        onPaint: {
            const context = getContext("2d");
            context.reset();
            context.fillStyle = clipper.backdrop;
            context.fillRule = Qt.OddEvenFill;
            context.beginPath();
            context.rect(0, 0, width, height);
            context.roundedRect(0, 0, width, height, clipper.radius, clipper.radius);
            context.fill();
        }
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
        Connections {
            target: clipper
            function onBackdropChanged() { corners.requestPaint(); }
            function onRadiusChanged() { corners.requestPaint(); }
        }
    }
}
