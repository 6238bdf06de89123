#include "ui/ShadowImages.h"

#include <QPainter>
#include <QPainterPath>
#include <QQmlEngine>
#include <QQuickImageProvider>

#include <algorithm>
#include <vector>

namespace tessik {

namespace {

// Upper bounds for the corner radius and blur; source() clamps to them and render() rejects ids
// outside them, which bounds the image side at 2 * (2 * 32 + 64) + 2 = 258 pixels.
constexpr int kMaxCorner = 64;
constexpr int kMaxBlur = 32;

class ShadowProvider : public QQuickImageProvider {
public:
    ShadowProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}
    // Ignores the requested size and reports the rendered size; an unreadable id yields a null
    // image whose reported size is empty.
    QImage requestImage(const QString& id, QSize* size, const QSize&) override {
        QImage image = ShadowImages::render(id);
        if (size != nullptr) {
            *size = image.size();
        }
        return image;
    }
};

// One pass of a running-sum box blur over one row or column of alpha values.
void boxBlurLine(std::vector<int>& line, int radius, std::vector<int>& scratch) {
    const int n = static_cast<int>(line.size());
    scratch.assign(line.begin(), line.end());
    // The running sum always covers `window` slots, and slots outside the line count as zero, so
    // the ends fade toward transparent; with radius 2 and a line of all 255, index 0 gets 3 * 255
    // / 5 = 153.
    const int window = 2 * radius + 1;
    int sum = 0;
    for (int i = -radius; i <= radius; ++i) {
        sum += (i >= 0 && i < n) ? scratch[i] : 0;
    }
    for (int i = 0; i < n; ++i) {
        line[i] = sum / window;
        const int out = i - radius;
        const int in = i + radius + 1;
        // Slides the window one step: adds the value entering at i + radius + 1 and drops the one
        // leaving at i - radius, both read from the unblurred copy in scratch.
        sum += (in < n ? scratch[in] : 0) - (out >= 0 ? scratch[out] : 0);
    }
}

} // namespace

// Registers at most one provider per engine; the engine takes ownership of it.
void ShadowImages::install(QQmlEngine& engine) {
    if (engine.imageProvider(QStringLiteral("shadow")) == nullptr) {
        engine.addImageProvider(QStringLiteral("shadow"), new ShadowProvider);
    }
}

// The colour's "#aarrggbb" loses its '#' here, and render() puts it back before parsing.
QString ShadowImages::source(int cornerRadius, int blur, const QColor& color) const {
    return QStringLiteral("image://shadow/%1/%2/%3")
        .arg(std::clamp(cornerRadius, 0, kMaxCorner))
        .arg(std::clamp(blur, 0, kMaxBlur))
        .arg(color.name(QColor::HexArgb).mid(1));
}

QImage ShadowImages::render(const QString& id) {
    const QStringList parts = id.split(QLatin1Char('/'));
    if (parts.size() != 3) {
        return {};
    }
    bool cornerOk = false;
    bool blurOk = false;
    const int corner = parts.at(0).toInt(&cornerOk);
    const int blur = parts.at(1).toInt(&blurOk);
    const QColor color(QLatin1Char('#') + parts.at(2));
    // Any non-number, out-of-range value or unparsable colour gives a null image rather than a
    // clamped one.
    if (!cornerOk || !blurOk || corner < 0 || corner > kMaxCorner || blur < 0 || blur > kMaxBlur || !color.isValid()) {
        return {};
    }
    // The shape's corners plus a stretchable middle of 2 px, surrounded by
    // the spread the blur needs.
    const int pad = reach(blur);
    // For corner 8 and blur 4: pad = 8, side = 2 * (8 + 8) + 2 = 34, and the shape is an 18 x 18
    // square at (8, 8).
    const int side = 2 * (pad + corner) + 2;
    std::vector<int> alpha(static_cast<size_t>(side) * side, 0);
    {
        QImage mask(side, side, QImage::Format_Alpha8);
        mask.fill(0);
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(pad, pad, side - 2 * pad, side - 2 * pad), corner, corner);
        painter.fillPath(path, Qt::black);
        painter.end();
        for (int y = 0; y < side; ++y) {
            const uchar* row = mask.constScanLine(y);
            for (int x = 0; x < side; ++x) {
                alpha[static_cast<size_t>(y) * side + x] = row[x];
            }
        }
    }
    // Three box blurs approach a Gaussian of about blur / 2.
    const int boxRadius = std::max(1, blur / 2);
    std::vector<int> line(static_cast<size_t>(side));
    std::vector<int> scratch;
    // Blur 0 skips blurring and keeps the hard antialiased mask; otherwise each pass blurs rows,
    // then columns.
    for (int pass = 0; pass < 3 && blur > 0; ++pass) {
        for (int y = 0; y < side; ++y) {
            std::copy_n(alpha.begin() + static_cast<long>(y) * side, side, line.begin());
            boxBlurLine(line, boxRadius, scratch);
            std::copy(line.begin(), line.end(), alpha.begin() + static_cast<long>(y) * side);
        }
        for (int x = 0; x < side; ++x) {
            for (int y = 0; y < side; ++y) {
                line[static_cast<size_t>(y)] = alpha[static_cast<size_t>(y) * side + x];
            }
            boxBlurLine(line, boxRadius, scratch);
            for (int y = 0; y < side; ++y) {
                alpha[static_cast<size_t>(y) * side + x] = line[static_cast<size_t>(y)];
            }
        }
    }
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < side; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < side; ++x) {
            // Scales the mask by the colour's alpha, then premultiplies; mask 255 with colour
            // alpha 128 gives a = 128, and red 255 becomes 128.
            const int a = alpha[static_cast<size_t>(y) * side + x] * color.alpha() / 255;
            row[x] = qRgba(color.red() * a / 255, color.green() * a / 255, color.blue() * a / 255, a);
        }
    }
    return image;
}

} // namespace tessik
