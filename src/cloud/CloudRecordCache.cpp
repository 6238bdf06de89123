#include "CloudRecordCache.h"

#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace tessik {

namespace {

constexpr int kFormat = 1;

} // namespace

CloudRecordCache::CloudRecordCache(QString filePath) : m_path(std::move(filePath)) {}

void CloudRecordCache::open(const QString& accountKey) {
    if (m_loaded && accountKey == m_accountKey) {
        return;
    }
    m_entries.clear();
    m_verified = false;
    m_dirty = m_loaded;  // a switch of account rewrites the file
    m_accountKey = accountKey;
    m_loaded = true;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        return;
    }
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    if (root.value(QStringLiteral("format")).toInt() != kFormat ||
        root.value(QStringLiteral("account")).toString() != accountKey) {
        m_dirty = true;
        return;
    }
    m_verified = root.value(QStringLiteral("conditionalWritesVerified")).toBool();
    const QJsonObject records = root.value(QStringLiteral("records")).toObject();
    for (auto it = records.constBegin(); it != records.constEnd(); ++it) {
        const QJsonObject record = it.value().toObject();
        m_entries.insert(it.key(), Entry{record.value(QStringLiteral("etag")).toString().toUtf8(),
                                         record.value(QStringLiteral("body")).toString().toUtf8()});
    }
}

std::optional<CloudRecordCache::Entry> CloudRecordCache::entry(const QString& key) const {
    const auto found = m_entries.constFind(key);
    return found == m_entries.cend() ? std::nullopt : std::optional(*found);
}

void CloudRecordCache::set(const QString& key, Entry entry) {
    const auto found = m_entries.constFind(key);
    if (found != m_entries.cend() && found->etag == entry.etag && found->body == entry.body) {
        return;
    }
    m_entries.insert(key, std::move(entry));
    m_dirty = true;
}

void CloudRecordCache::remove(const QString& key) {
    if (m_entries.remove(key) > 0) {
        m_dirty = true;
    }
}

QList<QString> CloudRecordCache::keys(const QString& prefix) const {
    QList<QString> result;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        if (it.key().startsWith(prefix)) {
            result.append(it.key());
        }
    }
    return result;
}

void CloudRecordCache::setConditionalWritesVerified(bool verified) {
    if (m_verified != verified) {
        m_verified = verified;
        m_dirty = true;
    }
}

CloudStatus CloudRecordCache::save() {
    if (!m_dirty || !m_loaded) {
        return std::nullopt;
    }
    QJsonObject records;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        records.insert(it.key(), QJsonObject{{QStringLiteral("etag"), QString::fromUtf8(it->etag)},
                                             {QStringLiteral("body"), QString::fromUtf8(it->body)}});
    }
    const QJsonObject root{{QStringLiteral("format"), kFormat},
                           {QStringLiteral("account"), m_accountKey},
                           {QStringLiteral("conditionalWritesVerified"), m_verified},
                           {QStringLiteral("records"), records}};
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QSaveFile file(m_path);
    // Created owner-only before any content is written.
    if (!file.open(QIODevice::WriteOnly) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(QJsonDocument(root).toJson(QJsonDocument::Compact)) < 0 || !file.commit()) {
        return CloudError(CloudError::Code::storageFailure,
                          QStringLiteral("无法写入 %1（%2）").arg(m_path, file.errorString()));
    }
    m_dirty = false;
    return std::nullopt;
}

void CloudRecordCache::clear() {
    m_entries.clear();
    m_verified = false;
    m_dirty = false;
    m_loaded = false;
    m_accountKey.clear();
    QFile::remove(m_path);
}

} // namespace tessik
