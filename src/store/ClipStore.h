#pragma once

#include "capture/ClipItem.h"
#include "platform/Clock.h"
#include "store/DatabaseQueue.h"
#include "store/Migrator.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QUuid>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace tessik {

class FavoriteStore;

// The clipboard history: one row per clip in "clip_items" of the clip
// database, which it owns the only connection to.
//
// Every operation is synchronous and may be called from any thread; database
// work is serialised by dbQueue() and the caller blocks until it is done.
// Operations throw sqlite::DatabaseError unchanged; a failing write leaves
// the database as it was. The store posts no notifications.
//
// A row that leaves the history (pruned, deleted, cleared) takes its
// attachment files in the attachments folder with it, in the same step: they
// are removed right after the deleting write commits, before any other
// database work can name them again, unless another row still names them.
class ClipStore {
public:
    // How long a content hash suppresses the same content again.
    static constexpr double kDedupeWindow = 60.0;
    // UTF-16 units of a text that go into its "clip_items_fts" row.
    static constexpr qsizetype kFullTextLength = 4 * 1024 * 1024;

    // Opens (creating if needed) the database, applies migration "v1" and
    // then `laterMigrations` in order, each once per file. Throws
    // sqlite::DatabaseError when the file cannot be opened or migrated.
    // The attachments folder is "attachments" beside the database file (none
    // for an in-memory database).
    ClipStore(const QString& databaseURL, int maxItems,
              const QList<Migration>& laterMigrations = {}, Clock clock = &tessik::now);

    // A store on the standard database location. The application cannot run
    // without its history: on failure the process stops with
    // "Failed to initialize ClipStore: " and the error's description. The
    // application passes the favourites' "v2" (FavoriteStoreMigration) as
    // `laterMigrations`.
    static std::shared_ptr<ClipStore> makeShared(int maxItems,
                                                 const QList<Migration>& laterMigrations = {});

    // The migration that creates the history tables.
    static Migration migrationV1();

    // Stores a newly captured clip unless the same content hash was inserted
    // in the last 60 seconds (then returns false and writes nothing). Prunes
    // the oldest unpinned clips beyond the limit in the same transaction (never
    // the new clip itself: with every other clip pinned, the table grows).
    // A repeat does not extend the window; a failed insertion does not count.
    bool insert(const ClipItem& item);
    // The same for a clip whose text is given as `utf8Text` (valid UTF-8):
    // that is the text stored, item.plainText (a preview, or nothing) is not.
    // The bytes are bound where they lie, never copied or decoded whole.
    bool insert(const ClipItem& item, QByteArrayView utf8Text);

    // Pinned first, then newest first; at most `limit` clips.
    QList<ClipItem> fetchRecent(int limit);
    // Clips whose text contains the trimmed query (SQL LIKE: ASCII letters
    // match either case, "%" and "_" are wildcards), ordered as fetchRecent.
    // A blank query gives the recent list.
    QList<ClipItem> search(const QString& query, int limit);
    // The same lists as the screens show them: each clip a preview
    // (ClipItem::preview) whose text is at most kPreviewLength characters,
    // cut by SQLite (a long row's start read without loading its text), so a
    // list of long texts costs what its previews cost.
    // A cut text's length is not counted here (wholeTextLength 0): counting
    // reads the whole text; textLengths() does it. Search still matches the
    // whole text.
    QList<ClipItem> fetchRecentPreviews(int limit);
    QList<ClipItem> searchPreviews(const QString& query, int limit);
    // The length in characters (code points) of each of these clips' text;
    // clips without text or row are left out.
    QHash<QUuid, qint64> textLengths(const QList<QUuid>& ids);
    // Clips created strictly after `since`, oldest first.
    QList<ClipItem> fetchSince(TimePoint since, int limit);
    // Clips after the position (`since`, `afterId`) in the order of creation
    // time, then id text: those created after `since`, and those created at
    // exactly `since` whose id text sorts after `afterId` (none of them when
    // `afterId` is empty, as fetchSince). Oldest first, ties by id, so that a reader that
    // continues from the last clip it got neither skips nor repeats one.
    QList<ClipItem> fetchAfter(TimePoint since, const QString& afterId, int limit);

    // Stores a clip from another device as received, unless its id is
    // already present (then nothing changes and it returns false). No
    // duplicate suppression; prunes like insert. `whenNew`, if given, runs
    // inside the same write once the row is inserted (on the database's
    // queue); an exception from it undoes the insertion and is rethrown.
    bool upsertFromSync(const ClipItem& item, const std::function<void()>& whenNew = {});

    // Runs `work`, which calls this store's operations, as one write: one
    // commit for all of them (a failing operation inside still rolls back
    // only its own part when `work` catches its error). Files of rows that
    // left go after that commit.
    void writeBatch(const std::function<void()>& work);

    std::optional<ClipItem> clip(const QUuid& id);
    // The most recently captured clip, pinned or not.
    std::optional<ClipItem> newest();
    // Removes the clip; an unknown id is no error.
    void deleteClip(const QUuid& id);
    void setPinned(const QUuid& id, bool pinned);
    // Changes the limit and prunes to it at once.
    void setMaxItems(int maxItems);
    int maxItems() const { return m_maxItems.load(); }
    // With `unpinnedOnly`, pinned clips stay.
    void deleteAll(bool unpinnedOnly);

    // Every attachment file name a history row names (rich text, image,
    // thumbnail), as stored.
    QSet<QString> attachmentNames();

    DatabaseQueue& dbQueue() { return m_queue; }
    // Where the files the rows name live; empty when there is none.
    const QString& attachmentsFolder() const { return m_attachmentsFolder; }

    // The favourites, over this store's connection and clock: built on the
    // first call (from any thread, exactly once) and kept for the life of the
    // store. Its tables come from migration "v2", so open the store with
    // FavoriteStoreMigration::registerV2 among the later migrations.
    // Defined by the favourites library (src/favorites): a program calling
    // it links tessik_favorites.
    FavoriteStore& favorites();

private:
    // Runs `work` in a write transaction, then removes the files of the rows
    // it deleted that no row names any more, still holding the connection.
    // Nested in another such write, it leaves the files to the outermost,
    // which alone commits.
    void writeTakingFiles(const std::function<void(sqlite::Connection&)>& work);
    bool shouldSkipDuplicate(const QString& hash);
    void forgetHash(const QString& hash);
    // Without `utf8Text`, the text is item.plainText.
    void insertRow(sqlite::Connection& db, const ClipItem& item,
                   std::optional<QByteArrayView> utf8Text = std::nullopt);
    bool insertNew(const ClipItem& item, std::optional<QByteArrayView> utf8Text);
    // Removes the oldest unpinned clips beyond the limit, never the one
    // `justStored` by the same write.
    void prune(sqlite::Connection& db, const std::optional<QUuid>& justStored);
    // Rows matching `filter` (a WHERE clause or nothing), ordered by `order`,
    // at most as many as the last bound argument says.
    // With `previews`, texts are cut as fetchRecentPreviews says.
    QList<ClipItem> select(const QString& filter, const QString& order,
                           const std::function<void(sqlite::Statement&)>& bindArguments,
                           bool previews = false);
    QList<ClipItem> searchWith(const QString& query, int limit, bool previews);

    DatabaseQueue m_queue;
    QString m_attachmentsFolder;
    int m_fileWriteDepth = 0;  // guarded by the connection's lock
    std::atomic<int> m_maxItems;
    Clock m_clock;
    std::mutex m_hashesMutex;
    std::vector<std::pair<QString, TimePoint>> m_recentHashes;
    // Declared after m_queue, which it refers to, so it goes first. A
    // shared_ptr destroys it without this header knowing the type.
    std::once_flag m_favoritesOnce;
    std::shared_ptr<FavoriteStore> m_favorites;
};

} // namespace tessik
