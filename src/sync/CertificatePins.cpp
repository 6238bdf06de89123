/*
 * Keeps each device's certificate fingerprint in a hash loaded once from a JSON file and written
 * back in full after each change. A missing path keeps everything in memory; a missing, unreadable
 * or malformed file starts empty, and a failed write is logged while the in-memory value stays.
 */
#include "CertificatePins.h"

#include "platform/AppPaths.h"
#include "platform/Logging.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace tessik {

CertificatePins::CertificatePins(QString path) : m_path(std::move(path)) {
    if (m_path.isEmpty()) {
        return;
    }
    QFile file(m_path);
    if (!file.exists()) {
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcTessik, "Sync: cannot read %s: %s", qUtf8Printable(m_path), qUtf8Printable(file.errorString()));
        return;
    }
    // At most 4 MiB are read; text that does not parse as a JSON object gives an empty object, so
    // no pins load.
    const QJsonObject object = QJsonDocument::fromJson(file.read(4 * 1024 * 1024)).object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // Entries whose value is not a string are skipped.
        if (it.value().isString()) {
            m_fingerprints.insert(it.key(), it.value().toString());
        }
    }
}

std::optional<QString> CertificatePins::fingerprintFor(const QString& deviceId) const {
    const auto it = m_fingerprints.constFind(deviceId);
    if (it == m_fingerprints.constEnd()) {
        return std::nullopt;
    }
    return *it;
}

void CertificatePins::remember(const QString& deviceId, const QString& fingerprint) {
    // An empty fingerprint is ignored, and an unchanged one causes no write; an unknown id
    // compares against an empty string, so it is always stored.
    if (fingerprint.isEmpty() || m_fingerprints.value(deviceId) == fingerprint) {
        return;
    }
    m_fingerprints.insert(deviceId, fingerprint);
    save();
}

void CertificatePins::forget(const QString& deviceId) {
    if (m_fingerprints.remove(deviceId) > 0) {
        save();
    }
}

void CertificatePins::save() const {
    if (m_path.isEmpty()) {
        return;
    }
    QJsonObject object;
    for (auto it = m_fingerprints.constBegin(); it != m_fingerprints.constEnd(); ++it) {
        object.insert(it.key(), it.value());
    }
    AppPaths::makePrivateFile(m_path);
    QSaveFile file(m_path);
    // QSaveFile writes a temporary file and renames it over the target on commit; without the
    // direct-write fallback, a folder where no temporary file can be made fails instead of
    // overwriting the file in place.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(object).toJson(QJsonDocument::Compact)) < 0 ||
        !file.commit()) {
        qCWarning(lcTessik, "Sync: cannot write %s: %s", qUtf8Printable(m_path), qUtf8Printable(file.errorString()));
        return;
    }
    // Owner read and write only, the 0600 the pins file is kept at.
    QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace tessik
