#pragma once

#include "capture/ClipItem.h"
#include "capture/PasteboardMonitor.h"
#include "cloud/CloudAccount.h"
#include "favorites/FavoriteModel.h"
#include "platform/Clock.h"
#include "platform/Pasteboard.h"

#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QThreadPool>
#include <QSet>
#include <QString>
#include <QUuid>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QThread;

namespace tessik {

class AttachmentJanitor;
class ClipCaptureService;
class ClipStore;
class CloudRecordService;
class FavoriteCloudSync;
class FavoriteStore;
class SyncCoordinator;
class SyncEngine;

// What the controller works against; the defaults are the application's.
struct IOSAppStateOptions {
    // Runs `step` once, `delay` from now, on the main thread, unless
    // `context` is gone by then.
    using Scheduler =
        std::function<void(std::chrono::nanoseconds delay, QObject* context, std::function<void()> step)>;

    Pasteboard* pasteboard = nullptr;  // the system clipboard
    QString attachmentsDir;            // AppPaths::attachmentsDirectory()
    double captureInterval = PasteboardMonitor::kDefaultInterval;
    // Where captures are hashed, their attachments written and their rows
    // inserted. By default the clipboard worker's thread when the pasteboard
    // is a WorkerPasteboard, else a thread of the controller's own,
    // "tessik.capture".
    QThread* captureThread = nullptr;
    Scheduler scheduler;               // a main-thread timer
    Clock clock;                       // the wall clock (attachment ages)
    SyncEngine* syncEngine = nullptr;  // SyncEngine::shared()
    // The favourites' cloud: by default the WebDAV server of the user's
    // cloud account, with its password in the desktop keyring.
    std::shared_ptr<CloudRecordService> cloudService;
    CloudAccountBackend cloudAccountBackend;  // functions left empty take the defaults
};

// The application's central controller: it opens the clip store, runs
// pasteboard capture and holds the state every screen shows. Screens read its
// properties (each with a change signal, for QML) and call one operation per
// user action; they never reach the stores themselves.
//
// Main thread only. Store errors never leave this class: each operation logs
// one line through lcTessik (a fixed prefix and the error's description) and
// leaves the properties as they were.
class IOSAppState : public QObject {
    Q_OBJECT
    // The lists hold previews (ClipItem::preview): operations given a listed
    // clip read the whole clip from the store when they need its content.
    Q_PROPERTY(QList<tessik::ClipItem> clips READ clips NOTIFY clipsChanged)
    Q_PROPERTY(QList<tessik::ClipItem> favoriteClips READ favoriteClips NOTIFY favoriteClipsChanged)
    Q_PROPERTY(QList<tessik::FavoriteCategory> favoriteCategories READ favoriteCategories
                   NOTIFY favoriteCategoriesChanged)
    // Optional ids and the toast read as their text, empty for none.
    Q_PROPERTY(QString selectedCategoryID READ selectedCategoryIDText NOTIFY selectedCategoryIDChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(QString selectedClipID READ selectedClipIDText NOTIFY selectedClipIDChanged)
    Q_PROPERTY(bool isPaused READ isPaused NOTIFY isPausedChanged)
    Q_PROPERTY(QString toastMessage READ toastMessageText NOTIFY toastMessageChanged)

public:
    // How many clips the history list holds.
    static constexpr int kListLimit = 200;
    static constexpr std::chrono::nanoseconds kToastDuration{1'800'000'000};
    // After history changes made elsewhere the attachments are swept at most
    // this often (seconds): new captures prune the oldest clips once the
    // history is full, but a sweep per capture would be wasted work.
    static constexpr double kChangeSweepInterval = 600.0;

    using Scheduler = IOSAppStateOptions::Scheduler;
    using Options = IOSAppStateOptions;

    // Starts up over `store`, or over the standard store when none is given
    // (a store that cannot be opened stops the process).
    explicit IOSAppState(std::shared_ptr<ClipStore> store = nullptr, Options options = {},
                         QObject* parent = nullptr);
    ~IOSAppState() override;

    const QList<ClipItem>& clips() const { return m_clips; }
    const QList<ClipItem>& favoriteClips() const { return m_favoriteClips; }
    const QList<FavoriteCategory>& favoriteCategories() const { return m_favoriteCategories; }
    const std::optional<QUuid>& selectedCategoryID() const { return m_selectedCategoryID; }
    const QString& searchText() const { return m_searchText; }
    void setSearchText(const QString& text);
    const std::optional<QUuid>& selectedClipID() const { return m_selectedClipID; }
    bool isPaused() const { return m_isPaused; }
    const std::optional<QString>& toastMessage() const { return m_toastMessage; }

    QString selectedCategoryIDText() const;
    QString selectedClipIDText() const;
    QString toastMessageText() const { return m_toastMessage.value_or(QString()); }

    const std::shared_ptr<ClipStore>& store() const { return m_store; }
    ClipCaptureService* captureService() const { return m_captureService; }
    // Local-network sync, for the settings screen.
    SyncCoordinator* syncCoordinator() const { return m_syncCoordinator; }
    // The favourites' cloud sync and the cloud account, for the settings
    // screen (children of this object).
    FavoriteCloudSync* favoriteCloudSync() const { return m_favoriteCloudSync; }
    CloudAccount* cloudAccount() const { return m_cloudAccount; }
    AttachmentJanitor& attachmentJanitor() const { return *m_janitor; }

    // Re-reads `clips` (the search result for a non-empty searchText, else the
    // recent list; at most kListLimit) and keeps the selection on a listed
    // clip, or moves it to the first one.
    Q_INVOKABLE void reload();
    // The same, with the query run on a worker: the list changes when it
    // answers, unless a later reload came first. For the search field, whose
    // query over long texts may take a second, and for changes made
    // elsewhere.
    void reloadInBackground();
    // Reads the pasteboard now, unless capture is paused.
    Q_INVOKABLE void refreshFromPasteboard();
    // Puts the clip on the pasteboard (only its text with `plainTextOnly`)
    // and confirms it with a toast.
    Q_INVOKABLE void copy(const tessik::ClipItem& item, bool plainTextOnly);
    // Shows `message` for kToastDuration; a later toast is not cut short by
    // an earlier one's end.
    Q_INVOKABLE void showToast(const QString& message);
    Q_INVOKABLE void togglePin(const tessik::ClipItem& item);
    Q_INVOKABLE void deleteClip(const tessik::ClipItem& item);
    // Flips isPaused, saves it and stops or starts capture.
    Q_INVOKABLE void togglePause();
    // Saves and applies one of the allowed limits (100, 200, 500, 1000),
    // pruning at once; any other value is ignored.
    Q_INVOKABLE void setHistoryLimit(int limit);
    Q_INVOKABLE int historyLimit() const;
    // Deletes every clip that is not pinned.
    Q_INVOKABLE void clearUnpinned();
    Q_INVOKABLE void selectClip(const tessik::ClipItem& item);

    // Favourites. Each change goes to the favourite store first, then to the
    // cloud sync (which mirrors it when enabled), then
    // "tessik.favoriteStoreDidChange" is posted and the observation reloads
    // the favourites in a later step. Store errors are logged with the
    // operation's prefix and change nothing.

    // Re-reads the categories, keeps or repairs the category selection (the
    // saved lastFavoriteCategoryID, else the first category), lists the
    // selected category's clips into favoriteClips and keeps the clip
    // selection on one of them, or moves it to the first.
    void reloadFavorites();
    // Selects the category and remembers it across launches.
    void selectCategory(const QUuid& id);
    // Files the clip in the category (a clip already there keeps its
    // favourite, which is pushed again) and shows "已加入收藏".
    void addFavorite(const ClipItem& item, const QUuid& categoryId);
    // Removes the clip from the selected category; nothing without one.
    void removeFavorite(const ClipItem& item);
    // A clip dropped on a category tab: moved there from the source category
    // (by default the selected one) when it is a favourite there, otherwise
    // added; shows "已归类". A clip found neither in the lists nor in the
    // history is ignored.
    void dropClip(const QUuid& clipId, const QUuid& targetCategoryId,
                  std::optional<QUuid> sourceCategoryId = std::nullopt);
    // Makes the category (after all others) and selects it.
    void createCategory(const QString& name);
    void renameCategory(const QUuid& id, const QString& name);
    // Deletes the category under `policy`; the cloud loses its record and
    // those of its favourites, and favourites moved elsewhere are pushed
    // under their new category.
    void deleteCategory(const QUuid& id, const CategoryDeletePolicy& policy);
    // The number of favourites in the category; 0 when it cannot be read.
    int favoriteCount(const QUuid& id) const;
    // Switches the favourites' cloud sync on or off (saved).
    void setFavoriteCloudSyncEnabled(bool enabled);

    // The clip to show for a selection: with no id the first of `clips`,
    // otherwise the listed clip with that id; none when there is no such clip.
    static std::optional<ClipItem> clipForSelection(const std::optional<QUuid>& id,
                                                    const QList<ClipItem>& clips);

Q_SIGNALS:
    void clipsChanged();
    void favoriteClipsChanged();
    void favoriteCategoriesChanged();
    void selectedCategoryIDChanged();
    void searchTextChanged();
    void selectedClipIDChanged();
    void isPausedChanged();
    void toastMessageChanged();

private:
    void startUp(std::shared_ptr<ClipStore> store);
    // The whole clip behind a listed one (a preview): from the history, else
    // from the selected category's favourites; none when neither holds it.
    // Throws store errors.
    std::optional<ClipItem> wholeClip(const ClipItem& item) const;
    // Hands a clip this device has just recorded (its preview) to
    // local-network sync, and keeps its text length for the list.
    void pushRecordedClip(const ClipItem& item);
    void observeStoreChanges();
    void observeFavoriteChanges();
    FavoriteStore& favoriteStore() const;
    void postFavoritesChanged();
    void setFavoriteCategories(QList<FavoriteCategory> categories);
    void setFavoriteClips(QList<ClipItem> clips);
    void setSelectedCategoryID(const std::optional<QUuid>& id);
    // The later step of a "tessik.clipStoreDidChange" notification: the
    // list reloads in the background (a capture or a sync run may still hold
    // the database, and a long text costs its read), never on this thread.
    void historyDidChange();
    void setClips(QList<ClipItem> clips);
    static std::unique_ptr<QThreadPool> makeSerialPool();
    static QList<ClipItem> loadList(ClipStore& store, const QString& searchText);
    // Takes a freshly read list and keeps or moves the selection.
    void applyList(QList<ClipItem> loaded);
    // Lengths of the listed previews' whole texts: known ones from the
    // cache, the others counted on a pool thread (it reads whole texts) and
    // filled in when they arrive.
    void fillTextLengths(QList<ClipItem>& clips) const;
    void countTextLengths();
    void setSelectedClipID(const std::optional<QUuid>& id);
    void setToastMessage(const std::optional<QString>& message);
    // Names of attachment files the lists show besides the history rows.
    QSet<QString> shownAttachmentNames() const;
    void sweepAttachments();

    // Published.
    QList<ClipItem> m_clips;
    QList<ClipItem> m_favoriteClips;
    QList<FavoriteCategory> m_favoriteCategories;
    std::optional<QUuid> m_selectedCategoryID;
    QString m_searchText;
    std::optional<QUuid> m_selectedClipID;
    bool m_isPaused = false;
    std::optional<QString> m_toastMessage;
    quint64 m_toastSerial = 0;
    QHash<QUuid, qint64> m_textLengths;  // whole-text lengths by clip id
    bool m_countingLengths = false;
    // Bumped by every reload; a background load answers only if it is the latest.
    std::shared_ptr<std::atomic<quint64>> m_listGeneration = std::make_shared<std::atomic<quint64>>(0);
    std::unique_ptr<QThreadPool> m_listLoader = makeSerialPool();
    bool m_countAgain = false;

    Options m_options;
    std::shared_ptr<ClipStore> m_store;
    ClipCaptureService* m_captureService = nullptr;  // a child
    std::unique_ptr<QThread> m_captureThread;        // unless the options name one
    SyncCoordinator* m_syncCoordinator = nullptr;    // a child
    FavoriteCloudSync* m_favoriteCloudSync = nullptr;  // a child
    CloudAccount* m_cloudAccount = nullptr;            // a child
    QMetaObject::Connection m_observer;
    QMetaObject::Connection m_favoriteObserver;
    AttachmentJanitor* m_janitor = nullptr;  // a child
    TimePoint m_lastChangeSweep = 0;  // the last sweep not asked for by an operation
};

} // namespace tessik
