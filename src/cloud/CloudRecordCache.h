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
// The file holds favourites' content, so it is written readable by its owner
// only. A missing or unreadable file is an empty cache. Main thread.
class CloudRecordCache {
public:
    struct Entry {
        QByteArray etag;  // quotes included; empty when not known
        QByteArray body;  // the record file's bytes
    };

    explicit CloudRecordCache(QString filePath);

    // Switches to `accountKey`, reading the file the first time; a file of
    // another account is ignored (and replaced at the next save).
    void open(const QString& accountKey);
    const QString& accountKey() const { return m_accountKey; }

    std::optional<Entry> entry(const QString& key) const;
    void set(const QString& key, Entry entry);
    void remove(const QString& key);
    // Keys starting with `prefix` ("FavoriteItem/").
    QList<QString> keys(const QString& prefix) const;

    bool conditionalWritesVerified() const { return m_verified; }
    void setConditionalWritesVerified(bool verified);

    // Writes the file when something changed since it was read or written.
    CloudStatus save();
    // Forgets everything and removes the file.
    void clear();

private:
    QString m_path;
    QString m_accountKey;
    bool m_loaded = false;
    bool m_dirty = false;
    bool m_verified = false;
    QHash<QString, Entry> m_entries;
};

} // namespace tessik
