#pragma once

#include <QIcon>
#include <QImage>

namespace tessik::AppIcon {

// The application's icon drawn at `size` pixels (the same picture as
// data/icons/tessik.svg, drawn here so no SVG renderer is needed).
QImage image(int size);
// The icon at the usual tray and window sizes.
QIcon icon();

} // namespace tessik::AppIcon
