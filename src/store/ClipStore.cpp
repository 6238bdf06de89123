#include "ClipStore.h"

#include "capture/Utf8Text.h"
#include "platform/AppPaths.h"
#include "platform/AttachmentFiles.h"
#include "platform/Logging.h"
#include "platform/Uuid.h"
#include "store/ClipRecord.h"
#include "store/GoneFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QScopeGuard>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace tessik {

namespace {

// The history is private: the database file is made owner-only before SQLite
// opens it, and SQLite gives its journal the database's mode.
QString privateDatabase(const QString& url) {
    if (!url.isEmpty() && url != QLatin1String(":memory:") && !url.startsWith(QLatin1String("file:"))) {
        AppPaths::makePrivateFile(url);
    }
    return url;
}

QString attachmentsBeside(const QString& url) {
    if (url.isEmpty() || url == QLatin1String(":memory:") || url.startsWith(QLatin1String("file:"))) {
        return QString();
    }
    return QFileInfo(url).absoluteDir().filePath(QStringLiteral("attachments"));
}

const QString kPruneStatement = QStringLiteral(
    "DELETE FROM clip_items WHERE id IN (\n    SELECT id FROM clip_items WHERE isPinned = 0\n"
    "    ORDER BY createdAt ASC LIMIT ?\n)");

// The same, sparing the clip the current write has just stored: when every
// other clip is pinned, a new copy must not be recorded and dropped in one go.
const QString kPruneSparingStatement = QStringLiteral(
    "DELETE FROM clip_items WHERE id IN (\n    SELECT id FROM clip_items WHERE isPinned = 0"
    " AND id != ?\n    ORDER BY createdAt ASC LIMIT ?\n)");

// Full-text rows belong to their clip: whatever deletes a clip on this
// connection (pruning, deletion, clearing, sync) removes its full-text row in
// the same statement. Without it the full-text table grows forever, and a
// rowid that SQLite hands out again after the newest clip was deleted would
// collide with the stale row and make the next insertion fail. A TEMP trigger
// lives with the connection, so the schema stored in the file is unchanged.
const QString kFullTextCleanupTrigger = QStringLiteral(
    "CREATE TEMP TRIGGER IF NOT EXISTS clip_items_fts_cleanup AFTER DELETE ON main.clip_items\n"
    "BEGIN DELETE FROM clip_items_fts WHERE rowid = old.rowid; END");

// Rows of more bytes than this (byteSize) have the start of their text read
// for a preview without loading the text.
constexpr qint64 kLongRowBytes = 64 * 1024;

// Pinned first, newest first within each group.
const QString kHistoryOrder = QStringLiteral("isPinned DESC, createdAt DESC");

} // namespace

Migration ClipStore::migrationV1() {
    return Migration{QStringLiteral("v1"), [](sqlite::Connection& db) {
                         db.execute(QStringLiteral("CREATE TABLE clip_items (\n"
                                                   "    id TEXT PRIMARY KEY,\n"
                                                   "    createdAt DOUBLE NOT NULL,\n"
                                                   "    deviceId TEXT NOT NULL,\n"
                                                   "    contentType TEXT NOT NULL,\n"
                                                   "    plainText TEXT,\n"
                                                   "    richTextPath TEXT,\n"
                                                   "    imagePath TEXT,\n"
                                                   "    thumbnailPath TEXT,\n"
                                                   "    sourceAppName TEXT,\n"
                                                   "    sourceBundleId TEXT,\n"
                                                   "    isPinned BOOLEAN NOT NULL DEFAULT 0,\n"
                                                   "    contentHash TEXT NOT NULL,\n"
                                                   "    byteSize INTEGER NOT NULL DEFAULT 0\n"
                                                   ")"));
                         db.execute(QStringLiteral(
                             "CREATE INDEX idx_clip_created ON clip_items(createdAt)"));
                         db.execute(
                             QStringLiteral("CREATE INDEX idx_clip_hash ON clip_items(contentHash)"));
                         db.execute(QStringLiteral(
                             "CREATE VIRTUAL TABLE clip_items_fts USING fts5(plainText)"));
                     }};
}

ClipStore::ClipStore(const QString& databaseURL, int maxItems,
                     const QList<Migration>& laterMigrations, Clock clock)
    : m_queue(privateDatabase(databaseURL)), m_attachmentsFolder(attachmentsBeside(databaseURL)),
      m_maxItems(maxItems), m_clock(std::move(clock)) {
    QList<Migration> migrations{migrationV1()};
    migrations.append(laterMigrations);
    Migrator::migrate(m_queue, migrations);
    m_queue.read([](sqlite::Connection& db) {
        db.execute(kFullTextCleanupTrigger);
        GoneFiles::install(db);
    });
}

void ClipStore::writeTakingFiles(const std::function<void(sqlite::Connection&)>& work) {
    // The outer read holds the connection past the commit, so no other write
    // can name a file between the commit and its removal; a write that fails
    // rolls its record of gone files back with it and removes nothing.
    m_queue.read([&](sqlite::Connection&) {
        const bool outermost = m_fileWriteDepth++ == 0;
        const auto leave = qScopeGuard([this] { --m_fileWriteDepth; });
        QStringList gone;
        m_queue.write([&](sqlite::Connection& db) {
            work(db);
            if (outermost) {
                gone = GoneFiles::takeUnnamed(db);
            }
        });
        if (!m_attachmentsFolder.isEmpty()) {
            AttachmentFiles::remove(m_attachmentsFolder, gone);
        }
    });
}

void ClipStore::writeBatch(const std::function<void()>& work) {
    writeTakingFiles([&](sqlite::Connection&) { work(); });
}

std::shared_ptr<ClipStore> ClipStore::makeShared(int maxItems,
                                                 const QList<Migration>& laterMigrations) {
    try {
        return std::make_shared<ClipStore>(AppPaths::databaseURL(), maxItems, laterMigrations);
    } catch (const Error& error) {
        const QByteArray message =
            (QStringLiteral("Failed to initialize ClipStore: ") + error.description()).toUtf8();
        qCCritical(lcTessik, "%s", message.constData());
        std::fprintf(stderr, "%s\n", message.constData());
        std::exit(EXIT_FAILURE);
    }
}

bool ClipStore::shouldSkipDuplicate(const QString& hash) {
    std::lock_guard lock(m_hashesMutex);
    const TimePoint current = m_clock();
    std::erase_if(m_recentHashes,
                  [&](const auto& entry) { return current - entry.second > kDedupeWindow; });
    const bool seen = std::any_of(m_recentHashes.begin(), m_recentHashes.end(),
                                  [&](const auto& entry) { return entry.first == hash; });
    if (!seen) {
        m_recentHashes.emplace_back(hash, current);
    }
    return seen;
}

void ClipStore::forgetHash(const QString& hash) {
    std::lock_guard lock(m_hashesMutex);
    const auto it = std::find_if(m_recentHashes.rbegin(), m_recentHashes.rend(),
                                 [&](const auto& entry) { return entry.first == hash; });
    if (it != m_recentHashes.rend()) {
        m_recentHashes.erase(std::next(it).base());
    }
}

void ClipStore::insertRow(sqlite::Connection& db, const ClipItem& item,
                          std::optional<QByteArrayView> utf8Text) {
    {
        // Finished before the full-text row, so a long text's UTF-8 form is
        // held once at a time.
        auto insert = db.prepare(QStringLiteral("INSERT INTO clip_items (%1) VALUES "
                                                "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                                     .arg(ClipRecord::columnList()));
        ClipRecord record = ClipRecord::fromItem(item);
        if (utf8Text) {
            record.plainText.reset();  // bound below instead
        }
        record.bind(insert);
        if (utf8Text) {
            insert.bindUtf8(5, *utf8Text);
        }
        insert.run();
    }
    // The full-text row holds the start of a very long text: tokenizing
    // 80 MB costs seconds and more memory than the text itself, and nothing
    // searches this table (search reads clip_items).
    if (!utf8Text && !item.plainText) {
        return;
    }
    auto fullText =
        db.prepare(QStringLiteral("INSERT INTO clip_items_fts(rowid, plainText) VALUES (?, ?)"));
    fullText.bind(1, db.lastInsertRowid());
    if (utf8Text) {
        fullText.bindUtf8(2, utf8Text->first(Utf8Text::prefixLength(*utf8Text, kFullTextLength,
                                                                    Utf8Text::Unit::utf16Units)));
    } else {
        const QString& text = *item.plainText;
        qsizetype length = std::min(text.size(), kFullTextLength);
        if (length < text.size() && length > 0 && text.at(length - 1).isHighSurrogate()) {
            --length;
        }
        fullText.bind(2, length < text.size() ? text.left(length) : text);
    }
    fullText.run();
}

void ClipStore::prune(sqlite::Connection& db, const std::optional<QUuid>& justStored) {
    auto count = db.prepare(QStringLiteral("SELECT COUNT(*) FROM clip_items"));
    count.step();
    const qint64 excess = count.integer(0) - m_maxItems.load();
    if (excess <= 0) {
        return;
    }
    if (justStored) {
        db.prepare(kPruneSparingStatement).bind(1, uuidText(*justStored)).bind(2, excess).run();
    } else {
        db.prepare(kPruneStatement).bind(1, excess).run();
    }
}

bool ClipStore::insert(const ClipItem& item) {
    return insertNew(item, std::nullopt);
}

bool ClipStore::insert(const ClipItem& item, QByteArrayView utf8Text) {
    return insertNew(item, utf8Text);
}

bool ClipStore::insertNew(const ClipItem& item, std::optional<QByteArrayView> utf8Text) {
    if (shouldSkipDuplicate(item.contentHash)) {
        return false;
    }
    try {
        writeTakingFiles([&](sqlite::Connection& db) {
            insertRow(db, item, utf8Text);
            prune(db, item.id);
        });
    } catch (...) {
        // Nothing was stored, so the same content copied again must be
        // recorded rather than suppressed as a repeat.
        forgetHash(item.contentHash);
        throw;
    }
    return true;
}

QList<ClipItem> ClipStore::select(const QString& filter, const QString& order,
                                  const std::function<void(sqlite::Statement&)>& bindArguments,
                                  bool previews) {
    // The rows are chosen and ordered by rowid first, so SQLite sorts small
    // keys instead of whole rows with their texts, and the chosen rows are
    // read afterwards (about a third faster for the 200-clip list).
    //
    // A preview takes the start of the text, one character more than it
    // keeps to tell a cut text: in SQL for a short row; a long one is not
    // loaded whole (SQL functions would), its first bytes are read through
    // incremental I/O instead (column 13 names its rowid). The whole text is
    // never copied out of SQLite, into its sorter or into a QString.
    QString columns = ClipRecord::columnList();
    if (previews) {
        const QString longText =
            QStringLiteral("byteSize > %1 AND typeof(plainText) = 'text'").arg(kLongRowBytes);
        columns.replace(QStringLiteral("plainText"),
                        QStringLiteral("CASE WHEN %1 THEN NULL ELSE substr(plainText, 1, %2) END")
                            .arg(longText)
                            .arg(kPreviewLength + 1));
        columns += QStringLiteral(", CASE WHEN %1 THEN rowid END").arg(longText);
    }
    const QString sql =
        QStringLiteral("SELECT %1 FROM clip_items WHERE rowid IN (\n"
                       "    SELECT rowid FROM clip_items %2 ORDER BY %3 LIMIT :limit\n"
                       ") ORDER BY %3")
            .arg(columns, filter, order);
    return m_queue.read([&](sqlite::Connection& db) {
        auto statement = db.prepare(sql);
        bindArguments(statement);
        QList<ClipItem> items;
        while (statement.step()) {
            ClipRecord record = ClipRecord::read(statement);
            if (previews && !statement.isNull(13)) {
                const QByteArray start = db.readStart("clip_items", "plainText", statement.integer(13),
                                                      (kPreviewLength + 1) * 4);
                record.plainText = QString::fromUtf8(start.first(
                    Utf8Text::prefixLength(start, kPreviewLength + 1, Utf8Text::Unit::codePoints)));
            }
            ClipItem item = record.toItem();
            if (previews && item.plainText && item.plainText->size() > kPreviewLength) {
                item = item.preview();
                if (item.isPreview()) {
                    item.wholeTextLength = 0;  // counted by textLengths()
                }
            }
            items.append(std::move(item));
        }
        return items;
    });
}

QList<ClipItem> ClipStore::fetchRecent(int limit) {
    return select(QString(), kHistoryOrder, [&](sqlite::Statement& s) { s.bind(1, limit); });
}

QList<ClipItem> ClipStore::fetchRecentPreviews(int limit) {
    return select(
        QString(), kHistoryOrder, [&](sqlite::Statement& s) { s.bind(1, limit); }, true);
}

QList<ClipItem> ClipStore::searchWith(const QString& query, int limit, bool previews) {
    const QString trimmed = query.trimmed();
    if (trimmed.isEmpty()) {
        return previews ? fetchRecentPreviews(limit) : fetchRecent(limit);
    }
    const QString pattern = QLatin1Char('%') + trimmed + QLatin1Char('%');
    return select(
        QStringLiteral("WHERE plainText LIKE ?"), kHistoryOrder,
        [&](sqlite::Statement& s) { s.bind(1, pattern).bind(2, limit); }, previews);
}

QList<ClipItem> ClipStore::search(const QString& query, int limit) {
    return searchWith(query, limit, false);
}

QList<ClipItem> ClipStore::searchPreviews(const QString& query, int limit) {
    return searchWith(query, limit, true);
}

QHash<QUuid, qint64> ClipStore::textLengths(const QList<QUuid>& ids) {
    QHash<QUuid, qint64> lengths;
    if (ids.isEmpty()) {
        return lengths;
    }
    QStringList marks;
    marks.fill(QStringLiteral("?"), ids.size());
    const QString sql = QStringLiteral(
        "SELECT id, length(plainText) FROM clip_items WHERE plainText IS NOT NULL AND id IN (%1)")
                            .arg(marks.join(QLatin1Char(',')));
    m_queue.read([&](sqlite::Connection& db) {
        auto statement = db.prepare(sql);
        for (qsizetype i = 0; i < ids.size(); ++i) {
            statement.bind(static_cast<int>(i + 1), uuidText(ids.at(i)));
        }
        while (statement.step()) {
            if (const std::optional<QUuid> id = parseUuid(statement.text(0))) {
                lengths.insert(*id, statement.integer(1));
            }
        }
    });
    return lengths;
}

QList<ClipItem> ClipStore::fetchSince(TimePoint since, int limit) {
    return select(QStringLiteral("WHERE createdAt > ?"), QStringLiteral("createdAt ASC"),
                  [&](sqlite::Statement& s) { s.bind(1, since).bind(2, limit); });
}

QList<ClipItem> ClipStore::fetchAfter(TimePoint since, const QString& afterId, int limit) {
    if (afterId.isEmpty()) {
        return select(QStringLiteral("WHERE createdAt > ?"), QStringLiteral("createdAt ASC, id ASC"),
                      [&](sqlite::Statement& s) { s.bind(1, since).bind(2, limit); });
    }
    // Written so that the range on createdAt can use its index.
    return select(QStringLiteral("WHERE createdAt >= ? AND (createdAt > ? OR id > ?)"),
                  QStringLiteral("createdAt ASC, id ASC"), [&](sqlite::Statement& s) {
                      s.bind(1, since).bind(2, since).bind(3, afterId).bind(4, limit);
                  });
}

bool ClipStore::upsertFromSync(const ClipItem& item, const std::function<void()>& whenNew) {
    bool stored = false;
    writeTakingFiles([&](sqlite::Connection& db) {
        auto existing = db.prepare(QStringLiteral("SELECT 1 FROM clip_items WHERE id = ?"));
        existing.bind(1, uuidText(item.id));
        if (existing.step()) {
            return;
        }
        insertRow(db, item);
        prune(db, item.id);
        if (whenNew) {
            whenNew();
        }
        stored = true;
    });
    return stored;
}

std::optional<ClipItem> ClipStore::clip(const QUuid& id) {
    const QList<ClipItem> found =
        select(QStringLiteral("WHERE id = ?"), QStringLiteral("createdAt"),
               [&](sqlite::Statement& s) { s.bind(1, uuidText(id)).bind(2, 1); });
    if (found.isEmpty()) {
        return std::nullopt;
    }
    return found.first();
}

std::optional<ClipItem> ClipStore::newest() {
    const QList<ClipItem> found = select(QString(), QStringLiteral("createdAt DESC"),
                                         [](sqlite::Statement& s) { s.bind(1, 1); });
    if (found.isEmpty()) {
        return std::nullopt;
    }
    return found.first();
}

void ClipStore::deleteClip(const QUuid& id) {
    writeTakingFiles([&](sqlite::Connection& db) {
        db.prepare(QStringLiteral("DELETE FROM clip_items WHERE id = ?")).bind(1, uuidText(id)).run();
    });
}

void ClipStore::setPinned(const QUuid& id, bool pinned) {
    m_queue.write([&](sqlite::Connection& db) {
        db.prepare(QStringLiteral("UPDATE clip_items SET isPinned = ? WHERE id = ?"))
            .bind(1, pinned)
            .bind(2, uuidText(id))
            .run();
    });
}

void ClipStore::setMaxItems(int maxItems) {
    m_maxItems.store(maxItems);
    writeTakingFiles([&](sqlite::Connection& db) { prune(db, std::nullopt); });
}

QSet<QString> ClipStore::attachmentNames() {
    return m_queue.read([](sqlite::Connection& db) {
        auto statement = db.prepare(QStringLiteral(
            "SELECT richTextPath, imagePath, thumbnailPath FROM clip_items\n"
            "WHERE richTextPath IS NOT NULL OR imagePath IS NOT NULL OR thumbnailPath IS NOT NULL"));
        QSet<QString> names;
        while (statement.step()) {
            for (int column = 0; column < 3; ++column) {
                if (const auto name = statement.optionalText(column)) {
                    names.insert(*name);
                }
            }
        }
        return names;
    });
}

void ClipStore::deleteAll(bool unpinnedOnly) {
    writeTakingFiles([&](sqlite::Connection& db) {
        if (unpinnedOnly) {
            db.execute(QStringLiteral("DELETE FROM clip_items WHERE isPinned = 0"));
        } else {
            db.execute(QStringLiteral("DELETE FROM clip_items"));
            db.execute(QStringLiteral("DELETE FROM clip_items_fts"));
        }
    });
}

} // namespace tessik
