/*
 * Moves a clip and its attachment bytes between the attachments folder, JSON objects and the
 * snapshot blob. encode reads each named file; materializeAttachments and placeAttachments write
 * bytes back as files through the shared attachment() helper and differ only in file naming.
 * toJson and fromJson carry the bytes inline as Base64 or beside the tree through a
 * SyncJson::ByteFields, which the snapshot functions use with byteKeys().
 */
#include "SyncClipPayload.h"

#include "platform/AppPaths.h"
#include "platform/AttachmentFiles.h"
#include "platform/Uuid.h"
#include "sync/SyncJson.h"

#include <QCryptographicHash>

namespace tessik {

namespace {

const QString kItem = QStringLiteral("item");
const QString kRichTextData = QStringLiteral("richTextData");
const QString kImageData = QStringLiteral("imageData");
const QString kThumbnailData = QStringLiteral("thumbnailData");

// With no name there is nothing to read; otherwise whatever AttachmentFiles::read returns is
// passed on, so a file it cannot read leaves the bytes absent.
std::optional<QByteArray> readAttachment(const QString& folder, const std::optional<QString>& name) {
    if (!name) {
        return std::nullopt;
    }
    return AttachmentFiles::read(folder, *name);
}

// The name the clip carries for one attachment: the sender's (when safe) for
// absent bytes, otherwise the name of the file holding them (none when the
// write failed). `place` creates the file.
template <typename Place>
std::optional<QString> attachment(const std::optional<QByteArray>& bytes,
                                  const std::optional<QString>& senderName, Place place) {
    // Absent bytes keep only a name that passes safeName; present bytes always take the name
    // place() returns, and senderName is then ignored.
    if (!bytes) {
        return AttachmentFiles::safeName(senderName);
    }
    return place(*bytes);
}

void putBytes(QJsonObject& object, const QString& key, const std::optional<QByteArray>& bytes,
              SyncJson::ByteFields* fields) {
    // Absent bytes write no key at all, so fromJson reads them back as absent; with fields the
    // value is the placeholder fields hands out, otherwise Base64 text.
    if (bytes) {
        object.insert(key, fields ? fields->placeholder(*bytes)
                                  : QString::fromLatin1(bytes->toBase64()));
    }
}

} // namespace

SyncClipPayload SyncClipPayload::encode(const ClipItem& item) {
    return encode(item, AppPaths::attachmentsDirectory());
}

SyncClipPayload SyncClipPayload::encode(const ClipItem& item, const QString& folder) {
    return SyncClipPayload{item, readAttachment(folder, item.richTextPath),
                           readAttachment(folder, item.imagePath),
                           readAttachment(folder, item.thumbnailPath)};
}

ClipItem SyncClipPayload::materializeAttachments() const {
    return materializeAttachments(AppPaths::attachmentsDirectory());
}

ClipItem SyncClipPayload::materializeAttachments(const QString& folder) const {
    // Each suffix yields a writer that names the file by the hex SHA-256 of its bytes, so
    // identical bytes always map to one name and Reuse lets an existing file of that name stand.
    const auto byContent = [&](const QString& suffix) {
        return [&folder, suffix](const QByteArray& bytes) {
            const QString stem = QString::fromLatin1(
                QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
            return AttachmentFiles::create(folder, stem, suffix, bytes,
                                           AttachmentFiles::IfTaken::Reuse);
        };
    };
    // Starts from a copy, so every field other than the three paths is kept as it is.
    ClipItem result = item;
    result.richTextPath =
        attachment(richTextData, item.richTextPath, byContent(QStringLiteral(".rtf")));
    result.imagePath = attachment(imageData, item.imagePath, byContent(QStringLiteral(".png")));
    result.thumbnailPath =
        attachment(thumbnailData, item.thumbnailPath, byContent(QStringLiteral("_thumb.jpg")));
    return result;
}

SyncClipPayload::Placed SyncClipPayload::placeAttachments(const QString& folder) const {
    Placed placed{item, {}};
    // All three files share the clip id as their stem and are told apart only by suffix.
    const QString stem = uuidText(item.id);
    const auto fresh = [&](const QString& suffix) {
        return [&, suffix](const QByteArray& bytes) {
            std::optional<QString> name = AttachmentFiles::create(folder, stem, suffix, bytes);
            // Only files actually created are recorded, so a failed write leaves nothing in
            // created for the caller to remove.
            if (name) {
                placed.created.append(*name);
            }
            return name;
        };
    };
    placed.item.richTextPath =
        attachment(richTextData, item.richTextPath, fresh(QStringLiteral(".rtf")));
    placed.item.imagePath = attachment(imageData, item.imagePath, fresh(QStringLiteral(".png")));
    placed.item.thumbnailPath =
        attachment(thumbnailData, item.thumbnailPath, fresh(QStringLiteral("_thumb.jpg")));
    return placed;
}

const QList<QByteArray>& SyncClipPayload::byteKeys() {
    static const QList<QByteArray> keys{kRichTextData.toLatin1(), kImageData.toLatin1(),
                                        kThumbnailData.toLatin1()};
    return keys;
}

QJsonObject SyncClipPayload::toJson(SyncJson::ByteFields* fields) const {
    QJsonObject object;
    object.insert(kItem, ClipItemJson::encode(item));
    putBytes(object, kRichTextData, richTextData, fields);
    putBytes(object, kImageData, imageData, fields);
    putBytes(object, kThumbnailData, thumbnailData, fields);
    return object;
}

SyncClipPayload SyncClipPayload::fromJson(const QJsonObject& object,
                                          const SyncJson::ByteFields* fields) {
    // A default ByteFields stands in when none is given, so the three reads take one path either
    // way.
    static const SyncJson::ByteFields none;
    const SyncJson::ByteFields& bytes = fields ? *fields : none;
    SyncClipPayload payload{ClipItemJson::decode(SyncJson::requiredObject(object, kItem)),
                            bytes.optionalBytes(object, kRichTextData),
                            bytes.optionalBytes(object, kImageData),
                            bytes.optionalBytes(object, kThumbnailData)};
    // Names from another device are only ever bare names in our folder.
    payload.item.richTextPath = AttachmentFiles::safeName(payload.item.richTextPath);
    payload.item.imagePath = AttachmentFiles::safeName(payload.item.imagePath);
    payload.item.thumbnailPath = AttachmentFiles::safeName(payload.item.thumbnailPath);
    return payload;
}

QByteArray SyncClipPayload::snapshotData() const {
    // One fields object collects the bytes while toJson builds the tree, then writes the tree
    // together with them.
    SyncJson::ByteFields fields;
    return fields.write(toJson(&fields));
}

SyncClipPayload SyncClipPayload::fromSnapshotData(const QByteArray& data) {
    SyncJson::ByteFields fields;
    // byteKeys tells read which keys hold bytes, and the same fields then resolves them inside
    // fromJson.
    const QJsonObject object = fields.read(data, byteKeys());
    return fromJson(object, &fields);
}

} // namespace tessik
