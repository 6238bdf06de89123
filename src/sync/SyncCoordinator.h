#pragma once

#include "sync/PairedDeviceRecord.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariantList>

#include <memory>
#include <optional>

namespace tessik {

class ClipStore;
class SyncEngine;
struct ClipItem;

// The observable front of local-network sync for the screens and the state
// controller: the sync preferences and the engine's latest reports as
// properties, and the user's settings turned into engine calls.
//
// Lives on the main thread; every operation returns at once (engine work is
// queued), except configure(), which waits once for the paired-device list.
class SyncCoordinator : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isEnabled READ isEnabled NOTIFY isEnabledChanged)
    Q_PROPERTY(bool requirePIN READ requirePIN NOTIFY requirePINChanged)
    Q_PROPERTY(bool encryptedOnly READ encryptedOnly NOTIFY encryptedOnlyChanged)
    Q_PROPERTY(QString deviceName READ deviceName WRITE editDeviceName NOTIFY deviceNameChanged)
    Q_PROPERTY(QVariantList discoveredPeers READ discoveredPeersForView NOTIFY discoveredPeersChanged)
    Q_PROPERTY(QVariantList pairedDevices READ pairedDevicesForView NOTIFY pairedDevicesChanged)
    Q_PROPERTY(QString pairingPIN READ pairingPINForView NOTIFY pairingPINChanged)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY statusMessageChanged)
    Q_PROPERTY(bool isPairing READ isPairing NOTIFY isPairingChanged)
    Q_PROPERTY(QString pairError READ pairErrorForView NOTIFY pairErrorChanged)
    Q_PROPERTY(int pairingSecondsLeft READ pairingSecondsLeft NOTIFY pairingSecondsLeftChanged)

public:
    // Reads the sync preferences; nothing starts before configure().
    explicit SyncCoordinator(SyncEngine& engine, QObject* parent = nullptr);
    ~SyncCoordinator() override;

    bool isEnabled() const { return m_isEnabled; }
    bool requirePIN() const { return m_requirePIN; }
    bool encryptedOnly() const { return m_encryptedOnly; }
    QString deviceName() const { return m_deviceName; }
    const QList<DiscoveredPeer>& discoveredPeers() const { return m_discoveredPeers; }
    const QList<PairedDeviceRecord>& pairedDevices() const { return m_pairedDevices; }
    std::optional<QString> pairingPIN() const { return m_pairingPIN; }
    QString statusMessage() const { return m_statusMessage; }
    bool isPairing() const { return m_isPairing; }
    std::optional<QString> pairError() const { return m_pairError; }
    // Whole seconds the PIN on offer still holds (counted down each second
    // while it is shown), 0 when none is.
    int pairingSecondsLeft() const;
    // When a paired device was last heard of: its record's time, or the last
    // time a device of its name was found on the network (now while it is).
    std::optional<TimePoint> lastSeen(const PairedDeviceRecord& record) const;
    bool isOnline(const PairedDeviceRecord& record) const;
    // The discovered devices named exactly `name`.
    QList<DiscoveredPeer> discoveredPeersNamed(const QString& name) const;

    // Hands the history to the engine, takes over its callbacks, and starts
    // it when sync is enabled.
    void configure(const std::shared_ptr<ClipStore>& store);

    Q_INVOKABLE void setEnabled(bool enabled);
    Q_INVOKABLE void setRequirePIN(bool required);
    Q_INVOKABLE void setEncryptedOnly(bool encryptedOnly);
    // Trimmed; a blank name is ignored.
    Q_INVOKABLE void setDeviceName(const QString& name);
    // What the settings field holds while it is being edited.
    void editDeviceName(const QString& name);
    Q_INVOKABLE void syncNow();
    // Sends a newly recorded clip when sync is enabled.
    void push(const ClipItem& clip);

    // Pairing from this device's side: offer a PIN to a device that asks,
    // or pair with a discovered peer by the PIN it shows.
    Q_INVOKABLE QString generatePairingPIN();
    // Withdraws the PIN on offer: a new one that nobody is shown replaces
    // it, so the one shown stops working at once.
    Q_INVOKABLE void cancelPairingPIN();
    // `done`, when given, gets the pairing's error (none on success) on the
    // main thread, after the properties changed.
    using PairingDone = std::function<void(const std::optional<QString>& error)>;
    void pair(const DiscoveredPeer& peer, const QString& pin, PairingDone done = {});
    // pair() with the discovered peer of that id (a view holds the id).
    Q_INVOKABLE void pairWithPeer(const QString& peerId, const QString& pin);
    Q_INVOKABLE void removePairedDevice(const QString& deviceId);

Q_SIGNALS:
    void isEnabledChanged();
    void requirePINChanged();
    void encryptedOnlyChanged();
    void deviceNameChanged();
    void discoveredPeersChanged();
    void pairedDevicesChanged();
    void pairingPINChanged();
    void statusMessageChanged();
    void isPairingChanged();
    void pairErrorChanged();
    void pairingSecondsLeftChanged();
    // A pairing started here ended (after isPairing and pairError changed).
    void pairingFinished(bool succeeded);

private:
    void startEngine();
    void setStatus(const QString& status);
    void setPairingPIN(const std::optional<QString>& pin);
    void setPairedDevices(const QList<PairedDeviceRecord>& devices);
    void setPairing(bool pairing, const std::optional<QString>& error);
    void peersFound(const QList<DiscoveredPeer>& peers);
    void pinReported(const std::optional<QString>& pin);
    void statusReported(const QString& status);
    void countDown();
    // Asks the engine whether the PIN shown is still on offer (a device that
    // paired with it used it up).
    void recheckPairingPIN();
    // Runs `work` as a later step on the main thread, while this exists.
    void later(std::function<void()> work);

    QVariantList discoveredPeersForView() const;
    QVariantList pairedDevicesForView() const;
    QString pairingPINForView() const { return m_pairingPIN.value_or(QString()); }
    QString pairErrorForView() const { return m_pairError.value_or(QString()); }

    SyncEngine& m_engine;
    std::weak_ptr<ClipStore> m_store;
    bool m_isEnabled;
    bool m_requirePIN;
    bool m_encryptedOnly;
    QString m_deviceName;
    QList<DiscoveredPeer> m_discoveredPeers;
    QList<PairedDeviceRecord> m_pairedDevices;
    std::optional<QString> m_pairingPIN;
    QString m_statusMessage;
    bool m_isPairing = false;
    std::optional<QString> m_pairError;
    QDeadlineTimer m_pinExpiry;
    QTimer m_pinCountdown;
    int m_pinSecondsLeft = 0;
    // The PIN that replaced a cancelled one: never shown, nor said in status.
    std::optional<QString> m_withdrawnPIN;
    QHash<QString, TimePoint> m_lastFoundByName;
};

} // namespace tessik
