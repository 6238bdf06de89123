#pragma once

#include "cloud/CloudRecord.h"
#include "cloud/CloudRecordService.h"
#include "platform/Clock.h"

#include <QList>
#include <QString>

#include <atomic>
#include <optional>

namespace tessik {

class ClipStore;
class FavoriteStore;

// The local half of a full cloud run: merging what was downloaded into the
// favourite store and the history, then reading every local record to
// upload. Plain synchronous work meant for a worker thread (the database
// queue serialises it with everything else), written so that the main
// thread never waits long for the database: the writes go in short
// transactions, records equal to their local rows write nothing, and a
// snapshot's clip already in the history is not even decoded.
namespace FavoriteCloudApply {

// How far ahead of this device's clock a downloaded time may lie (s); a
// later one is taken as now, so a record dated in the future cannot win
// every merge for ever.
inline constexpr double kFutureTolerance = 300.0;

struct Outcome {
    std::optional<QString> failure;  // a store error that ended the work
    int failedDownloads = 0;  // records the service could not fetch whole
    int orphans = 0;          // items whose category exists nowhere, skipped
    qsizetype localRecords = 0;  // local categories and items after the merge
    // The local records the server does not hold as they are here: local
    // categories, then items, each unless its row ended equal to the
    // server's record in this merge.
    QList<CloudRecord> upload;
};

// Applies the downloaded categories, then the items (each item's snapshot
// clip joins the history as an arriving clip, ArrivingClip::store), then
// reads the records to upload. `cancelled` is looked at between records.
// Unreadable records are skipped; an item whose category exists nowhere is
// skipped with one log line. Any thread.
Outcome run(FavoriteStore& favorites, ClipStore& clips, const QList<CloudQueryEntry>& categories,
            const QList<CloudQueryEntry>& items, const QString& attachmentsFolder, TimePoint now,
            const std::atomic<bool>& cancelled);

} // namespace FavoriteCloudApply

} // namespace tessik
