/*
 * Holds the sync settings and the engine's latest reports as main-thread properties and turns user
 * actions into engine calls. The constructor only reads the stored preferences; configure()
 * installs engine callbacks that queue each report onto this object, then starts the engine when
 * enabled, and the destructor clears those callbacks. Setters signal only on a real change but
 * still store the preference and call the engine every time.
 */
#include "SyncCoordinator.h"

#include "capture/ClipItem.h"
#include "platform/IOSAppPreferences.h"
#include "sync/PairingManager.h"
#include "sync/SyncEngine.h"
#include "sync/SyncError.h"

#include <QPointer>

namespace tessik {

SyncCoordinator::SyncCoordinator(SyncEngine& engine, QObject* parent)
    : QObject(parent), m_engine(engine), m_isEnabled(IOSAppPreferences::syncEnabled()),
      m_requirePIN(IOSAppPreferences::syncRequirePIN()),
      m_encryptedOnly(IOSAppPreferences::syncEncryptedOnly()),
      m_deviceName(IOSAppPreferences::syncDeviceName()),
      m_statusMessage(QStringLiteral("未启动")) {
    // Each tick is set just past the next whole second left, so that the
    // countdown never skips a second however the timer drifts.
    m_pinCountdown.setSingleShot(true);
    // PreciseTimer keeps the single-shot close to the interval countDown sets, which lands only a
    // few milliseconds past a second boundary.
    m_pinCountdown.setTimerType(Qt::PreciseTimer);
    connect(&m_pinCountdown, &QTimer::timeout, this, &SyncCoordinator::countDown);
}

SyncCoordinator::~SyncCoordinator() {
    // The engine outlives this object: it must not call back into it.
    m_engine.onPeersUpdated = nullptr;
    m_engine.onStatusChanged = nullptr;
    m_engine.onPairedDevicesChanged = nullptr;
    m_engine.onPINChanged = nullptr;
}

void SyncCoordinator::later(std::function<void()> work) {
    // Queued with this object as context, so the functor runs in this object's thread, and Qt
    // drops it if the object is destroyed first.
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

void SyncCoordinator::configure(const std::shared_ptr<ClipStore>& store) {
    m_store = store;
    m_engine.configure(store);
    // Each report becomes a property change in a later main-thread step; the
    // queued call is dropped if this object is gone by then.
    m_engine.onPeersUpdated = [this](const QList<DiscoveredPeer>& peers) {
        // Captured by value so the queued step owns its own copy after the callback has returned.
        later([this, peers] { peersFound(peers); });
    };
    m_engine.onStatusChanged = [this](const QString& status) {
        later([this, status] { statusReported(status); });
    };
    m_engine.onPairedDevicesChanged = [this](const QList<PairedDeviceRecord>& devices) {
        later([this, devices] { setPairedDevices(devices); });
    };
    m_engine.onPINChanged = [this](const std::optional<QString>& pin) {
        later([this, pin] { pinReported(pin); });
    };
    // Fetched once here so the property holds the list before any report comes through the
    // callback.
    setPairedDevices(m_engine.pairedDevices());
    if (m_isEnabled) {
        startEngine();
    }
}

void SyncCoordinator::startEngine() {
    m_engine.setDeviceName(m_deviceName);
    m_engine.setRequirePIN(m_requirePIN);
    m_engine.setEncryptedOnly(m_encryptedOnly);
    // Name, PIN and encryption settings are pushed before start; the status is set here without
    // waiting for an engine report.
    m_engine.start(m_requirePIN);
    setStatus(m_requirePIN ? QStringLiteral("同步服务运行中（需 PIN）")
                           : QStringLiteral("同步服务运行中（自动同步）"));
}

void SyncCoordinator::setEnabled(bool enabled) {
    if (m_isEnabled != enabled) {
        m_isEnabled = enabled;
        Q_EMIT isEnabledChanged();
    }
    // Stored and acted on even when unchanged, so a repeated setEnabled(true) calls startEngine
    // again.
    IOSAppPreferences::setSyncEnabled(enabled);
    if (enabled) {
        startEngine();
    } else {
        m_engine.stop();
        // Stopping drops any PIN on offer, which also stops its countdown.
        setPairingPIN(std::nullopt);
        setStatus(QStringLiteral("同步已停止"));
    }
}

void SyncCoordinator::setRequirePIN(bool required) {
    if (m_requirePIN != required) {
        m_requirePIN = required;
        Q_EMIT requirePINChanged();
    }
    IOSAppPreferences::setSyncRequirePIN(required);
    m_engine.setRequirePIN(required);
    if (m_isEnabled && !required) {
        m_engine.pullFromAllPeers();
    }
}

void SyncCoordinator::setEncryptedOnly(bool encryptedOnly) {
    if (m_encryptedOnly != encryptedOnly) {
        m_encryptedOnly = encryptedOnly;
        Q_EMIT encryptedOnlyChanged();
    }
    IOSAppPreferences::setSyncEncryptedOnly(encryptedOnly);
    m_engine.setEncryptedOnly(encryptedOnly);
}

void SyncCoordinator::editDeviceName(const QString& name) {
    // Changes only the shown value: nothing is stored or sent to the engine until setDeviceName.
    if (m_deviceName != name) {
        m_deviceName = name;
        Q_EMIT deviceNameChanged();
    }
}

void SyncCoordinator::setDeviceName(const QString& name) {
    const QString trimmed = name.trimmed();
    // A name that is blank after trimming is dropped, so the stored name stays in force.
    if (trimmed.isEmpty()) {
        return;
    }
    editDeviceName(trimmed);
    IOSAppPreferences::setSyncDeviceName(trimmed);
    m_engine.setDeviceName(trimmed);
}

void SyncCoordinator::syncNow() {
    m_engine.pullFromAllPeers();
    setStatus(QStringLiteral("正在同步…"));
}

void SyncCoordinator::push(const ClipItem& clip) {
    if (m_isEnabled) {
        m_engine.pushClip(clip);
    }
}

namespace {

// The sync errors carry texts meant for the user; a network error (in the
// system's words, often English) is shown as a failed connection with its
// reason.
QString pairingErrorText(const Error& error) {
    if (dynamic_cast<const SyncError*>(&error)) {
        return error.description();
    }
    return QStringLiteral("连接失败（%1）").arg(error.description());
}

} // namespace

QString SyncCoordinator::generatePairingPIN() {
    const QString pin = m_engine.generatePairingPIN();
    setPairingPIN(pin);
    return pin;
}

void SyncCoordinator::pair(const DiscoveredPeer& peer, const QString& pin, PairingDone done) {
    setPairing(true, std::nullopt);
    // The engine's callback may run after this object is gone, so it holds a QPointer, not this.
    QPointer<SyncCoordinator> self(this);
    m_engine.pair(peer, pin, [self, done](const SyncEngine::PairingResult& result) {
        // On the engine's thread: the outcome goes to the main thread.
        QMetaObject::invokeMethod(
            self.data(),
            [self, result, done] {
                // Checked again when the step runs, because the object may be destroyed between
                // queueing and running.
                if (!self) {
                    return;
                }
                std::optional<QString> error;
                // The result holds either the new device record or a shared Error; the record's
                // name goes into the status, the error into pairError.
                if (const auto* record = std::get_if<PairedDeviceRecord>(&result)) {
                    self->setPairing(false, std::nullopt);
                    self->setStatus(QStringLiteral("已与 ") + record->deviceName + QStringLiteral(" 配对"));
                } else {
                    error = pairingErrorText(*std::get<std::shared_ptr<const Error>>(result));
                    self->setPairing(false, error);
                }
                // Emitted after setPairing, so listeners and done see the final isPairing and
                // pairError.
                Q_EMIT self->pairingFinished(!error);
                if (done) {
                    done(error);
                }
            },
            Qt::QueuedConnection);
    });
}

void SyncCoordinator::removePairedDevice(const QString& deviceId) {
    m_engine.removePairedDevice(deviceId);
}

void SyncCoordinator::setStatus(const QString& status) {
    m_statusMessage = status;
    Q_EMIT statusMessageChanged();
}

void SyncCoordinator::setPairingPIN(const std::optional<QString>& pin) {
    // An equal value returns early: no signal and no reset of the expiry deadline.
    if (m_pairingPIN == pin) {
        return;
    }
    m_pairingPIN = pin;
    if (pin) {
        // A new PIN resets the deadline to the full lifetime, converted to milliseconds (a
        // lifetime of 120 gives 120000).
        m_pinExpiry.setRemainingTime(qint64(PairingManager::pinLifetime * 1000));
    } else {
        m_pinCountdown.stop();
    }
    Q_EMIT pairingPINChanged();
    // countDown recomputes the seconds left and schedules the next tick; for a cleared PIN it
    // brings the count to 0.
    countDown();
}

void SyncCoordinator::setPairedDevices(const QList<PairedDeviceRecord>& devices) {
    m_pairedDevices = devices;
    Q_EMIT pairedDevicesChanged();
    // A device that just paired may have used up the PIN, so a shown PIN is checked against the
    // engine.
    if (m_pairingPIN) {
        recheckPairingPIN();
    }
}

void SyncCoordinator::setPairing(bool pairing, const std::optional<QString>& error) {
    // Each property signals only on a real change; pairError goes back to none when a pairing
    // starts.
    if (m_isPairing != pairing) {
        m_isPairing = pairing;
        Q_EMIT isPairingChanged();
    }
    if (m_pairError != error) {
        m_pairError = error;
        Q_EMIT pairErrorChanged();
    }
}

} // namespace tessik
