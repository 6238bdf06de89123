#pragma once

#include "platform/Clock.h"
#include "sync/PairedDeviceRecord.h"

#include <QHash>
#include <QList>

#include <functional>
#include <optional>

namespace tessik {

// The pairing PIN offered to another device and the tokens pairings granted.
// Used only on the sync engine's thread (no lock of its own).
class PairingManager {
public:
    static constexpr double pinLifetime = 300.0;  // seconds
    // A PIN is withdrawn after this many wrong tries: six digits could
    // otherwise be guessed within its lifetime on a local network.
    static constexpr int maxWrongAttempts = 10;

    // `drawPin` gives a uniform integer from 0 to 999,999; by default from
    // the system's secure random source.
    explicit PairingManager(Clock clock = &tessik::now, std::function<quint32()> drawPin = {});

    // Replaces every token and record; the PIN stays.
    void load(const QList<PairedDeviceRecord>& records);
    // All records, newest pairing first.
    QList<PairedDeviceRecord> pairedDevices() const;

    // A new 6-digit PIN valid for 300 s; the one offered before stops working.
    QString generatePIN();
    // The PIN on offer, or none once it expired (then it is forgotten).
    std::optional<QString> currentPIN();
    // Takes the PIN off offer at once; an exchange begun with it can no
    // longer be granted.
    void withdrawPIN();
    // A new token for the device when `pin` is the PIN on offer and still
    // valid; the PIN is then used up. A wrong PIN leaves it on offer until
    // the tenth wrong try.
    std::optional<QString> verifyPIN(const QString& pin, const QString& deviceId,
                                     const QString& deviceName);
    // The pairing exchange between tessik devices never sees the PIN the
    // other side typed: it learns only, after a few messages, whether both
    // used the same. An attempt holds the PIN on offer when it begins and
    // counts as a wrong try from then on (so that an exchange abandoned
    // after it learned the outcome is counted too); the PIN is withdrawn
    // once maxWrongAttempts exchanges began. None when no PIN is on offer.
    struct PinAttempt {
        QString pin;
        TimePoint expires = 0;
        quint64 offer = 0;
    };
    std::optional<PinAttempt> beginAttempt();
    // A new token for the device when the attempt proved its PIN and that
    // PIN is still the latest one offered, unexpired and unused; the PIN is
    // then used up.
    std::optional<QString> grant(const PinAttempt& attempt, const QString& deviceId, const QString& deviceName);
    // Records a token for a device, replacing the device's earlier one.
    void storeToken(const QString& token, const QString& deviceId, const QString& deviceName);
    bool isValidToken(const QString& token) const;
    // The record a token belongs to, if any.
    std::optional<PairedDeviceRecord> recordForToken(const QString& token) const;
    // Binds a paired device to its certificate; nothing for unknown devices.
    void setCertificate(const QString& deviceId, const QString& fingerprint);
    void revoke(const QString& deviceId);

    // Whether a request carrying `token` is served: a token of a pairing, or
    // the shared trust token while PIN pairing is not required.
    bool authorizes(const QString& token, bool requirePIN) const;

private:
    struct ActivePin {
        QString pin;
        TimePoint expires;
    };

    void insertRecord(const PairedDeviceRecord& record);

    Clock m_clock;
    std::function<quint32()> m_drawPin;
    std::optional<ActivePin> m_activePIN;
    int m_wrongAttempts = 0;
    // Counts the PINs offered or used up: an attempt of an earlier one
    // cannot be granted.
    quint64 m_offer = 0;
    QHash<QString, QString> m_tokensByDeviceId;
    QHash<QString, PairedDeviceRecord> m_tokenRecords;
};

} // namespace tessik
