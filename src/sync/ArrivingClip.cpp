#include "ArrivingClip.h"

#include "platform/AttachmentFiles.h"
#include "platform/Logging.h"
#include "platform/Uuid.h"
#include "store/ClipStore.h"

#include <QDir>
#include <QFile>

#include <cstdio>

namespace tessik::ArrivingClip {

namespace {

// One attachment of an arriving clip, written aside until the row is stored.
struct StagedFile {
    QString finalName;
    QString stagedName;
};

// The name the clip carries for one attachment; stages the bytes when there
// are any.
std::optional<QString> stage(const QString& folder, const std::optional<QByteArray>& bytes,
                             const QString& finalName, const std::optional<QString>& senderName,
                             QList<StagedFile>& staged) {
    if (!bytes) {
        return AttachmentFiles::safeName(senderName);
    }
    const QString stagedName = QStringLiteral(".incoming-%1-%2")
                                   .arg(QUuid::createUuid().toString(QUuid::Id128), finalName);
    if (AttachmentFiles::write(folder, stagedName, *bytes)) {
        staged.append({finalName, stagedName});
    }
    return finalName;  // a failed write keeps the name all the same
}

void moveIntoPlace(const QString& folder, const QList<StagedFile>& staged) {
    const QDir dir(folder);
    for (const StagedFile& file : staged) {
        // rename(2) replaces atomically; the name is the new clip's own.
        if (std::rename(QFile::encodeName(dir.filePath(file.stagedName)).constData(),
                        QFile::encodeName(dir.filePath(file.finalName)).constData()) != 0) {
            qCWarning(lcTessik, "Sync apply error: cannot move %s into place",
                      qUtf8Printable(file.finalName));
        }
    }
}

void discard(const QString& folder, const QList<StagedFile>& staged) {
    QStringList names;
    for (const StagedFile& file : staged) {
        names.append(file.stagedName);
    }
    AttachmentFiles::remove(folder, names);
}

} // namespace

ClipItem normalized(const ClipItem& item, TimePoint now) {
    ClipItem result = item;
    if (result.createdAt > now + kFutureTolerance) {
        result.createdAt = now;
    }
    result.isPinned = false;
    return result;
}

bool store(const SyncClipPayload& payload, ClipStore& store, const QString& folder, TimePoint now) {
    ClipItem item = normalized(payload.item, now);
    const QString stem = uuidText(item.id);
    QList<StagedFile> staged;
    item.richTextPath = stage(folder, payload.richTextData, stem + QStringLiteral(".rtf"),
                              payload.item.richTextPath, staged);
    item.imagePath = stage(folder, payload.imageData, stem + QStringLiteral(".png"),
                           payload.item.imagePath, staged);
    item.thumbnailPath = stage(folder, payload.thumbnailData, stem + QStringLiteral("_thumb.jpg"),
                               payload.item.thumbnailPath, staged);
    bool stored = false;
    try {
        stored = store.upsertFromSync(item, [&] {
            moveIntoPlace(folder, staged);
            staged.clear();
        });
    } catch (...) {
        discard(folder, staged);
        throw;
    }
    discard(folder, staged);  // nothing left when the row was new
    return stored;
}

} // namespace tessik::ArrivingClip
