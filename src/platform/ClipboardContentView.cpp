/*
 * Reads a captured ClipboardContent value in three ways: as a list of URLs, as the first image
 * that decodes, and as bytes under the MIME types PasteboardType lists for a type identifier.
 */
#include "ClipboardContentView.h"

#include "platform/Pasteboard.h"

#include <QBuffer>
#include <QImageReader>

namespace tessik::ClipboardContentView {

QList<QUrl> urls(const ClipboardContent& content) {
    const QByteArray* list = content.find(QStringLiteral("text/uri-list"));
    if (!list) {
        return {};
    }
    QList<QUrl> result;
    for (const QByteArray& line : list->split('\n')) {
        const QByteArray entry = line.trimmed();
        // trimmed also drops the "\r" of CRLF line ends. Empty lines are skipped, and so are lines
        // starting with "#".
        if (entry.isEmpty() || entry.startsWith('#')) {
            continue;  // text/uri-list comments
        }
        // Lines that StrictMode rejects come out invalid and are dropped.
        const QUrl url = QUrl::fromEncoded(entry, QUrl::StrictMode);
        if (url.isValid()) {
            result.append(url);
        }
    }
    return result;
}

std::optional<QImage> image(const ClipboardContent& content) {
    for (const auto& entry : content.data) {
        // Entries are tried in the order they are stored. One that fails to decode is passed over,
        // and the next image type is tried.
        if (!entry.first.startsWith(QLatin1String("image/"), Qt::CaseInsensitive) || entry.second.isEmpty()) {
            continue;
        }
        // QBuffer needs a modifiable array, so the const bytes are copied first.
        QByteArray bytes = entry.second;
        QBuffer buffer(&bytes);
        // QImageReader refuses images past its allocation limit (256 MiB).
        QImageReader reader(&buffer);
        QImage image = reader.read();
        if (!image.isNull()) {
            return image;
        }
    }
    return std::nullopt;
}

std::optional<QByteArray> data(const ClipboardContent& content, const QString& typeIdentifier) {
    // The types are tried in preference order, and the first one present wins. Empty bytes still
    // count, because find returned a non-null pointer.
    for (const QString& type : PasteboardType::mimeTypesForReading(typeIdentifier)) {
        if (const QByteArray* bytes = content.find(type)) {
            return *bytes;
        }
    }
    return std::nullopt;
}

} // namespace tessik::ClipboardContentView
