#include "CapturedClip.h"

#include "capture/ContentHasher.h"
#include "capture/ClipItem.h"
#include "capture/Graphemes.h"
#include "capture/Utf8Text.h"

#include <QCryptographicHash>
#include <QStringDecoder>
#include <QStringList>

namespace tessik {

namespace {

qint64 utf8Length(const QString& text) {
    return text.toUtf8().size();
}

// The hash of a text offered together with rich data: the text followed by
// the hash of the rich bytes, hashed again.
QString combinedHash(const QString& text, const QByteArray& richData) {
    return ContentHasher::hash(text + ContentHasher::hash(richData));
}

// The kind, hash and size of a text given as valid UTF-8 `utf8`, computed
// from those bytes as fromText computes them from the text's UTF-8 form.
CapturedClip hashedUtf8Text(const QByteArray& utf8, const std::optional<QByteArray>& richData) {
    CapturedClip clip;
    if (richData) {
        clip.contentType = ContentType::richText;
        clip.richTextData = richData;
        QCryptographicHash sha(QCryptographicHash::Sha256);
        sha.addData(utf8);
        sha.addData(ContentHasher::hash(*richData).toLatin1());
        clip.contentHash = QString::fromLatin1(sha.result().toHex());
        clip.byteSize = richData->size() + utf8.size();
    } else {
        clip.contentType = ContentType::plainText;
        clip.contentHash = ContentHasher::hash(utf8);
        clip.byteSize = utf8.size();
    }
    return clip;
}

// fromUtf8Text's way for a long text; none when the bytes are not valid
// UTF-8 or the text's start does not settle that it is no web address.
std::optional<CapturedClip> keptAsUtf8(const QByteArray& utf8, const std::optional<QByteArray>& richData) {
    const QByteArrayView text = Utf8Text::withoutByteOrderMark(utf8);
    // A web address has fewer than 2048 characters: enough of them at the
    // start settle that this text is none. A start without them (a handful
    // of characters made of thousands of combining marks) is left to the
    // whole decoding, as is text that is not valid UTF-8.
    if (!Graphemes::hasAtLeast(Utf8Text::decodedPrefix(text, kLongTextBytes / 4), kMaxWebAddressLength + 1) ||
        !Utf8Text::isValid(utf8)) {
        return std::nullopt;
    }
    CapturedClip clip = hashedUtf8Text(utf8, richData);
    clip.utf8Text = utf8;
    clip.wholeTextLength = Utf8Text::codePoints(text);
    clip.plainText = Utf8Text::decodedPrefix(text, kPreviewLength);
    return clip;
}

} // namespace

CapturedClip CapturedClip::fromFileURLs(const QList<QUrl>& urls) {
    QStringList paths;
    paths.reserve(urls.size());
    for (const QUrl& url : urls) {
        paths.append(url.isLocalFile() ? url.toLocalFile() : url.toString());
    }
    const QString joined = paths.join(QLatin1Char('\n'));
    CapturedClip clip;
    clip.contentType = ContentType::file;
    clip.plainText = joined;
    clip.fileURLs = urls;
    clip.contentHash = ContentHasher::hash(joined);
    clip.byteSize = utf8Length(joined);
    return clip;
}

CapturedClip CapturedClip::fromImageData(const QByteArray& bytes) {
    CapturedClip clip;
    clip.contentType = ContentType::image;
    clip.imageData = bytes;
    clip.contentHash = ContentHasher::hash(bytes);
    clip.byteSize = bytes.size();
    return clip;
}

CapturedClip CapturedClip::fromText(const QString& text, const std::optional<QByteArray>& richData) {
    CapturedClip clip;
    clip.plainText = text;
    if (richData) {
        clip.contentType = ContentType::richText;
        clip.richTextData = richData;
        clip.contentHash = combinedHash(text, *richData);
        clip.byteSize = richData->size() + utf8Length(text);
    } else {
        clip.contentType = ContentType::plainText;
        clip.contentHash = ContentHasher::hash(text);
        clip.byteSize = utf8Length(text);
    }
    if (isWebAddressText(text)) {
        clip.contentType = ContentType::url;
    }
    return clip;
}

CapturedClip CapturedClip::fromUtf8Text(const QByteArray& utf8, const std::optional<QByteArray>& richData) {
    if (utf8.size() > kLongTextBytes) {
        if (std::optional<CapturedClip> clip = keptAsUtf8(utf8, richData)) {
            return std::move(*clip);
        }
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(utf8);
    if (decoder.hasError()) {
        // Replacement characters stand in for the bad bytes: the clip is
        // that text, hashed as such.
        return fromText(text, richData);
    }
    CapturedClip clip = hashedUtf8Text(utf8, richData);
    clip.plainText = std::move(text);
    if (isWebAddressText(*clip.plainText)) {
        clip.contentType = ContentType::url;
    }
    return clip;
}

CapturedClip CapturedClip::fromRichDataOnly(const QByteArray& richData) {
    // Bytes that are not valid UTF-8 stand in as the empty text.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString asText = decoder.decode(richData);
    if (decoder.hasError()) {
        asText.clear();
    }
    CapturedClip clip;
    clip.contentType = ContentType::richText;
    clip.richTextData = richData;
    clip.contentHash = combinedHash(asText, richData);
    clip.byteSize = richData.size();
    return clip;
}

CapturedClip CapturedClip::fromWebAddress(const QUrl& url) {
    const QString address = url.toString(QUrl::FullyEncoded);
    CapturedClip clip;
    clip.contentType = ContentType::url;
    clip.plainText = address;
    clip.contentHash = ContentHasher::hash(address);
    clip.byteSize = utf8Length(address);
    return clip;
}

bool CapturedClip::isWebAddressText(const QString& text) {
    // Check the cheap bounds first: a long text is never parsed as a URL.
    if (text.isEmpty() || Graphemes::hasAtLeast(text, kMaxWebAddressLength + 1)) {
        return false;
    }
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && url.scheme().startsWith(QLatin1String("http"));
}

} // namespace tessik
