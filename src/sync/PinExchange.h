#pragma once

#include <QByteArray>
#include <QString>

#include <array>

namespace tessik {

// One side of the pairing exchange between two tessik devices over TLS: a
// password-authenticated key exchange keyed by the pairing PIN (CPace over
// ristretto255), then a confirmation of both TLS certificates under the
// derived key.
//
// Each side draws a secret scalar y and sends Y = y·G, where G is a point
// hashed from the PIN; both derive the same key from y·Y' only when both
// used the same PIN. Someone without the PIN learns nothing from the shares
// and gets one guess per exchange. Each side then proves the key over the
// two certificate fingerprints as it sees them on its own TLS session: a
// device that terminates TLS in the middle shows each side its own
// certificate, so the confirmations do not match and it learns no token.
//
// The PIN never leaves the device. A value used on one thread at a time;
// the secrets are wiped when it goes.
class PinExchange {
public:
    enum class Role { initiator, responder };
    // The certificate fingerprints of the two sides, by role.
    struct Fingerprints {
        QString initiator;
        QString responder;
    };

    static constexpr qsizetype shareBytes = 32;
    static constexpr qsizetype confirmationBytes = 32;

    PinExchange(Role role, const QString& pin);
    ~PinExchange();
    PinExchange(const PinExchange&) = delete;
    PinExchange& operator=(const PinExchange&) = delete;

    // This side's share, to send; empty in the unlikely case that the
    // cryptography library could not start (the exchange then fails).
    QByteArray share() const;
    // Derives the key from the other side's share. False for anything that
    // is not a valid point, or that gives the neutral element.
    bool receive(QByteArrayView peerShare);
    // This side's confirmation (after receive()).
    QByteArray confirmation(const Fingerprints& fingerprints) const;
    // Whether the other side's confirmation proves the same key over the
    // same fingerprints (constant time; false before receive()).
    bool verify(QByteArrayView peerConfirmation, const Fingerprints& fingerprints) const;

private:
    QByteArray mac(Role of, const Fingerprints& fingerprints) const;

    Role m_role;
    std::array<unsigned char, 32> m_secret{};
    std::array<unsigned char, 32> m_share{};
    std::array<unsigned char, 64> m_key{};
    bool m_ready = false;
    bool m_keyed = false;
};

} // namespace tessik
