/*
 * Keeps, for one account, a map from record key to the server copy's ETag and bytes, stored as one
 * compact JSON index at m_path, with any body over kInlineBytes moved to a file in the sibling
 * ".d" folder named by its hex SHA-256. open loads the index once per account. set and remove
 * change the in-memory hash and mark it dirty, and save writes the index and then deletes body
 * files that no entry names. entry reads a large body back from its file and treats it as unknown
 * if the digest no longer matches. Format 1 indexes, with every body inline, are accepted and
 * moved to files on the next save, and save writes nothing until open has run.
 */
#include "CloudRecordCache.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tessik {

namespace {

// 1: every body inline; 2: large bodies in files of their own.
constexpr int kFormat = 2;

// The 64-character hex digest is both the body file's name stem and the "file" value in the index,
// and holds compares against it.
QByteArray digestOf(const QByteArray& body) {
    return QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex();
}

const QFileDevice::Permissions kPrivate = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Writes the file whole under a temporary name and renames it into place,
// owner-only from its creation. No fsync: this is a cache, every body is
// checked against its digest when read, and an unreadable index is an empty
// cache; waiting for the disk held the main thread for most of a second
// under load.
bool writeReplacing(const QString& path, const QByteArray& bytes) {
    // The temporary file sits beside the target, so the rename stays within one directory; the
    // random suffix keeps concurrent writers apart.
    const QString temporary = path + QStringLiteral(".new-") + QUuid::createUuid().toString(QUuid::Id128);
    QFile file(temporary);
    // NewOnly fails rather than writing into a file that already has this name, and the owner-only
    // permissions apply from creation.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kPrivate)) {
        return false;
    }
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    file.close();
    // On a failed write, flush or rename the temporary file is deleted and the file at `path` is
    // left as it was.
    if (!written || std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) != 0) {
        QFile::remove(temporary);
        return false;
    }
    return true;
}

} // namespace

CloudRecordCache::CloudRecordCache(QString filePath) : m_path(std::move(filePath)) {}

QString CloudRecordCache::bodyFolder() const {
    return m_path + QStringLiteral(".d");
}

QString CloudRecordCache::bodyPath(const QByteArray& digest) const {
    return bodyFolder() + QLatin1Char('/') + QString::fromLatin1(digest) + QStringLiteral(".json");
}

bool CloudRecordCache::writeBody(const QByteArray& digest, const QByteArray& body) {
    const QString path = bodyPath(digest);
    // Because the name is the content's digest, a file of the same size is taken to hold these
    // bytes. A missing file reports size 0, and a body here is always over kInlineBytes, so a
    // missing file is always written.
    if (QFileInfo(path).size() == body.size()) {
        return true;  // named by its content: the same bytes are there
    }
    if (!QDir().mkpath(bodyFolder())) {
        return false;
    }
    // The folder also needs owner execute so its files can be reached; the result is not checked.
    QFile::setPermissions(bodyFolder(), kPrivate | QFileDevice::ExeOwner);
    return writeReplacing(path, body);
}

void CloudRecordCache::open(const QString& accountKey) {
    // Reopening the same account keeps unsaved changes in memory.
    if (m_loaded && accountKey == m_accountKey) {
        return;
    }
    m_entries.clear();
    m_verified = false;
    // The first open starts clean. A later open for another account is dirty, so the next save
    // overwrites the previous account's index even if nothing is added.
    m_dirty = m_loaded;  // a switch of account rewrites the file
    m_accountKey = accountKey;
    m_loaded = true;
    QFile file(m_path);
    // With no index file, the cache is empty and loaded.
    if (!file.open(QIODevice::ReadOnly)) {
        return;
    }
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    const int format = root.value(QStringLiteral("format")).toInt();
    // Unparsable JSON gives an empty object and format 0, so it lands here too: the cache starts
    // empty and is marked dirty so the next save replaces the file.
    if ((format != 1 && format != kFormat) || root.value(QStringLiteral("account")).toString() != accountKey) {
        m_dirty = true;
        return;
    }
    // A format 1 index is dirty at once, so save moves its large inline bodies into files.
    m_dirty = format != kFormat;
    m_verified = root.value(QStringLiteral("conditionalWritesVerified")).toBool();
    const QJsonObject records = root.value(QStringLiteral("records")).toObject();
    for (auto it = records.constBegin(); it != records.constEnd(); ++it) {
        const QJsonObject record = it.value().toObject();
        // An entry without "file" gets an empty digest and is treated as inline.
        m_entries.insert(it.key(), Stored{record.value(QStringLiteral("etag")).toString().toUtf8(),
                                          record.value(QStringLiteral("body")).toString().toUtf8(),
                                          record.value(QStringLiteral("file")).toString().toLatin1()});
    }
}

std::optional<CloudRecordCache::Entry> CloudRecordCache::entry(const QString& key) const {
    const auto found = m_entries.constFind(key);
    if (found == m_entries.cend()) {
        return std::nullopt;
    }
    // An inline body is returned without touching the disk.
    if (found->digest.isEmpty()) {
        return Entry{found->etag, found->body};
    }
    QFile file(bodyPath(found->digest));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;  // its body is gone: as if never seen
    }
    QByteArray body = file.readAll();
    // A truncated or altered body file counts as unknown, but the entry stays in the index.
    if (digestOf(body) != found->digest) {
        return std::nullopt;
    }
    return Entry{found->etag, std::move(body)};
}

std::optional<QByteArray> CloudRecordCache::etag(const QString& key) const {
    const auto found = m_entries.constFind(key);
    return found == m_entries.cend() ? std::nullopt : std::optional(found->etag);
}

bool CloudRecordCache::holds(const QString& key, const QByteArray& body) const {
    const auto found = m_entries.constFind(key);
    if (found == m_entries.cend()) {
        return false;
    }
    // A body of kInlineBytes or fewer can never equal a stored large body, so it is rejected
    // without hashing. For example, a 10-byte body against an entry with a digest returns false at
    // once.
    return found->digest.isEmpty() ? found->body == body
                                   : body.size() > kInlineBytes && found->digest == digestOf(body);
}

void CloudRecordCache::set(const QString& key, Entry entry) {
    // The same body and ETag change nothing, so the cache stays clean.
    if (holds(key, entry.body) && m_entries.value(key).etag == entry.etag) {
        return;
    }
    Stored stored{std::move(entry.etag), {}, {}};
    // A 20,000-byte body exceeds 16 × 1024 = 16,384 and goes to a file; a body of exactly 16,384
    // bytes stays inline.
    if (entry.body.size() > kInlineBytes) {
        stored.digest = digestOf(entry.body);
        // If the file cannot be written, the body stays inline, and save tries again to move it
        // out.
        if (!writeBody(stored.digest, entry.body)) {
            stored.digest.clear();
            stored.body = std::move(entry.body);  // kept in the index instead
        }
    } else {
        stored.body = std::move(entry.body);
    }
    m_entries.insert(key, std::move(stored));
    m_dirty = true;
}

void CloudRecordCache::remove(const QString& key) {
    if (m_entries.remove(key) > 0) {
        m_dirty = true;
    }
}

// Keys come in QHash iteration order, not sorted.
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
    // Unloaded or unchanged means nothing to write, and that counts as success.
    if (!m_dirty || !m_loaded) {
        return std::nullopt;
    }
    QJsonObject records;
    QSet<QString> named;
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        // This catches large bodies left inline, whether from a format 1 index or a failed
        // writeBody; one that still cannot be written stays inline.
        if (it->digest.isEmpty() && it->body.size() > kInlineBytes) {
            // Read from an index that held everything inline.
            const QByteArray digest = digestOf(it->body);
            if (writeBody(digest, it->body)) {
                it->digest = digest;
                it->body.clear();
            }
        }
        QJsonObject record{{QStringLiteral("etag"), QString::fromUtf8(it->etag)}};
        if (it->digest.isEmpty()) {
            record.insert(QStringLiteral("body"), QString::fromUtf8(it->body));
        } else {
            record.insert(QStringLiteral("file"), QString::fromLatin1(it->digest));
            // `named` collects the body files the new index refers to, for the cleanup below.
            named.insert(QString::fromLatin1(it->digest) + QStringLiteral(".json"));
        }
        records.insert(it.key(), record);
    }
    const QJsonObject root{{QStringLiteral("format"), kFormat},
                           {QStringLiteral("account"), m_accountKey},
                           {QStringLiteral("conditionalWritesVerified"), m_verified},
                           {QStringLiteral("records"), records}};
    // The result is not checked; a missing folder makes the write below fail.
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    // On failure m_dirty stays set so a later save retries, and the body files are left alone.
    if (!writeReplacing(m_path, QJsonDocument(root).toJson(QJsonDocument::Compact))) {
        return CloudError(CloudError::Code::storageFailure,
                          QStringLiteral("无法写入 %1（%2）").arg(m_path, QString::fromLocal8Bit(std::strerror(errno))));
    }
    // Cleanup runs only after the new index is in place, so no saved index names a removed file.
    // Any other file in the folder, such as the body of a replaced or removed entry, is deleted.
    for (const QString& name : QDir(bodyFolder()).entryList(QDir::Files)) {
        if (!named.contains(name)) {
            QFile::remove(bodyFolder() + QLatin1Char('/') + name);
        }
    }
    m_dirty = false;
    return std::nullopt;
}

// Afterwards save does nothing until open is called again, and open then finds no file and starts
// empty.
void CloudRecordCache::clear() {
    m_entries.clear();
    m_verified = false;
    m_dirty = false;
    m_loaded = false;
    m_accountKey.clear();
    QFile::remove(m_path);
    QDir(bodyFolder()).removeRecursively();
}

} // namespace tessik
