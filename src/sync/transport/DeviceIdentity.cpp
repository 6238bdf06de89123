/*
 * Loads this device's TLS key and certificate from a folder, or makes them once when neither file
 * exists. When both files are present, each is read (up to 64 KiB) and parsed into Qt types. When
 * exactly one is present, the load refuses. When neither is, OpenSSL makes a P-256 key and a
 * self-signed certificate as in-memory PEM, and writes the key and then the certificate as new
 * 0600 files. The result is parsed from the same PEM bytes.
 */
#include "DeviceIdentity.h"

#include "platform/Error.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <fcntl.h>
#include <unistd.h>

#include <memory>

namespace tessik::net {

namespace {

// Lets unique_ptr call the matching OpenSSL free function, so every early throw in makeIdentity
// releases the key, certificate and buffers.
template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using PKeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

// BIO_get_mem_data points into the BIO's own buffer, so the bytes are copied out before the BIO is
// freed.
QByteArray bioBytes(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, size);
}

// Writes a new file that nothing holds yet, 0600 from its first byte.
void writeNew(const QString& path, const QByteArray& bytes) {
    // O_EXCL makes the open fail when the path already exists, so an existing file is never
    // overwritten; the 0600 mode applies at creation, before any byte is written.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw Error(QStringLiteral("cannot create %1: %2").arg(path, QString::fromLocal8Bit(strerror(errno))));
    }
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        // A write interrupted by a signal is retried, not treated as an error.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A zero-byte write also counts as failure, which stops an endless loop; the partial file
        // is removed so a later run does not find half a key.
        if (n <= 0) {
            ::close(fd);
            ::unlink(QFile::encodeName(path).constData());
            throw Error(QStringLiteral("cannot write %1").arg(path));
        }
        done += n;
    }
    // The data is flushed to disk before close; if the flush fails, the file is removed like any
    // other write failure.
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    if (!synced) {
        ::unlink(QFile::encodeName(path).constData());
        throw Error(QStringLiteral("cannot write %1").arg(path));
    }
}

struct Pem {
    QByteArray key;
    QByteArray certificate;
};

Pem makeIdentity() {
    const auto failed = [] { return Error(QStringLiteral("cannot make the device certificate")); };
    PKeyPtr key(EVP_EC_gen("P-256"));
    X509Ptr cert(X509_new());
    if (!key || !cert) {
        throw failed();
    }
    // Sixteen random bytes become the serial; if RAND_bytes fails, the whole identity fails.
    unsigned char serial[16];
    if (RAND_bytes(serial, sizeof serial) != 1) {
        throw failed();
    }
    serial[0] &= 0x7f;  // a positive serial number
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    const bool serialSet = number && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert.get()));
    BN_free(number);
    X509_NAME* name = X509_get_subject_name(cert.get());
    // Version value 2 means X.509 v3. notBefore is one day in the past, and notAfter is 36,500
    // days ahead. The issuer is set to the subject's own name and the certificate is signed with
    // its own key, which makes it self-signed.
    const bool ok = serialSet && X509_set_version(cert.get(), 2) == 1 &&
                    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -24 * 3600) &&
                    // Pinned, never checked against a clock: valid for the
                    // life of the installation.
                    X509_time_adj_ex(X509_getm_notAfter(cert.get()), 365 * 100, 0, nullptr) &&
                    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                               reinterpret_cast<const unsigned char*>("tessik device"), -1, -1,
                                               0) == 1 &&
                    X509_set_issuer_name(cert.get(), name) == 1 && X509_set_pubkey(cert.get(), key.get()) == 1 &&
                    X509_sign(cert.get(), key.get(), EVP_sha256()) > 0;
    if (!ok) {
        throw failed();
    }
    // The private key is written as unencrypted PEM (no cipher, no passphrase), so only the file
    // mode protects it on disk.
    BioPtr keyBio(BIO_new(BIO_s_mem()));
    BioPtr certBio(BIO_new(BIO_s_mem()));
    if (!keyBio || !certBio ||
        PEM_write_bio_PrivateKey(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1 ||
        PEM_write_bio_X509(certBio.get(), cert.get()) != 1) {
        throw failed();
    }
    return Pem{bioBytes(keyBio.get()), bioBytes(certBio.get())};
}

// A null QSslKey or QSslCertificate means the PEM did not parse; the error names the folder, and
// the files stay as they are.
std::shared_ptr<const DeviceIdentity> parse(const QByteArray& keyPem, const QByteArray& certPem,
                                            const QString& folder) {
    auto identity = std::make_shared<DeviceIdentity>();
    identity->key = QSslKey(keyPem, QSsl::Ec, QSsl::Pem, QSsl::PrivateKey);
    identity->certificate = QSslCertificate(certPem, QSsl::Pem);
    if (identity->key.isNull() || identity->certificate.isNull()) {
        throw Error(QStringLiteral("the device certificate in %1 cannot be read").arg(folder));
    }
    return identity;
}

// At most 65,536 bytes are read; any longer file is cut off at that point.
QByteArray readSmall(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw Error(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    }
    return file.read(64 * 1024);
}

} // namespace

// 32 digest bytes give 64 lower-case hex characters.
QString DeviceIdentity::fingerprintOf(const QSslCertificate& certificate) {
    return QString::fromLatin1(certificate.digest(QCryptographicHash::Sha256).toHex());
}

std::shared_ptr<const DeviceIdentity> DeviceIdentity::loadOrCreate(const QString& folder) {
    const QString keyPath = QDir(folder).filePath(QLatin1String(keyFileName));
    const QString certPath = QDir(folder).filePath(QLatin1String(certificateFileName));
    const bool haveKey = QFile::exists(keyPath);
    const bool haveCert = QFile::exists(certPath);
    if (haveKey && haveCert) {
        return parse(readSmall(keyPath), readSmall(certPath), folder);
    }
    // With only one file present, the load throws instead of regenerating, so a surviving key or
    // certificate is never replaced.
    if (haveKey || haveCert) {
        throw Error(QStringLiteral("the device certificate in %1 is incomplete").arg(folder));
    }
    // The result of mkpath is not checked; a folder that cannot be made shows up as the open
    // failure in writeNew.
    QDir().mkpath(folder);
    const Pem pem = makeIdentity();
    // The key first: a certificate never exists without its key.
    writeNew(keyPath, pem.key);
    // If the certificate cannot be written, the new key is removed too, so the next run finds
    // neither file and starts fresh.
    try {
        writeNew(certPath, pem.certificate);
    } catch (...) {
        QFile::remove(keyPath);
        throw;
    }
    // Parsing the same PEM bytes in memory avoids reading the files back.
    return parse(pem.key, pem.certificate, folder);
}

} // namespace tessik::net
