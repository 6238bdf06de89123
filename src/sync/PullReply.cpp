#include "PullReply.h"

#include "capture/ClipItemJson.h"
#include "platform/AttachmentFiles.h"
#include "platform/Error.h"
#include "platform/Uuid.h"
#include "store/ClipStore.h"
#include "sync/SyncJson.h"

#include <QFileInfo>
#include <QtEndian>

namespace tessik {

namespace {

// Raw bytes per Base64 piece of a file: a multiple of 3, so the pieces'
// Base64 joined is the file's Base64.
constexpr qint64 kFileChunk = 48 * 1024;
// Rows read from the store at a time while planning.
constexpr int kPage = 100;
// Item JSON kept from planning, per reply: small items are not read again
// (a query each), large ones (long texts) are, so a reply never holds much.
constexpr qint64 kKeptItemBytes = 256 * 1024;

qint64 base64Size(qint64 bytes) {
    return (bytes + 2) / 3 * 4;
}

QByteArray header(bool more) {
    return more ? QByteArrayLiteral("{\"pullResponse\":{\"more\":true,\"clips\":[")
                : QByteArrayLiteral("{\"pullResponse\":{\"more\":false,\"clips\":[");
}

const QByteArray kClosing = QByteArrayLiteral("]}}");

QByteArray itemJson(const ClipItem& item) {
    return SyncJson::write(ClipItemJson::encode(item));
}

} // namespace

void PullReply::addText(const QByteArray& text) {
    if (!m_segments.isEmpty() && m_segments.last().kind == Segment::Kind::text) {
        m_segments.last().text.append(text);
        m_segments.last().size = m_segments.last().text.size();
        return;
    }
    m_segments.append(Segment{Segment::Kind::text, text, {}, {}, text.size()});
}

std::unique_ptr<PullReply> PullReply::plan(ClipStore& store, const QString& folder, const PullCursor& from,
                                           const Limits& limits, const Sendable& sendable) {
    std::unique_ptr<PullReply> reply(new PullReply(store));
    // The clips' segments first; the header, which says whether more clips
    // are left, goes in front once that is known.
    const qint64 frame = qint64(header(false).size()) + kClosing.size();
    qint64 body = frame;
    PullCursor at = from;
    bool stop = false;
    // Rows whose id does not read back as stored could make the cursor
    // stand still: the rows examined are bounded all the same.
    int examined = 0;
    const int maxExamined = 4 * limits.maxClips + kPage;
    qint64 kept = 0;
    while (!stop) {
        const QList<ClipItem> rows = store.fetchAfter(at.since, at.afterId, kPage);
        for (const ClipItem& clip : rows) {
            if (reply->m_clipCount == limits.maxClips || ++examined > maxExamined) {
                reply->m_more = true;
                stop = true;
                break;
            }
            const QByteArray item = itemJson(clip);
            struct File {
                const char* key;
                QString path;
                qint64 size;
            };
            QList<File> files;
            qint64 payload = 8 + item.size() + 1;  // {"item":…}
            const std::pair<const char*, const std::optional<QString>*> names[] = {
                {"richTextData", &clip.richTextPath}, {"imageData", &clip.imagePath},
                {"thumbnailData", &clip.thumbnailPath}};
            for (const auto& [key, name] : names) {
                if (!*name) {
                    continue;
                }
                if (const std::optional<QString> path = AttachmentFiles::readablePath(folder, **name)) {
                    const qint64 size = QFileInfo(*path).size();
                    files.append(File{key, *path, size});
                    payload += qint64(std::strlen(key)) + 6 + base64Size(size);  // ,"key":"…"
                }
            }
            const PullCursor next{clip.createdAt, uuidText(clip.id)};
            if (!sendable(clip, payload)) {
                at = next;  // left out for good; the reply goes on after it
                continue;
            }
            const qint64 added = payload + (reply->m_clipCount > 0 ? 1 : 0);
            if (body + added > limits.maxBody) {
                reply->m_more = true;
                stop = true;
                break;
            }
            body += added;
            reply->addText(reply->m_clipCount > 0 ? QByteArrayLiteral(",{\"item\":") : QByteArrayLiteral("{\"item\":"));
            const bool keep = kept + item.size() <= kKeptItemBytes;
            kept += keep ? item.size() : 0;
            reply->m_segments.append(Segment{Segment::Kind::item, keep ? item : QByteArray(), clip.id, {}, item.size()});
            for (const File& file : files) {
                reply->addText(QByteArrayLiteral(",\"") + file.key + QByteArrayLiteral("\":\""));
                reply->m_segments.append(Segment{Segment::Kind::file, {}, {}, file.path, file.size});
                reply->addText(QByteArrayLiteral("\""));
            }
            reply->addText(QByteArrayLiteral("}"));
            ++reply->m_clipCount;
            at = next;
        }
        if (!stop && rows.size() < kPage) {
            break;  // nothing after these
        }
    }
    const QByteArray head = header(reply->m_more);
    body += head.size() - header(false).size();
    QByteArray prefix(4, Qt::Uninitialized);
    qToBigEndian(static_cast<quint32>(body), prefix.data());
    reply->m_segments.prepend(Segment{Segment::Kind::text, prefix + head, {}, {}, 4 + qint64(head.size())});
    reply->addText(kClosing);
    reply->m_frameSize = 4 + body;
    return reply;
}

bool PullReply::atEnd() const {
    return m_at >= m_segments.size();
}

qint64 PullReply::nextSize() const {
    const Segment& segment = m_segments.at(m_at);
    if (segment.kind == Segment::Kind::file) {
        return base64Size(std::min(kFileChunk, segment.size - m_fileOffset));
    }
    return segment.size;
}

std::optional<QByteArray> PullReply::next() {
    const Segment& segment = m_segments.at(m_at);
    switch (segment.kind) {
    case Segment::Kind::text:
        ++m_at;
        return segment.text;
    case Segment::Kind::item: {
        if (!segment.text.isEmpty()) {  // kept from planning
            ++m_at;
            return segment.text;
        }
        std::optional<ClipItem> clip;
        try {
            clip = m_store.clip(segment.id);
        } catch (const Error&) {
            return std::nullopt;
        }
        if (!clip) {
            return std::nullopt;  // deleted since the reply was planned
        }
        QByteArray json = itemJson(*clip);
        if (json.size() != segment.size) {
            return std::nullopt;
        }
        ++m_at;
        return json;
    }
    case Segment::Kind::file: {
        if (!m_file) {
            m_file = std::make_unique<QFile>(segment.path);
            if (!m_file->open(QIODevice::ReadOnly)) {
                return std::nullopt;
            }
        }
        const qint64 raw = std::min(kFileChunk, segment.size - m_fileOffset);
        const QByteArray bytes = m_file->read(raw);
        if (bytes.size() != raw) {
            return std::nullopt;  // shorter than planned
        }
        m_fileOffset += raw;
        if (m_fileOffset == segment.size) {
            m_file.reset();
            m_fileOffset = 0;
            ++m_at;
        }
        return bytes.toBase64();
    }
    }
    return std::nullopt;
}

} // namespace tessik
