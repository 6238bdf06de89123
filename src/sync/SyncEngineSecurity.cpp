// Link security of the sync engine: which connections use TLS, which
// certificates each device must show, and when plain is refused. Runs on
// the engine's thread.
#include "SyncEngine.h"

#include "platform/Logging.h"

namespace tessik {

using Security = net::Connection::Security;

void SyncEngine::setEncryptedOnly(bool encryptedOnly) {
    runOnQueue([this, encryptedOnly] { m_encryptedOnly = encryptedOnly && m_options.identity; });
}

Security SyncEngine::securityFor(const net::BrowseResult& endpoint,
                                 const std::optional<QString>& fingerprint) const {
    if (!m_options.identity) {
        return Security::plain;
    }
    if (fingerprint || m_encryptedOnly || endpoint.tls == true) {
        return Security::tls;
    }
    const auto learned = m_linkByEndpoint.constFind(endpoint.endpointDescription);
    if (learned != m_linkByEndpoint.constEnd()) {
        return learned->has_value() ? Security::tls : Security::plain;
    }
    // A peer without a TXT record (named on the command line) gets a
    // handshake first and plain only when it does not take one.
    return endpoint.tls == false ? Security::plain : Security::tlsOrPlain;
}

std::optional<QString> SyncEngine::requiredFingerprint(const net::BrowseResult& endpoint) const {
    if (const std::optional<QString> seen = m_linkByEndpoint.value(endpoint.endpointDescription)) {
        return seen;
    }
    // A pairing bound to a certificate: its token goes to that device only.
    for (const PairedDeviceRecord& record : m_pairing.pairedDevices()) {
        if (record.certificateFingerprint && endpointFor(record) == endpoint) {
            return record.certificateFingerprint;
        }
    }
    return std::nullopt;
}

net::Connection* SyncEngine::openConnection(const net::BrowseResult& endpoint, Purpose purpose) {
    const std::optional<QString> known = requiredFingerprint(endpoint);
    const std::optional<QString> required = purpose == Purpose::exchange ? known : std::nullopt;
    auto connection = std::make_unique<net::Connection>(endpoint.host, endpoint.port,
                                                        securityFor(endpoint, known), m_options.identity);
    if (required) {
        connection->setPeerCheck([required, name = endpoint.name](const QString& shown) -> std::optional<QString> {
            if (shown == *required) {
                return std::nullopt;
            }
            return QStringLiteral("the certificate of %1 is not the one it showed before").arg(name);
        });
    }
    connection->setConnectTimeout(m_options.connectTimeoutMs);
    connection->setIdleTimeout(m_options.replyTimeoutMs);
    net::Connection* raw = connection.get();
    m_outgoing.emplace(raw, std::move(connection));
    return raw;
}

bool SyncEngine::admitPeer(const net::Connection& connection, const net::BrowseResult& endpoint,
                           const QString& deviceId, const QString& deviceName) {
    std::optional<QString> expected;
    for (const PairedDeviceRecord& record : m_pairing.pairedDevices()) {
        if (record.deviceId == deviceId && record.certificateFingerprint) {
            expected = record.certificateFingerprint;
        }
    }
    if (!expected) {
        expected = m_pins.fingerprintFor(deviceId);
    }
    const auto refuse = [&](const QString& status) {
        m_linkByEndpoint.remove(endpoint.endpointDescription);
        const QString key = deviceId + QLatin1Char('/') + connection.peerFingerprint();
        if (!m_refusalsReported.contains(key)) {  // once, not at every automatic sync
            m_refusalsReported.insert(key);
            qCWarning(lcTessik, "Sync: refused %s (%s): %s", qUtf8Printable(deviceName), qUtf8Printable(deviceId),
                      connection.isEncrypted() ? "changed certificate" : "plain link to a device with a certificate");
            report(status);
        }
        return false;
    };
    if (!connection.isEncrypted()) {
        if (m_encryptedOnly) {
            return false;
        }
        if (expected) {
            return refuse(QStringLiteral("“%1”未加密连接，已拒绝：该设备此前使用加密连接").arg(deviceName));
        }
        m_linkByEndpoint.insert(endpoint.endpointDescription, std::nullopt);
        return true;
    }
    const QString shown = connection.peerFingerprint();
    if (expected && *expected != shown) {
        return refuse(QStringLiteral("“%1”的证书已改变，已拒绝同步").arg(deviceName));
    }
    if (!expected) {
        m_pins.remember(deviceId, shown);
    }
    m_linkByEndpoint.insert(endpoint.endpointDescription, shown);
    return true;
}

std::optional<QString> SyncEngine::linkFingerprint(const net::Connection& connection) const {
    if (!connection.isEncrypted() || connection.peerFingerprint().isEmpty()) {
        return std::nullopt;
    }
    return connection.peerFingerprint();
}

bool SyncEngine::linkMatchesToken(const net::Connection& connection, const QString& token) const {
    const std::optional<PairedDeviceRecord> record = m_pairing.recordForToken(token);
    if (!record || !record->certificateFingerprint) {
        return true;
    }
    return connection.isEncrypted() && connection.peerFingerprint() == *record->certificateFingerprint;
}

void SyncEngine::bindPairingToLink(const net::Connection& connection, const QString& deviceId) {
    if (const std::optional<QString> fingerprint = linkFingerprint(connection)) {
        m_pairing.setCertificate(deviceId, *fingerprint);
        m_pins.remember(deviceId, *fingerprint);
    }
}

} // namespace tessik
