/*
 * Draws the application's icon with QPainter on a 64-unit canvas that is scaled to the requested
 * pixel size, and gathers several such drawings into one QIcon.
 */
#include "AppIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace tessik::AppIcon {

QImage image(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // All drawing below uses a 64×64 space; at size 32 the factor is 0.5, so the 56-unit rounded
    // square spans 28 pixels.
    painter.scale(size / 64.0, size / 64.0);
    // A rounded square in blue, a white clipboard board, three lines.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x0a, 0x84, 0xff));
    painter.drawRoundedRect(QRectF(4, 4, 56, 56), 12, 12);
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRectF(16, 14, 32, 40), 4, 4);
    painter.setBrush(QColor(0x1c, 0x3d, 0x6e));
    painter.drawRoundedRect(QRectF(24, 10, 16, 8), 3, 3);
    painter.setBrush(QColor(0x0a, 0x84, 0xff));
    for (int i = 0; i < 3; ++i) {
        painter.drawRoundedRect(QRectF(22, 26 + i * 8, i == 2 ? 12 : 20, 4), 2, 2);
    }
    return image;
}

QIcon icon() {
    QIcon result;
    for (int size : {16, 22, 24, 32, 48, 64, 128}) {
        result.addPixmap(QPixmap::fromImage(image(size)));
    }
    return result;
}

} // namespace tessik::AppIcon
