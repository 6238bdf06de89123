// SyncCoordinator: the pairing side of the screens and tessik-cli: the PIN on
// offer and its countdown, pairing by a discovered device's id, and what the
// lists of discovered and paired devices show.
#include "SyncCoordinator.h"

#include "sync/SyncEngine.h"

#include <QDateTime>
#include <QVariantMap>

namespace tessik {

namespace {

// "今天 14:03" for today, "3月5日 14:03" for an earlier day.
QString seenText(TimePoint time) {
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(qint64(time * 1000.0));
    const QString clock = when.toString(QStringLiteral("HH:mm"));
    if (when.date() == QDate::currentDate()) {
        return QStringLiteral("今天 ") + clock;
    }
    return QStringLiteral("%1月%2日 ").arg(when.date().month()).arg(when.date().day()) + clock;
}

} // namespace

int SyncCoordinator::pairingSecondsLeft() const {
    return m_pinSecondsLeft;
}

void SyncCoordinator::countDown() {
    int left = 0;
    if (m_pairingPIN) {
        // Rounded up: the last second shows 1, and 0 means gone.
        const qint64 remaining = m_pinExpiry.remainingTime();
        left = int((remaining + 999) / 1000);
        if (left <= 0) {
            setPairingPIN(std::nullopt);  // counts down again, to 0
            return;
        }
        m_pinCountdown.start(int((remaining - 1) % 1000) + 2);
    }
    if (left != m_pinSecondsLeft) {
        m_pinSecondsLeft = left;
        Q_EMIT pairingSecondsLeftChanged();
    }
}

void SyncCoordinator::cancelPairingPIN() {
    if (!m_pairingPIN) {
        return;
    }
    // The status line announcing it may still be on its way: it must not
    // come back after the cancellation.
    m_withdrawnPIN = m_pairingPIN;
    m_engine.withdrawPairingPIN();
    setPairingPIN(std::nullopt);
    setStatus(QStringLiteral("已取消配对码"));
}

void SyncCoordinator::pinReported(const std::optional<QString>& pin) {
    // Reports come a step late: one of a PIN since replaced (or withdrawn)
    // must not bring it back.
    if (pin && (pin == m_withdrawnPIN || m_engine.currentPairingPIN() != pin)) {
        return;
    }
    setPairingPIN(pin);
}

void SyncCoordinator::statusReported(const QString& status) {
    // The engine announces each new PIN in its status line; the withdrawn
    // one stays unsaid.
    if (m_withdrawnPIN && status.contains(*m_withdrawnPIN)) {
        return;
    }
    setStatus(status);
}

void SyncCoordinator::recheckPairingPIN() {
    if (m_pairingPIN && m_engine.currentPairingPIN() != m_pairingPIN) {
        setPairingPIN(std::nullopt);
    }
}

void SyncCoordinator::pairWithPeer(const QString& peerId, const QString& pin) {
    for (const DiscoveredPeer& peer : m_discoveredPeers) {
        if (peer.id == peerId) {
            pair(peer, pin);
            return;
        }
    }
    setPairing(false, QStringLiteral("设备已不在网络中"));
    Q_EMIT pairingFinished(false);
}

void SyncCoordinator::peersFound(const QList<DiscoveredPeer>& peers) {
    m_discoveredPeers = peers;
    const TimePoint time = now();
    for (const DiscoveredPeer& peer : peers) {
        m_lastFoundByName.insert(peer.name, time);
    }
    Q_EMIT discoveredPeersChanged();
    // Online and last-seen of the paired devices follow the peers found.
    Q_EMIT pairedDevicesChanged();
}

QList<DiscoveredPeer> SyncCoordinator::discoveredPeersNamed(const QString& name) const {
    QList<DiscoveredPeer> named;
    for (const DiscoveredPeer& peer : m_discoveredPeers) {
        if (peer.name == name) {
            named.append(peer);
        }
    }
    return named;
}

bool SyncCoordinator::isOnline(const PairedDeviceRecord& record) const {
    return !discoveredPeersNamed(record.deviceName).isEmpty();
}

std::optional<TimePoint> SyncCoordinator::lastSeen(const PairedDeviceRecord& record) const {
    std::optional<TimePoint> seen = record.lastSeenAt;
    if (isOnline(record)) {
        return now();
    }
    if (const auto found = m_lastFoundByName.constFind(record.deviceName); found != m_lastFoundByName.cend()) {
        seen = std::max(seen.value_or(0), *found);
    }
    return seen;
}

QVariantList SyncCoordinator::discoveredPeersForView() const {
    QVariantList list;
    for (const DiscoveredPeer& peer : m_discoveredPeers) {
        const bool paired = std::any_of(m_pairedDevices.cbegin(), m_pairedDevices.cend(),
                                        [&](const PairedDeviceRecord& r) { return r.deviceName == peer.name; });
        list.append(QVariantMap{{QStringLiteral("id"), peer.id},
                                {QStringLiteral("name"), peer.name},
                                {QStringLiteral("endpointDescription"), peer.endpointDescription},
                                {QStringLiteral("isPaired"), paired}});
    }
    return list;
}

QVariantList SyncCoordinator::pairedDevicesForView() const {
    QVariantList list;
    for (const PairedDeviceRecord& record : m_pairedDevices) {
        QString seen = QStringLiteral("尚未连接");
        if (isOnline(record)) {
            seen = QStringLiteral("在线");
        } else if (const std::optional<TimePoint> time = lastSeen(record)) {
            seen = QStringLiteral("上次在线 ") + seenText(*time);
        }
        list.append(QVariantMap{{QStringLiteral("deviceId"), record.deviceId},
                                {QStringLiteral("deviceName"), record.deviceName},
                                {QStringLiteral("pairedAt"), record.pairedAt},
                                {QStringLiteral("isOnline"), isOnline(record)},
                                {QStringLiteral("lastSeenText"), seen}});
    }
    return list;
}

} // namespace tessik
