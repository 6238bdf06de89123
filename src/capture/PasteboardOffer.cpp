/*
 * Turns a raw pasteboard offer into a CapturedClip and checks it against the capture limits.
 * toClip picks the CapturedClip factory that matches the offer's kind, and encodes an image object
 * as PNG first. heldBytes estimates the memory the offer takes up. CaptureLimits::exceeded uses
 * those sizes and image headers to give a readable reason when the offer is too large.
 */
#include "PasteboardOffer.h"

#include <QBuffer>
#include <QImageReader>
#include <QLocale>

namespace tessik {

namespace {

// Encodes into an in-memory buffer. An image that QImage cannot save as PNG gives an empty array,
// which toClip treats as no clip.
QByteArray pngEncoding(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) {
        return QByteArray();
    }
    return bytes;
}

// C locale, one decimal place and SI units (powers of 1000), so a log line reads the same whatever
// the user's locale.
QString size(qint64 bytes) {
    return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

} // namespace

std::optional<CapturedClip> PasteboardOffer::toClip() const {
    switch (kind) {
    case Kind::files:
        return CapturedClip::fromFileURLs(fileURLs);
    case Kind::imageBytes:
        return CapturedClip::fromImageData(imageBytes);
    case Kind::imageObject: {
        const QByteArray png = pngEncoding(image);
        if (png.isEmpty()) {
            return std::nullopt;
        }
        return CapturedClip::fromImageData(png);
    }
    case Kind::text:
        return CapturedClip::fromUtf8Text(text, richData);
    case Kind::richDataOnly:
        return CapturedClip::fromRichDataOnly(richData.value_or(QByteArray()));
    case Kind::webAddress:
        return CapturedClip::fromWebAddress(url);
    }
    // Reached only for a value outside the enumerators, since every case above returns.
    return std::nullopt;
}

// An estimate: the UTF-8 text, the image bytes, the decoded image's pixel buffer and any rich
// data. Each file path counts two bytes per UTF-16 unit of its QString.
qint64 PasteboardOffer::heldBytes() const {
    qint64 bytes = text.size() + imageBytes.size() + image.sizeInBytes() +
                   (richData ? richData->size() : 0);
    for (const QUrl& file : fileURLs) {
        bytes += file.path().size() * 2;
    }
    return bytes;
}

std::optional<QString> CaptureLimits::exceeded(const PasteboardOffer& offer) {
    using Kind = PasteboardOffer::Kind;
    const qint64 richBytes = offer.richData ? offer.richData->size() : 0;
    switch (offer.kind) {
    case Kind::files:
        // For a file list the other members are empty, so heldBytes here is just the paths. The
        // list shares the text limit.
        if (offer.heldBytes() > kMaxTextBytes) {
            return QStringLiteral("file list of %1").arg(size(offer.heldBytes()));
        }
        break;
    // A web address is one small QUrl and has no limit.
    case Kind::webAddress:
        break;
    case Kind::text: {
        // Rich data offered beside the text counts toward the same limit as the text itself.
        const qint64 bytes = offer.text.size() + richBytes;
        if (bytes > kMaxTextBytes) {
            return QStringLiteral("text of %1").arg(size(bytes));
        }
        break;
    }
    case Kind::richDataOnly:
        if (richBytes > kMaxTextBytes) {
            return QStringLiteral("rich text of %1").arg(size(richBytes));
        }
        break;
    case Kind::imageBytes: {
        if (offer.imageBytes.size() > kMaxImageBytes) {
            return QStringLiteral("image of %1").arg(size(offer.imageBytes.size()));
        }
        // Only the header is read. For bytes QImageReader cannot read, size() is invalid (-1 x
        // -1), the product is 1, and the pixel check passes.
        QBuffer buffer;
        buffer.setData(offer.imageBytes);
        buffer.open(QIODevice::ReadOnly);
        const QSize dimensions = QImageReader(&buffer).size();
        // Widened to 64 bits before multiplying, so 50000 x 50000 = 2500000000 pixels cannot
        // overflow int.
        if (static_cast<qint64>(dimensions.width()) * dimensions.height() > kMaxImagePixels) {
            return QStringLiteral("image of %1 x %2 pixels (%3)")
                .arg(dimensions.width())
                .arg(dimensions.height())
                .arg(size(offer.imageBytes.size()));
        }
        break;
    }
    case Kind::imageObject:
        if (static_cast<qint64>(offer.image.width()) * offer.image.height() > kMaxImagePixels) {
            return QStringLiteral("image of %1 x %2 pixels (%3)")
                .arg(offer.image.width())
                .arg(offer.image.height())
                .arg(size(offer.image.sizeInBytes()));
        }
        break;
    }
    return std::nullopt;
}

} // namespace tessik
