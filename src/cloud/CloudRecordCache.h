#pragma once

#include "cloud/CloudError.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>

namespace tessik {

// What the WebDAV client remembers of the server between runs and
// processes: for each record file it saw or wrote, the ETag of the server's
// copy (empty when unknown) and that copy's bytes, and whether the server was
// found to honour conditional writes. Kept for one account (server and user);
// another account starts empty.
//
// The index (ETags, small bodies) is one file; a body above kInlineBytes
// (a favourite with its clip) lives in a file of its own beside it, named
// by its SHA-256 and written once when it is set, so saving after each batch
// of downloads rewrites only the small index, and opening reads no body.
// Large bodies are read back when asked for.
//
// The files hold favourites' content, so they are readable by their owner
// only. A missing or unreadable index is an empty cache; a body file that is
// gone makes its entry unknown. Main thread.
class CloudRecordCache {
public:
    static constexpr qsizetype kInlineBytes = 16 * 1024;

    struct Entry {
        QByteArray etag;  // quotes included; empty when not known
        QByteArray body;  // the record file's bytes
    };

    explicit CloudRecordCache(QString filePath);

    // Switches to `accountKey`, reading the index the first time; an index
    // of another account is ignored (and replaced at the next save).
    void open(const QString& accountKey);
    const QString& accountKey() const { return m_accountKey; }

    std::optional<Entry> entry(const QString& key) const;
    // The entry's ETag alone, reading no body.
    std::optional<QByteArray> etag(const QString& key) const;
    // Whether the entry's body is `body`, without reading a large one.
    bool holds(const QString& key, const QByteArray& body) const;
    void set(const QString& key, Entry entry);
    void remove(const QString& key);
    // Keys starting with `prefix` ("FavoriteItem/").
    QList<QString> keys(const QString& prefix) const;

    bool conditionalWritesVerified() const { return m_verified; }
    void setConditionalWritesVerified(bool verified);

    // Writes the index when something changed since it was read or written,
    // and removes body files no entry names any more.
    CloudStatus save();
    // Forgets everything and removes the files.
    void clear();

private:
    struct Stored {
        QByteArray etag;
        QByteArray body;    // small bodies only
        QByteArray digest;  // hex SHA-256 of a large body, whose file holds it
    };

    QString bodyFolder() const;
    QString bodyPath(const QByteArray& digest) const;
    bool writeBody(const QByteArray& digest, const QByteArray& body);

    QString m_path;
    QString m_accountKey;
    bool m_loaded = false;
    bool m_dirty = false;
    bool m_verified = false;
    QHash<QString, Stored> m_entries;
};

} // namespace tessik
