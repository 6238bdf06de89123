/*
 * Stores a clip received from another device after dating it no later than this device allows and
 * unpinning it, and puts its attachment bytes into files only for as long as the stored row needs
 * them. Files created for a clip that ends up not stored, or whose storing throws, are removed
 * again.
 */
#include "ArrivingClip.h"

#include "platform/AttachmentFiles.h"
#include "store/ClipStore.h"

namespace tessik::ArrivingClip {

ClipItem normalized(const ClipItem& item, TimePoint now) {
    ClipItem result = item;
    // With now = 1000 and the 300-second tolerance, a clip dated 1400 becomes 1000, one dated 1250
    // keeps its date.
    if (result.createdAt > now + kFutureTolerance) {
        result.createdAt = now;
    }
    result.isPinned = false;
    return result;
}

bool store(const SyncClipPayload& payload, ClipStore& store, const QString& folder, TimePoint now) {
    if (store.clip(payload.item.id)) {
        return false;  // known already: its row and its files stay as they are
    }
    SyncClipPayload arriving = payload;
    arriving.item = normalized(payload.item, now);
    const SyncClipPayload::Placed placed = arriving.placeAttachments(folder);
    bool stored = false;
    try {
        stored = store.upsertFromSync(placed.item);
    } catch (...) {
        AttachmentFiles::remove(folder, placed.created);
        throw;
    }
    // upsertFromSync can still find the id present if it was stored between the check above and
    // this write.
    if (!stored) {
        AttachmentFiles::remove(folder, placed.created);  // new files nothing names
    }
    return stored;
}

} // namespace tessik::ArrivingClip
