#include "FavoriteCloudApply.h"

#include "favorites/FavoriteCloudRecords.h"
#include "favorites/FavoriteStore.h"
#include "platform/Logging.h"
#include "platform/Uuid.h"
#include "store/ClipStore.h"
#include "sync/ArrivingClip.h"
#include "sync/SyncClipPayload.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSet>

#include <functional>

namespace tessik::FavoriteCloudApply {

namespace {

// Runs store work; an error becomes its description.
template <class Work>
std::optional<QString> storeWork(Work&& work) {
    try {
        work();
        return std::nullopt;
    } catch (const Error& error) {
        return error.description();
    } catch (const std::exception& error) {
        return QString::fromLocal8Bit(error.what());
    }
}

TimePoint clamped(TimePoint time, TimePoint now) {
    return time > now + kFutureTolerance ? now : time;
}

// The downloaded record as a favourite value, or none: counted as failed
// when the service could not fetch it whole, skipped when it does not read.
template <class Convert>
auto converted(const CloudQueryEntry& entry, int& failedDownloads, Convert convert)
    -> decltype(convert(std::declval<CloudRecord>())) {
    if (const auto* error = std::get_if<CloudError>(&entry.result)) {
        if (error->code() != CloudError::Code::unreadableRecord) {
            ++failedDownloads;
        }
        return std::nullopt;
    }
    return convert(std::get<CloudRecord>(entry.result));
}

// Runs the steps in write transactions of at most kSliceMs each (hundreds
// of single commits took seconds; one long transaction kept every other
// database user waiting). A step that returns a failure ends the work.
class Batches {
public:
    static constexpr qint64 kSliceMs = 30;

    Batches(ClipStore& clips, const std::atomic<bool>& cancelled) : m_clips(clips), m_cancelled(cancelled) {}

    // The steps, one per record; false from a step's result stops all.
    std::optional<QString> run(qsizetype count, const std::function<std::optional<QString>(qsizetype)>& step) {
        qsizetype next = 0;
        std::optional<QString> failure;
        while (next < count && !failure && !m_cancelled.load()) {
            const auto outer = storeWork([&] {
                m_clips.dbQueue().write([&](sqlite::Connection&) {
                    QElapsedTimer slice;
                    slice.start();
                    while (next < count && !failure && slice.elapsed() < kSliceMs) {
                        failure = step(next++);
                    }
                });
            });
            if (outer && !failure) {
                failure = outer;
            }
        }
        return failure;
    }

private:
    ClipStore& m_clips;
    const std::atomic<bool>& m_cancelled;
};

} // namespace

Outcome run(FavoriteStore& favorites, ClipStore& clips, const QList<CloudQueryEntry>& categoryEntries,
            const QList<CloudQueryEntry>& itemEntries, const QString& folder, TimePoint now,
            const std::atomic<bool>& cancelled) {
    Outcome outcome;
    QHash<QUuid, FavoriteCategory> localCategories;
    QList<FavoriteItem> itemsInOrder;  // every local item, as read before the merge
    QHash<QUuid, FavoriteItem> localItems;
    if ((outcome.failure = storeWork([&] {
             for (const FavoriteCategory& category : favorites.fetchCategories()) {
                 localCategories.insert(category.id, category);
                 itemsInOrder.append(favorites.fetchItems(category.id));
             }
         }))) {
        return outcome;
    }
    for (const FavoriteItem& item : itemsInOrder) {
        localItems.insert(item.id, item);
    }
    // Records whose local row ends equal to what the server sent: the
    // server holds them already, nothing to upload.
    QSet<QUuid> sameOnServer;
    Batches batches(clips, cancelled);

    outcome.failure = batches.run(categoryEntries.size(), [&](qsizetype index) -> std::optional<QString> {
        auto category = converted(categoryEntries.at(index), outcome.failedDownloads,
                                  &FavoriteCloudRecords::toCategory);
        if (!category) {
            return std::nullopt;  // unreadable records are skipped
        }
        const TimePoint sent = category->updatedAt;
        category->updatedAt = clamped(sent, now);
        const auto known = localCategories.constFind(category->id);
        const bool localWins = known != localCategories.cend() && known->updatedAt > category->updatedAt;
        if (!localWins && category->updatedAt == sent) {
            sameOnServer.insert(category->id);
        }
        if (known != localCategories.cend() && *known == *category) {
            return std::nullopt;  // equal to the local row: nothing to write
        }
        if (!localWins) {
            localCategories.insert(category->id, *category);
        }
        return storeWork([&] { favorites.upsertCategoryFromSync(*category); });
    });
    if (outcome.failure) {
        return outcome;
    }

    outcome.failure = batches.run(itemEntries.size(), [&](qsizetype index) -> std::optional<QString> {
        auto item = converted(itemEntries.at(index), outcome.failedDownloads, &FavoriteCloudRecords::toItem);
        if (!item) {
            return std::nullopt;
        }
        if (!localCategories.contains(item->categoryId)) {
            // Filed under a category no device has: it would fail the
            // foreign key on every run, here and everywhere.
            ++outcome.orphans;
            qCWarning(lcTessik, "Favorite cloud sync: skipped favourite %s, its category %s exists nowhere",
                      qUtf8Printable(uuidText(item->id)), qUtf8Printable(uuidText(item->categoryId)));
            return std::nullopt;
        }
        const FavoriteItem sent = *item;
        item->updatedAt = clamped(item->updatedAt, now);
        item->addedAt = clamped(item->addedAt, now);
        const auto known = localItems.constFind(item->id);
        if ((known == localItems.cend() || known->updatedAt <= item->updatedAt) && *item == sent) {
            sameOnServer.insert(item->id);
        }
        if (known == localItems.cend() || !(*known == *item)) {
            if (auto failure = storeWork([&] { favorites.upsertItemFromSync(*item); })) {
                return failure;
            }
        }
        if (!item->snapshotData || (item->clipId && clips.clip(*item->clipId))) {
            return std::nullopt;  // the history holds the clip already
        }
        // The snapshot's clip joins the history by the rules of any arriving
        // clip: dated no later than now, unpinned, its files created under
        // names nothing holds. Problems with one snapshot are not the run's.
        storeWork([&] {
            ArrivingClip::store(SyncClipPayload::fromSnapshotData(*item->snapshotData), clips, folder, now);
        });
        return std::nullopt;
    });
    if (outcome.failure || cancelled.load()) {
        return outcome;
    }

    // The upload: every local record the server does not hold as it is
    // here. Items come from the reading before the merge (those the merge
    // changed are the server's own now): reading every snapshot again cost
    // as much as the merge itself.
    outcome.failure = storeWork([&] {
        const QList<FavoriteCategory> categories = favorites.fetchCategories();
        outcome.localRecords = categories.size();
        for (const FavoriteCategory& category : categories) {
            if (!sameOnServer.contains(category.id)) {
                outcome.upload.append(FavoriteCloudRecords::fromCategory(category));
            }
        }
    });
    outcome.localRecords += itemsInOrder.size();
    for (const FavoriteItem& item : itemsInOrder) {
        if (!sameOnServer.contains(item.id)) {
            outcome.upload.append(FavoriteCloudRecords::fromItem(item));
        }
    }
    return outcome;
}

} // namespace tessik::FavoriteCloudApply
