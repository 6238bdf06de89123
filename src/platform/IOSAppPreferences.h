#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace tessik::IOSAppPreferences {

// Every saved setting of the application, read from and written to the user
// defaults store at every call (nothing is cached). Thread-safe.

// The history limits the user can choose, in the order they are offered.
const QList<int>& allowedHistoryLimits();
inline constexpr int kDefaultHistoryLimit = 500;

// "historyLimit": the saved value when it is one of allowedHistoryLimits(),
// otherwise 500. The write stores what it is given without checking it.
int historyLimit();
void setHistoryLimit(int limit);

// "isPausedRecording", default false.
bool isPausedRecording();
void setIsPausedRecording(bool paused);

// "syncEnabled", "syncRequirePIN", default false. Writes post
// "tessik.syncPreferenceChanged", also when the value did not change.
bool syncEnabled();
void setSyncEnabled(bool enabled);
bool syncRequirePIN();
void setSyncRequirePIN(bool required);
// "syncEncryptedOnly", default false: plain links are neither made nor
// served. Writes post "tessik.syncPreferenceChanged".
bool syncEncryptedOnly();
void setSyncEncryptedOnly(bool encryptedOnly);

// "syncDeviceName": the saved text when present and not empty, otherwise the
// device's name. The write posts "tessik.syncPreferenceChanged".
QString syncDeviceName();
void setSyncDeviceName(const QString& name);

// "favoriteCloudSyncEnabled", default false. The write posts
// "tessik.favoriteCloudSyncPreferenceChanged".
bool favoriteCloudSyncEnabled();
void setFavoriteCloudSyncEnabled(bool enabled);

// "lastFavoriteCategoryID": optional UUID text; writing none removes the key.
std::optional<QString> lastFavoriteCategoryID();
void setLastFavoriteCategoryID(const std::optional<QString>& id);

// The cloud account: "cloudServerURL" (the user's WebDAV folder) and
// "cloudUserName"; writing none removes the key. The password is never a
// preference (the desktop keyring keeps it).
std::optional<QString> cloudServerURL();
void setCloudServerURL(const std::optional<QString>& url);
std::optional<QString> cloudUserName();
void setCloudUserName(const std::optional<QString>& user);

// "favoriteCloudSyncLastStatus": the status line the last full favourite
// sync ended with, for tessik-cli cloud status.
std::optional<QString> favoriteCloudSyncLastStatus();
void setFavoriteCloudSyncLastStatus(const std::optional<QString>& status);

} // namespace tessik::IOSAppPreferences
