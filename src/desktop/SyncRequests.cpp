#include "SyncRequests.h"

#include "sync/SyncCoordinator.h"

#include <QDateTime>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTimer>

namespace tessik {

namespace {

QJsonObject refusal(const QString& why) {
    return QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), why}};
}

QJsonValue isoTime(std::optional<TimePoint> time) {
    if (!time) {
        return QJsonValue::Null;
    }
    return QDateTime::fromMSecsSinceEpoch(qint64(*time * 1000.0), Qt::UTC).toString(Qt::ISODate);
}

} // namespace

SyncRequests::SyncRequests(SingleInstance& instance, SyncCoordinator& sync, QObject* parent)
    : QObject(parent), m_sync(sync) {
    connect(&instance, &SingleInstance::requestReceived, this, &SyncRequests::handle);
}

void SyncRequests::handle(const QJsonObject& request, const SingleInstance::Reply& reply) {
    const QString kind = request.value(QStringLiteral("request")).toString();
    if (!kind.startsWith(QLatin1String("sync-"))) {
        reply(refusal(QStringLiteral("unknown request \"%1\"").arg(kind.left(40))));
    } else if (kind == QLatin1String("sync-devices")) {
        reply(devices());
    } else if (!m_sync.isEnabled()) {
        // Without the service running no device can reach this one.
        reply(refusal(QStringLiteral("local-network sync is off in the running tessik")));
    } else if (kind == QLatin1String("sync-pin")) {
        reply(pin());
    } else if (kind == QLatin1String("sync-pair")) {
        pair(request, reply);
    } else if (kind == QLatin1String("sync-unpair")) {
        reply(unpair(request));
    } else {
        reply(refusal(QStringLiteral("unknown request \"%1\"").arg(kind.left(40))));
    }
}

QJsonObject SyncRequests::pin() {
    // The PIN already on offer (the window may show it) holds; only without
    // one is a new one made.
    const QString pin = m_sync.pairingPIN() && m_sync.pairingSecondsLeft() > 0 ? *m_sync.pairingPIN()
                                                                                : m_sync.generatePairingPIN();
    return QJsonObject{{QStringLiteral("ok"), true},
                       {QStringLiteral("pin"), pin},
                       {QStringLiteral("secondsLeft"), m_sync.pairingSecondsLeft()}};
}

QJsonObject SyncRequests::devices() const {
    QJsonArray discovered;
    for (const DiscoveredPeer& peer : m_sync.discoveredPeers()) {
        discovered.append(QJsonObject{{QStringLiteral("name"), peer.name},
                                      {QStringLiteral("id"), peer.id},
                                      {QStringLiteral("endpoint"), peer.endpointDescription}});
    }
    QJsonArray paired;
    for (const PairedDeviceRecord& record : m_sync.pairedDevices()) {
        // Tokens are secrets and never leave the process this way.
        paired.append(QJsonObject{
            {QStringLiteral("deviceId"), record.deviceId},
            {QStringLiteral("deviceName"), record.deviceName},
            {QStringLiteral("pairedAt"), isoTime(record.pairedAt)},
            {QStringLiteral("lastSeenAt"), isoTime(m_sync.lastSeen(record))},
            {QStringLiteral("online"), m_sync.isOnline(record)},
            {QStringLiteral("certificateFingerprint"),
             record.certificateFingerprint ? QJsonValue(*record.certificateFingerprint) : QJsonValue::Null}});
    }
    return QJsonObject{{QStringLiteral("ok"), true},
                       {QStringLiteral("enabled"), m_sync.isEnabled()},
                       {QStringLiteral("discovered"), discovered},
                       {QStringLiteral("paired"), paired}};
}

void SyncRequests::pair(const QJsonObject& request, const SingleInstance::Reply& reply) {
    const QString name = request.value(QStringLiteral("name")).toString();
    const QString pin = request.value(QStringLiteral("pin")).toString();
    static const QRegularExpression sixDigits(QStringLiteral("^[0-9]{6}$"));
    if (!sixDigits.match(pin).hasMatch()) {
        reply(refusal(QStringLiteral("a PIN is 6 digits")));
        return;
    }
    const QList<DiscoveredPeer> peers = m_sync.discoveredPeersNamed(name);
    if (peers.isEmpty()) {
        reply(refusal(QStringLiteral("no device named \"%1\" is on the network (tessik-cli sync devices lists them)")
                          .arg(name.left(80))));
        return;
    }
    if (peers.size() > 1) {
        reply(refusal(QStringLiteral("%1 devices on the network are named \"%2\"").arg(peers.size()).arg(name.left(80))));
        return;
    }
    // The reply answers once: whichever of the outcome and the time limit
    // comes first.
    QTimer::singleShot(kPairingAnswerMs, this, [reply, name] {
        reply(refusal(QStringLiteral("%1 did not answer the pairing within %2 s")
                          .arg(name.left(80))
                          .arg(kPairingAnswerMs / 1000)));
    });
    m_sync.pair(peers.first(), pin, [reply, name](const std::optional<QString>& error) {
        if (error) {
            reply(refusal(QStringLiteral("pairing with %1 failed: %2").arg(name.left(80), *error)));
        } else {
            reply(QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("deviceName"), name}});
        }
    });
}

QJsonObject SyncRequests::unpair(const QJsonObject& request) {
    const QString name = request.value(QStringLiteral("name")).toString();
    QList<PairedDeviceRecord> matches;
    for (const PairedDeviceRecord& record : m_sync.pairedDevices()) {
        if (record.deviceId == name) {
            matches = {record};
            break;
        }
        if (record.deviceName == name) {
            matches.append(record);
        }
    }
    if (matches.isEmpty()) {
        return refusal(QStringLiteral("no paired device is named \"%1\"").arg(name.left(80)));
    }
    if (matches.size() > 1) {
        return refusal(QStringLiteral("%1 paired devices are named \"%2\"; unpair one by its id")
                           .arg(matches.size())
                           .arg(name.left(80)));
    }
    m_sync.removePairedDevice(matches.first().deviceId);
    return QJsonObject{{QStringLiteral("ok"), true},
                       {QStringLiteral("deviceId"), matches.first().deviceId},
                       {QStringLiteral("deviceName"), matches.first().deviceName}};
}

} // namespace tessik
