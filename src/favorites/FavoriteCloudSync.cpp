/*
 * Runs a full favourites sync as a chain of asynchronous steps: make the zone, check the account,
 * download and merge categories, then items, then upload every local record in batches. A separate
 * serial queue carries single-record saves and deletes. Each full run is a shared Run held in
 * m_run, and every callback captures it with a QPointer to this object. A callback drops its
 * answer when the object is gone or m_run has been replaced, which is how a cancelled or
 * superseded run goes quiet. A run ends through succeed or fail, which clear m_run and publish
 * status, availability and runFinished.
 */
#include "FavoriteCloudSync.h"

#include "favorites/FavoriteCloudRecords.h"
#include "favorites/FavoriteStore.h"
#include "platform/IOSAppPreferences.h"
#include "platform/Logging.h"
#include "platform/NotificationCenter.h"
#include "platform/Uuid.h"
#include "store/ClipStore.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "sync/ArrivingClip.h"
#include "sync/SyncClipPayload.h"

#include <QHash>
#include <QPointer>

namespace tessik {

// cancellation is handed to every service call of this run; upload holds the records that
// uploadBatch walks through by index.
struct FavoriteCloudSync::Run {
    CloudCancellationPtr cancellation = std::make_shared<CloudCancellation>();
    QList<CloudRecord> upload;
};

namespace {

// Runs store work; an error becomes its description.
template <class Work>
std::optional<QString> storeWork(Work&& work) {
    // An Error gives its own description and any other std::exception its what() text read as
    // local 8-bit; exceptions of other types are not caught here.
    try {
        work();
        return std::nullopt;
    } catch (const Error& error) {
        return error.description();
    } catch (const std::exception& error) {
        return QString::fromLocal8Bit(error.what());
    }
}

} // namespace

FavoriteCloudSync::FavoriteCloudSync(std::shared_ptr<CloudRecordService> service, QObject* parent)
    : QObject(parent), m_service(std::move(service)) {}

// Cancelling the token lets a full run's requests stop; answers that still arrive find the
// QPointer null. Single-record changes carry no token and are not cancelled.
FavoriteCloudSync::~FavoriteCloudSync() {
    cancelRun();
}

bool FavoriteCloudSync::isEnabled() const {
    return IOSAppPreferences::favoriteCloudSyncEnabled();
}

// The stores are saved before startSync is called, because startSync runs only once m_isConfigured
// is set.
void FavoriteCloudSync::configure(FavoriteStore* favoriteStore, std::shared_ptr<ClipStore> clipStore) {
    if (m_isConfigured) {
        return;
    }
    m_favoriteStore = favoriteStore;
    m_clipStore = std::move(clipStore);
    m_isConfigured = true;
    if (isEnabled()) {
        startSync();
    }
}

// isEnabledChanged is emitted even when the value did not change. Turning the preference on before
// configure starts no run.
void FavoriteCloudSync::setEnabled(bool enabled) {
    IOSAppPreferences::setFavoriteCloudSyncEnabled(enabled);
    Q_EMIT isEnabledChanged();
    if (enabled) {
        startSync();
    } else {
        cancelRun();
        setStatusText(kStatusSwitchedOff);
    }
}

// Bypasses both the preference and configure; when unconfigured, stepAccount goes straight to
// stepUpload, which then succeeds at once because m_favoriteStore is null.
void FavoriteCloudSync::syncNow() {
    beginRun();
}

void FavoriteCloudSync::startSync() {
    if (m_isConfigured) {
        beginRun();
    }
}

// m_run is cleared before cancel is called, so any answer that cancel triggers at once already
// fails current(run).
void FavoriteCloudSync::cancelRun() {
    if (m_run) {
        const auto run = std::move(m_run);
        m_run.reset();
        run->cancellation->cancel();
    }
}

// The old run is cancelled before the new Run exists, so its late answers compare unequal to
// m_run.
void FavoriteCloudSync::beginRun() {
    cancelRun();
    m_run = std::make_shared<Run>();
    setStatusText(kStatusSyncing);
    stepZone();
}

// The callback keeps its own copy of run, both to keep it alive and to compare it with m_run when
// the answer arrives.
void FavoriteCloudSync::stepZone() {
    const auto run = m_run;
    QPointer<FavoriteCloudSync> self(this);
    m_service->saveZone(kZoneName, run->cancellation, [self, run](CloudStatus error) {
        if (!self || !self->current(run)) {
            return;
        }
        if (error) {
            self->fail(*error);
        } else {
            self->stepAccount();
        }
    });
}

void FavoriteCloudSync::stepAccount() {
    const auto run = m_run;
    QPointer<FavoriteCloudSync> self(this);
    m_service->accountStatus(run->cancellation, [self, run](CloudResult<CloudAccountStatus> status) {
        if (!self || !self->current(run)) {
            return;
        }
        if (!status.ok()) {
            self->fail(status.error());
        } else if (status.value() != CloudAccountStatus::available) {
            self->fail(CloudError::notAuthenticated());
        } else if (self->m_favoriteStore && self->m_clipStore) {
            self->stepDownloadCategories();
        } else {
            self->stepUpload();
        }
    });
}

void FavoriteCloudSync::stepDownloadCategories() {
    downloadThenApply(FavoriteCloudRecords::kCategoryType, &FavoriteCloudSync::applyCategories);
}

// apply is a member function pointer; it is called on self only for a current run with a good
// answer.
void FavoriteCloudSync::downloadThenApply(const QString& recordType, ApplyStep apply) {
    const auto run = m_run;
    QPointer<FavoriteCloudSync> self(this);
    m_service->queryRecords(kZoneName, recordType, run->cancellation,
                            [self, run, apply](CloudResult<QList<CloudQueryEntry>> answer) {
                                if (!self || !self->current(run)) {
                                    return;
                                }
                                if (!answer.ok()) {
                                    self->fail(answer.error());
                                    return;
                                }
                                (self.data()->*apply)(answer.value());
                            });
}

void FavoriteCloudSync::applyCategories(const QList<CloudQueryEntry>& entries) {
    std::optional<QString> failure;
    const auto outer = inOneTransaction([&] {
        // A record equal to the local row would rewrite it unchanged.
        QHash<QUuid, FavoriteCategory> local;
        // storeWork catches the exception, so an early return here ends the transaction normally
        // and commits whatever was written so far.
        if ((failure = storeWork([&] {
                 for (const FavoriteCategory& category : m_favoriteStore->fetchCategories()) {
                     local.insert(category.id, category);
                 }
             }))) {
            return;
        }
        for (const CloudQueryEntry& entry : entries) {
            // Entries whose result is not a record, or that do not read as a category, are skipped
            // without ending the run.
            const auto* record = std::get_if<CloudRecord>(&entry.result);
            const auto category = record ? FavoriteCloudRecords::toCategory(*record) : std::nullopt;
            if (!category) {
                continue;  // unreadable records are skipped
            }
            const auto known = local.constFind(category->id);
            if (known != local.cend() && *known == *category) {
                continue;
            }
            // The store decides the merge: a newer stored row is kept, and equal updatedAt lets
            // the incoming category win.
            if ((failure = storeWork([&] { m_favoriteStore->upsertCategoryFromSync(*category); }))) {
                return;
            }
        }
    });
    // An error from a record is preferred over one from the transaction itself; either ends the
    // run before items are downloaded.
    if (failure || outer) {
        fail(failure ? *failure : *outer);
        return;
    }
    stepDownloadItems();
}

void FavoriteCloudSync::stepDownloadItems() {
    downloadThenApply(FavoriteCloudRecords::kItemType, &FavoriteCloudSync::applyItems);
}

void FavoriteCloudSync::applyItems(const QList<CloudQueryEntry>& entries) {
    std::optional<QString> failure;
    const auto outer = inOneTransaction([&] {
        // Built from every local category's items, so an item is found here only if its category
        // has a local row.
        QHash<QUuid, FavoriteItem> local;
        if ((failure = storeWork([&] {
                 for (const FavoriteCategory& category : m_favoriteStore->fetchCategories()) {
                     for (const FavoriteItem& item : m_favoriteStore->fetchItems(category.id)) {
                         local.insert(item.id, item);
                     }
                 }
             }))) {
            return;
        }
        for (const CloudQueryEntry& entry : entries) {
            const auto* record = std::get_if<CloudRecord>(&entry.result);
            const auto item = record ? FavoriteCloudRecords::toItem(*record) : std::nullopt;
            if (!item) {
                continue;
            }
            // An item whose category exists nowhere fails the foreign key,
            // and with it the run; what was applied before it stays. An item
            // equal to its local row needs no write.
            const auto known = local.constFind(item->id);
            // When the item equals its local row, the write is skipped, failure keeps its earlier
            // empty value, and the loop goes on to the snapshot.
            if ((known == local.cend() || !(*known == *item)) &&
                (failure = storeWork([&] { m_favoriteStore->upsertItemFromSync(*item); }))) {
                return;
            }
            // The snapshot's clip is imported even when the item itself needed no write.
            if (!item->snapshotData) {
                continue;
            }
            // The snapshot's clip joins the history by the rules of any
            // arriving clip: unless it is there already, dated no later than
            // now, unpinned, its files created under names nothing holds.
            // Problems with one snapshot are not the run's.
            storeWork([&] {
                ArrivingClip::store(SyncClipPayload::fromSnapshotData(*item->snapshotData),
                                    *m_clipStore, AppPaths::attachmentsDirectory(), now());
            });
        }
    });
    if (failure || outer) {
        fail(failure ? *failure : *outer);
        return;
    }
    stepUpload();
}

// The records of one download are applied in one transaction (each store
// call a savepoint inside it): hundreds of separate commits took seconds.
// A failing record ends the loop; the records applied before it commit.
std::optional<QString> FavoriteCloudSync::inOneTransaction(const std::function<void()>& work) {
    // The connection argument is unused; the work makes its own store calls inside this one write,
    // and any error thrown by the write becomes the returned description.
    return storeWork([&] { m_clipStore->dbQueue().write([&](sqlite::Connection&) { work(); }); });
}

// All categories go into the list before any item, so each item's category is sent in the same or
// an earlier batch. For example, 3 categories holding 150 items each make 453 records: batches
// 0–199, 200–399 and 400–452.
void FavoriteCloudSync::stepUpload() {
    if (!m_favoriteStore) {
        succeed(kStatusSynced);
        return;
    }
    QList<CloudRecord> records;
    const auto error = storeWork([&] {
        const QList<FavoriteCategory> categories = m_favoriteStore->fetchCategories();
        for (const FavoriteCategory& category : categories) {
            records.append(FavoriteCloudRecords::fromCategory(category));
        }
        for (const FavoriteCategory& category : categories) {
            for (const FavoriteItem& item : m_favoriteStore->fetchItems(category.id)) {
                records.append(FavoriteCloudRecords::fromItem(item));
            }
        }
    });
    if (error) {
        fail(*error);
        return;
    }
    if (records.isEmpty()) {
        succeed(kStatusNothingToSync);
        return;
    }
    // m_run is the current run here, because this is called directly from a merge step that was
    // only reached for the current run.
    m_run->upload = std::move(records);
    uploadBatch(0);
}

void FavoriteCloudSync::uploadBatch(int from) {
    const auto run = m_run;
    // A list split exactly into batches ends here. For example, with 400 records, the answer to
    // the batch at 200 calls uploadBatch(400), which succeeds.
    if (from >= run->upload.size()) {
        succeed(kStatusSynced);
        return;
    }
    // mid clamps at the end, and next uses the real batch size: from 400 with 453 records sends 53
    // and continues at 453, which succeeds.
    const QList<CloudRecord> batch = run->upload.mid(from, kBatchSize);
    QPointer<FavoriteCloudSync> self(this);
    // Per-record outcomes (a record changed on the server meanwhile) are
    // left to the next run's merge; only an error of the call ends the run.
    m_service->modifyRecords(kZoneName, batch, {}, CloudSavePolicy::ifServerRecordUnchanged, run->cancellation,
                             [self, run, next = from + static_cast<int>(batch.size())](
                                 CloudResult<CloudModifyOutcome> answer) {
                                 if (!self || !self->current(run)) {
                                     return;
                                 }
                                 if (!answer.ok()) {
                                     self->fail(answer.error());
                                 } else {
                                     self->uploadBatch(next);
                                 }
                             });
}

// m_run is cleared first, so answers still arriving for this run are dropped.
// favoriteStoreDidChange is posted on every success, even when nothing was downloaded.
void FavoriteCloudSync::succeed(const QString& status) {
    m_run.reset();
    setStatusText(status);
    setAvailable(true);
    IOSAppPreferences::setFavoriteCloudSyncLastStatus(status);
    NotificationCenter::defaultCenter().post(NotificationCenter::favoriteStoreDidChange);
    Q_EMIT runFinished(true);
}

// Not being signed in gets its own status without the failure prefix; every other error goes to
// the text form below.
void FavoriteCloudSync::fail(const CloudError& error) {
    if (error.isNotAuthenticated()) {
        m_run.reset();
        qCWarning(lcTessik, "Favorite cloud sync: %s", qUtf8Printable(error.description()));
        setStatusText(kStatusSignIn);
        setAvailable(false);
        IOSAppPreferences::setFavoriteCloudSyncLastStatus(kStatusSignIn);
        Q_EMIT runFinished(false);
        return;
    }
    fail(error.description());
}

void FavoriteCloudSync::fail(const QString& description) {
    m_run.reset();
    qCWarning(lcTessik, "Favorite cloud sync: %s", qUtf8Printable(description));
    const QString status = kStatusFailedPrefix + description;
    setStatusText(status);
    setAvailable(false);
    IOSAppPreferences::setFavoriteCloudSyncLastStatus(status);
    Q_EMIT runFinished(false);
}

// Checks only the preference, not configure; the record goes into the change queue even while a
// full run is under way.
void FavoriteCloudSync::pushCategory(const FavoriteCategory& category) {
    if (isEnabled()) {
        modifyOne({FavoriteCloudRecords::fromCategory(category)}, {});
    }
}

void FavoriteCloudSync::pushItem(const FavoriteItem& item) {
    if (isEnabled()) {
        modifyOne({FavoriteCloudRecords::fromItem(item)}, {});
    }
}

void FavoriteCloudSync::deleteRemoteCategory(const QUuid& id) {
    if (isEnabled()) {
        modifyOne({}, {CloudRecordID{FavoriteCloudRecords::kCategoryType, uuidText(id)}});
    }
}

void FavoriteCloudSync::deleteRemoteItem(const QUuid& id) {
    if (isEnabled()) {
        modifyOne({}, {CloudRecordID{FavoriteCloudRecords::kItemType, uuidText(id)}});
    }
}

void FavoriteCloudSync::modifyOne(const QList<CloudRecord>& save, const QList<CloudRecordID>& remove) {
    // m_pendingChanges counts both queued changes and the one in flight; it drops only when an
    // answer arrives.
    m_changes.push_back(Change{save, remove});
    ++m_pendingChanges;
    if (!m_changeInFlight) {
        sendNextChange();
    }
}

// Single-record changes go one at a time, in the order they were made: a
// favourite deleted with its category and then saved under the category it
// moved to must not have its save overtaken by the delete.
void FavoriteCloudSync::sendNextChange() {
    // Clearing the flag when the queue runs dry is what lets the next modifyOne send at once.
    if (m_changes.empty()) {
        m_changeInFlight = false;
        return;
    }
    m_changeInFlight = true;
    // The front is copied before it is popped, because the callback runs later and needs nothing
    // from the queue.
    const Change change = std::move(m_changes.front());
    m_changes.pop_front();
    QPointer<FavoriteCloudSync> self(this);
    // Never cancelled and never shown: the next full run uploads local
    // records again (a failed delete is not retried).
    m_service->modifyRecords(kZoneName, change.save, change.remove, CloudSavePolicy::ifServerRecordUnchanged,
                             nullptr, [self](CloudResult<CloudModifyOutcome> answer) {
                                 if (!self) {
                                     return;
                                 }
                                 if (!answer.ok()) {
                                     qCWarning(lcTessik, "Favorite cloud change: %s",
                                               qUtf8Printable(answer.error().description()));
                                 }
                                 // The count drops and the next change is sent before
                                 // changeFinished is emitted, so a listener sees the updated
                                 // count. Once this object is gone, the rest of the queue is never
                                 // sent.
                                 --self->m_pendingChanges;
                                 self->sendNextChange();
                                 Q_EMIT self->changeFinished();
                             });
}

void FavoriteCloudSync::setStatusText(const QString& text) {
    // Emits only on a real change, so repeated identical statuses raise no signal.
    if (m_statusText != text) {
        m_statusText = text;
        Q_EMIT statusTextChanged();
    }
}

void FavoriteCloudSync::setAvailable(bool available) {
    if (m_isAvailable != available) {
        m_isAvailable = available;
        Q_EMIT isAvailableChanged();
    }
}

} // namespace tessik
