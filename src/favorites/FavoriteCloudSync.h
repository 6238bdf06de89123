#pragma once

#include "cloud/CloudRecordService.h"
#include "favorites/FavoriteCloudApply.h"
#include "favorites/FavoriteModel.h"

#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QUuid>

#include <deque>
#include <functional>
#include <memory>

namespace tessik {

class ClipStore;
class FavoriteStore;

// Mirrors the favourites into the user's cloud zone "tessik_favorites".
//
// A full run makes sure the zone exists, checks the account, downloads every
// category and item and merges them into the favourite store (the later
// updatedAt wins, equal times let the cloud win; nothing is deleted locally;
// times far ahead of this device's clock count as now), adds the clips of
// downloaded snapshots to the history as arriving clips, then uploads every
// local category and item in batches of at most 200 records. Single-record
// saves and deletes mirror the user's changes in between.
//
// A run succeeds only when every record came down whole and every upload
// was taken; otherwise its status says how many records failed. Records
// that do not read as favourites, and favourites whose category exists
// nowhere, are skipped (the latter with a log line). A run ends within
// kRunDeadlineMs whatever the server does.
//
// Main thread: the published properties change there and the service
// answers there. The merge and the reading of the upload run on a worker
// thread of this object (FavoriteCloudApply), so the window keeps answering.
// A new full run cancels the one under way; a cancelled run stops at its
// next step and writes no status.
class FavoriteCloudSync : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusTextChanged)
    Q_PROPERTY(bool isAvailable READ isAvailable NOTIFY isAvailableChanged)
    Q_PROPERTY(bool isEnabled READ isEnabled NOTIFY isEnabledChanged)

public:
    static constexpr int kBatchSize = 200;
    // The longest a full run may take, all requests included.
    static constexpr int kRunDeadlineMs = 10 * 60 * 1000;
    static inline const QString kZoneName = QStringLiteral("tessik_favorites");

    // Status lines.
    static inline const QString kStatusOff = QStringLiteral("未开启");
    static inline const QString kStatusSwitchedOff = QStringLiteral("已关闭");
    static inline const QString kStatusSyncing = QStringLiteral("同步中…");
    static inline const QString kStatusSynced = QStringLiteral("已同步");
    static inline const QString kStatusNothingToSync = QStringLiteral("无收藏可同步");
    static inline const QString kStatusSignIn = QStringLiteral("请登录云端账户");
    static inline const QString kStatusFailedPrefix = QStringLiteral("同步失败: ");

    explicit FavoriteCloudSync(std::shared_ptr<CloudRecordService> service, QObject* parent = nullptr);
    ~FavoriteCloudSync() override;

    QString statusText() const { return m_statusText; }
    bool isAvailable() const { return m_isAvailable; }
    // The preference "favoriteCloudSyncEnabled".
    bool isEnabled() const;
    // For tests: a shorter deadline for full runs.
    void setRunDeadline(int ms) { m_runDeadlineMs = ms; }
    // A full run is under way.
    bool isRunning() const { return m_run != nullptr; }
    // Single-record saves and deletes not yet answered.
    int pendingChanges() const { return m_pendingChanges; }

    // First call only: remembers the stores and, with the preference on,
    // starts a full run. `clipStore` receives the clips of downloaded
    // snapshots; `favoriteStore` is the clip store's favourites.
    void configure(FavoriteStore* favoriteStore, std::shared_ptr<ClipStore> clipStore);
    bool isConfigured() const { return m_isConfigured; }

    // Saves the preference; on, starts a full run (once configured); off,
    // cancels the run under way and shows "已关闭".
    Q_INVOKABLE void setEnabled(bool enabled);
    // Cancels the run under way and starts a new one, whatever the
    // preference says.
    Q_INVOKABLE void syncNow();
    // A full run when configured, cancelling the one under way.
    void startSync();

    // With the preference on, save or delete the one record in the
    // background; failures are logged and left for the next full run.
    void pushCategory(const FavoriteCategory& category);
    void pushItem(const FavoriteItem& item);
    void deleteRemoteCategory(const QUuid& id);
    void deleteRemoteItem(const QUuid& id);

Q_SIGNALS:
    void statusTextChanged();
    void isAvailableChanged();
    void isEnabledChanged();
    // A full run ended (not when it was cancelled): with success or not.
    void runFinished(bool success);
    // A single-record save or delete was answered.
    void changeFinished();

private:
    struct Run;

    void beginRun();
    void cancelRun();
    void endRun();
    void stepZone();
    void stepAccount();
    void stepDownloadCategories();
    // Queries one record type of the zone and hands the answer on, unless
    // the run has been replaced or the query failed.
    void download(const QString& recordType, std::function<void(QList<CloudQueryEntry>)> next);
    void stepApply();
    void applied(FavoriteCloudApply::Outcome outcome);
    void uploadBatch(int from);
    void succeed(const QString& status);
    void fail(const CloudError& error);
    void fail(const QString& description);
    // Whether `run` is still the run under way; a cancelled run's answers
    // are dropped.
    bool current(const std::shared_ptr<Run>& run) const { return run && run == m_run; }
    void modifyOne(const QList<CloudRecord>& save, const QList<CloudRecordID>& remove);
    void sendNextChange();

    void setStatusText(const QString& text);
    void setAvailable(bool available);

    std::shared_ptr<CloudRecordService> m_service;
    QThreadPool m_pool;  // the merge of a run's download, one at a time
    QString m_attachmentsFolder;
    int m_runDeadlineMs = kRunDeadlineMs;
    FavoriteStore* m_favoriteStore = nullptr;
    std::shared_ptr<ClipStore> m_clipStore;
    bool m_isConfigured = false;
    QString m_statusText = kStatusOff;
    bool m_isAvailable = false;
    std::shared_ptr<Run> m_run;  // the full run under way (the "sync task")
    struct Change {
        QList<CloudRecord> save;
        QList<CloudRecordID> remove;
    };
    std::deque<Change> m_changes;  // single-record changes not yet sent
    bool m_changeInFlight = false;
    int m_pendingChanges = 0;
};

} // namespace tessik
