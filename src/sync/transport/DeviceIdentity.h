#pragma once

#include <QByteArray>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

#include <memory>

namespace tessik::net {

// This installation's TLS identity: an EC P-256 key and a self-signed
// certificate, made once and kept beside the history (both files 0600).
// Other tessik devices pin the certificate's fingerprint, so it must stay
// the same for the life of the installation.
//
// A value; safe to share between threads once loaded.
struct DeviceIdentity {
    QSslCertificate certificate;
    QSslKey key;

    // Lower-case hexadecimal SHA-256 of the certificate's DER form.
    QString fingerprint() const { return fingerprintOf(certificate); }
    static QString fingerprintOf(const QSslCertificate& certificate);

    // Reads the identity kept in `folder`, or makes and keeps a new one when
    // there is none. Throws Error (with a description) when the files cannot
    // be read, made or written; never replaces files that exist but do not
    // read (they are left for the user to look at).
    static std::shared_ptr<const DeviceIdentity> loadOrCreate(const QString& folder);

    static constexpr const char* keyFileName = "device-key.pem";
    static constexpr const char* certificateFileName = "device-cert.pem";
};

} // namespace tessik::net
