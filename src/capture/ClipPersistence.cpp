/*
 * Writes a clip's rich-text and image attachments, builds its ClipItem and inserts the item into
 * the store. On a real insert it posts the store-change notification; when the insert is dropped
 * or throws, it removes the files it just wrote. Both persist overloads reduce to record. The
 * short one supplies the default attachments folder and the current time.
 */
#include "ClipPersistence.h"

#include "platform/AttachmentFiles.h"
#include "capture/ImageAttachmentWriter.h"
#include "capture/Utf8Text.h"
#include "platform/AppPaths.h"
#include "platform/Logging.h"
#include "platform/NotificationCenter.h"
#include "platform/Uuid.h"
#include "store/ClipStore.h"

#include <QStringList>

namespace tessik::ClipPersistence {

bool persist(const CapturedClip& clip, ClipStore& store) {
    return persist(clip, store, AppPaths::attachmentsDirectory(), now());
}

bool persist(const CapturedClip& clip, ClipStore& store, const QString& attachmentsDir,
             TimePoint createdAt) {
    return record(clip, store, attachmentsDir, createdAt).has_value();
}

std::optional<ClipItem> record(const CapturedClip& clip, ClipStore& store,
                               const QString& attachmentsDir, TimePoint createdAt) {
    std::optional<QString> richTextPath;
    if (clip.richTextData) {
        // A clip must not name a file that does not exist: without the file
        // the rich text is gone, and the path is left out.
        richTextPath = AttachmentFiles::create(attachmentsDir, AttachmentFiles::freshStem(),
                                               QStringLiteral(".rtf"), *clip.richTextData);
        // A failed write is only logged; the clip still goes in without a rich-text path.
        if (!richTextPath) {
            qCWarning(lcTessik, "ClipPersistence rich text write failed in %s",
                      qUtf8Printable(attachmentsDir));
        }
    }
    // Stays default-constructed when the clip has no image bytes.
    ImageAttachmentWriter::SavedImage image;
    if (clip.imageData) {
        image = ImageAttachmentWriter::save(*clip.imageData, attachmentsDir);
    }

    ClipItem item{QUuid::createUuid(), createdAt,          AppPaths::deviceId(),
                  clip.contentType,    clip.plainText,     richTextPath,
                  image.imagePath,     image.thumbnailPath, clip.sourceAppName,
                  clip.sourceBundleId, false,              clip.contentHash,
                  clip.byteSize};
    // Set after the aggregate initialisation, so a text kept as UTF-8 gives an item that is
    // already the preview, with the code-point length of the whole text.
    item.wholeTextLength = clip.wholeTextLength;

    QStringList written;
    // Only files that were actually written are collected, so cleanup never touches a name whose
    // write failed.
    for (const std::optional<QString>& name : {richTextPath, image.imagePath, image.thumbnailPath}) {
        if (name) {
            written.append(*name);
        }
    }
    bool inserted = false;
    try {
        // A text kept as UTF-8 bytes reaches the store as those bytes, without an initial byte
        // order mark. The item carries only the text's start.
        inserted = clip.utf8Text
                       ? store.insert(item, Utf8Text::withoutByteOrderMark(*clip.utf8Text))
                       : store.insert(item);
    } catch (...) {
        // Any exception, not only a store error, removes the written files and is rethrown
        // unchanged to the caller.
        AttachmentFiles::remove(attachmentsDir, written);
        throw;
    }
    // The store dropped the clip as a duplicate, so no entry names its attachments and they are
    // removed.
    if (!inserted) {
        AttachmentFiles::remove(attachmentsDir, written);
        return std::nullopt;
    }
    // Posted only after a real insert, so a duplicate triggers no refresh.
    NotificationCenter::defaultCenter().post(NotificationCenter::clipStoreDidChange);
    return item;
}

} // namespace tessik::ClipPersistence
