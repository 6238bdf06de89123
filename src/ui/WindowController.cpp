/*
 * Exposes IOSAppState to the window. The constructor seeds the history, favourites and category
 * models from the state and connects the state's change signals, which refill the models and
 * re-emit this object's notify signals. Property getters read straight through to the state. The
 * per-clip actions parse the clip id text through findClip() and pass the found clip to one state
 * operation. A 30-second timer advances `now` for relative-time bindings, and `revision` rises
 * whenever either clip list changes.
 */
#include "WindowController.h"

#include "ClipTextPieces.h"
#include "IOSTypePalette.h"
#include "app/IOSAppState.h"
#include "capture/ImageFormatHelper.h"
#include "favorites/FavoriteCloudSync.h"
#include "platform/AppPaths.h"
#include "platform/IOSAppPreferences.h"
#include "platform/Uuid.h"
#include "sync/SyncCoordinator.h"

#include <QLocale>

namespace tessik {

// Both clip models get the attachments directory; clipInfo() also uses it to build image URLs.
WindowController::WindowController(IOSAppState& state, QString attachmentsDirectory, QObject* parent)
    : QObject(parent),
      m_state(state),
      m_attachmentsDirectory(attachmentsDirectory),
      m_history(attachmentsDirectory),
      m_favorites(attachmentsDirectory) {
    // Fills the models before connecting, so they hold the current lists even if no change signal
    // ever arrives.
    m_history.setClips(state.clips());
    m_favorites.setClips(state.favoriteClips());
    m_categories.setCategories(state.favoriteCategories());
    connect(&state, &IOSAppState::clipsChanged, this, [this] {
        m_history.setClips(m_state.clips());
        bumpRevision();
    });
    connect(&state, &IOSAppState::favoriteClipsChanged, this, [this] {
        m_favorites.setClips(m_state.favoriteClips());
        bumpRevision();
    });
    // Category changes refill the category model but leave the revision alone, because clipInfo()
    // depends only on the clip lists.
    connect(&state, &IOSAppState::favoriteCategoriesChanged, this,
            [this] { m_categories.setCategories(m_state.favoriteCategories()); });
    connect(&state, &IOSAppState::searchTextChanged, this, &WindowController::searchTextChanged);
    connect(&state, &IOSAppState::selectedClipIDChanged, this, &WindowController::selectedClipIDChanged);
    connect(&state, &IOSAppState::selectedCategoryIDChanged, this,
            &WindowController::selectedCategoryIDChanged);
    connect(&state, &IOSAppState::isPausedChanged, this, &WindowController::isPausedChanged);
    connect(&state, &IOSAppState::toastMessageChanged, this, &WindowController::toastMessageChanged);
    // The cloud-sync object may be absent; its enabled signal is forwarded only when one exists.
    if (FavoriteCloudSync* cloud = state.favoriteCloudSync()) {
        connect(cloud, &FavoriteCloudSync::isEnabledChanged, this,
                &WindowController::favoriteCloudSyncEnabledChanged);
    }

    // Seconds since 1970 with a fractional part, the same unit that clip createdAt values use in
    // clipInfo().
    m_now = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    m_clock.setInterval(30'000);
    connect(&m_clock, &QTimer::timeout, this, [this] {
        m_now = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
        Q_EMIT nowChanged();
    });
    m_clock.start();
}

QString WindowController::searchText() const {
    return m_state.searchText();
}

void WindowController::setSearchText(const QString& text) {
    // Setting the same text again returns early, so it starts neither a state update nor a
    // background reload.
    if (text == m_state.searchText()) {
        return;
    }
    m_state.setSearchText(text);
    // Every change of the search text, not its first value, reloads; a
    // search over long texts answers later instead of holding the window.
    m_state.reloadInBackground();
}

QString WindowController::selectedClipID() const {
    return m_state.selectedClipIDText();
}

QString WindowController::selectedCategoryID() const {
    return m_state.selectedCategoryIDText();
}

bool WindowController::isPaused() const {
    return m_state.isPaused();
}

QString WindowController::toastMessage() const {
    return m_state.toastMessageText();
}

int WindowController::historyLimit() const {
    return m_state.historyLimit();
}

QList<int> WindowController::historyLimits() const {
    return IOSAppPreferences::allowedHistoryLimits();
}

QString WindowController::deviceId() const {
    return AppPaths::deviceId();
}

QObject* WindowController::syncCoordinator() const {
    return m_state.syncCoordinator();
}

bool WindowController::favoriteCloudSyncEnabled() const {
    return IOSAppPreferences::favoriteCloudSyncEnabled();
}

// Runs the sync only when both the preference is on and the state has a coordinator.
void WindowController::sceneBecameActive() {
    m_state.refreshFromPasteboard();
    if (IOSAppPreferences::syncEnabled() && m_state.syncCoordinator() != nullptr) {
        m_state.syncCoordinator()->syncNow();
    }
}

void WindowController::reload() {
    m_state.reload();
}

void WindowController::refreshFromPasteboard() {
    m_state.refreshFromPasteboard();
}

void WindowController::togglePause() {
    m_state.togglePause();
}

void WindowController::copy(const QString& clipId, bool plainTextOnly) {
    if (const std::optional<ClipItem> clip = findClip(clipId)) {
        m_state.copy(*clip, plainTextOnly);
    }
}

void WindowController::togglePin(const QString& clipId) {
    if (const std::optional<ClipItem> clip = findClip(clipId)) {
        m_state.togglePin(*clip);
    }
}

void WindowController::deleteClip(const QString& clipId) {
    if (const std::optional<ClipItem> clip = findClip(clipId)) {
        m_state.deleteClip(*clip);
    }
}

void WindowController::selectClip(const QString& clipId) {
    if (const std::optional<ClipItem> clip = findClip(clipId)) {
        m_state.selectClip(*clip);
    }
}

void WindowController::setHistoryLimit(int limit) {
    // Reads the limit before and after the call, so historyLimitChanged fires only when the stored
    // value actually moved.
    const int before = m_state.historyLimit();
    m_state.setHistoryLimit(limit);
    if (m_state.historyLimit() != before) {
        Q_EMIT historyLimitChanged();
    }
}

void WindowController::clearUnpinned() {
    m_state.clearUnpinned();
}

// Text that does not parse as a UUID gives a null QUuid and no lookup; the history is searched
// before the favourites, so a clip listed in both comes from the history.
std::optional<ClipItem> WindowController::findClip(const QString& clipId) const {
    const QUuid id(clipId);
    if (id.isNull()) {
        return std::nullopt;
    }
    if (std::optional<ClipItem> clip = m_history.clip(id)) {
        return clip;
    }
    return m_favorites.clip(id);
}

// Raises the counter and notifies, so any binding that reads `revision` re-evaluates clipInfo().
void WindowController::bumpRevision() {
    ++m_revision;
    Q_EMIT revisionChanged();
}

QVariantMap WindowController::clipInfo(const QString& clipId) const {
    const std::optional<ClipItem> found = findClip(clipId);
    if (!found) {
        return {};
    }
    const ClipItem& clip = *found;
    const std::optional<ImageDisplaySource> source = clip.imageDisplaySource();
    // Only an attachment-backed image can report a GIF; any other display source gives false.
    const bool isGif = source && source->kind() == ImageDisplaySource::Kind::attachment &&
                       ImageFormatHelper::isGIF(source->path());
    return {
        {QStringLiteral("clipId"), uuidText(clip.id)},
        {QStringLiteral("contentType"), ContentTypes::rawValue(clip.contentType)},
        {QStringLiteral("previewText"), clip.previewText()},
        {QStringLiteral("isPinned"), clip.isPinned},
        {QStringLiteral("typeAccent"), IOSTypePalette::accentFor(clip.contentType)},
        {QStringLiteral("typeIcon"), IOSTypePalette::iconFor(clip.contentType)},
        {QStringLiteral("byteSizeText"), clip.formattedByteSize()},
        {QStringLiteral("createdAtText"),
         QLocale().toString(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(clip.createdAt * 1000.0)),
                            QLocale::ShortFormat)},
        {QStringLiteral("sourceAppName"), clip.sourceAppName.value_or(QString())},
        {QStringLiteral("isImagePreview"), clip.isImagePreview()},
        {QStringLiteral("imageUrl"), ClipListModel::imageUrl(clip, m_attachmentsDirectory)},
        {QStringLiteral("isGif"), isGif},
    };
}

// The pieces object is parented to `owner` and is deleted with it.
QObject* WindowController::makeTextPieces(QObject* owner) {
    auto* pieces = new ClipTextPieces(owner);
    pieces->setAppState(this);
    return pieces;
}

// A null model gives an empty id; otherwise the state picks from the model's rows using the
// current selection.
QString WindowController::clipIdForSelection(ClipListModel* model) const {
    if (model == nullptr) {
        return {};
    }
    const std::optional<ClipItem> clip = IOSAppState::clipForSelection(m_state.selectedClipID(), model->rows());
    return clip ? uuidText(clip->id) : QString();
}

// The thresholds are 60 s, 1 h, 1 day, 30 days and 365 days, with a month counted as 30 days and a
// year as 365; e.g. elapsed 7200 gives "2 小时前", and elapsed 40 days gives "1 个月前". A time after
// `now` has negative elapsed and falls into the first case.
QString WindowController::formatRelativeTime(double seconds, double now) {
    const double elapsed = now - seconds;
    if (elapsed < 60) {
        return QStringLiteral("刚刚");
    }
    if (elapsed < 3600) {
        return QStringLiteral("%1 分钟前").arg(static_cast<int>(elapsed / 60));
    }
    if (elapsed < 86400) {
        return QStringLiteral("%1 小时前").arg(static_cast<int>(elapsed / 3600));
    }
    if (elapsed < 86400 * 30) {
        return QStringLiteral("%1 天前").arg(static_cast<int>(elapsed / 86400));
    }
    if (elapsed < 86400 * 365) {
        return QStringLiteral("%1 个月前").arg(static_cast<int>(elapsed / (86400 * 30)));
    }
    return QStringLiteral("%1 年前").arg(static_cast<int>(elapsed / (86400 * 365)));
}

} // namespace tessik
