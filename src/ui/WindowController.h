#pragma once

#include "CategoryListModel.h"
#include "ClipListModel.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace tessik {

class IOSAppState;
class SyncCoordinator;

// The window's view of the state controller: its lists as row-level models,
// its published values as properties, and one invokable per user action,
// taking clip and category ids as text. Screens hold no business state; every
// action goes straight to one IOSAppState operation. Main thread.
class WindowController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application entry")

    Q_PROPERTY(tessik::ClipListModel* historyModel READ historyModel CONSTANT)
    Q_PROPERTY(tessik::ClipListModel* favoritesModel READ favoritesModel CONSTANT)
    Q_PROPERTY(tessik::CategoryListModel* categoriesModel READ categoriesModel CONSTANT)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(QString selectedClipID READ selectedClipID NOTIFY selectedClipIDChanged)
    Q_PROPERTY(QString selectedCategoryID READ selectedCategoryID NOTIFY selectedCategoryIDChanged)
    Q_PROPERTY(bool isPaused READ isPaused NOTIFY isPausedChanged)
    Q_PROPERTY(QString toastMessage READ toastMessage NOTIFY toastMessageChanged)
    Q_PROPERTY(int historyLimit READ historyLimit NOTIFY historyLimitChanged)
    Q_PROPERTY(QList<int> historyLimits READ historyLimits CONSTANT)
    Q_PROPERTY(QString deviceId READ deviceId CONSTANT)
    Q_PROPERTY(QString version READ version CONSTANT)
    // Bumped whenever either clip list changes, so that bindings over
    // clipInfo() re-read it.
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)
    // Seconds since 1970, advanced every 30 seconds for relative times.
    Q_PROPERTY(double now READ now NOTIFY nowChanged)
    Q_PROPERTY(QObject* syncCoordinator READ syncCoordinator CONSTANT)
    Q_PROPERTY(QObject* favoriteCloudSync READ favoriteCloudSync CONSTANT)
    Q_PROPERTY(QObject* cloudAccount READ cloudAccount CONSTANT)
    Q_PROPERTY(bool favoriteCloudSyncEnabled READ favoriteCloudSyncEnabled NOTIFY favoriteCloudSyncEnabledChanged)

public:
    explicit WindowController(IOSAppState& state, QString attachmentsDirectory, QObject* parent = nullptr);

    ClipListModel* historyModel() { return &m_history; }
    ClipListModel* favoritesModel() { return &m_favorites; }
    CategoryListModel* categoriesModel() { return &m_categories; }
    QString searchText() const;
    void setSearchText(const QString& text);
    QString selectedClipID() const;
    QString selectedCategoryID() const;
    bool isPaused() const;
    QString toastMessage() const;
    int historyLimit() const;
    QList<int> historyLimits() const;
    QString deviceId() const;
    static QString version() { return QStringLiteral("0.3.0"); }
    int revision() const { return m_revision; }
    double now() const { return m_now; }
    QObject* syncCoordinator() const;
    QObject* favoriteCloudSync() const;
    QObject* cloudAccount() const;
    bool favoriteCloudSyncEnabled() const;
    IOSAppState& state() const { return m_state; }
    // The clip with that id text as the history, else the favourites, list
    // it (a preview); none when neither does.
    std::optional<ClipItem> listedClip(const QString& clipId) const { return findClip(clipId); }

    // The window became active: read the clipboard (unless paused) and, when
    // local-network sync is on, sync now.
    Q_INVOKABLE void sceneBecameActive();

    // History operations.
    Q_INVOKABLE void reload();
    Q_INVOKABLE void refreshFromPasteboard();
    Q_INVOKABLE void togglePause();
    Q_INVOKABLE void copy(const QString& clipId, bool plainTextOnly);
    Q_INVOKABLE void togglePin(const QString& clipId);
    Q_INVOKABLE void deleteClip(const QString& clipId);
    Q_INVOKABLE void selectClip(const QString& clipId);
    Q_INVOKABLE void setHistoryLimit(int limit);
    Q_INVOKABLE void clearUnpinned();

    // Favourite operations.
    Q_INVOKABLE void selectCategory(const QString& categoryId);
    Q_INVOKABLE void addFavorite(const QString& clipId, const QString& categoryId);
    Q_INVOKABLE void removeFavorite(const QString& clipId);
    // `sourceCategoryId` empty for none.
    Q_INVOKABLE void dropClip(const QString& clipId, const QString& categoryId,
                              const QString& sourceCategoryId);
    Q_INVOKABLE void createCategory(const QString& name);
    Q_INVOKABLE void renameCategory(const QString& categoryId, const QString& name);
    // `policy` is "deleteItemsAndCategory", "removeCategoryKeepInHistory" or
    // "moveItemsToCategory" (with `targetCategoryId`); anything else is
    // ignored.
    Q_INVOKABLE void deleteCategory(const QString& categoryId, const QString& policy,
                                    const QString& targetCategoryId);
    Q_INVOKABLE int favoriteCount(const QString& categoryId) const;
    Q_INVOKABLE void setFavoriteCloudSyncEnabled(bool enabled);

    // Everything the detail view shows of the clip with that id (looked up
    // in the history, then in the favourites); an empty map when neither
    // lists it. Its text comes in pieces from a ClipTextPieces; previewText
    // is the start a list holds. Keys: clipId, contentType, previewText, isPinned, typeAccent,
    // typeIcon, byteSizeText, createdAtText, sourceAppName, isImagePreview,
    // imageUrl, isGif.
    Q_INVOKABLE QVariantMap clipInfo(const QString& clipId) const;
    // The clip a tablet browser shows: the selected one when `model` lists it,
    // its first clip when nothing is selected, otherwise none ("").
    Q_INVOKABLE QString clipIdForSelection(tessik::ClipListModel* model) const;
    // A new ClipTextPieces over this controller, owned by `owner` (the
    // detail view that shows it).
    Q_INVOKABLE QObject* makeTextPieces(QObject* owner);
    // "刚刚", "5 分钟前", ... for a time `seconds` since 1970, seen at `now`.
    Q_INVOKABLE QString relativeTime(double seconds, double now) const { return formatRelativeTime(seconds, now); }
    static QString formatRelativeTime(double seconds, double now);

Q_SIGNALS:
    void searchTextChanged();
    void selectedClipIDChanged();
    void selectedCategoryIDChanged();
    void isPausedChanged();
    void toastMessageChanged();
    void historyLimitChanged();
    void revisionChanged();
    void nowChanged();
    void favoriteCloudSyncEnabledChanged();

private:
    std::optional<ClipItem> findClip(const QString& clipId) const;
    void bumpRevision();

    IOSAppState& m_state;
    QString m_attachmentsDirectory;
    ClipListModel m_history;
    ClipListModel m_favorites;
    CategoryListModel m_categories;
    int m_revision = 0;
    double m_now = 0;
    QTimer m_clock;
};

} // namespace tessik
