/*
 * Maps content types and file extensions to an accent colour and a symbol name. forClip picks the
 * path: non-file clips go by content type, file clips by their lower-cased first extension through
 * a fixed table. Every miss falls back to one generic file palette.
 */
#include "IOSTypePalette.h"

namespace tessik {

namespace {

// Components run from 0 to 1; alpha is always fully opaque.
QColor rgb(double r, double g, double b) {
    return QColor::fromRgbF(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b), 1.0f);
}

IOSTypePalette genericFile() {
    return {rgb(0.95, 0.38, 0.42), QStringLiteral("doc.fill")};
}

} // namespace

IOSTypePalette IOSTypePalette::forContentType(ContentType type) {
    switch (type) {
    case ContentType::plainText:
        return {rgb(0.22, 0.52, 0.98), QStringLiteral("text.alignleft")};
    case ContentType::richText:
        return {rgb(0.62, 0.34, 0.95), QStringLiteral("textformat")};
    case ContentType::image:
        return {rgb(0.12, 0.78, 0.58), QStringLiteral("photo.fill")};
    case ContentType::url:
        return {rgb(0.98, 0.52, 0.18), QStringLiteral("link")};
    case ContentType::file:
        return genericFile();
    }
    // Reached only for a value outside the enumerators, which also gets the generic file look.
    return genericFile();
}

IOSTypePalette IOSTypePalette::forFileExtension(const std::optional<QString>& extension) {
    if (!extension) {
        return genericFile();
    }
    struct Row {
        QStringList extensions;
        IOSTypePalette palette;
    };
    // Built once on first call; function-local static initialization is thread-safe since C++11,
    // which fits use from any thread.
    static const QList<Row> rows = {
        {{QStringLiteral("pdf")}, {rgb(0.92, 0.28, 0.24), QStringLiteral("doc.richtext.fill")}},
        {{QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("gif"),
          QStringLiteral("webp"), QStringLiteral("heic"), QStringLiteral("svg")},
         {rgb(0.18, 0.72, 0.55), QStringLiteral("photo.fill")}},
        {{QStringLiteral("mp4"), QStringLiteral("mov"), QStringLiteral("avi"), QStringLiteral("mkv")},
         {rgb(0.55, 0.36, 0.95), QStringLiteral("film.fill")}},
        {{QStringLiteral("swift"), QStringLiteral("py"), QStringLiteral("js"), QStringLiteral("ts"),
          QStringLiteral("html"), QStringLiteral("css"), QStringLiteral("json"), QStringLiteral("xml"),
          QStringLiteral("md"), QStringLiteral("sh")},
         {rgb(0.22, 0.52, 0.98), QStringLiteral("chevron.left.forwardslash.chevron.right")}},
        {{QStringLiteral("mp3"), QStringLiteral("wav"), QStringLiteral("aac"), QStringLiteral("flac")},
         {rgb(0.92, 0.28, 0.55), QStringLiteral("music.note")}},
    };
    // Linear scan in which the first match wins; the lookup is case-sensitive, so "PDF" passed in
    // directly misses and gets the generic look.
    for (const Row& row : rows) {
        if (row.extensions.contains(*extension)) {
            return row.palette;
        }
    }
    return genericFile();
}

IOSTypePalette IOSTypePalette::forClip(const ClipItem& clip) {
    if (clip.contentType != ContentType::file) {
        return forContentType(clip.contentType);
    }
    std::optional<QString> extension = clip.primaryFileExtension();
    // Lower-casing here is what lets an extension such as "JPEG" match the image row.
    if (extension) {
        extension = extension->toLower();
    }
    return forFileExtension(extension);
}

} // namespace tessik
