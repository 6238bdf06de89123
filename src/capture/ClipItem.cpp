/*
 * Derives what screens show from a ClipItem: a one-line text, a short preview, a character count,
 * size and file labels, and the image to display. Every text-based method falls back to a word for
 * the clip's kind when plainText is absent or empty. preview() cuts long texts to kPreviewLength
 * code points and records the whole length in wholeTextLength. characterCount() then reads that
 * field instead of counting the cut text.
 */
#include "ClipItem.h"

#include "capture/Graphemes.h"
#include "capture/ImageFormatHelper.h"

#include <QLocale>

namespace tessik {

namespace {

// Plain and rich text fall through to the empty-content word.
QString placeholderFor(ContentType type) {
    switch (type) {
    case ContentType::image:
        return QStringLiteral("图片");
    case ContentType::url:
        return QStringLiteral("链接");
    case ContentType::file:
        return QStringLiteral("文件");
    case ContentType::plainText:
    case ContentType::richText:
        break;
    }
    return QStringLiteral("空内容");
}

// An empty string counts as no text, so it also gets the placeholder.
bool hasText(const std::optional<QString>& text) {
    return text && !text->isEmpty();
}

} // namespace

QString ClipItem::previewText() const {
    if (!hasText(plainText)) {
        return placeholderFor(contentType);
    }
    QString text = *plainText;
    // Only "\n" is replaced. Any "\r" or tab stays unless trimmed() removes it at either end.
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text.trimmed();
}

QString ClipItem::shortPreview() const {
    if (!hasText(plainText)) {
        return placeholderFor(contentType);
    }
    // Equivalent to cutting previewText(), without copying or scanning a
    // long text: skip the leading white space, take 120 characters, and
    // decide on the ellipsis by whether anything but white space follows.
    QStringView text(*plainText);
    qsizetype start = 0;
    while (start < text.size() && text.at(start).isSpace()) {
        ++start;
    }
    const QStringView rest = text.mid(start);
    // prefixLength's result is used as a UTF-16 length of rest, as left() takes it.
    const qsizetype cut = Graphemes::prefixLength(rest, kShortPreviewLength, true);
    QString head = rest.left(cut).toString();
    // The newline swap comes after the cut and changes one unit for one, so it does not affect
    // what was counted.
    head.replace(QLatin1Char('\n'), QLatin1Char(' '));

    qsizetype next = cut;
    while (next < rest.size() && rest.at(next).isSpace()) {
        ++next;
    }
    // Example: "  hi " gives start 2 and head "hi ". next then reaches the end, so the result is
    // "hi" with no ellipsis.
    if (next == rest.size()) {
        // The whole preview fits: it is the head without its trailing space.
        qsizetype end = head.size();
        while (end > 0 && head.at(end - 1).isSpace()) {
            --end;
        }
        head.truncate(end);
        return head;
    }
    return head + QStringLiteral("…");
}

std::optional<qsizetype> ClipItem::characterCount() const {
    // A cut preview is counted from its whole length, never from the cut text. A length of 0 means
    // not counted yet and reports none.
    if (wholeTextLength) {
        return *wholeTextLength > 0 ? std::optional<qsizetype>(*wholeTextLength) : std::nullopt;
    }
    if (!hasText(plainText)) {
        return std::nullopt;
    }
    return Graphemes::count(*plainText);
}

ClipItem ClipItem::preview() const {
    ClipItem cut = *this;
    // Clips already cut, clips without text and texts of at most 2000 UTF-16 units are returned
    // unchanged. A text's length in units is an upper bound for its code points, so a text that
    // fits is never scanned.
    if (isPreview() || !plainText || plainText->size() <= kPreviewLength) {
        return cut;
    }
    // Count code points as SQLite's substr() and length() do, so a preview
    // made here equals the store's.
    const QStringView text(*plainText);
    qsizetype end = 0;
    qsizetype taken = 0;
    qsizetype total = 0;
    // One pass counts every code point of the whole text, while end stops moving after the 2000th.
    // A surrogate pair counts once because its low half is skipped.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isLowSurrogate() && i > 0 && text.at(i - 1).isHighSurrogate()) {
            continue;
        }
        ++total;
        if (taken < kPreviewLength) {
            ++taken;
            // Example: if the 2000th code point is a pair starting at unit 2100, end becomes 2102,
            // so the pair stays whole.
            end = (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
                      ? i + 2
                      : i + 1;
        }
    }
    // Surrogate pairs can put more than 2000 units into no more than 2000 code points. Such a text
    // is kept whole and gets no wholeTextLength.
    if (total <= kPreviewLength) {
        return cut;
    }
    // A copy of the start, so the whole text is not kept alive behind it.
    cut.plainText = text.left(end).toString();
    cut.wholeTextLength = total;
    return cut;
}

QString ClipItem::formattedByteSize() const {
    // Zero and negative sizes give an empty string.
    if (byteSize < 1) {
        return QString();
    }
    // SI format counts in powers of 1000, one decimal, in the current locale: 1500000 gives "1.5
    // MB".
    return QLocale().formattedDataSize(byteSize, 1, QLocale::DataSizeSIFormat);
}

QStringList ClipItem::filePaths() const {
    if (contentType != ContentType::file || !plainText) {
        return {};
    }
    // SkipEmptyParts drops blank lines, so a trailing or doubled "\n" adds no path.
    return plainText->split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

std::optional<QString> ClipItem::primaryFileName() const {
    const QStringList paths = filePaths();
    if (paths.isEmpty()) {
        return std::nullopt;
    }
    QString path = paths.first();
    // Trailing slashes are dropped first: "/a/b/" gives "b", while "/" alone stays as the root.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    if (path == QLatin1String("/")) {
        return path;
    }
    // A path without a slash gives lastIndexOf -1, so mid(0) returns the path whole.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

std::optional<QString> ClipItem::primaryFileExtension() const {
    const std::optional<QString> name = primaryFileName();
    if (!name) {
        return std::nullopt;
    }
    // A leading dot marks a hidden file, not an extension (".bashrc").
    const qsizetype dot = name->lastIndexOf(QLatin1Char('.'));
    // A name ending in a dot, such as "a.", has no extension. "a.tar.gz" gives "GZ".
    if (dot <= 0 || dot == name->size() - 1) {
        return std::nullopt;
    }
    return name->mid(dot + 1).toUpper();
}

std::optional<ImageDisplaySource> ClipItem::imageDisplaySource() const {
    if (contentType == ContentType::image) {
        if (imagePath) {
            return ImageDisplaySource::attachment(*imagePath);
        }
        if (thumbnailPath) {
            return ImageDisplaySource::attachment(*thumbnailPath);
        }
        return std::nullopt;
    }
    if (contentType == ContentType::file) {
        const QStringList paths = filePaths();
        if (!paths.isEmpty() && ImageFormatHelper::imageFileExtensions().contains(
                                    ImageFormatHelper::lowerCaseExtension(paths.first()))) {
            return ImageDisplaySource::file(paths.first());
        }
    }
    return std::nullopt;
}

} // namespace tessik
