/*
 * Wraps each saved setting in a getter and a setter over UserDefaults::open(), opening the store
 * anew on every call. The helpers share the reading and writing: a missing key reads as false or
 * as none, writes end with sync(), and writing none removes the key. Setters of sync preferences
 * post their notification after the value is written, so a listener that reads it back sees the
 * new value.
 */
#include "IOSAppPreferences.h"

#include "DeviceNaming.h"
#include "NotificationCenter.h"
#include "UserDefaults.h"

namespace tessik::IOSAppPreferences {

namespace {

const QString kHistoryLimit = QStringLiteral("historyLimit");
const QString kIsPausedRecording = QStringLiteral("isPausedRecording");
const QString kSyncEnabled = QStringLiteral("syncEnabled");
const QString kSyncRequirePIN = QStringLiteral("syncRequirePIN");
const QString kSyncEncryptedOnly = QStringLiteral("syncEncryptedOnly");
const QString kSyncDeviceName = QStringLiteral("syncDeviceName");
const QString kFavoriteCloudSyncEnabled = QStringLiteral("favoriteCloudSyncEnabled");
const QString kLastFavoriteCategoryID = QStringLiteral("lastFavoriteCategoryID");
const QString kCloudServerURL = QStringLiteral("cloudServerURL");
const QString kCloudUserName = QStringLiteral("cloudUserName");
const QString kFavoriteCloudSyncLastStatus = QStringLiteral("favoriteCloudSyncLastStatus");

std::optional<QString> readOptionalText(const QString& key) {
    const QVariant stored = UserDefaults::open()->value(key);
    // An invalid QVariant means the key is absent. A stored empty text is still returned, as an
    // empty string rather than none.
    if (!stored.isValid()) {
        return std::nullopt;
    }
    return stored.toString();
}

void writeOptionalText(const QString& key, const std::optional<QString>& text) {
    auto defaults = UserDefaults::open();
    if (text) {
        defaults->setValue(key, *text);
    } else {
        defaults->remove(key);
    }
    defaults->sync();
}

bool readBool(const QString& key) {
    // A missing key, or a value that does not convert, reads as false.
    return UserDefaults::open()->value(key, false).toBool();
}

void write(const QString& key, const QVariant& value) {
    auto defaults = UserDefaults::open();
    defaults->setValue(key, value);
    defaults->sync();
}

} // namespace

const QList<int>& allowedHistoryLimits() {
    // A function-local static is built once, on first use, and C++ makes that first initialisation
    // thread-safe.
    static const QList<int> limits{100, 200, 500, 1000};
    return limits;
}

int historyLimit() {
    bool ok = false;
    // toInt clears ok for a missing key or for text that is not a number. Example: a stored 300 is
    // a number but not in the list, so 500 is returned; a stored "abc" also gives 500.
    const int stored = UserDefaults::open()->value(kHistoryLimit).toInt(&ok);
    return ok && allowedHistoryLimits().contains(stored) ? stored : kDefaultHistoryLimit;
}

void setHistoryLimit(int limit) {
    // No check is made here: historyLimit() hides a value outside the list by returning the
    // default.
    write(kHistoryLimit, limit);
}

bool isPausedRecording() {
    return readBool(kIsPausedRecording);
}

void setIsPausedRecording(bool paused) {
    write(kIsPausedRecording, paused);
}

bool syncEnabled() {
    return readBool(kSyncEnabled);
}

void setSyncEnabled(bool enabled) {
    write(kSyncEnabled, enabled);
    // The post follows the write, so a listener reads the new value. It fires even when nothing
    // changed.
    NotificationCenter::defaultCenter().post(NotificationCenter::syncPreferenceChanged);
}

bool syncRequirePIN() {
    return readBool(kSyncRequirePIN);
}

void setSyncRequirePIN(bool required) {
    write(kSyncRequirePIN, required);
    NotificationCenter::defaultCenter().post(NotificationCenter::syncPreferenceChanged);
}

bool syncEncryptedOnly() {
    return readBool(kSyncEncryptedOnly);
}

void setSyncEncryptedOnly(bool encryptedOnly) {
    write(kSyncEncryptedOnly, encryptedOnly);
    NotificationCenter::defaultCenter().post(NotificationCenter::syncPreferenceChanged);
}

QString syncDeviceName() {
    const QString stored = UserDefaults::open()->value(kSyncDeviceName).toString();
    // An empty saved name counts as unset and falls back to DeviceNaming::defaultSyncName().
    return stored.isEmpty() ? DeviceNaming::defaultSyncName() : stored;
}

void setSyncDeviceName(const QString& name) {
    write(kSyncDeviceName, name);
    NotificationCenter::defaultCenter().post(NotificationCenter::syncPreferenceChanged);
}

bool favoriteCloudSyncEnabled() {
    return readBool(kFavoriteCloudSyncEnabled);
}

void setFavoriteCloudSyncEnabled(bool enabled) {
    write(kFavoriteCloudSyncEnabled, enabled);
    NotificationCenter::defaultCenter().post(
        NotificationCenter::favoriteCloudSyncPreferenceChanged);
}

std::optional<QString> lastFavoriteCategoryID() {
    return readOptionalText(kLastFavoriteCategoryID);
}

void setLastFavoriteCategoryID(const std::optional<QString>& id) {
    // none removes the key, so lastFavoriteCategoryID() then reads none instead of an empty text.
    writeOptionalText(kLastFavoriteCategoryID, id);
}

std::optional<QString> cloudServerURL() {
    return readOptionalText(kCloudServerURL);
}

void setCloudServerURL(const std::optional<QString>& url) {
    writeOptionalText(kCloudServerURL, url);
}

std::optional<QString> cloudUserName() {
    return readOptionalText(kCloudUserName);
}

void setCloudUserName(const std::optional<QString>& user) {
    writeOptionalText(kCloudUserName, user);
}

std::optional<QString> favoriteCloudSyncLastStatus() {
    return readOptionalText(kFavoriteCloudSyncLastStatus);
}

void setFavoriteCloudSyncLastStatus(const std::optional<QString>& status) {
    writeOptionalText(kFavoriteCloudSyncLastStatus, status);
}

} // namespace tessik::IOSAppPreferences
