/*
 * Saves captured image bytes unchanged as an attachment, with an extension chosen from their
 * content. It then decodes the first frame and, when that decode and the JPEG encoding both
 * succeed, writes a thumbnail beside the image under the same stem. Only the thumbnail is
 * re-encoded.
 */
#include "ImageAttachmentWriter.h"

#include "platform/AttachmentFiles.h"
#include "capture/ImageFormatHelper.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

namespace tessik::ImageAttachmentWriter {

namespace {

// The first frame of the image, or a null image when no decoder reads it.
QImage firstFrame(const QByteArray& data) {
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // With auto-transform off, the frame keeps the orientation of its stored pixels.
    reader.setAutoTransform(false);
    return reader.read();
}

// The JPEG bytes of the frame laid on white, or none when encoding fails.
std::optional<QByteArray> thumbnailBytes(const QImage& frame) {
    // JPEG has no alpha, so the frame is painted over white; transparent areas come out white.
    QImage opaque(frame.size(), QImage::Format_RGB32);
    opaque.fill(Qt::white);
    {
        QPainter painter(&opaque);
        // The painter lives in its own scope so it ends before the image is encoded.
        painter.drawImage(0, 0, frame);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(kThumbnailQuality);
    if (!writer.write(opaque)) {
        return std::nullopt;
    }
    return bytes;
}

} // namespace

SavedImage save(const QByteArray& data, const QString& attachmentsDir) {
    const QString extension = QLatin1Char('.') + ImageFormatHelper::preferredExtension(data);
    const std::optional<QString> imageName =
        AttachmentFiles::create(attachmentsDir, AttachmentFiles::freshStem(), extension, data);
    if (!imageName) {
        // Without the image file there is nothing to name, so both paths stay empty.
        return {};
    }
    const QImage frame = firstFrame(data);
    const std::optional<QByteArray> thumbnail =
        frame.isNull() ? std::nullopt : thumbnailBytes(frame);
    if (!thumbnail) {
        // An undecodable frame or a failed JPEG encode keeps the image without a thumbnail.
        return {imageName, std::nullopt};
    }
    // This relies on the created name ending in extension. Example: "X.png" loses ".png", which
    // gives "X_thumb.jpg".
    const QString stem = imageName->chopped(extension.size());
    return {imageName, AttachmentFiles::create(attachmentsDir, stem, QStringLiteral("_thumb.jpg"),
                                               *thumbnail)};
}

} // namespace tessik::ImageAttachmentWriter
