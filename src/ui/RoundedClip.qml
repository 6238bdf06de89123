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
        clip: clipper.softwareRendered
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
            // Only the four corner pieces: painting the straight edges too
            // would leave a faint antialiased line along them.
            const context = getContext("2d");
            context.reset();
            context.fillStyle = clipper.backdrop;
            const r = Math.min(clipper.radius, width / 2, height / 2);
            const corners = [[0, 0, 0, r, r, 0], [width, 0, width - r, 0, width, r],
                             [width, height, width, height - r, width - r, height],
                             [0, height, r, height, 0, height - r]];
            for (const [x, y, x1, y1, x2, y2] of corners) {
                context.beginPath();
                context.moveTo(x, y);
                context.lineTo(x1, y1);
                context.arcTo(x, y, x2, y2, r);
                context.closePath();
                context.fill();
            }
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
