/*
 * Walks a fixed sequence of steps (marker, files, still images, another image, text, RTF, HTML),
 * naming at most one offered type per call to next(). Each step moves m_step on before it returns,
 * so the next call resumes where the last one stopped. record() stores what a read returned into
 * m_content, adds it to the running byte total that limitFor() subtracts from, and jumps straight
 * to Done when a read settles the capture. The caller alternates next() and record() until next()
 * returns nothing.
 */
#include "OfferReadPlan.h"

#include <algorithm>

namespace tessik {

namespace {

const QString kPasswordHint = QStringLiteral("x-kde-passwordManagerHint");
const QString kConcealed = QStringLiteral("application/x-nspasteboard-concealed-type");
const QString kUriList = QStringLiteral("text/uri-list");
const QString kUtf8Text = QStringLiteral("text/plain;charset=utf-8");

// Text under the names GTK, Qt and X11-minded programs use, best first.
const QStringList kTextTypes = {kUtf8Text, QStringLiteral("text/plain"),
                                QStringLiteral("UTF8_STRING")};

// Image formats a program may offer without PNG or JPEG, that the image
// decoder reads; one is fetched for the image-object step of the capture.
const QStringList kOtherImageTypes = {QStringLiteral("image/bmp"), QStringLiteral("image/x-bmp"),
                                      QStringLiteral("image/tiff"), QStringLiteral("image/webp"),
                                      QStringLiteral("image/x-portable-pixmap")};

// One line starting with file: is enough (case and surrounding whitespace ignored). A list of only
// web addresses does not end the plan, so text is still read after it.
bool holdsFileUrl(const QByteArray& uriList) {
    for (const QByteArray& line : uriList.split('\n')) {
        if (line.trimmed().toLower().startsWith("file:")) {
            return true;
        }
    }
    return false;
}

} // namespace

// GIF, then PNG, then JPEG: the still-image step takes them in this order, one per call to next().
OfferReadPlan::OfferReadPlan(QStringList offered)
    : m_stillImagesLeft{QStringLiteral("image/gif"), QStringLiteral("image/png"),
                        QStringLiteral("image/jpeg")} {
    m_content.offered = std::move(offered);
}

// Candidate order wins over offer order: with {text/plain, TEXT/PLAIN;charset=utf-8} offered,
// kTextTypes yields the UTF-8 type, in the owner's spelling.
std::optional<QString> OfferReadPlan::firstOffered(const QStringList& candidates) const {
    for (const QString& type : candidates) {
        for (const QString& offered : m_content.offered) {
            if (offered.compare(type, Qt::CaseInsensitive) == 0) {
                return offered;
            }
        }
    }
    return std::nullopt;
}

// Example: after 100 MiB were read, a text type gets min(128 MiB, 28 MiB) = 28 MiB, while the
// password hint gets 64 bytes.
qint64 OfferReadPlan::limitFor(const QString& mimeType) const {
    const qint64 own = mimeType.compare(kPasswordHint, Qt::CaseInsensitive) == 0 ? ClipboardLimits::maxMarkerBytes
                                                                                   : ClipboardLimits::maxReadBytes;
    return std::min(own, ClipboardLimits::maxReadBytes - m_bytesRead);
}

std::optional<QString> OfferReadPlan::next() {
    for (;;) {
        switch (m_step) {
        case Step::Marker:
            // Nothing at all is read from concealed content, not even the hint.
            if (m_content.offers(kConcealed)) {
                // Its presence is the marker; its bytes are not needed.
                m_content.insert(kConcealed, QByteArray());
                advance(Step::Done);
                continue;
            }
            advance(Step::Files);
            // The hint's bytes are checked in record(); a hint of "secret" ends the plan there.
            if (auto type = firstOffered({kPasswordHint})) {
                return type;
            }
            continue;
        case Step::Files:
            advance(Step::StillImages);
            if (auto type = firstOffered({kUriList})) {
                return type;
            }
            continue;
        case Step::StillImages:
            // Formats that are not offered are dropped silently. An offered one is removed before
            // it is returned, so if its read fails or comes back empty, the next call tries the
            // following format.
            while (!m_stillImagesLeft.isEmpty()) {
                const QString wanted = m_stillImagesLeft.takeFirst();
                if (auto type = firstOffered({wanted})) {
                    return type;
                }
            }
            advance(Step::OtherImage);
            continue;
        case Step::OtherImage:
            advance(Step::Text);
            if (auto type = firstOffered(kOtherImageTypes)) {
                return type;
            }
            continue;
        case Step::Text:
            advance(Step::RichText);
            if (auto type = firstOffered(kTextTypes)) {
                return type;
            }
            continue;
        case Step::RichText:
            advance(Step::Html);
            if (auto type = firstOffered({QStringLiteral("text/rtf"), QStringLiteral("application/rtf")})) {
                return type;
            }
            continue;
        case Step::Html:
            advance(Step::Done);
            // HTML is fetched only when no RTF bytes were read. An RTF type that was offered but
            // failed to read still lets HTML through.
            if (m_content.find(QStringLiteral("text/rtf")) || m_content.find(QStringLiteral("application/rtf"))) {
                continue;
            }
            if (auto type = firstOffered({QStringLiteral("text/html")})) {
                return type;
            }
            continue;
        case Step::Done:
            return std::nullopt;
        }
    }
}

// A failed read adds nothing and leaves the step as it is, so the plan carries on to what comes
// next.
void OfferReadPlan::record(const QString& mimeType, const std::optional<QByteArray>& bytes) {
    if (!bytes) {
        return;
    }
    m_bytesRead += bytes->size();
    const bool isText = kTextTypes.contains(mimeType, Qt::CaseInsensitive);
    // Text arrives under the one name the pasteboard reads first.
    m_content.insert(isText ? kUtf8Text : mimeType, *bytes);
    // Text and RTF never end the plan, so RTF and HTML can still follow the text. An empty image
    // read does not end it either.
    const bool ends = (mimeType.compare(kPasswordHint, Qt::CaseInsensitive) == 0 &&
                       bytes->trimmed() == "secret") ||
                      (mimeType.compare(kUriList, Qt::CaseInsensitive) == 0 && holdsFileUrl(*bytes)) ||
                      (mimeType.startsWith(QLatin1String("image/"), Qt::CaseInsensitive) && !bytes->isEmpty());
    if (ends) {
        advance(Step::Done);
    }
}

} // namespace tessik
