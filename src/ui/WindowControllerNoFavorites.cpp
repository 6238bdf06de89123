// Until the controller has its favourite operations, the window's favourite
// actions do nothing; this file goes when they arrive.
#include "WindowController.h"

namespace tessik {
QObject* WindowController::favoriteCloudSync() const { return nullptr; }
QObject* WindowController::cloudAccount() const { return nullptr; }
void WindowController::selectCategory(const QString&) {}
void WindowController::addFavorite(const QString&, const QString&) {}
void WindowController::removeFavorite(const QString&) {}
void WindowController::dropClip(const QString&, const QString&, const QString&) {}
void WindowController::createCategory(const QString&) {}
void WindowController::renameCategory(const QString&, const QString&) {}
void WindowController::deleteCategory(const QString&, const QString&, const QString&) {}
int WindowController::favoriteCount(const QString&) const { return 0; }
void WindowController::setFavoriteCloudSyncEnabled(bool) {}
} // namespace tessik
