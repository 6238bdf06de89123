#include "SyncPeerStore.h"

#include "capture/ClipItemJson.h"
#include "platform/AppPaths.h"
#include "platform/DeviceNaming.h"
#include "platform/Logging.h"
#include "sync/SyncJson.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QSaveFile>

namespace tessik {

namespace {

SyncConfigFile defaultConfig() {
    return SyncConfigFile{{}, DeviceNaming::defaultSyncName()};
}

// The configuration in the text. A record that cannot be read is skipped
// (and logged) so that one bad record costs only itself; a missing name falls
// back to the default. Throws JsonError when the text is no configuration at
// all.
SyncConfigFile decode(const QByteArray& bytes) {
    const QJsonObject object = SyncJson::read(bytes);
    const QJsonValue devices = object.value(QStringLiteral("pairedDevices"));
    if (!devices.isArray()) {
        throw JsonError(QStringLiteral("\"pairedDevices\" is not an array"));
    }
    SyncConfigFile config;
    qsizetype index = 0;
    for (const QJsonValue& device : devices.toArray()) {
        try {
            if (!device.isObject()) {
                throw JsonError(QStringLiteral("not an object"));
            }
            config.pairedDevices.append(PairedDeviceRecord::fromJson(device.toObject()));
        } catch (const JsonError& error) {
            qCWarning(lcTessik, "SyncPeerStore: paired device %lld skipped: %s",
                      static_cast<long long>(index), qUtf8Printable(error.description()));
        }
        ++index;
    }
    const QJsonValue name = object.value(QStringLiteral("deviceName"));
    config.deviceName = name.isString() ? name.toString() : DeviceNaming::defaultSyncName();
    return config;
}

QByteArray encode(const SyncConfigFile& config) {
    QJsonArray devices;
    for (const PairedDeviceRecord& record : config.pairedDevices) {
        devices.append(record.toJson());
    }
    return SyncJson::write(QJsonObject{{QStringLiteral("pairedDevices"), devices},
                                       {QStringLiteral("deviceName"), config.deviceName}});
}

} // namespace

SyncPeerStore::SyncPeerStore(const QString& configURL) : m_url(configURL) {}

SyncPeerStore& SyncPeerStore::shared() {
    static SyncPeerStore store(AppPaths::appSupportDirectory() + QStringLiteral("/sync-config.json"));
    return store;
}

SyncConfigFile SyncPeerStore::loadLocked() {
    QFile file(m_url);
    if (!file.exists()) {
        return defaultConfig();
    }
    QString problem;
    if (file.open(QIODevice::ReadOnly)) {
        try {
            SyncConfigFile config = decode(file.readAll());
            m_blocked = false;
            return config;
        } catch (const JsonError& error) {
            problem = error.description();
        }
    } else {
        problem = file.errorString();
    }
    file.close();
    setAsideLocked(problem);
    return defaultConfig();
}

// The pairings of a file that cannot be read are kept for the user, beside
// it, before anything new is written in its place.
void SyncPeerStore::setAsideLocked(const QString& problem) {
    const QString aside = m_url + QStringLiteral(".bad-") +
                          QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddTHHmmsszzz"));
    if (QFile::rename(m_url, aside)) {
        qCWarning(lcTessik, "SyncPeerStore: %s cannot be read (%s); moved to %s", qUtf8Printable(m_url),
                  qUtf8Printable(problem), qUtf8Printable(aside));
        m_setAside = aside;
        m_blocked = false;
    } else {
        qCWarning(lcTessik, "SyncPeerStore: %s cannot be read (%s) nor moved aside; it is left as it is",
                  qUtf8Printable(m_url), qUtf8Printable(problem));
        m_blocked = true;
    }
}

void SyncPeerStore::saveLocked(const SyncConfigFile& config) {
    if (m_blocked) {
        return;  // never write over pairings that could not be kept aside
    }
    QSaveFile file(m_url);
    if (!file.open(QIODevice::WriteOnly)) {
        return;
    }
    // Owner only, set before the tokens are written.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(encode(config));
    file.commit();
}

SyncConfigFile SyncPeerStore::load() {
    QMutexLocker lock(&m_lock);
    return loadLocked();
}

std::optional<QString> SyncPeerStore::setAsidePath() {
    QMutexLocker lock(&m_lock);
    return m_setAside;
}

void SyncPeerStore::save(const SyncConfigFile& config) {
    QMutexLocker lock(&m_lock);
    saveLocked(config);
}

// The changing operations hold the lock across their read and write, so two
// of them on different threads cannot lose each other's change.
void SyncPeerStore::updateDeviceName(const QString& name) {
    QMutexLocker lock(&m_lock);
    SyncConfigFile config = loadLocked();
    config.deviceName = name;
    saveLocked(config);
}

void SyncPeerStore::upsertPairedDevice(const PairedDeviceRecord& record) {
    QMutexLocker lock(&m_lock);
    SyncConfigFile config = loadLocked();
    const auto existing = std::find_if(config.pairedDevices.begin(), config.pairedDevices.end(),
                                       [&](const PairedDeviceRecord& stored) {
                                           return stored.deviceId == record.deviceId;
                                       });
    if (existing != config.pairedDevices.end()) {
        *existing = record;
    } else {
        config.pairedDevices.append(record);
    }
    saveLocked(config);
}

void SyncPeerStore::removePairedDevice(const QString& deviceId) {
    QMutexLocker lock(&m_lock);
    SyncConfigFile config = loadLocked();
    config.pairedDevices.removeIf(
        [&](const PairedDeviceRecord& stored) { return stored.deviceId == deviceId; });
    saveLocked(config);
}

} // namespace tessik
