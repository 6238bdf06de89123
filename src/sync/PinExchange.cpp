/*
 * Runs one side of the PIN-keyed exchange. The constructor hashes the PIN to a ristretto255
 * generator and draws the secret scalar and its share. receive multiplies the peer's share by the
 * secret and hashes the result, with both shares in initiator-first order, into a 64-byte key.
 * confirmation and verify compute a role-labelled MAC of the two fingerprints under that key.
 * Calls must follow that order: receive sets m_keyed, without which confirmation is empty and
 * verify false. Every hash input goes through absorb and begins with the same domain string.
 */
#include "PinExchange.h"

#include <sodium.h>

namespace tessik {

namespace {

constexpr char kDomain[] = "tessik pairing v1 CPace ristretto255";

// Appends a length-prefixed field, so that no two inputs concatenate alike.
void absorb(crypto_generichash_state& state, QByteArrayView bytes) {
    // The length goes in as two big-endian bytes: the 9-byte "generator" field is prefixed by 0x00
    // 0x09.
    const unsigned char length[2] = {static_cast<unsigned char>(bytes.size() >> 8),
                                     static_cast<unsigned char>(bytes.size() & 0xff)};
    crypto_generichash_update(&state, length, sizeof length);
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(bytes.data()),
                              static_cast<unsigned long long>(bytes.size()));
}

QByteArrayView view(const unsigned char* data, qsizetype size) {
    return QByteArrayView(reinterpret_cast<const char*>(data), size);
}

} // namespace

PinExchange::PinExchange(Role role, const QString& pin) : m_role(role) {
    if (sodium_init() < 0) {
        // m_ready stays false, so share() is empty and receive() refuses everything.
        return;  // no share: the exchange fails as with a wrong PIN
    }
    m_ready = true;
    // The generator: a point hashed from the PIN.
    unsigned char hash[crypto_core_ristretto255_HASHBYTES];
    crypto_generichash_state state;
    // Unkeyed hash with a 64-byte output, the input that from_hash below maps to a point.
    crypto_generichash_init(&state, nullptr, 0, sizeof hash);
    absorb(state, kDomain);
    absorb(state, QStringLiteral("generator").toUtf8());
    QByteArray pinBytes = pin.toUtf8();
    absorb(state, pinBytes);
    // Wipes the UTF-8 copy of the PIN.
    sodium_memzero(pinBytes.data(), static_cast<size_t>(pinBytes.size()));
    crypto_generichash_final(&state, hash, sizeof hash);
    unsigned char generator[crypto_core_ristretto255_BYTES];
    crypto_core_ristretto255_from_hash(generator, hash);
    sodium_memzero(hash, sizeof hash);
    // A zero scalar is drawn with negligible chance; the loop keeps the
    // share from ever being the neutral element.
    do {
        crypto_core_ristretto255_scalar_random(m_secret.data());
    } while (crypto_scalarmult_ristretto255(m_share.data(), m_secret.data(), generator) != 0);
    sodium_memzero(generator, sizeof generator);
}

PinExchange::~PinExchange() {
    sodium_memzero(m_secret.data(), m_secret.size());
    sodium_memzero(m_key.data(), m_key.size());
}

QByteArray PinExchange::share() const {
    return m_ready ? view(m_share.data(), shareBytes).toByteArray() : QByteArray();
}

bool PinExchange::receive(QByteArrayView peerShare) {
    // Cleared first, so a failed second call leaves no key from an earlier one.
    m_keyed = false;
    if (!m_ready || peerShare.size() != shareBytes) {
        return false;
    }
    const auto* peer = reinterpret_cast<const unsigned char*>(peerShare.data());
    if (!crypto_core_ristretto255_is_valid_point(peer)) {
        return false;
    }
    unsigned char shared[crypto_scalarmult_ristretto255_BYTES];
    // Nonzero when the product is the neutral element, which would give a key not bound to the
    // PIN.
    if (crypto_scalarmult_ristretto255(shared, m_secret.data(), peer) != 0) {
        return false;
    }
    const bool initiator = m_role == Role::initiator;
    const QByteArrayView mine = view(m_share.data(), shareBytes);
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, m_key.size());
    absorb(state, kDomain);
    absorb(state, QStringLiteral("key").toUtf8());
    absorb(state, view(shared, sizeof shared));
    // Both sides absorb the initiator's share before the responder's, so both hash the same bytes
    // and get the same key.
    absorb(state, initiator ? mine : peerShare);
    absorb(state, initiator ? peerShare : mine);
    crypto_generichash_final(&state, m_key.data(), m_key.size());
    sodium_memzero(shared, sizeof shared);
    m_keyed = true;
    return true;
}

QByteArray PinExchange::mac(Role of, const Fingerprints& fingerprints) const {
    QByteArray out(confirmationBytes, Qt::Uninitialized);
    crypto_generichash_state state;
    // Keyed by the derived key, with a 32-byte output.
    crypto_generichash_init(&state, m_key.data(), m_key.size(), static_cast<size_t>(out.size()));
    // The role label makes the two sides' confirmations differ, so one side's confirmation sent
    // back to it does not verify.
    absorb(state, of == Role::initiator ? QByteArrayView("initiator") : QByteArrayView("responder"));
    absorb(state, fingerprints.initiator.toLatin1());
    absorb(state, fingerprints.responder.toLatin1());
    crypto_generichash_final(&state, reinterpret_cast<unsigned char*>(out.data()), static_cast<size_t>(out.size()));
    return out;
}

QByteArray PinExchange::confirmation(const Fingerprints& fingerprints) const {
    return m_keyed ? mac(m_role, fingerprints) : QByteArray();
}

bool PinExchange::verify(QByteArrayView peerConfirmation, const Fingerprints& fingerprints) const {
    if (!m_keyed || peerConfirmation.size() != confirmationBytes) {
        return false;
    }
    // The peer's confirmation is the MAC under the peer's role.
    const QByteArray expected = mac(m_role == Role::initiator ? Role::responder : Role::initiator, fingerprints);
    // Constant-time comparison.
    return sodium_memcmp(expected.constData(), peerConfirmation.data(), static_cast<size_t>(confirmationBytes)) == 0;
}

} // namespace tessik
