#pragma once

#include <QHash>
#include <QString>

#include <optional>

namespace tessik {

// The certificate fingerprint first seen for each device id (trust on first
// use): a device that later shows another certificate under the same id is
// refused, and one whose certificate is known is never spoken to in plain.
// Kept in a small JSON object {device id: fingerprint} (0600) when given a
// path, else in memory only. Used on the sync engine's thread only.
class CertificatePins {
public:
    explicit CertificatePins(QString path = {});

    std::optional<QString> fingerprintFor(const QString& deviceId) const;
    // Remembers the fingerprint of a device seen for the first time, or one
    // confirmed by pairing (which replaces what was held).
    void remember(const QString& deviceId, const QString& fingerprint);
    void forget(const QString& deviceId);

private:
    void save() const;

    QString m_path;
    QHash<QString, QString> m_fingerprints;
};

} // namespace tessik
