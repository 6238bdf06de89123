// Link security of the sync engine: which connections use TLS, which
// certificates each device must show, and when plain is refused. Runs on
// the engine's thread.
#include "SyncEngine.h"

#include "platform/Logging.h"

namespace tessik {

using Security = net::Connection::Security;

// The flag is set on the engine's queue, so it only changes between that queue's other tasks. It
// stays false without an identity: asking for encrypted-only with no identity leaves plain links
// allowed, matching securityFor, which returns plain before it reads the flag.
void SyncEngine::setEncryptedOnly(bool encryptedOnly) {
    runOnQueue([this, encryptedOnly] { m_encryptedOnly = encryptedOnly && m_options.identity; });
}

// Checks run in this order. No identity gives plain. A known fingerprint, encrypted-only mode or
// an advertised TLS endpoint gives TLS. An endpoint advertising no TLS gives plain. Only an
// endpoint with no answer either way reaches the learned-link lookup below.
Security SyncEngine::securityFor(const net::BrowseResult& endpoint,
                                 const std::optional<QString>& fingerprint, Purpose purpose) const {
    if (!m_options.identity) {
        return Security::plain;
    }
    if (fingerprint || m_encryptedOnly || endpoint.tls == true) {
        return Security::tls;
    }
    if (endpoint.tls == false) {
        return Security::plain;
    }
    // A peer without a TXT record (named on the command line) gets a
    // handshake first and plain only when it does not take one. What the
    // last probe found holds for the exchanges after it, never for the next
    // probe: a handshake that failed once must not make a device plain for
    // good.
    const auto learned = m_linkByEndpoint.constFind(endpoint.endpointDescription);
    // Only exchanges reuse what was learned. An entry holding an empty optional means the last
    // probe admitted a plain link (admitPeer stores it so); a stored fingerprint means TLS.
    // Example: an entry with no value gives plain for an exchange, while a probe to the same
    // endpoint still gets tlsOrPlain.
    if (purpose == Purpose::exchange && learned != m_linkByEndpoint.constEnd()) {
        return learned->has_value() ? Security::tls : Security::plain;
    }
    return Security::tlsOrPlain;
}

// Tries three sources in turn. First, a fingerprint learned on this endpoint's link. Next, the
// certificate of the device last admitted here: its paired record's certificate first, then its
// pin. Last, any paired record bound to a certificate whose endpoint equals this one. Returns none
// when all three are empty.
std::optional<QString> SyncEngine::requiredFingerprint(const net::BrowseResult& endpoint) const {
    // value() gives an empty optional both for an unknown endpoint and for one recorded as plain,
    // so either case goes on to the device lookups.
    if (const std::optional<QString> seen = m_linkByEndpoint.value(endpoint.endpointDescription)) {
        return seen;
    }
    // The device that answered here before, when its certificate is held.
    if (const QString deviceId = m_deviceByEndpoint.value(endpoint.endpointDescription); !deviceId.isEmpty()) {
        for (const PairedDeviceRecord& record : m_pairing.pairedDevices()) {
            if (record.deviceId == deviceId && record.certificateFingerprint) {
                return record.certificateFingerprint;
            }
        }
        if (const std::optional<QString> pinned = m_pins.fingerprintFor(deviceId)) {
            return pinned;
        }
    }
    // A pairing bound to a certificate: its token goes to that device only.
    for (const PairedDeviceRecord& record : m_pairing.pairedDevices()) {
        if (record.certificateFingerprint && endpointFor(record) == endpoint) {
            return record.certificateFingerprint;
        }
    }
    return std::nullopt;
}

// The engine keeps ownership in m_outgoing and returns a borrowed pointer. A known fingerprint
// still reaches securityFor and forces TLS on probes. The certificate check itself is installed
// only for exchanges, because `required` is empty for any other purpose.
net::Connection* SyncEngine::openConnection(const net::BrowseResult& endpoint, Purpose purpose) {
    const std::optional<QString> known = requiredFingerprint(endpoint);
    const std::optional<QString> required = purpose == Purpose::exchange ? known : std::nullopt;
    auto connection = std::make_unique<net::Connection>(endpoint.host, endpoint.port,
                                                        securityFor(endpoint, known, purpose), m_options.identity);
    if (required) {
        const QString deviceId = m_deviceByEndpoint.value(endpoint.endpointDescription);
        // The check returns none to accept the shown certificate, or a reason string to refuse the
        // link. It reports the refusal once through reportRefusal.
        connection->setPeerCheck([this, required, deviceId, name = endpoint.name](const QString& shown) -> std::optional<QString> {
            if (shown == *required) {
                return std::nullopt;
            }
            reportRefusal(name, deviceId, shown, QStringLiteral("“%1”的证书已改变，已拒绝同步").arg(name),
                          "changed certificate");
            return QStringLiteral("the certificate of %1 is not the one it showed before").arg(name);
        });
    }
    connection->setConnectTimeout(m_options.connectTimeoutMs);
    connection->setIdleTimeout(m_options.replyTimeoutMs);
    net::Connection* raw = connection.get();
    // Ownership is keyed by the raw pointer, so the returned pointer stays valid for as long as
    // this entry exists.
    m_outgoing.emplace(raw, std::move(connection));
    return raw;
}

// The expected certificate comes from the device's paired records, where the last matching record
// wins, or else from its pin. With neither, the first encrypted link pins what it shows. A plain
// link is refused when a certificate is expected or encrypted-only mode is on. Otherwise it is
// recorded as plain for this endpoint.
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
    // The endpoint is tied to the device before any check, so requiredFingerprint finds this
    // device here even after a refusal.
    m_deviceByEndpoint.insert(endpoint.endpointDescription, deviceId);
    // A refusal erases what was learned about the link. The next exchange therefore probes again
    // instead of reusing a plain or TLS result. The logged reason depends on whether this link was
    // encrypted.
    const auto refuse = [&](const QString& status) {
        m_linkByEndpoint.remove(endpoint.endpointDescription);
        reportRefusal(deviceName, deviceId, connection.peerFingerprint(), status,
                      connection.isEncrypted() ? "changed certificate" : "plain link to a device with a certificate");
        return false;
    };
    if (!connection.isEncrypted()) {
        if (m_encryptedOnly) {
            // This refusal is silent: nothing is reported and the learned link is left as it was.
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

// Returns none for a plain link or an empty fingerprint, so an empty string is never bound as a
// certificate.
std::optional<QString> SyncEngine::linkFingerprint(const net::Connection& connection) const {
    if (!connection.isEncrypted() || connection.peerFingerprint().isEmpty()) {
        return std::nullopt;
    }
    return connection.peerFingerprint();
}

// The key joins device id, name and shown fingerprint. A different certificate from the same
// device is therefore reported again, and a repeat of the same one is not.
void SyncEngine::reportRefusal(const QString& deviceName, const QString& deviceId, const QString& shown,
                               const QString& status, const char* reason) {
    const QString key = deviceId + QLatin1Char('/') + deviceName + QLatin1Char('/') + shown;
    if (m_refusalsReported.contains(key)) {
        return;  // once, not at every automatic sync
    }
    m_refusalsReported.insert(key);
    qCWarning(lcTessik, "Sync: refused %s (%s): %s", qUtf8Printable(deviceName), qUtf8Printable(deviceId), reason);
    report(status);
}

// Both conditions must hold: the pairing layer accepts the token under the current PIN rule, and
// the link matches the certificate that the token's pairing is bound to.
bool SyncEngine::authorizes(const net::Connection& connection, const QString& token) {
    if (!m_pairing.authorizes(token, m_requirePIN)) {
        return false;
    }
    if (linkMatchesToken(connection, token)) {
        return true;
    }
    // A refusal is reported only when the token maps to a record; the message depends on whether
    // the link is encrypted.
    if (const std::optional<PairedDeviceRecord> record = m_pairing.recordForToken(token)) {
        const bool encrypted = connection.isEncrypted();
        reportRefusal(record->deviceName, record->deviceId, connection.peerFingerprint(),
                      (encrypted ? QStringLiteral("“%1”的证书已改变，已拒绝同步")
                                 : QStringLiteral("“%1”未加密连接，已拒绝：该设备此前使用加密连接"))
                          .arg(record->deviceName),
                      encrypted ? "changed certificate" : "plain link to a paired device");
    }
    return false;
}

// A token with no record, or whose record has no certificate, passes on any link, plain included.
// A bound token needs TLS with exactly that fingerprint.
bool SyncEngine::linkMatchesToken(const net::Connection& connection, const QString& token) const {
    const std::optional<PairedDeviceRecord> record = m_pairing.recordForToken(token);
    if (!record || !record->certificateFingerprint) {
        return true;
    }
    return connection.isEncrypted() && connection.peerFingerprint() == *record->certificateFingerprint;
}

// On a plain link nothing is bound, and the pairing record stays without a certificate.
void SyncEngine::bindPairingToLink(const net::Connection& connection, const QString& deviceId) {
    if (const std::optional<QString> fingerprint = linkFingerprint(connection)) {
        m_pairing.setCertificate(deviceId, *fingerprint);
        m_pins.remember(deviceId, *fingerprint);
    }
}

} // namespace tessik
