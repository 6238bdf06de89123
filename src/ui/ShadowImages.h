#pragma once

#include <QColor>
#include <algorithm>
#include <QImage>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;

namespace tessik {

// Soft shadows for the software renderer, which draws no shader effects: a
// blurred rounded rectangle rendered once per (corner radius, blur, colour)
// and drawn as a nine-patch (BorderImage), so a grid of cards shares one
// small texture. `install` puts the image provider "shadow" into an engine.
class ShadowImages : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    static void install(QQmlEngine& engine);

    // The BorderImage source of a shadow under a shape of `cornerRadius`,
    // blurred over about `blur` pixels, in `color` (its alpha included).
    Q_INVOKABLE QString source(int cornerRadius, int blur, const QColor& color) const;
    // How far the shadow image reaches beyond the shape on every side.
    Q_INVOKABLE int spread(int blur) const { return reach(blur); }
    // The nine-patch border: the spread plus the corner.
    Q_INVOKABLE int border(int cornerRadius, int blur) const { return reach(blur) + std::max(0, cornerRadius); }

    // The image behind `source`'s id ("radius/blur/#aarrggbb"); a null image
    // for an id it cannot read.
    static QImage render(const QString& id);

private:
    static int reach(int blur) { return 2 * std::max(0, blur); }
};

} // namespace tessik
