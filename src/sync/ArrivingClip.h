#pragma once

#include "platform/Clock.h"
#include "sync/SyncClipPayload.h"

#include <QString>

namespace tessik {

class ClipStore;

// Stores clips that arrive from other devices (pushed or pulled), so that a
// peer can add to the history but never change what is already there nor
// decide what this device prunes. Thread-safe; runs on the caller's thread.
namespace ArrivingClip {

// How far ahead of this device's clock an arriving clip may be dated (s).
inline constexpr double kFutureTolerance = 300.0;

// The clip as it is stored: a date more than kFutureTolerance after `now`
// becomes `now` (the arrival time), and the clip is unpinned (pinning is each
// device's own choice). Everything else is kept.
ClipItem normalized(const ClipItem& item, TimePoint now);

// Stores the payload's clip, normalized, with store.upsertFromSync. Its
// attachment bytes go into new files (SyncClipPayload::placeAttachments: U.rtf,
// U.png, U_thumb.jpg for the clip id U while those names are free, fresh names
// otherwise), which the stored row names. A clip already present is left
// alone and writes nothing; files made for a row that was not stored are
// removed again. True when the clip was new. Throws the store's error.
bool store(const SyncClipPayload& payload, ClipStore& store, const QString& attachmentsFolder,
           TimePoint now);

} // namespace ArrivingClip

} // namespace tessik
