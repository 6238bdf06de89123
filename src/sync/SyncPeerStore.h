#pragma once

#include "sync/PairedDeviceRecord.h"

#include <QList>
#include <QMutex>
#include <QString>

#include <optional>

namespace tessik {

// The whole content of "sync-config.json".
struct SyncConfigFile {
    QList<PairedDeviceRecord> pairedDevices;
    QString deviceName;

    bool operator==(const SyncConfigFile&) const = default;
};

// The sync settings that outlive the process: paired devices with their
// tokens, and this device's sync name, in "sync-config.json" in the support
// folder. The file holds secrets, so it is written readable by its owner
// only. Every operation is thread-safe and never fails: a paired-device
// record that cannot be read is skipped (and logged); a file that cannot be
// read at all is moved aside to "sync-config.json.bad-<UTC time>" and reads
// as the default configuration; a failed write is skipped. When an
// unreadable file cannot be moved aside, nothing is written over it.
class SyncPeerStore {
public:
    explicit SyncPeerStore(const QString& configURL);
    // The store of the support folder's "sync-config.json".
    static SyncPeerStore& shared();

    // The stored configuration, or no pairings and the default device name.
    // Writes nothing, but moves an unreadable file aside.
    SyncConfigFile load();
    // Where an unreadable file was moved in this process, if one was.
    std::optional<QString> setAsidePath();
    // Replaces the file atomically.
    void save(const SyncConfigFile& config);

    void updateDeviceName(const QString& name);
    // Replaces the device's record in place, or appends it.
    void upsertPairedDevice(const PairedDeviceRecord& record);
    void removePairedDevice(const QString& deviceId);

    const QString& url() const { return m_url; }

private:
    SyncConfigFile loadLocked();
    void saveLocked(const SyncConfigFile& config);
    void setAsideLocked(const QString& problem);

    QString m_url;
    QMutex m_lock;
    std::optional<QString> m_setAside;
    bool m_blocked = false;
};

} // namespace tessik
