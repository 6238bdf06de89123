#include "FavoriteCloudSync.h"

#include "favorites/FavoriteCloudApply.h"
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

#include <QPointer>
#include <QTimer>

#include <atomic>

namespace tessik {

struct FavoriteCloudSync::Run {
    CloudCancellationPtr cancellation = std::make_shared<CloudCancellation>();
    std::atomic<bool> stopped = false;  // read by the worker
    QPointer<QTimer> deadline;  // deleted later: it may be what ends the run
    QList<CloudQueryEntry> categories;
    QList<CloudQueryEntry> items;
    QList<CloudRecord> upload;
    int failedDownloads = 0;
    int failedUploads = 0;

    void stop() {
        stopped = true;
        if (deadline) {
            deadline->stop();
            deadline->deleteLater();
        }
        cancellation->cancel();
    }
};

FavoriteCloudSync::FavoriteCloudSync(std::shared_ptr<CloudRecordService> service, QObject* parent)
    : QObject(parent), m_service(std::move(service)), m_attachmentsFolder(AppPaths::attachmentsDirectory()) {
    m_pool.setMaxThreadCount(1);
}

FavoriteCloudSync::~FavoriteCloudSync() {
    cancelRun();
    m_pool.waitForDone();
}

bool FavoriteCloudSync::isEnabled() const {
    return IOSAppPreferences::favoriteCloudSyncEnabled();
}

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

void FavoriteCloudSync::syncNow() {
    beginRun();
}

void FavoriteCloudSync::startSync() {
    if (m_isConfigured) {
        beginRun();
    }
}

void FavoriteCloudSync::cancelRun() {
    if (m_run) {
        const auto run = std::move(m_run);
        m_run.reset();
        run->stop();
    }
}

void FavoriteCloudSync::beginRun() {
    cancelRun();
    m_run = std::make_shared<Run>();
    auto* deadline = new QTimer(this);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, this, [this] {
        // Every request has its own deadline; this one bounds the whole.
        fail(QStringLiteral("同步在 %1 秒内没有完成").arg((m_runDeadlineMs + 999) / 1000));
    });
    deadline->start(m_runDeadlineMs);
    m_run->deadline = deadline;
    setStatusText(kStatusSyncing);
    stepZone();
}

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
            self->succeed(kStatusSynced);  // no stores handed over: nothing to merge or send
        }
    });
}

void FavoriteCloudSync::stepDownloadCategories() {
    download(FavoriteCloudRecords::kCategoryType, [this](QList<CloudQueryEntry> entries) {
        m_run->categories = std::move(entries);
        download(FavoriteCloudRecords::kItemType, [this](QList<CloudQueryEntry> items) {
            m_run->items = std::move(items);
            stepApply();
        });
    });
}

void FavoriteCloudSync::download(const QString& recordType, std::function<void(QList<CloudQueryEntry>)> next) {
    const auto run = m_run;
    QPointer<FavoriteCloudSync> self(this);
    m_service->queryRecords(kZoneName, recordType, run->cancellation,
                            [self, run, next = std::move(next)](CloudResult<QList<CloudQueryEntry>> answer) {
                                if (!self || !self->current(run)) {
                                    return;
                                }
                                if (!answer.ok()) {
                                    self->fail(answer.error());
                                    return;
                                }
                                next(std::move(answer.value()));
                            });
}

// The merge and the reading of the upload go to a worker: with large
// favourites they take seconds of database and file work, and the window
// must answer meanwhile.
void FavoriteCloudSync::stepApply() {
    const auto run = m_run;
    FavoriteStore* favorites = m_favoriteStore;
    std::shared_ptr<ClipStore> clips = m_clipStore;
    m_pool.start([this, run, favorites, clips, folder = m_attachmentsFolder, now = tessik::now()] {
        FavoriteCloudApply::Outcome outcome = FavoriteCloudApply::run(
            *favorites, *clips, run->categories, run->items, folder, now, run->stopped);
        // The destructor waits for the pool, so `this` outlives the call.
        QMetaObject::invokeMethod(this, [this, run, outcome = std::move(outcome)]() mutable {
            if (current(run)) {
                applied(std::move(outcome));
            }
        }, Qt::QueuedConnection);
    });
}

void FavoriteCloudSync::applied(FavoriteCloudApply::Outcome outcome) {
    m_run->categories.clear();
    m_run->items.clear();
    if (outcome.failure) {
        fail(*outcome.failure);
        return;
    }
    m_run->failedDownloads = outcome.failedDownloads;
    if (outcome.localRecords == 0) {
        succeed(kStatusNothingToSync);
        return;
    }
    m_run->upload = std::move(outcome.upload);
    uploadBatch(0);
}

void FavoriteCloudSync::uploadBatch(int from) {
    const auto run = m_run;
    if (from >= run->upload.size()) {
        const int failed = run->failedDownloads + run->failedUploads;
        if (failed > 0) {
            // The rest was merged: the window shows it, the status says what failed.
            NotificationCenter::defaultCenter().post(NotificationCenter::favoriteStoreDidChange);
            fail(QStringLiteral("%1 条记录未能同步（下载 %2，上传 %3）")
                     .arg(failed)
                     .arg(run->failedDownloads)
                     .arg(run->failedUploads));
        } else {
            succeed(kStatusSynced);
        }
        return;
    }
    const QList<CloudRecord> batch = run->upload.mid(from, kBatchSize);
    QPointer<FavoriteCloudSync> self(this);
    // A record the server did not take (refused, or changed there
    // meanwhile: the next run merges it) does not end the run, but the run
    // does not end as a success either.
    m_service->modifyRecords(kZoneName, batch, {}, CloudSavePolicy::ifServerRecordUnchanged, run->cancellation,
                             [self, run, next = from + static_cast<int>(batch.size())](
                                 CloudResult<CloudModifyOutcome> answer) {
                                 if (!self || !self->current(run)) {
                                     return;
                                 }
                                 if (!answer.ok()) {
                                     self->fail(answer.error());
                                     return;
                                 }
                                 const CloudModifyOutcome& outcome = answer.value();
                                 run->failedUploads +=
                                     static_cast<int>(outcome.failed.size() + outcome.conflicted.size());
                                 self->uploadBatch(next);
                             });
}

void FavoriteCloudSync::succeed(const QString& status) {
    endRun();
    setStatusText(status);
    setAvailable(true);
    IOSAppPreferences::setFavoriteCloudSyncLastStatus(status);
    NotificationCenter::defaultCenter().post(NotificationCenter::favoriteStoreDidChange);
    Q_EMIT runFinished(true);
}

void FavoriteCloudSync::fail(const CloudError& error) {
    if (error.isNotAuthenticated()) {
        endRun();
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
    endRun();
    qCWarning(lcTessik, "Favorite cloud sync: %s", qUtf8Printable(description));
    const QString status = kStatusFailedPrefix + description;
    setStatusText(status);
    setAvailable(false);
    IOSAppPreferences::setFavoriteCloudSyncLastStatus(status);
    Q_EMIT runFinished(false);
}

void FavoriteCloudSync::endRun() {
    if (m_run) {
        const auto run = std::move(m_run);
        m_run.reset();
        run->stop();  // its requests still under way (after the deadline) end too
    }
}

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
    if (m_changes.empty()) {
        m_changeInFlight = false;
        return;
    }
    m_changeInFlight = true;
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
                                 --self->m_pendingChanges;
                                 self->sendNextChange();
                                 Q_EMIT self->changeFinished();
                             });
}

void FavoriteCloudSync::setStatusText(const QString& text) {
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
