#pragma once

#include "capture/CapturedClip.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QUrl>

#include <optional>

namespace tessik {

// What one read of the pasteboard found, raw: the first kind of content in
// the capture order, as its owner handed it over. Reading is quick once the
// content is in this process; turning it into a CapturedClip (hashing,
// encoding an image object as PNG) is the heavy part, and runs wherever the
// capture processor lives. A plain value, passed between threads by copy
// (its members are shared, not copied).
struct PasteboardOffer {
    enum class Kind { files, imageBytes, imageObject, text, richDataOnly, webAddress };

    Kind kind = Kind::text;
    QList<QUrl> fileURLs;                // files
    QByteArray imageBytes;               // imageBytes: GIF, PNG or JPEG as offered
    QImage image;                        // imageObject
    QByteArray text;                     // text: UTF-8 as offered (see fromUtf8Text)
    std::optional<QByteArray> richData;  // text (optional), richDataOnly
    QUrl url;                            // webAddress

    // The captured clip for it, with its hash and size. An image object that
    // cannot be encoded as PNG gives none.
    std::optional<CapturedClip> toClip() const;
    // Bytes the offer holds in this process.
    qint64 heldBytes() const;
};

// The most a capture records; larger content is left out whole, with one
// log line naming its kind and size. Beyond these a history entry is no
// longer something to browse or paste, and one capture could hold gigabytes
// (while a text of N bytes is stored, capture holds about 2N bytes: the
// bytes as offered and the row SQLite writes).
namespace CaptureLimits {
// Text (UTF-8; a file list's paths in UTF-16) and rich data, in bytes.
inline constexpr qint64 kMaxTextBytes = 256LL * 1024 * 1024;
// Image bytes as offered.
inline constexpr qint64 kMaxImageBytes = 256LL * 1024 * 1024;
// Pixels of an image, offered as bytes (read from the header) or as an
// image object.
inline constexpr qint64 kMaxImagePixels = 100'000'000;

// Why the offer is not recorded ("text of 300 MB", ...) or none when it is
// within the limits. Reads an image's size from its header, never decodes.
std::optional<QString> exceeded(const PasteboardOffer& offer);
} // namespace CaptureLimits

} // namespace tessik

Q_DECLARE_METATYPE(tessik::PasteboardOffer)
