import QtQuick
import Qt5Compat.GraphicalEffects

// Clips its children to a rounded rectangle of `radius`.
Item {
    id: clipper
    property real radius: 8
    default property alias content: inner.data

    Item {
        id: inner
        anchors.fill: parent
        layer.enabled: true
        layer.effect: OpacityMask {
            maskSource: Rectangle {
                width: clipper.width
                height: clipper.height
                radius: clipper.radius
            }
        }
    }
}
