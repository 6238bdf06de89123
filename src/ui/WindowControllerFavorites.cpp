// The favourite and cloud operations of the window controller.
#include "WindowController.h"

#include "app/IOSAppState.h"
#include "cloud/CloudAccount.h"
#include "favorites/FavoriteCloudSync.h"
#include "platform/IOSAppPreferences.h"

namespace tessik {

QObject* WindowController::favoriteCloudSync() const {
    return m_state.favoriteCloudSync();
}

QObject* WindowController::cloudAccount() const {
    return m_state.cloudAccount();
}

// An id that does not parse is ignored, so the selection stays as it was.
void WindowController::selectCategory(const QString& categoryId) {
    const QUuid id(categoryId);
    if (!id.isNull()) {
        m_state.selectCategory(id);
    }
}

// Acts only when the clip is listed in history or favourites and the category id parses.
void WindowController::addFavorite(const QString& clipId, const QString& categoryId) {
    const QUuid category(categoryId);
    const std::optional<ClipItem> clip = findClip(clipId);
    if (clip && !category.isNull()) {
        m_state.addFavorite(*clip, category);
    }
}

void WindowController::removeFavorite(const QString& clipId) {
    if (const std::optional<ClipItem> clip = findClip(clipId)) {
        m_state.removeFavorite(*clip);
    }
}

void WindowController::dropClip(const QString& clipId, const QString& categoryId,
                                const QString& sourceCategoryId) {
    // Unlike the other actions, this one trims the clip id and parses it with fromString. It then
    // passes ids straight to the state, so the clip need not be listed in either model.
    const QUuid clip = QUuid::fromString(clipId.trimmed());
    const QUuid target(categoryId);
    if (clip.isNull() || target.isNull()) {
        return;
    }
    // An empty or unreadable source id becomes std::nullopt, which means no source category.
    const QUuid source(sourceCategoryId);
    m_state.dropClip(clip, target, source.isNull() ? std::nullopt : std::optional<QUuid>(source));
}

void WindowController::createCategory(const QString& name) {
    // Names are trimmed before use, and a name that is empty after trimming creates nothing.
    const QString trimmed = name.trimmed();
    if (!trimmed.isEmpty()) {
        m_state.createCategory(trimmed);
    }
}

void WindowController::renameCategory(const QString& categoryId, const QString& name) {
    const QUuid id(categoryId);
    const QString trimmed = name.trimmed();
    if (!id.isNull() && !trimmed.isEmpty()) {
        m_state.renameCategory(id, trimmed);
    }
}

// An unparsable id, an unknown policy, or a move whose target does not parse or equals the
// category itself all return without changing anything.
void WindowController::deleteCategory(const QString& categoryId, const QString& policy,
                                      const QString& targetCategoryId) {
    const QUuid id(categoryId);
    if (id.isNull()) {
        return;
    }
    if (policy == QLatin1String("deleteItemsAndCategory")) {
        m_state.deleteCategory(id, CategoryDeletePolicy::deleteItemsAndCategory());
    } else if (policy == QLatin1String("removeCategoryKeepInHistory")) {
        m_state.deleteCategory(id, CategoryDeletePolicy::removeCategoryKeepInHistory());
    } else if (policy == QLatin1String("moveItemsToCategory")) {
        const QUuid target(targetCategoryId);
        if (!target.isNull() && target != id) {
            m_state.deleteCategory(id, CategoryDeletePolicy::moveItemsToCategory(target));
        }
    }
}

// Returns 0 for an id that does not parse, without asking the state.
int WindowController::favoriteCount(const QString& categoryId) const {
    const QUuid id(categoryId);
    return id.isNull() ? 0 : m_state.favoriteCount(id);
}

void WindowController::setFavoriteCloudSyncEnabled(bool enabled) {
    m_state.setFavoriteCloudSyncEnabled(enabled);
}

} // namespace tessik
