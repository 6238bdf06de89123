#pragma once

#include "capture/ContentType.h"
#include "capture/ImageDisplaySource.h"
#include "platform/Clock.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace tessik {

// One history entry as the whole application sees it. A plain value:
// compared by all its fields, identified in lists by `id`.
//
// The lists on screen hold previews: a listed clip keeps at most the first
// kPreviewLength characters of its text (see wholeTextLength). Whatever needs
// the content itself (copying, favourites, sync, the detail) reads the whole
// clip from the store by id.
struct ClipItem {
    QUuid id;
    TimePoint createdAt = 0;  // capture time on the capturing device
    QString deviceId;         // the capturing device
    ContentType contentType = ContentType::plainText;
    std::optional<QString> plainText;  // for a file clip: the paths joined with "\n"
    // Bare file names inside the attachments folder.
    std::optional<QString> richTextPath;
    std::optional<QString> imagePath;
    std::optional<QString> thumbnailPath;
    // Never filled by capture here; carried when another device supplies them.
    std::optional<QString> sourceAppName;
    std::optional<QString> sourceBundleId;
    bool isPinned = false;
    QString contentHash;  // 64 lower-case hex characters
    qint64 byteSize = 0;
    // Set on a preview whose text was cut, plainText holding its start: the
    // whole text's length in characters (Unicode code points), or 0 while it
    // is not counted yet. Never stored or sent; a clip read whole has none.
    std::optional<qint64> wholeTextLength = std::nullopt;

    bool operator==(const ClipItem&) const = default;

    // The text with every "\n" as a space, trimmed at both ends; for a clip
    // without text, a word for its kind ("图片", "链接", "文件", "空内容").
    QString previewText() const;
    // previewText cut to 120 user-perceived characters plus "…". Reads only
    // the start of a long text.
    QString shortPreview() const;
    // User-perceived characters of a non-empty text; none otherwise. For a
    // preview whose text was cut: the whole text's code points (counting
    // clusters would need the whole text), none until they are counted.
    std::optional<qsizetype> characterCount() const;

    // True when plainText holds only the start of the clip's text.
    bool isPreview() const { return wholeTextLength.has_value(); }
    // This clip as a list holds it: a text longer than kPreviewLength
    // characters cut to its first kPreviewLength (never inside a surrogate
    // pair), with wholeTextLength set. Shorter texts are kept as they are.
    ClipItem preview() const;
    // "" below one byte, otherwise a file-size text such as "1.5 MB".
    QString formattedByteSize() const;

    // For a file clip, the non-empty lines of the text; otherwise empty.
    QStringList filePaths() const;
    qsizetype fileCount() const { return filePaths().size(); }
    // The last component of the first path.
    std::optional<QString> primaryFileName() const;
    // That name's extension in upper case; none when it has none.
    std::optional<QString> primaryFileExtension() const;

    // The image a screen shows: for an image clip its image attachment, else
    // its thumbnail; for a file clip whose first path has an image file
    // extension (any letter case), that file; otherwise none.
    std::optional<ImageDisplaySource> imageDisplaySource() const;
    bool isImagePreview() const { return imageDisplaySource().has_value(); }
};

inline constexpr qsizetype kShortPreviewLength = 120;
// Characters of text a listed clip keeps: more than a row (2 lines), a card
// (3 lines) or the detail's first screenful shows.
inline constexpr qsizetype kPreviewLength = 2000;

} // namespace tessik
