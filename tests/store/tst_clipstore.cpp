/*
 * Tests ClipStore over a real SQLite file: schema, migrations, the duplicate window, pruning
 * against maxItems, search and previews, the full-text index, attachment file cleanup, rollback
 * when a write fails, and serialisation across threads. init gives each test a fresh temporary
 * folder, and openStore opens clips.sqlite there with a clock lambda that reads m_now, so tests
 * set the time the store sees. Helpers build items and read single values through dbQueue().read.
 * main doubles as a child process that calls ClipStore::makeShared, so a failed start-up can be
 * observed from outside.
 */
#include "TestEnvironment.h"
#include "capture/ContentHasher.h"
#include "platform/Uuid.h"
#include "store/ClipStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>

using namespace tessik;

namespace {

// Every field but the given ones is empty, with a fresh id. A text-less item is hashed from a
// random UUID string, so two of them never share a hash. byteSize is the UTF-8 length, for example
// 6 bytes for two CJK characters.
ClipItem makeItem(const std::optional<QString>& text, TimePoint createdAt, bool pinned = false,
                  ContentType type = ContentType::plainText) {
    return ClipItem{QUuid::createUuid(),
                    createdAt,
                    QStringLiteral("THIS-DEVICE"),
                    type,
                    text,
                    std::nullopt,
                    std::nullopt,
                    std::nullopt,
                    std::nullopt,
                    std::nullopt,
                    pinned,
                    ContentHasher::hash(text.value_or(QUuid::createUuid().toString())),
                    text ? text->toUtf8().size() : 0};
}

qint64 count(ClipStore& store, const QString& sql) {
    return store.dbQueue().read([&](sqlite::Connection& db) {
        auto statement = db.prepare(sql);
        statement.step();
        return statement.integer(0);
    });
}

QStringList texts(const QList<ClipItem>& items) {
    QStringList result;
    for (const ClipItem& item : items) {
        result.append(item.plainText.value_or(QStringLiteral("<none>")));
    }
    return result;
}

} // namespace

class TestClipStore : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // The store's clock: the lambda in openStore returns this value at each call, and init resets
    // it.
    TimePoint m_now = 1'800'000'000.0;

    // Every call opens the same file in m_dir, so a second call reopens the database the first one
    // wrote. later lists migrations to run after the built-in v1.
    std::unique_ptr<ClipStore> openStore(int maxItems = 500, const QList<Migration>& later = {}) {
        return std::make_unique<ClipStore>(m_dir->filePath(QStringLiteral("clips.sqlite")),
                                           maxItems, later, [this] { return m_now; });
    }

    // Inserts `n` unpinned clips one second apart, oldest first.
    void fill(ClipStore& store, int n, const QString& prefix = QStringLiteral("clip")) {
        // Uses upsertFromSync, which never consults the duplicate window, and distinct texts.
        // clip0 is the oldest at 1000.0.
        for (int i = 0; i < n; ++i) {
            QVERIFY(store.upsertFromSync(makeItem(prefix + QString::number(i), 1000.0 + i)));
        }
    }

private Q_SLOTS:
    void init() {
        // A new folder per test, so every test starts without a database file.
        m_dir = std::make_unique<QTemporaryDir>();
        m_now = 1'800'000'000.0;
    }

    // Formats each table_info row as name, type, NOT NULL flag, default and primary-key position;
    // "-" stands for a column with no default.
    void schemaIsExactlyAsWritten() {
        auto store = openStore();
        const QStringList columns = store->dbQueue().read([](sqlite::Connection& db) {
            QStringList rows;
            auto info = db.prepare(QStringLiteral("PRAGMA table_info(clip_items)"));
            while (info.step()) {
                rows.append(QStringLiteral("%1 %2 notnull=%3 default=%4 pk=%5")
                                .arg(info.text(1), info.text(2))
                                .arg(info.integer(3))
                                .arg(info.optionalText(4).value_or(QStringLiteral("-")))
                                .arg(info.integer(5)));
            }
            return rows;
        });
        QCOMPARE(columns, (QStringList{
                              "id TEXT notnull=0 default=- pk=1",
                              "createdAt DOUBLE notnull=1 default=- pk=0",
                              "deviceId TEXT notnull=1 default=- pk=0",
                              "contentType TEXT notnull=1 default=- pk=0",
                              "plainText TEXT notnull=0 default=- pk=0",
                              "richTextPath TEXT notnull=0 default=- pk=0",
                              "imagePath TEXT notnull=0 default=- pk=0",
                              "thumbnailPath TEXT notnull=0 default=- pk=0",
                              "sourceAppName TEXT notnull=0 default=- pk=0",
                              "sourceBundleId TEXT notnull=0 default=- pk=0",
                              "isPinned BOOLEAN notnull=1 default=0 pk=0",
                              "contentHash TEXT notnull=1 default=- pk=0",
                              "byteSize INTEGER notnull=1 default=0 pk=0",
                          }));
        // Skips SQLite's own objects and the shadow tables FTS5 keeps for clip_items_fts.
        const QStringList schema = store->dbQueue().read([](sqlite::Connection& db) {
            QStringList rows;
            auto master = db.prepare(QStringLiteral(
                "SELECT type, name, tbl_name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' "
                "AND name NOT LIKE 'clip_items_fts_%' ORDER BY name"));
            while (master.step()) {
                rows.append(master.text(0) + QLatin1Char(' ') + master.text(1) + QLatin1Char(' ') +
                            master.text(2));
            }
            return rows;
        });
        QCOMPARE(schema, (QStringList{"table clip_items clip_items",
                                      "table clip_items_fts clip_items_fts",
                                      "index idx_clip_created clip_items",
                                      "index idx_clip_hash clip_items",
                                      "table tessik_migrations tessik_migrations"}));
        // origin 'c' keeps only indexes made by CREATE INDEX and leaves out automatic primary-key
        // or unique indexes; each index is listed with its column and unique flag.
        const QString indexes = store->dbQueue().read([](sqlite::Connection& db) {
            QStringList rows;
            auto index = db.prepare(QStringLiteral(
                "SELECT il.name, il.\"unique\", ii.name FROM pragma_index_list('clip_items') il, "
                "pragma_index_info(il.name) ii WHERE il.origin = 'c' ORDER BY il.name"));
            while (index.step()) {
                rows.append(QStringLiteral("%1(%2) unique=%3")
                                .arg(index.text(0), index.text(2))
                                .arg(index.integer(1)));
            }
            return rows.join(QLatin1Char(' '));
        });
        QCOMPARE(indexes, QStringLiteral("idx_clip_created(createdAt) unique=0 "
                                         "idx_clip_hash(contentHash) unique=0"));
        const QString fts = store->dbQueue().read([](sqlite::Connection& db) {
            auto sql = db.prepare(
                QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'clip_items_fts'"));
            sql.step();
            return sql.text(0);
        });
        // One indexed column, plainText, with no content options.
        QCOMPARE(fts, QStringLiteral("CREATE VIRTUAL TABLE clip_items_fts USING fts5(plainText)"));
        // foreign_keys must be on and the journal mode must be delete, not WAL.
        QCOMPARE(count(*store, QStringLiteral("PRAGMA foreign_keys")), 1);
        QCOMPARE(store->dbQueue().read([](sqlite::Connection& db) {
            auto mode = db.prepare(QStringLiteral("PRAGMA journal_mode"));
            mode.step();
            return mode.text(0);
        }),
                 QStringLiteral("delete"));
    }

    // The first store is a temporary, closed at the end of its line before the reopen. The
    // migration runs once, and the row written after it is still there.
    void migrationsRunOncePerFile() {
        int runs = 0;
        const QList<Migration> later{
            {QStringLiteral("v2"), [&](sqlite::Connection& db) {
                 ++runs;
                 db.execute(QStringLiteral("CREATE TABLE later_table (x INTEGER)"));
             }}};
        openStore(500, later)->insert(makeItem(QStringLiteral("kept"), 1.0));
        auto reopened = openStore(500, later);
        QCOMPARE(runs, 1);
        QCOMPARE(Migrator::appliedIdentifiers(reopened->dbQueue()),
                 (QStringList{QStringLiteral("v1"), QStringLiteral("v2")}));
        QCOMPARE(texts(reopened->fetchRecent(10)), QStringList{QStringLiteral("kept")});
    }

    // The migration creates a table and then fails. Opening must throw, and reopening without it
    // must show v1 only and no half_done table, so the failed step left nothing.
    void failingMigrationIsRolledBackWhole() {
        const QList<Migration> broken{
            {QStringLiteral("v2"), [](sqlite::Connection& db) {
                 db.execute(QStringLiteral("CREATE TABLE half_done (x INTEGER)"));
                 db.execute(QStringLiteral("THIS IS NOT SQL"));
             }}};
        QVERIFY_THROWS_EXCEPTION(sqlite::DatabaseError, openStore(500, broken));
        auto store = openStore();
        QCOMPARE(Migrator::appliedIdentifiers(store->dbQueue()), QStringList{QStringLiteral("v1")});
        QCOMPARE(count(*store, QStringLiteral(
                                   "SELECT COUNT(*) FROM sqlite_master WHERE name = 'half_done'")),
                 0);
    }

    void unopenableFileThrows() {
        // With a directory at the database path, opening must throw DatabaseError.
        QDir(m_dir->path()).mkpath(QStringLiteral("clips.sqlite"));  // a folder in its place
        QVERIFY_THROWS_EXCEPTION(sqlite::DatabaseError, openStore());
    }

    // seconds are offsets from the start time, hashes the content hash of each capture, and stored
    // the expected result of each insert. The window runs 60 s from the last stored copy and
    // includes 60 s. In the last row, the repeat at 50 s is suppressed and does not restart it, so
    // 61 s is stored.
    void duplicateWindow_data() {
        QTest::addColumn<QList<int>>("seconds");  // capture times
        QTest::addColumn<QStringList>("hashes");
        QTest::addColumn<QList<bool>>("stored");
        QTest::newRow("repeat suppressed") << QList<int>{0, 10} << QStringList{"A", "A"}
                                           << QList<bool>{true, false};
        QTest::newRow("exactly 60 s still suppressed") << QList<int>{0, 60} << QStringList{"A", "A"}
                                                       << QList<bool>{true, false};
        QTest::newRow("61 s later stored again") << QList<int>{0, 61} << QStringList{"A", "A"}
                                                 << QList<bool>{true, true};
        QTest::newRow("A B A") << QList<int>{0, 5, 10} << QStringList{"A", "B", "A"}
                               << QList<bool>{true, true, false};
        QTest::newRow("repeat does not extend the window")
            << QList<int>{0, 50, 61} << QStringList{"A", "A", "A"} << QList<bool>{true, false, true};
    }
    void duplicateWindow() {
        QFETCH(QList<int>, seconds);
        QFETCH(QStringList, hashes);
        QFETCH(QList<bool>, stored);
        auto store = openStore();
        const TimePoint start = m_now;
        int rows = 0;
        for (qsizetype i = 0; i < seconds.size(); ++i) {
            // The clock is moved before each insert, so the store measures the window on its own
            // clock.
            m_now = start + seconds.at(i);
            ClipItem item = makeItem(QStringLiteral("text"), m_now);
            // Overriding the hash makes the hash alone decide, since all texts are equal.
            item.contentHash = hashes.at(i);
            QCOMPARE(store->insert(item), stored.at(i));
            rows += stored.at(i) ? 1 : 0;
        }
        QCOMPARE(store->fetchRecent(100).size(), rows);
    }

    // The retry has the same hash as the failed attempt within the same second. It is stored only
    // if the failed insert was not recorded in the window.
    void failedInsertDoesNotSuppressTheRetry() {
        auto store = openStore();
        const ClipItem first = makeItem(QStringLiteral("first"), 1.0);
        QVERIFY(store->insert(first));
        ClipItem clash = makeItem(QStringLiteral("again"), 2.0);
        clash.id = first.id;  // the insert fails on the primary key
        QVERIFY_THROWS_EXCEPTION(sqlite::DatabaseError, store->insert(clash));
        clash.id = QUuid::createUuid();
        QVERIFY(store->insert(clash));
        QCOMPARE(texts(store->fetchRecent(10)), (QStringList{"again", "first"}));
    }

    // 100 rows fill the limit; the 101st prunes the oldest unpinned row, clip0 at 1000.0, and
    // keeps clip1.
    void pruningRemovesOldestUnpinned() {
        auto store = openStore(100);
        fill(*store, 100);
        QVERIFY(store->insert(makeItem(QStringLiteral("new"), 5000.0)));
        const QList<ClipItem> recent = store->fetchRecent(1000);
        QCOMPARE(recent.size(), 100);
        QVERIFY(!texts(recent).contains(QStringLiteral("clip0")));
        QVERIFY(texts(recent).contains(QStringLiteral("clip1")));
    }

    void pinnedClipsAreNeverPruned() {
        auto store = openStore(100);
        for (int i = 0; i < 100; ++i) {
            QVERIFY(store->upsertFromSync(makeItem(QString::number(i), 1000.0 + i, true)));
        }
        // The table stays above the limit rather than drop the new clip.
        QVERIFY(store->insert(makeItem(QStringLiteral("new"), 5000.0)));
        QCOMPARE(store->fetchRecent(1000).size(), 101);
        QVERIFY(texts(store->fetchRecent(1000)).contains(QStringLiteral("new")));
        QVERIFY(store->upsertFromSync(makeItem(QStringLiteral("synced"), 1.0)));
        QCOMPARE(store->fetchRecent(1000).size(), 101);  // "new" made room for it
        // Lowering the limit removes every unpinned row but keeps all 100 pinned ones above it.
        // Lists put pinned rows first, so a pinned last row means no unpinned row is left.
        store->setMaxItems(50);
        QCOMPARE(store->fetchRecent(1000).size(), 100);
        QCOMPARE(store->fetchRecent(1000).last().isPinned, true);
    }

    // Keeps the newest 100 of 300, clip200 to clip299, listed newest first.
    void loweringTheLimitPrunesAtOnce() {
        auto store = openStore(500);
        fill(*store, 300);
        store->setMaxItems(100);
        QCOMPARE(store->maxItems(), 100);
        const QList<ClipItem> recent = store->fetchRecent(1000);
        QCOMPARE(recent.size(), 100);
        QCOMPARE(recent.first().plainText, std::optional<QString>(QStringLiteral("clip299")));
        QCOMPARE(recent.last().plainText, std::optional<QString>(QStringLiteral("clip200")));
    }

    // The query is trimmed and matched as a substring. ASCII letters match in either case, but
    // other letters only in their own case. % and _ act as wildcards: "50%" finds "5000 yuan". A
    // blank query returns the recent list, newest first, including the image without text.
    void search_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");  // newest first
        QTest::newRow("trimmed, ASCII case folded") << "  hello \n" << QStringList{"hello there", "Hello World"};
        QTest::newRow("upper-case query") << "WORLD" << QStringList{"Hello World"};
        QTest::newRow("percent is a wildcard") << "50%" << QStringList{"5000 yuan", "价格50%折扣"};
        QTest::newRow("underscore is a wildcard") << "a_b" << QStringList{"axb", "a_b"};
        QTest::newRow("chinese substring") << "折扣" << QStringList{"价格50%折扣"};
        QTest::newRow("non-ASCII letters keep their case") << "äö" << QStringList{};
        QTest::newRow("non-ASCII exact case") << "ÄÖ" << QStringList{"Ünïcode ÄÖ"};
        QTest::newRow("no match") << "zzz" << QStringList{};
        QTest::newRow("blank gives recent list")
            << "   " << QStringList{"<none>", "Ünïcode ÄÖ", "axb", "a_b", "5000 yuan",
                                    "价格50%折扣", "hello there", "Hello World"};
    }
    void search() {
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        auto store = openStore();
        const QStringList corpus{"Hello World", "hello there", "价格50%折扣", "5000 yuan",
                                 "a_b",         "axb",         "Ünïcode ÄÖ"};
        for (qsizetype i = 0; i < corpus.size(); ++i) {
            // createdAt is 100 + i, so later corpus entries are newer; the image at 200.0 is the
            // newest of all.
            QVERIFY(store->upsertFromSync(makeItem(corpus.at(i), 100.0 + i)));
        }
        QVERIFY(store->upsertFromSync(makeItem(std::nullopt, 200.0, false, ContentType::image)));
        QCOMPARE(texts(store->search(query, 100)), expected);
        // The previews list the same clips.
        QCOMPARE(texts(store->searchPreviews(query, 100)), expected);
    }

    // Lists take the start of each text in SQL; the clip read by id is whole,
    // and search matches text far beyond the preview.
    void previewsListStartsAndLookupReadsWhole_data() {
        // text is the clip's text, cut says whether its listed preview is shortened, and
        // codePoints is its whole length in code points.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("cut");
        QTest::addColumn<qint64>("codePoints");
        const QString emoji = QString::fromUcs4(U"\U0001F600");
        QTest::newRow("short") << QStringLiteral("hello") << false << qint64(5);
        // A text of exactly kPreviewLength code points is listed whole; one more and it is cut.
        QTest::newRow("exactly the bound")
            << QString(kPreviewLength, QLatin1Char('a')) << false << qint64(kPreviewLength);
        QTest::newRow("one beyond") << QString(kPreviewLength + 1, QLatin1Char('a')) << true
                                    << qint64(kPreviewLength + 1);
        // Code points, as SQLite counts them: the cut never splits a pair.
        QTest::newRow("surrogate pairs") << emoji.repeated(3000) << true << qint64(3000);
        // Long rows have their start read without loading the text.
        QTest::newRow("long, every width")
            << QStringLiteral("报😀x").repeated(30000) + QStringLiteral("ending") << true << qint64(90006);
        QTest::newRow("one megabyte, needle at the end")
            << QString(1'000'000, QLatin1Char('x')) + QStringLiteral("NEEDLE") << true
            << qint64(1'000'006);
    }
    void previewsListStartsAndLookupReadsWhole() {
        QFETCH(QString, text);
        QFETCH(bool, cut);
        QFETCH(qint64, codePoints);
        auto store = openStore();
        const ClipItem whole = makeItem(text, 1000.0);
        QVERIFY(store->upsertFromSync(whole));
        QVERIFY(store->upsertFromSync(makeItem(std::nullopt, 900.0, false, ContentType::image)));

        // Two rows: the text at 1000.0 first, then the image at 900.0.
        const QList<ClipItem> listed = store->fetchRecentPreviews(10);
        QCOMPARE(listed.size(), 2);
        const ClipItem& preview = listed.first();
        QCOMPARE(preview.isPreview(), cut);
        QCOMPARE(preview.plainText, whole.preview().plainText);  // SQL and C++ cut alike
        QVERIFY(!listed.last().plainText && !listed.last().isPreview());
        // Lengths are counted apart; rows without text are left out.
        QCOMPARE(store->textLengths({whole.id, listed.last().id, QUuid::createUuid()}),
                 (QHash<QUuid, qint64>{{whole.id, codePoints}}));
        if (cut) {
            QCOMPARE(whole.preview().wholeTextLength, std::optional<qint64>(codePoints));
            // A cut preview carries no whole length, so characterCount() is unknown until
            // textLengths supplies it.
            QCOMPARE(preview.wholeTextLength, std::optional<qint64>(0));  // not counted yet
            QCOMPARE(preview.characterCount(), std::nullopt);
            // Counted through toUcs4, so a surrogate pair counts as one code point.
            QCOMPARE(preview.plainText->toUcs4().size(), qsizetype(kPreviewLength));
            QVERIFY(text.startsWith(*preview.plainText));
            QCOMPARE(*whole.preview().characterCount(), qsizetype(codePoints));
        } else {
            // An uncut preview is the whole item, equal in every field.
            QCOMPARE(preview, whole);
        }
        QCOMPARE(preview.shortPreview(), whole.shortPreview());

        // The whole clip: by id and in the unbounded list.
        QCOMPARE(store->clip(whole.id), std::optional<ClipItem>(whole));
        QCOMPARE(store->fetchRecent(10).first(), whole);
        // Search looks at the whole text and lists previews.
        const QString tail = text.right(6);
        const QList<ClipItem> found = store->searchPreviews(tail, 10);
        QCOMPARE(found.size(), 1);
        // The search hit is the listed preview, not the whole item.
        QCOMPARE(found.first(), preview);
    }

    // The full-text row of a very long text holds its start; the row itself
    // holds the whole text. The same whether the text comes as a QString or
    // as the UTF-8 bytes capture keeps (then bound where they lie).
    void fullTextRowOfAVeryLongTextIsBounded_data() {
        // text is the clip's text, fullTextLength the expected UTF-16 length of its full-text row,
        // and asUtf8 whether the text reaches insert as UTF-8 bytes.
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("fullTextLength");
        QTest::addColumn<bool>("asUtf8");
        const qsizetype bound = ClipStore::kFullTextLength;
        const QString emoji = QString::fromUcs4(U"\U0001F600");
        // Here the emoji's two units fall at bound - 1 and bound, across the bound, so the row
        // keeps bound - 1 units. In the next case they fall at bound - 2 and bound - 1 and fit, so
        // the row keeps bound units.
        const QString pairAtTheBound = QString(bound - 1, QLatin1Char('a')) + emoji + QStringLiteral("tail");
        const QString pairBeforeTheBound = QString(bound - 2, QLatin1Char('a')) + emoji + QStringLiteral("tail");
        // The first character takes 3 UTF-8 bytes but one unit, and the row still keeps bound
        // units, so the bound does not count bytes.
        const QString wide = QStringLiteral("报") + QString(bound, QLatin1Char('b')) + QStringLiteral("tail");
        for (const bool asUtf8 : {false, true}) {
            const char* form = asUtf8 ? "utf8" : "qstring";
            // The pair at the bound is not split: the row stops before it.
            QTest::addRow("%s: pair at the bound", form) << pairAtTheBound << bound - 1 << asUtf8;
            QTest::addRow("%s: pair before the bound", form) << pairBeforeTheBound << bound << asUtf8;
            QTest::addRow("%s: three-byte start", form) << wide << bound << asUtf8;
            // Twelve characters, far under the bound, so the row holds the whole text.
            QTest::addRow("%s: short", form) << QStringLiteral("short tail é") << qsizetype(12) << asUtf8;
        }
    }
    void fullTextRowOfAVeryLongTextIsBounded() {
        QFETCH(QString, text);
        QFETCH(qsizetype, fullTextLength);
        QFETCH(bool, asUtf8);
        auto store = openStore();
        ClipItem item = makeItem(text, 1000.0);
        const QByteArray utf8 = text.toUtf8();
        if (asUtf8) {
            // The item's own text differs from the bytes, so the check below shows that the stored
            // row takes its text from the bytes.
            item.plainText = QStringLiteral("only a preview");
            QVERIFY(store->insert(item, utf8));
        } else {
            QVERIFY(store->insert(item));
        }
        const QString fullText = store->dbQueue().read([](sqlite::Connection& db) {
            auto statement = db.prepare(QStringLiteral("SELECT plainText FROM clip_items_fts"));
            statement.step();
            return statement.text(0);
        });
        QCOMPARE(fullText.size(), fullTextLength);
        // The full-text row is a prefix of the text, cut at the expected length.
        QVERIFY(fullText == text.left(fullTextLength));
        QVERIFY(store->clip(item.id)->plainText == std::optional<QString>(text));
        // "tail" lies beyond the bound in the long rows and is still found once, so search reaches
        // past the full-text row.
        QCOMPARE(store->search(QStringLiteral("tail"), 10).size(), 1);
        // The bytes are still the caller's, unchanged.
        QVERIFY(utf8 == text.toUtf8());
    }

    void listsAreOrderedAndBounded() {
        auto store = openStore();
        fill(*store, 5);
        const QList<ClipItem> all = store->fetchRecent(10);
        // Lists run newest first (clip4 to clip0), so index 3 is clip1.
        store->setPinned(all.at(3).id, true);  // clip1
        QCOMPARE(texts(store->fetchRecent(10)), (QStringList{"clip1", "clip4", "clip3", "clip2", "clip0"}));
        QCOMPARE(texts(store->fetchRecent(2)), (QStringList{"clip1", "clip4"}));
        QCOMPARE(texts(store->search(QStringLiteral("clip"), 3)), (QStringList{"clip1", "clip4", "clip3"}));
        // Strictly after the time, oldest first, bounded.
        QCOMPARE(texts(store->fetchSince(1001.0, 10)), (QStringList{"clip2", "clip3", "clip4"}));
        QCOMPARE(texts(store->fetchSince(1001.0, 2)), (QStringList{"clip2", "clip3"}));
        QCOMPARE(texts(store->fetchSince(0.0, 1)), QStringList{"clip0"});
        QVERIFY(store->fetchSince(1004.0, 10).isEmpty());
    }

    // Every field is set, with a fractional timestamp and a byteSize of 2^40, and all must come
    // back equal. The id is stored as uuidText.
    void itemsRoundTripThroughRows() {
        auto store = openStore();
        ClipItem item = makeItem(QStringLiteral("全部字段"), 1'733'918'400.123456789, true,
                                 ContentType::richText);
        item.richTextPath = QStringLiteral("R.rtf");
        item.imagePath = QStringLiteral("I.png");
        item.thumbnailPath = QStringLiteral("I_thumb.jpg");
        item.sourceAppName = QStringLiteral("App");
        item.sourceBundleId = QStringLiteral("org.example.app");
        item.byteSize = 1LL << 40;
        QVERIFY(store->upsertFromSync(item));
        QCOMPARE(store->clip(item.id), std::optional<ClipItem>(item));
        QCOMPARE(store->clip(QUuid::createUuid()), std::nullopt);
        QCOMPARE(count(*store, QStringLiteral("SELECT COUNT(*) FROM clip_items WHERE id = '%1'")
                                   .arg(uuidText(item.id))),
                 1);
    }

    // A row written past the store, with an invalid id, an unknown content type and no isPinned or
    // byteSize: the type reads as plainText, the missing columns as their defaults of 0, and the
    // id as a non-null UUID.
    void rowMappingFallbacks() {
        auto store = openStore();
        store->dbQueue().write([](sqlite::Connection& db) {
            db.execute(QStringLiteral(
                "INSERT INTO clip_items (id, createdAt, deviceId, contentType, plainText, "
                "contentHash) VALUES ('not-a-uuid', 1.5, 'D', 'hologram', 'odd row', 'h')"));
        });
        const ClipItem first = store->fetchRecent(1).first();
        const ClipItem second = store->fetchRecent(1).first();
        QCOMPARE(first.contentType, ContentType::plainText);
        QCOMPARE(first.plainText, std::optional<QString>(QStringLiteral("odd row")));
        QCOMPARE(first.isPinned, false);
        QCOMPARE(first.byteSize, 0);
        QVERIFY(!first.id.isNull());
        QVERIFY(first.id != second.id);  // fresh at every read; the row keeps its text
    }

    // A second upsert of a known id returns false and changes nothing, not even the text or the
    // pin.
    void upsertFromSyncKeepsWhatIsStored() {
        auto store = openStore();
        ClipItem remote = makeItem(QStringLiteral("from phone"), 42.25, true);
        remote.deviceId = QStringLiteral("PHONE");
        remote.imagePath = QStringLiteral("remote.png");
        QVERIFY(store->upsertFromSync(remote));
        QCOMPARE(store->clip(remote.id), std::optional<ClipItem>(remote));

        ClipItem changed = remote;
        changed.plainText = QStringLiteral("edited");
        changed.isPinned = false;
        QVERIFY(!store->upsertFromSync(changed));
        QCOMPARE(store->clip(remote.id), std::optional<ClipItem>(remote));

        // Sync never consults the duplicate window.
        ClipItem sameHash = makeItem(QStringLiteral("from phone"), 43.0);
        sameHash.contentHash = remote.contentHash;
        QVERIFY(store->upsertFromSync(sameHash));
        // The same text at once through insert is stored too, so arrivals from sync do not enter
        // the window either.
        QVERIFY(store->insert(makeItem(QStringLiteral("from phone"), 44.0)));
    }

    // With a limit of 3 and three rows, the next insert must prune. A temporary trigger refuses
    // deletes, so the insert fails, and it must leave the three rows and their three full-text
    // rows in place. deleteAll fails the same way.
    void failedWriteRollsBackWhole() {
        auto store = openStore(3);
        fill(*store, 3);
        // Make the pruning step fail: the row and full-text inserts before it
        // must be undone with it, and the pruned row must stay.
        store->dbQueue().read([](sqlite::Connection& db) {
            db.execute(QStringLiteral("CREATE TEMP TRIGGER refuse_delete BEFORE DELETE ON main.clip_items "
                                      "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        });
        const ClipItem item = makeItem(QStringLiteral("newest"), 9000.0);
        QVERIFY_THROWS_EXCEPTION(sqlite::DatabaseError, store->insert(item));
        QCOMPARE(texts(store->fetchRecent(10)), (QStringList{"clip2", "clip1", "clip0"}));
        QCOMPARE(count(*store, QStringLiteral("SELECT COUNT(*) FROM clip_items_fts")), 3);
        QVERIFY_THROWS_EXCEPTION(sqlite::DatabaseError, store->deleteAll(true));
        QCOMPARE(store->fetchRecent(10).size(), 3);

        store->dbQueue().read([](sqlite::Connection& db) {
            db.execute(QStringLiteral("DROP TRIGGER temp.refuse_delete"));
        });
        QVERIFY(store->insert(item));  // the failed attempt did not count as seen
        // With the trigger gone, the insert prunes clip0.
        QCOMPARE(texts(store->fetchRecent(10)), (QStringList{"newest", "clip2", "clip1"}));
    }

    // Full-text rows must follow their clips through pruning, deleteClip, setMaxItems and
    // deleteAll; orphans counts full-text rowids with no clip row.
    void fullTextRowsLeaveWithTheirClips() {
        auto store = openStore(4);
        fill(*store, 4);
        const QString ftsCount = QStringLiteral("SELECT COUNT(*) FROM clip_items_fts");
        const QString orphans = QStringLiteral(
            "SELECT COUNT(*) FROM clip_items_fts WHERE rowid NOT IN (SELECT rowid FROM clip_items)");
        QVERIFY(store->insert(makeItem(QStringLiteral("pruning one"), 5000.0)));
        QCOMPARE(count(*store, ftsCount), 4);
        // After the prune, the newest row is the one just inserted.
        store->deleteClip(store->fetchRecent(1).first().id);
        QCOMPARE(count(*store, ftsCount), 3);
        store->setMaxItems(2);
        QCOMPARE(count(*store, ftsCount), 2);
        QCOMPARE(count(*store, orphans), 0);

        // SQLite hands out the newest clip's rowid again once it is deleted;
        // the next clip must still be recorded with its text.
        const ClipItem newest = makeItem(QStringLiteral("newest"), 6000.0);
        QVERIFY(store->insert(newest));
        store->deleteClip(newest.id);
        QVERIFY(store->insert(makeItem(QStringLiteral("reuses the rowid"), 7000.0)));
        QCOMPARE(store->fetchRecent(1).first().plainText,
                 std::optional<QString>(QStringLiteral("reuses the rowid")));

        // Pinning the newest row lets deleteAll(true) keep exactly one clip and one full-text row.
        store->setPinned(store->fetchRecent(1).first().id, true);
        store->deleteAll(true);
        QCOMPARE(count(*store, ftsCount), 1);
        QCOMPARE(count(*store, orphans), 0);
        store->deleteAll(false);
        QCOMPARE(count(*store, ftsCount), 0);
        QVERIFY(store->fetchRecent(10).isEmpty());
    }

    // Every way a row leaves takes the files it names, at once; a file that
    // a remaining row also names stays, and a deletion that fails removes
    // nothing.
    void rowsTakeTheirFilesWithThem_data() {
        // how names the way the oldest row leaves the table.
        QTest::addColumn<QString>("how");
        QTest::newRow("pruned by a capture") << "insert";
        QTest::newRow("pruned by an arrival") << "upsertFromSync";
        QTest::newRow("pruned by arrivals stored in one batch") << "writeBatch";
        QTest::newRow("pruned by a lower limit") << "setMaxItems";
        QTest::newRow("deleted") << "deleteClip";
        QTest::newRow("cleared, pinned kept") << "deleteAll unpinned";
        QTest::newRow("cleared, all") << "deleteAll";
    }

    void rowsTakeTheirFilesWithThem() {
        QFETCH(QString, how);
        // With a limit of 3 and the three rows below, any new row or a lower limit prunes the
        // oldest unpinned row, which is oldest.
        auto store = openStore(3);
        const QDir folder(m_dir->filePath(QStringLiteral("attachments")));
        QVERIFY(folder.mkpath(QStringLiteral(".")));
        // The store's attachments folder is attachments beside the database file.
        QCOMPARE(store->attachmentsFolder(), folder.absolutePath());
        const auto file = [&](const QString& name) {
            QFile out(folder.filePath(name));
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write("bytes");
        };
        // The oldest clip names three files, one of which (shared.png) the
        // pinned newest clip names too.
        ClipItem oldest = makeItem(std::nullopt, 1000.0, false, ContentType::image);
        oldest.richTextPath = QStringLiteral("old.rtf");
        oldest.imagePath = QStringLiteral("shared.png");
        oldest.thumbnailPath = QStringLiteral("old_thumb.jpg");
        ClipItem kept = makeItem(std::nullopt, 1002.0, true, ContentType::image);
        kept.imagePath = QStringLiteral("shared.png");
        kept.thumbnailPath = QStringLiteral("kept_thumb.jpg");
        // unnamed.png exists on disk but no row names it.
        for (const char* name : {"old.rtf", "shared.png", "old_thumb.jpg", "kept_thumb.jpg", "unnamed.png"}) {
            file(QString::fromLatin1(name));
        }
        QVERIFY(store->upsertFromSync(oldest));
        QVERIFY(store->upsertFromSync(makeItem(QStringLiteral("text"), 1001.0)));
        QVERIFY(store->upsertFromSync(kept));

        // A deletion that fails takes nothing with it.
        store->dbQueue().read([](sqlite::Connection& db) {
            db.execute(QStringLiteral("CREATE TEMP TRIGGER refuse_delete BEFORE DELETE ON main.clip_items "
                                      "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        });
        // The failed deletion must keep the row's files on disk.
        QVERIFY_THROWS_EXCEPTION(sqlite::DatabaseError, store->deleteClip(oldest.id));
        QVERIFY(folder.exists(QStringLiteral("old.rtf")));
        store->dbQueue().read([](sqlite::Connection& db) { db.execute(QStringLiteral("DROP TRIGGER temp.refuse_delete")); });

        if (how == QLatin1String("insert")) {
            QVERIFY(store->insert(makeItem(QStringLiteral("newest"), 2000.0)));
        } else if (how == QLatin1String("upsertFromSync")) {
            QVERIFY(store->upsertFromSync(makeItem(QStringLiteral("arrived"), 2000.0)));
        } else if (how == QLatin1String("writeBatch")) {
            // Inside a batch, files stay until the batch ends; the check after the first arrival
            // shows the pruned row's file is still there.
            store->writeBatch([&] {
                QVERIFY(store->upsertFromSync(makeItem(QStringLiteral("arrived"), 2000.0)));
                QVERIFY(folder.exists(QStringLiteral("old.rtf")));  // not before the commit
                QVERIFY(store->upsertFromSync(makeItem(QStringLiteral("arrived too"), 2001.0)));
            });
        } else if (how == QLatin1String("setMaxItems")) {
            store->setMaxItems(2);
        } else if (how == QLatin1String("deleteClip")) {
            store->deleteClip(oldest.id);
        } else if (how == QLatin1String("deleteAll unpinned")) {
            // Removes oldest and the text clip; kept, pinned, stays with its two files.
            store->deleteAll(true);
        } else {
            // Also removes kept, so shared.png and kept_thumb.jpg go with it.
            store->deleteAll(false);
        }
        QVERIFY(!store->clip(oldest.id).has_value());
        // shared.png stays whenever kept remains, though oldest named it too.
        QStringList expected{"unnamed.png"};  // no row ever named it: the janitor's business
        if (store->clip(kept.id)) {
            expected << "kept_thumb.jpg" << "shared.png";
        }
        expected.sort();
        QCOMPARE(folder.entryList(QDir::Files, QDir::Name), expected);
    }

    // fill makes clip3, clip2, clip1, clip0, newest first, so index 2 is clip1.
    void deleteAllUnpinnedKeepsPinned() {
        auto store = openStore();
        fill(*store, 4);
        const QUuid pinned = store->fetchRecent(10).at(2).id;
        store->setPinned(pinned, true);
        store->deleteAll(true);
        QCOMPARE(texts(store->fetchRecent(10)), QStringList{"clip1"});
        store->setPinned(pinned, false);
        QCOMPARE(store->clip(pinned)->isPinned, false);
        store->deleteClip(QUuid::createUuid());  // unknown id: no error
        store->deleteClip(pinned);
        QVERIFY(store->fetchRecent(10).isEmpty());
    }

    // Four threads each store 50 distinct clips while reading and searching. The limit of 1000
    // prevents pruning, so all 4 × 50 = 200 rows must be there.
    void callersOnManyThreadsAreSerialised() {
        auto store = openStore(1000);
        std::vector<std::unique_ptr<QThread>> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back(QThread::create([&store, t] {
                for (int i = 0; i < 50; ++i) {
                    store->upsertFromSync(makeItem(QStringLiteral("t%1-%2").arg(t).arg(i), t * 100 + i));
                    store->fetchRecent(20);
                    store->search(QStringLiteral("t1"), 5);
                }
            }));
            threads.back()->start();
        }
        for (auto& thread : threads) {
            QVERIFY(thread->wait(60000));
        }
        QCOMPARE(store->fetchRecent(1000).size(), 200);
    }

    // A directory at tessik/clips.sqlite under the child's XDG_DATA_HOME must make makeShared
    // print the reason and end the process with code 1.
    void makeSharedStopsTheProcessOnFailure() {
        QTemporaryDir data;
        QDir(data.path()).mkpath(QStringLiteral("tessik/clips.sqlite"));  // a folder in its place
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
        env.insert(QStringLiteral("TESSIK_MAKE_SHARED_CHILD"), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 1);
        QVERIFY2(child.readAllStandardError().contains("Failed to initialize ClipStore: SQLite error"),
                 "the reason is printed");
    }
};

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    // If makeShared returned, the child would exit 0 and the test above would fail on the exit
    // code.
    if (qEnvironmentVariableIsSet("TESSIK_MAKE_SHARED_CHILD")) {
        ClipStore::makeShared(500);
        return 0;
    }
    TestClipStore test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_clipstore.moc"
