#include "IOSAppState.h"

#include "app/AttachmentJanitor.h"
#include "app/ExternalChangeWatcher.h"
#include "capture/ClipCaptureService.h"
#include "capture/PasteService.h"
#include "cloud/CloudDefaults.h"
#include "favorites/FavoriteCloudSync.h"
#include "favorites/FavoriteStore.h"
#include "favorites/FavoriteStoreMigration.h"
#include "sync/SyncCoordinator.h"
#include "sync/SyncEngine.h"
#include "platform/AppPaths.h"
#include "platform/Error.h"
#include "platform/IOSAppPreferences.h"
#include "platform/Logging.h"
#include "platform/NotificationCenter.h"
#include "platform/Uuid.h"
#include "platform/WorkerPasteboard.h"
#include "store/ClipStore.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>

namespace tessik {

namespace {

// Runs a store operation; on an error logs "<prefix><description>" once and
// returns false.
template <class Work>
bool attempt(const char* prefix, Work&& work) {
    QString description;
    try {
        work();
        return true;
    } catch (const Error& error) {
        description = error.description();
    } catch (const std::exception& error) {
        description = QString::fromLocal8Bit(error.what());
    }
    qCWarning(lcTessik, "%s", qUtf8Printable(QLatin1String(prefix) + description));
    return false;
}

void scheduleOnMainThread(std::chrono::nanoseconds delay, QObject* context,
                          std::function<void()> step) {
    const auto msecs = std::chrono::ceil<std::chrono::milliseconds>(delay);
    QTimer::singleShot(msecs, Qt::PreciseTimer, context, std::move(step));
}

std::shared_ptr<ClipStore> openStandardStore() {
    // The favourites' tables live in the same database.
    QList<Migration> later;
    FavoriteStoreMigration::registerV2(later);
    return ClipStore::makeShared(IOSAppPreferences::historyLimit(), later);
}

void addAttachmentNames(QSet<QString>& names, const ClipItem& item) {
    for (const auto& name : {item.richTextPath, item.imagePath, item.thumbnailPath}) {
        if (name) {
            names.insert(*name);
        }
    }
}

} // namespace

IOSAppState::IOSAppState(std::shared_ptr<ClipStore> store, Options options, QObject* parent)
    : QObject(parent), m_options(std::move(options)) {
    if (!m_options.pasteboard) {
        m_options.pasteboard = &Pasteboard::general();
    }
    if (m_options.attachmentsDir.isEmpty()) {
        m_options.attachmentsDir = AppPaths::attachmentsDirectory();
    }
    if (!m_options.scheduler) {
        m_options.scheduler = &scheduleOnMainThread;
    }
    if (!m_options.clock) {
        m_options.clock = &tessik::now;
    }
    startUp(std::move(store));
}

IOSAppState::~IOSAppState() {
    m_listLoader->waitForDone();
    // The capture service lets go of its processor on the capture thread,
    // which must still run then.
    delete m_captureService;
    if (m_captureThread) {
        m_captureThread->quit();
        m_captureThread->wait();
    }
}

// Start-up, in its order. The local-network sync coordinator and the
// favourite cloud sync join at the marked places; nothing is pushed to the
// network during start-up.
void IOSAppState::startUp(std::shared_ptr<ClipStore> store) {
    // 1. The published properties: empty lists, no selection, no toast, and
    // the pause the user chose in an earlier run.
    m_isPaused = IOSAppPreferences::isPausedRecording();

    // 2. The local-network sync coordinator and the favourite cloud sync
    // with the cloud account it signs in with.
    m_syncCoordinator = new SyncCoordinator(
        m_options.syncEngine ? *m_options.syncEngine : SyncEngine::shared(), this);
    m_cloudAccount = new CloudAccount(CloudDefaults::completeBackend(m_options.cloudAccountBackend), this);
    if (!m_options.cloudService) {
        m_options.cloudService = CloudDefaults::makeService(m_cloudAccount);
    }
    m_favoriteCloudSync = new FavoriteCloudSync(m_options.cloudService, this);
    // A new sign-in syncs at once when the user wants the favourites synced.
    connect(m_cloudAccount, &CloudAccount::signedIn, m_favoriteCloudSync, [this] {
        if (m_favoriteCloudSync->isEnabled()) {
            m_favoriteCloudSync->startSync();
        }
    });

    // 3. The history database: the given store or the standard one, whose
    // failure to open stops the process.
    m_store = store ? std::move(store) : openStandardStore();

    // 4. The clip store to the sync coordinator, which starts the engine when
    // local-network sync is enabled.
    m_syncCoordinator->configure(m_store);
    // 5. The favourite store and the clip store to the favourite cloud
    // sync, which starts a full run when cloud sync is enabled.
    m_favoriteCloudSync->configure(&m_store->favorites(), m_store);

    // 6. The history list, then the favourites.
    reload();
    reloadFavorites();

    // 7. Capture, running unless paused. The pasteboard is read here; the
    // rest of each capture runs on the capture thread.
    QThread* captureThread = m_options.captureThread;
    if (auto* clipboard = dynamic_cast<WorkerPasteboard*>(m_options.pasteboard); !captureThread && clipboard) {
        // The clipboard worker reads each new selection on its thread; the
        // capture that follows runs there too.
        captureThread = clipboard->worker().thread();
    }
    if (!captureThread) {
        m_captureThread = std::make_unique<QThread>();
        m_captureThread->setObjectName(QStringLiteral("tessik.capture"));
        m_captureThread->start();
        captureThread = m_captureThread.get();
    }
    auto* service = new ClipCaptureService(m_store, *m_options.pasteboard, m_options.captureInterval,
                                           m_options.attachmentsDir, this, captureThread);
    if (!m_isPaused) {
        service->start();
    }
    m_captureService = service;
    connect(service, &ClipCaptureService::clipRecorded, this, &IOSAppState::pushRecordedClip);
    if (m_isPaused) {
        m_captureService->stop();
    }

    // 8. History changes made elsewhere (capture, the sync engine).
    observeStoreChanges();
    // 9. Favourite changes: ours and those of a cloud run.
    observeFavoriteChanges();

    // Writes by other processes (tessik-cli) are announced like our own, so
    // the history and the favourites reload.
    auto* external = new ExternalChangeWatcher(m_store, this);
    connect(external, &ExternalChangeWatcher::changed, this, [] {
        NotificationCenter::defaultCenter().post(NotificationCenter::clipStoreDidChange);
        NotificationCenter::defaultCenter().post(NotificationCenter::favoriteStoreDidChange);
    });
    external->start();

    // Attachment files left behind by earlier runs.
    m_janitor = new AttachmentJanitor(m_store, m_options.attachmentsDir, m_options.clock, this);
    m_janitor->setExtraNames([this] { return shownAttachmentNames(); });
    m_lastChangeSweep = m_options.clock();
    m_janitor->request();
}

void IOSAppState::observeStoreChanges() {
    // The observer and its later step are tied to this object: both are
    // dropped once it is gone.
    m_observer = NotificationCenter::defaultCenter().addObserver(
        NotificationCenter::clipStoreDidChange, this, [this] {
            QMetaObject::invokeMethod(this, &IOSAppState::historyDidChange, Qt::QueuedConnection);
        });
}

void IOSAppState::observeFavoriteChanges() {
    m_favoriteObserver = NotificationCenter::defaultCenter().addObserver(
        NotificationCenter::favoriteStoreDidChange, this, [this] {
            QMetaObject::invokeMethod(this, &IOSAppState::reloadFavorites, Qt::QueuedConnection);
        });
}

void IOSAppState::historyDidChange() {
    reloadInBackground();

    // New captures prune the oldest clips once the history is full.
    const TimePoint current = m_options.clock();
    if (current - m_lastChangeSweep >= kChangeSweepInterval) {
        m_lastChangeSweep = current;
        sweepAttachments();
    }
}

// The clip pushed is the one this device has just recorded: not the first
// row on screen (a pinned clip or a search may sit there), and not the newest
// by time, which may be a clip another device dated ahead of this clock.
// Clips that arrived from other devices are not sent on.
void IOSAppState::pushRecordedClip(const ClipItem& item) {
    // Capture counted a long text's length already: the list that shows the
    // clip next need not read the text again to count it.
    if (item.wholeTextLength.value_or(0) > 0) {
        m_textLengths.insert(item.id, *item.wholeTextLength);
    }
    m_syncCoordinator->push(item);
}

void IOSAppState::setSearchText(const QString& text) {
    if (m_searchText != text) {
        m_searchText = text;
        Q_EMIT searchTextChanged();
    }
}

QString IOSAppState::selectedCategoryIDText() const {
    return m_selectedCategoryID ? uuidText(*m_selectedCategoryID) : QString();
}

QString IOSAppState::selectedClipIDText() const {
    return m_selectedClipID ? uuidText(*m_selectedClipID) : QString();
}

std::unique_ptr<QThreadPool> IOSAppState::makeSerialPool() {
    auto pool = std::make_unique<QThreadPool>();
    pool->setMaxThreadCount(1);
    return pool;
}

QList<ClipItem> IOSAppState::loadList(ClipStore& store, const QString& searchText) {
    // Previews: a row shows two lines and a card five, whatever the length
    // of the clip's text.
    return searchText.isEmpty() ? store.fetchRecentPreviews(kListLimit)
                                : store.searchPreviews(searchText, kListLimit);
}

void IOSAppState::reload() {
    ++*m_listGeneration;  // a search still running in the background is moot
    QList<ClipItem> loaded;
    if (attempt("IOSAppState reload: ", [&] { loaded = loadList(*m_store, m_searchText); })) {
        applyList(std::move(loaded));
    }
}

void IOSAppState::reloadInBackground() {
    const quint64 generation = ++*m_listGeneration;
    QPointer<IOSAppState> self(this);
    m_listLoader->start([store = m_store, query = m_searchText, latest = m_listGeneration, generation, self] {
        // Typing runs ahead of the search: only the newest query is run.
        if (latest->load() != generation) {
            return;
        }
        std::optional<QList<ClipItem>> loaded;
        QString problem;
        try {
            loaded = loadList(*store, query);
        } catch (const Error& error) {
            problem = error.description();
        } catch (const std::exception& error) {
            problem = QString::fromLocal8Bit(error.what());
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, latest, generation, loaded = std::move(loaded), problem] {
                if (!self || latest->load() != generation) {
                    return;
                }
                if (!loaded) {
                    qCWarning(lcTessik, "%s", qUtf8Printable(QStringLiteral("IOSAppState reload: ") + problem));
                    return;
                }
                self->applyList(*loaded);
            },
            Qt::QueuedConnection);
    });
}

void IOSAppState::applyList(QList<ClipItem> loaded) {
    fillTextLengths(loaded);
    setClips(std::move(loaded));
    // Counting reads every cut text whole and holds the store's one
    // connection meanwhile (a few hundred ms for 200 texts of 1 MB). Started
    // from the event loop, it comes after the reads the new list sets off
    // here (the selected clip's text, the window's first load), which would
    // otherwise wait for it: the first frame with such a history took about
    // half as long again.
    QTimer::singleShot(0, this, &IOSAppState::countTextLengths);
    const bool stillListed =
        m_selectedClipID && std::any_of(m_clips.cbegin(), m_clips.cend(), [&](const ClipItem& clip) {
            return clip.id == *m_selectedClipID;
        });
    if (!stillListed) {
        setSelectedClipID(m_clips.isEmpty() ? std::nullopt : std::optional(m_clips.first().id));
    }
}

void IOSAppState::fillTextLengths(QList<ClipItem>& clips) const {
    for (ClipItem& clip : clips) {
        if (clip.wholeTextLength == 0) {
            clip.wholeTextLength = m_textLengths.value(clip.id, 0);
        }
    }
}

void IOSAppState::countTextLengths() {
    QList<QUuid> uncounted;
    for (const ClipItem& clip : std::as_const(m_clips)) {
        if (clip.wholeTextLength == 0) {
            uncounted.append(clip.id);
        }
    }
    if (uncounted.isEmpty()) {
        return;
    }
    if (m_countingLengths) {
        m_countAgain = true;
        return;
    }
    m_countingLengths = true;
    QPointer<IOSAppState> self(this);
    QThreadPool::globalInstance()->start([store = m_store, uncounted, self] {
        QHash<QUuid, qint64> lengths;
        try {
            lengths = store->textLengths(uncounted);
        } catch (const std::exception& error) {
            qCWarning(lcTessik, "IOSAppState reload: %s", error.what());
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, lengths = std::move(lengths)] {
                if (!self) {
                    return;
                }
                self->m_countingLengths = false;
                // Ids of clips gone from the list are dropped now and then.
                if (self->m_textLengths.size() > 4 * kListLimit) {
                    self->m_textLengths.clear();
                }
                self->m_textLengths.insert(lengths);
                QList<ClipItem> clips = self->m_clips;
                self->fillTextLengths(clips);
                if (clips != self->m_clips) {
                    self->setClips(std::move(clips));
                }
                if (std::exchange(self->m_countAgain, false)) {
                    self->countTextLengths();
                }
            },
            Qt::QueuedConnection);
    });
}

void IOSAppState::refreshFromPasteboard() {
    if (m_isPaused || !m_captureService) {
        return;
    }
    m_captureService->refreshFromPasteboard();
}

std::optional<ClipItem> IOSAppState::wholeClip(const ClipItem& item) const {
    if (!item.isPreview()) {
        return item;
    }
    if (std::optional<ClipItem> stored = m_store->clip(item.id)) {
        return stored;
    }
    // A favourite whose clip left the history lives on in its snapshot.
    if (m_selectedCategoryID) {
        for (const ClipItem& clip : favoriteStore().clips(*m_selectedCategoryID, *m_store)) {
            if (clip.id == item.id) {
                return clip;
            }
        }
    }
    return std::nullopt;
}

void IOSAppState::copy(const ClipItem& item, bool plainTextOnly) {
    // A listed clip holds a preview: what goes on the clipboard is the whole
    // clip, or nothing when it cannot be read.
    std::optional<ClipItem> whole;
    if (!attempt("Copy error: ", [&] { whole = wholeClip(item); }) || !whole) {
        return;
    }
    PasteService::copy(*whole, plainTextOnly, *m_options.pasteboard, m_options.attachmentsDir);
    showToast(plainTextOnly ? QStringLiteral("已复制纯文本") : QStringLiteral("已复制到剪贴板"));
}

void IOSAppState::showToast(const QString& message) {
    // Each toast's end clears only that toast: the same text shown again (two
    // copies in a row) gets its own full duration as well.
    const quint64 serial = ++m_toastSerial;
    setToastMessage(message);
    m_options.scheduler(kToastDuration, this, [this, message, serial] {
        if (m_toastSerial == serial && m_toastMessage == message) {
            setToastMessage(std::nullopt);
        }
    });
}

void IOSAppState::togglePin(const ClipItem& item) {
    if (attempt("Pin error: ", [&] { m_store->setPinned(item.id, !item.isPinned); })) {
        NotificationCenter::defaultCenter().post(NotificationCenter::clipStoreDidChange);
        reload();
    }
}

void IOSAppState::deleteClip(const ClipItem& item) {
    if (attempt("Delete error: ", [&] { m_store->deleteClip(item.id); })) {
        reload();
        sweepAttachments();
    }
}

void IOSAppState::togglePause() {
    m_isPaused = !m_isPaused;
    IOSAppPreferences::setIsPausedRecording(m_isPaused);
    Q_EMIT isPausedChanged();
    if (m_captureService) {
        if (m_isPaused) {
            m_captureService->stop();
        } else {
            m_captureService->start();
        }
    }
}

void IOSAppState::setHistoryLimit(int limit) {
    if (!IOSAppPreferences::allowedHistoryLimits().contains(limit)) {
        return;
    }
    IOSAppPreferences::setHistoryLimit(limit);
    if (attempt("History limit: ", [&] { m_store->setMaxItems(limit); })) {
        reload();
        sweepAttachments();
    }
}

int IOSAppState::historyLimit() const {
    return IOSAppPreferences::historyLimit();
}

void IOSAppState::clearUnpinned() {
    if (attempt("Clear: ", [&] { m_store->deleteAll(true); })) {
        reload();
        sweepAttachments();
    }
}

void IOSAppState::selectClip(const ClipItem& item) {
    setSelectedClipID(item.id);
}

std::optional<ClipItem> IOSAppState::clipForSelection(const std::optional<QUuid>& id,
                                                      const QList<ClipItem>& clips) {
    if (!id) {
        return clips.isEmpty() ? std::nullopt : std::optional(clips.first());
    }
    const auto found = std::find_if(clips.cbegin(), clips.cend(),
                                    [&](const ClipItem& clip) { return clip.id == *id; });
    return found == clips.cend() ? std::nullopt : std::optional(*found);
}

FavoriteStore& IOSAppState::favoriteStore() const {
    return m_store->favorites();
}

void IOSAppState::postFavoritesChanged() {
    NotificationCenter::defaultCenter().post(NotificationCenter::favoriteStoreDidChange);
}

void IOSAppState::reloadFavorites() {
    attempt("IOSAppState reloadFavorites: ", [&] {
        setFavoriteCategories(favoriteStore().fetchCategories());
        const auto names = [this](const std::optional<QUuid>& id) {
            return id && std::any_of(m_favoriteCategories.cbegin(), m_favoriteCategories.cend(),
                                     [&](const FavoriteCategory& category) { return category.id == *id; });
        };
        if (!names(m_selectedCategoryID)) {
            const std::optional<QString> saved = IOSAppPreferences::lastFavoriteCategoryID();
            const std::optional<QUuid> savedId = saved ? parseUuid(*saved) : std::nullopt;
            if (names(savedId)) {
                setSelectedCategoryID(savedId);
            } else {
                setSelectedCategoryID(m_favoriteCategories.isEmpty()
                                          ? std::nullopt
                                          : std::optional(m_favoriteCategories.first().id));
            }
        }
        QList<ClipItem> favorites;
        if (m_selectedCategoryID) {
            favorites = favoriteStore().clips(*m_selectedCategoryID, *m_store);
            for (ClipItem& clip : favorites) {
                clip = clip.preview();
            }
        }
        setFavoriteClips(std::move(favorites));
        const bool stillListed =
            m_selectedClipID && std::any_of(m_favoriteClips.cbegin(), m_favoriteClips.cend(),
                                            [&](const ClipItem& clip) { return clip.id == *m_selectedClipID; });
        if (!stillListed) {
            setSelectedClipID(m_favoriteClips.isEmpty() ? std::nullopt
                                                        : std::optional(m_favoriteClips.first().id));
        }
    });
}

void IOSAppState::selectCategory(const QUuid& id) {
    setSelectedCategoryID(id);
    IOSAppPreferences::setLastFavoriteCategoryID(uuidText(id));
    reloadFavorites();
}

void IOSAppState::addFavorite(const ClipItem& item, const QUuid& categoryId) {
    std::optional<FavoriteItem> favorite;
    if (!attempt("Add favorite: ", [&] {
            // The favourite's snapshot is of the whole clip, not its preview.
            const std::optional<ClipItem> whole = wholeClip(item);
            if (!whole) {
                throw Error(QStringLiteral("the clip is no longer stored"));
            }
            favorite = favoriteStore().addClip(*whole, categoryId);
        })) {
        return;
    }
    m_favoriteCloudSync->pushItem(*favorite);
    postFavoritesChanged();
    showToast(QStringLiteral("已加入收藏"));
}

void IOSAppState::removeFavorite(const ClipItem& item) {
    if (!m_selectedCategoryID) {
        return;
    }
    const QUuid categoryId = *m_selectedCategoryID;
    std::optional<QUuid> removed;
    const bool ok = attempt("Remove favorite: ", [&] {
        if (const auto favorite = favoriteStore().favoriteItem(item.id, categoryId)) {
            favoriteStore().removeItem(favorite->id);
            removed = favorite->id;
        }
    });
    if (!ok) {
        return;
    }
    if (removed) {
        m_favoriteCloudSync->deleteRemoteItem(*removed);
    }
    postFavoritesChanged();
}

void IOSAppState::dropClip(const QUuid& clipId, const QUuid& targetCategoryId,
                           std::optional<QUuid> sourceCategoryId) {
    const std::optional<QUuid> source = sourceCategoryId ? sourceCategoryId : m_selectedCategoryID;
    const auto listed = [&](const QList<ClipItem>& list) -> std::optional<ClipItem> {
        const auto found = std::find_if(list.cbegin(), list.cend(),
                                        [&](const ClipItem& clip) { return clip.id == clipId; });
        return found == list.cend() ? std::nullopt : std::optional(*found);
    };
    std::optional<ClipItem> clip = listed(m_clips);
    if (!clip) {
        clip = listed(m_favoriteClips);
    }
    if (!clip) {
        try {
            clip = m_store->clip(clipId);
        } catch (const std::exception&) {
            clip.reset();  // a failed lookup counts as not found
        }
    }
    if (clip && clip->isPreview()) {
        try {
            clip = wholeClip(*clip);
        } catch (const std::exception&) {
            clip.reset();
        }
    }
    if (!clip) {
        return;
    }
    std::optional<FavoriteItem> moved;
    if (!attempt("Drop on category: ",
                 [&] { moved = favoriteStore().moveClip(clipId, source, targetCategoryId, clip); })) {
        return;
    }
    if (moved) {
        m_favoriteCloudSync->pushItem(*moved);
    }
    postFavoritesChanged();
    showToast(QStringLiteral("已归类"));
}

void IOSAppState::createCategory(const QString& name) {
    std::optional<FavoriteCategory> created;
    if (!attempt("Create category: ", [&] { created = favoriteStore().createCategory(name); })) {
        return;
    }
    m_favoriteCloudSync->pushCategory(*created);
    postFavoritesChanged();
    setSelectedCategoryID(created->id);
    IOSAppPreferences::setLastFavoriteCategoryID(uuidText(created->id));
    reloadFavorites();
}

void IOSAppState::renameCategory(const QUuid& id, const QString& name) {
    std::optional<FavoriteCategory> renamed;
    const bool ok = attempt("Rename category: ", [&] {
        favoriteStore().updateCategory(id, name);
        renamed = favoriteStore().category(id);
    });
    if (!ok) {
        return;
    }
    if (renamed) {
        m_favoriteCloudSync->pushCategory(*renamed);
    }
    postFavoritesChanged();
}

void IOSAppState::deleteCategory(const QUuid& id, const CategoryDeletePolicy& policy) {
    QList<FavoriteItem> held;
    if (!attempt("Delete category: ", [&] {
            held = favoriteStore().fetchItems(id);
            favoriteStore().deleteCategory(id, policy);
        })) {
        return;
    }
    m_favoriteCloudSync->deleteRemoteCategory(id);
    for (const FavoriteItem& item : held) {
        m_favoriteCloudSync->deleteRemoteItem(item.id);
    }
    if (const auto& target = policy.targetCategoryId()) {
        // Moved and merged favourites reach the cloud under their new
        // category. The deletes above are sent first, so the saves of moved
        // items (same ids) arrive after them.
        QList<FavoriteItem> moved;
        if (!attempt("Delete category: ", [&] { moved = favoriteStore().fetchItems(*target); })) {
            return;
        }
        for (const FavoriteItem& item : moved) {
            m_favoriteCloudSync->pushItem(item);
        }
    }
    if (m_selectedCategoryID == id) {
        const auto other = std::find_if(m_favoriteCategories.cbegin(), m_favoriteCategories.cend(),
                                        [&](const FavoriteCategory& category) { return category.id != id; });
        setSelectedCategoryID(other == m_favoriteCategories.cend() ? std::nullopt : std::optional(other->id));
    }
    postFavoritesChanged();
}

int IOSAppState::favoriteCount(const QUuid& id) const {
    try {
        return static_cast<int>(favoriteStore().fetchItems(id).size());
    } catch (const std::exception&) {
        return 0;
    }
}

void IOSAppState::setFavoriteCloudSyncEnabled(bool enabled) {
    m_favoriteCloudSync->setEnabled(enabled);
}

void IOSAppState::setFavoriteCategories(QList<FavoriteCategory> categories) {
    m_favoriteCategories = std::move(categories);
    Q_EMIT favoriteCategoriesChanged();
}

void IOSAppState::setFavoriteClips(QList<ClipItem> clips) {
    m_favoriteClips = std::move(clips);
    Q_EMIT favoriteClipsChanged();
}

void IOSAppState::setSelectedCategoryID(const std::optional<QUuid>& id) {
    if (m_selectedCategoryID != id) {
        m_selectedCategoryID = id;
        Q_EMIT selectedCategoryIDChanged();
    }
}

void IOSAppState::setClips(QList<ClipItem> clips) {
    m_clips = std::move(clips);
    Q_EMIT clipsChanged();
}

void IOSAppState::setSelectedClipID(const std::optional<QUuid>& id) {
    if (m_selectedClipID != id) {
        m_selectedClipID = id;
        Q_EMIT selectedClipIDChanged();
    }
}

void IOSAppState::setToastMessage(const std::optional<QString>& message) {
    if (m_toastMessage != message) {
        m_toastMessage = message;
        Q_EMIT toastMessageChanged();
    }
}

QSet<QString> IOSAppState::shownAttachmentNames() const {
    // Favourites whose clip left the history show files rebuilt from their
    // snapshots, which no history row names.
    QSet<QString> names;
    for (const ClipItem& clip : m_favoriteClips) {
        addAttachmentNames(names, clip);
    }
    return names;
}

void IOSAppState::sweepAttachments() {
    if (m_janitor) {
        m_janitor->request();
    }
}

} // namespace tessik
