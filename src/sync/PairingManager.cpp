/*
 * Keeps the PIN on offer and the tokens granted by pairing. Two hashes index the same pairings,
 * device id to token and token to record, and insertRecord keeps them one-to-one. generatePIN puts
 * a PIN on offer; verifyPIN, or beginAttempt followed by grant, uses it up, mints a random UUID
 * token and stores it. m_offer rises with each PIN offered or used up, so an attempt begun against
 * an earlier PIN is refused. Wrong tries are counted per PIN and reset only when a new one is
 * generated.
 */
#include "PairingManager.h"

#include "platform/Uuid.h"
#include "sync/SyncConstants.h"

#include <QRandomGenerator>

#include <algorithm>

namespace tessik {

PairingManager::PairingManager(Clock clock, std::function<quint32()> drawPin)
    : m_clock(std::move(clock)), m_drawPin(std::move(drawPin)) {
    // Bounded to 1,000,000, so draws fall in 0 to 999,999.
    if (!m_drawPin) {
        m_drawPin = [] { return QRandomGenerator::system()->bounded(1'000'000u); };
    }
}

void PairingManager::load(const QList<PairedDeviceRecord>& records) {
    m_tokensByDeviceId.clear();
    m_tokenRecords.clear();
    // A hand-edited file may name a device twice: the last record wins.
    for (const PairedDeviceRecord& record : records) {
        insertRecord(record);
    }
}

// Example: device A holds t1 and is stored again with t2; t1's record is dropped, then A maps to
// t2. The earlier record's certificate fingerprint goes with it.
void PairingManager::insertRecord(const PairedDeviceRecord& record) {
    // The device's earlier token stops being accepted; a token held by
    // another device (only a hand-edited file can do that) moves over.
    if (const auto old = m_tokensByDeviceId.constFind(record.deviceId);
        old != m_tokensByDeviceId.constEnd()) {
        m_tokenRecords.remove(*old);
    }
    // If token t already maps to device B, B's id entry is removed before t's record is
    // overwritten below, so no id is left pointing at another device's record.
    if (const auto other = m_tokenRecords.constFind(record.token);
        other != m_tokenRecords.constEnd()) {
        m_tokensByDeviceId.remove(other->deviceId);
    }
    m_tokensByDeviceId.insert(record.deviceId, record.token);
    m_tokenRecords.insert(record.token, record);
}

QList<PairedDeviceRecord> PairingManager::pairedDevices() const {
    QList<PairedDeviceRecord> records = m_tokenRecords.values();
    // QHash::values() has no defined order, so records with equal pairedAt come out in whatever
    // order it gave.
    std::stable_sort(records.begin(), records.end(),
                     [](const PairedDeviceRecord& a, const PairedDeviceRecord& b) {
                         return a.pairedAt > b.pairedAt;
                     });
    return records;
}

QString PairingManager::generatePIN() {
    // The modulo keeps any draw to six digits, and arg pads with zeros: a draw of 4207 gives
    // "004207".
    const QString pin = QStringLiteral("%1").arg(m_drawPin() % 1'000'000u, 6, 10, QLatin1Char('0'));
    m_activePIN = ActivePin{pin, m_clock() + pinLifetime};
    m_wrongAttempts = 0;
    // Any attempt begun against the previous PIN now fails grant().
    ++m_offer;
    return pin;
}

std::optional<QString> PairingManager::currentPIN() {
    // Strict comparison: at exactly `expires` the PIN is already dead; verifyPIN and grant test it
    // the same way.
    if (m_activePIN && m_activePIN->expires > m_clock()) {
        return m_activePIN->pin;
    }
    m_activePIN.reset();
    return std::nullopt;
}

void PairingManager::withdrawPIN() {
    m_activePIN.reset();
    ++m_offer;
}

std::optional<QString> PairingManager::verifyPIN(const QString& pin, const QString& deviceId,
                                                 const QString& deviceName) {
    if (!m_activePIN || !(m_activePIN->expires > m_clock())) {
        return std::nullopt;
    }
    if (pin != m_activePIN->pin) {
        // The tenth wrong PIN drops the offer, but the counter is not reset here.
        if (++m_wrongAttempts >= maxWrongAttempts) {
            m_activePIN.reset();
        }
        return std::nullopt;
    }
    m_activePIN.reset();
    ++m_offer;
    const QString token = uuidText(QUuid::createUuid());
    storeToken(token, deviceId, deviceName);
    return token;
}

std::optional<PairingManager::PinAttempt> PairingManager::beginAttempt() {
    // Also forgets a PIN that has expired.
    if (!currentPIN()) {
        return std::nullopt;
    }
    // The offer number lets grant() tell whether this PIN is still the one on offer.
    const PinAttempt attempt{m_activePIN->pin, m_activePIN->expires, m_offer};
    if (++m_wrongAttempts >= maxWrongAttempts) {
        m_activePIN.reset();  // this last attempt may still prove it
    }
    return attempt;
}

std::optional<QString> PairingManager::grant(const PinAttempt& attempt, const QString& deviceId,
                                             const QString& deviceName) {
    // grant checks the offer number, not m_activePIN: when beginAttempt dropped the PIN on the
    // tenth attempt it left m_offer unchanged, so that last attempt can still be granted.
    if (attempt.offer != m_offer || !(attempt.expires > m_clock())) {
        return std::nullopt;
    }
    m_activePIN.reset();
    ++m_offer;
    const QString token = uuidText(QUuid::createUuid());
    storeToken(token, deviceId, deviceName);
    return token;
}

void PairingManager::storeToken(const QString& token, const QString& deviceId,
                                const QString& deviceName) {
    // A fresh record: paired now, with no last-seen time, endpoint or certificate fingerprint.
    insertRecord(PairedDeviceRecord{deviceId, deviceName, token, m_clock(), std::nullopt, std::nullopt, std::nullopt});
}

bool PairingManager::isValidToken(const QString& token) const {
    return m_tokenRecords.contains(token);
}

// Removes both index entries; an unknown id does nothing.
void PairingManager::revoke(const QString& deviceId) {
    const auto token = m_tokensByDeviceId.constFind(deviceId);
    if (token == m_tokensByDeviceId.constEnd()) {
        return;
    }
    m_tokenRecords.remove(*token);
    m_tokensByDeviceId.erase(token);
}

bool PairingManager::authorizes(const QString& token, bool requirePIN) const {
    // The shared LAN trust token counts only while requirePIN is false.
    return isValidToken(token) || (!requirePIN && token == SyncConstants::lanTrustToken);
}

std::optional<PairedDeviceRecord> PairingManager::recordForToken(const QString& token) const {
    const auto it = m_tokenRecords.constFind(token);
    if (it == m_tokenRecords.constEnd()) {
        return std::nullopt;
    }
    return *it;
}

void PairingManager::setCertificate(const QString& deviceId, const QString& fingerprint) {
    const auto token = m_tokensByDeviceId.constFind(deviceId);
    if (token != m_tokensByDeviceId.constEnd()) {
        // Every token in m_tokensByDeviceId has a record, so operator[] never creates an empty one
        // here.
        m_tokenRecords[*token].certificateFingerprint = fingerprint;
    }
}

} // namespace tessik
