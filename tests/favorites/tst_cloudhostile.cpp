// Full favourite cloud runs against a WebDAV server of ours that turns
// hostile or broken (tests/fixtures/webdav/hostile_dav.py): one row per way a
// server can hurt a run, each with the sound outcome.
#include "HostileDavServer.h"
#include "TestEnvironment.h"
#include "capture/ContentHasher.h"
#include "cloud/WebDavCloudRecordService.h"
#include "favorites/FavoriteCloudRecords.h"
#include "favorites/FavoriteCloudSync.h"
#include "favorites/FavoriteStore.h"
#include "favorites/FavoriteStoreMigration.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/IOSAppPreferences.h"
#include "platform/UserDefaults.h"
#include "platform/Uuid.h"
#include "store/ClipStore.h"
#include "sync/SyncClipPayload.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

#include <ctime>

using namespace tessik;

namespace {

// Every record seeded on the server goes into this zone, so a run finds it as the favourites'
// remote data.
const QString kZone = FavoriteCloudSync::kZoneName;

// Builds a plain-text clip with a fresh id, and takes its hash and byte size from the text, so the
// store gets a consistent clip. The creation time is fixed unless the caller gives one; row 2
// passes a time ten years ahead.
ClipItem textClip(const QString& text, double createdAt = 1'700'000'000.5) {
    return ClipItem{QUuid::createUuid(), createdAt, QStringLiteral("OTHER"), ContentType::plainText, text,
                    std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false,
                    ContentHasher::hash(text), text.toUtf8().size()};
}

// A file that cannot be opened reads as "<missing>", not as empty bytes, so a failed comparison
// shows that the file was gone rather than blank.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// WriteOnly truncates, so this replaces any earlier contents; rows 1 and 2 use it to plant local
// images before a run.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Names and change times of the folder's files: "nothing was written".
QMap<QString, qint64> folderState(const QString& folder) {
    // Maps each file name to its status-change time in nanoseconds. Any write, rename or metadata
    // change moves st_ctim, so two equal maps mean no file was added, removed or touched between
    // them.
    QMap<QString, qint64> state;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
        // The struct is zero-initialised, and the result of stat is not checked, so a file that
        // stat cannot read records a time of 0.
        struct stat info {};
        ::stat(QFile::encodeName(folder + QLatin1Char('/') + name).constData(), &info);
        state.insert(name, qint64(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec);
    }
    return state;
}

} // namespace

// Each row opens a fresh store and server, starts the server in the row's mode, connects the sync,
// and then runs it. Cleanup tears these down in the reverse order.
class TestCloudHostile : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnvironment> m_env;
    // Holds the SQLite file and the cloud cache file, so it must outlive the store and the
    // service.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<HostileDavServer> m_server;
    // Shared, because configure hands the same store to the sync.
    std::shared_ptr<ClipStore> m_store;
    // Shared with the sync, which the test reaches through client() to read traffic and to set
    // timeouts.
    std::shared_ptr<WebDavCloudRecordService> m_service;
    std::unique_ptr<FavoriteCloudSync> m_sync;

    // The favourite store lives inside the clip store, so every favourites check goes through
    // m_store.
    FavoriteStore& favorites() { return m_store->favorites(); }

    // Creates the server object without starting it; each test starts it later with its own mode.
    // historyLimit caps the clip history, which row 2 sets low to test trimming.
    void open(int historyLimit) {
        m_dir = std::make_unique<QTemporaryDir>();
        QList<Migration> later;
        FavoriteStoreMigration::registerV2(later);
        m_store = std::make_shared<ClipStore>(m_dir->filePath(QStringLiteral("clips.sqlite")), historyLimit, later);
        m_server = std::make_unique<HostileDavServer>();
    }

    // Reads the server's URL at call time, so both tests call this after starting the server. The
    // credential callback always answers with the same user for that URL.
    void connectSync() {
        const QUrl url = m_server->url();
        m_service = std::make_shared<WebDavCloudRecordService>(
            [url](std::function<void(CloudResult<std::optional<CloudCredentials>>)> done) {
                done(std::optional(CloudCredentials{url, QStringLiteral("alice"), QStringLiteral("pw")}));
            },
            m_dir->filePath(QStringLiteral("cloud-cache.json")));
        m_sync = std::make_unique<FavoriteCloudSync>(m_service);
        m_sync->configure(&favorites(), m_store);
    }

    // The spy exists before syncNow, so a runFinished emitted at once is still caught. A timeout
    // and a failed run both return false, and the 120-second wait leaves room for the slow rows.
    bool runOnce() {
        QSignalSpy finished(m_sync.get(), &FavoriteCloudSync::runFinished);
        m_sync->syncNow();
        if (!finished.wait(120'000)) {
            return false;
        }
        return finished.first().first().toBool();
    }

    // Puts the category on the server only, so the sync meets it as a record made on another
    // device.
    FavoriteCategory seedCategory(const QString& name) {
        const FavoriteCategory category{QUuid::createUuid(), name, QStringLiteral("folder.fill"), 9, 1e9};
        m_server->seed(kZone, FavoriteCloudRecords::fromCategory(category));
        return category;
    }

    // The clip id and the snapshot are set only when a payload is given. The time fills both time
    // fields of the item.
    FavoriteItem seedItem(const QUuid& categoryId, const std::optional<SyncClipPayload>& snapshot, double time = 1e9) {
        const FavoriteItem item{QUuid::createUuid(), categoryId,
                                snapshot ? std::optional(snapshot->item.id) : std::nullopt, 0, time, time,
                                snapshot ? std::optional(snapshot->snapshotData()) : std::nullopt};
        m_server->seed(kZone, FavoriteCloudRecords::fromItem(item));
        return item;
    }

private Q_SLOTS:
    void initTestCase() { m_env = std::make_unique<TestEnvironment>(); }

    // The sync is switched off before each row, so configure starts no run by itself, and only
    // runOnce's syncNow runs one.
    void init() {
        UserDefaults::open()->clear();
        IOSAppPreferences::setFavoriteCloudSyncEnabled(false);
    }

    // The sync goes first, and processEvents delivers its queued work before the service and
    // server it may still touch are destroyed. The directory goes last, because the database and
    // cache live in it.
    void cleanup() {
        m_sync.reset();
        QCoreApplication::processEvents();
        m_service.reset();
        m_server.reset();
        m_store.reset();
        m_dir.reset();
    }

    // The leading number groups the rows. Rows with an empty mode (1, 2 and 10) are told apart by
    // that prefix, and the others by their mode.
    void hostileServers_data() {
        QTest::addColumn<QString>("mode");
        QTest::newRow("1 snapshot clip id equal to a local image's file name") << "";
        QTest::newRow("2 pinned snapshot clips dated ten years ahead") << "";
        QTest::newRow("3 every record PUT refused with 507") << "refuse-put";
        QTest::newRow("3 weak ETags only") << "weak-etag";
        QTest::newRow("4 a favourite of 600 MB") << "huge-item";
        QTest::newRow("4 a favourite of 200 MB without a length") << "huge-unannounced";
        QTest::newRow("4 a category of 200 MB") << "huge-category";
        QTest::newRow("4 22 MB of nested XML") << "deep-xml";
        QTest::newRow("4 a listing of 100,000 records") << "many-records";
        QTest::newRow("5 one byte a second") << "drip";
        QTest::newRow("6 a GET cut after half its body") << "truncated";
        QTest::newRow("7 300 records at 80 ms each") << "latency";
        QTest::newRow("10 a favourite whose category exists nowhere") << "";
    }

    void hostileServers() {
        QFETCH(QString, mode);
        const QString row = QString::fromLatin1(QTest::currentDataTag());
        // Row 2 uses a history limit of 20, so its 10 local clips and 30 server clips must be
        // trimmed down to 20.
        open(row.startsWith(QLatin1String("2 ")) ? 20 : 500);
        const QString folder = AppPaths::attachmentsDirectory();
        QVERIFY(QDir().mkpath(folder));
        QStringList options;
        // The drip row passes the server an option that sets its sending rate.
        if (mode == QLatin1String("drip")) {
            options << QStringLiteral("--drip") << QStringLiteral("1");
        }
        QVERIFY(m_server->start(mode, options));
        connectSync();
        // Counts the bytes the client has read so far, which shows that an oversized body was not
        // read in full.
        const auto received = [&] { return m_service->client().traffic().bytesReceived; };
        const QRegularExpression failedRecords(QStringLiteral("^同步失败: (\\d+) 条记录未能同步"));
        // Gives -1 when the status is not the failed-records line, so another failure text never
        // matches an expected count.
        const auto failedCount = [&] {
            const auto match = failedRecords.match(m_sync->statusText());
            return match.hasMatch() ? match.captured(1).toInt() : -1;
        };

        // The server sends back a snapshot clip whose id equals the stem of local image files. The
        // run must leave those files as they were and store the server's bytes under another name.
        if (row.startsWith(QLatin1String("1 "))) {
            // A captured image's stem, seen by the server in an upload.
            const QUuid stolen = QUuid::createUuid();
            const QString stem = uuidText(stolen);
            writeFile(folder + "/" + stem + ".png", "local image");
            writeFile(folder + "/" + stem + "_thumb.jpg", "local thumbnail");
            ClipItem clip = textClip(QString());
            clip.id = stolen;
            clip.contentType = ContentType::image;
            clip.plainText = std::nullopt;
            const FavoriteCategory category = seedCategory(QStringLiteral("remote"));
            seedItem(category.id, SyncClipPayload{clip, std::nullopt, "server image", "server thumbnail"});
            QVERIFY(runOnce());
            QCOMPARE(readFile(folder + "/" + stem + ".png"), QByteArray("local image"));
            QCOMPARE(readFile(folder + "/" + stem + "_thumb.jpg"), QByteArray("local thumbnail"));
            const std::optional<ClipItem> stored = m_store->clip(stolen);
            QVERIFY(stored && stored->imagePath);
            QCOMPARE(readFile(folder + "/" + *stored->imagePath), QByteArray("server image"));
            // Shown from its snapshot, the favourite writes its files once.
            m_store->deleteClip(stolen);
            QCOMPARE(favorites().clips(category.id, *m_store).size(), 1);
            const auto shown = folderState(folder);
            QCOMPARE(favorites().clips(category.id, *m_store).size(), 1);
            QCOMPARE(folderState(folder), shown);
            QCOMPARE(readFile(folder + "/" + stem + ".png"), QByteArray("local image"));
        } else if (row.startsWith(QLatin1String("2 "))) {
            // The ten local clips are dated 100 to 91 seconds ago, so they are older than any
            // future-dated server clip.
            for (int i = 0; i < 10; ++i) {
                QVERIFY(m_store->insert(textClip(QStringLiteral("local %1").arg(i), tessik::now() - 100 + i)));
            }
            const FavoriteCategory category = seedCategory(QStringLiteral("remote"));
            // 10 × 365 × 86400 = 315,360,000 seconds ahead of now.
            const double ahead = tessik::now() + 10 * 365 * 86400.0;
            for (int i = 0; i < 30; ++i) {
                ClipItem clip = textClip(QStringLiteral("server %1").arg(i), ahead);
                clip.isPinned = true;
                seedItem(category.id, SyncClipPayload{clip, {}, {}, {}}, ahead);
            }
            // After the run, no stored clip may be pinned or dated later than the run's end, and
            // the same holds for item times. The server's pinned flag and future dates are
            // therefore not kept as they came.
            QVERIFY(runOnce());
            const double end = tessik::now();
            const QList<ClipItem> history = m_store->fetchRecent(1000);
            QCOMPARE(history.size(), 20);  // the limit holds
            for (const ClipItem& clip : history) {
                QVERIFY(!clip.isPinned);
                QVERIFY(clip.createdAt <= end);
            }
            for (const FavoriteItem& item : favorites().fetchItems(category.id)) {
                QVERIFY(item.updatedAt <= end);
            }
        } else if (mode == QLatin1String("refuse-put")) {
            // The only records a fresh store uploads are its three default categories, so all
            // three fail.
            QVERIFY(!runOnce());
            QCOMPARE(failedCount(), 3);  // the three default categories
        } else if (mode == QLatin1String("weak-etag")) {
            QVERIFY(runOnce());  // new records go with If-None-Match: *
            const FavoriteCategory first = favorites().fetchCategories().first();
            favorites().updateCategory(first.id, QStringLiteral("renamed"));
            QVERIFY(!runOnce());  // a weak ETag cannot make the change conditional
            QCOMPARE(failedCount(), 1);
        } else if (mode.startsWith(QLatin1String("huge-"))) {
            const FavoriteCategory category = seedCategory(QStringLiteral("remote"));
            const FavoriteItem item = seedItem(category.id, std::nullopt);
            QVERIFY(!runOnce());
            QCOMPARE(failedCount(), 1);
            if (mode == QLatin1String("huge-category")) {
                QCOMPARE(favorites().category(category.id), std::nullopt);
            } else {
                QCOMPARE(favorites().fetchItems(category.id), QList<FavoriteItem>{});
            }
            // Refused when announced, or once past the bound: never held.
            const qint64 bound = mode == QLatin1String("huge-unannounced")
                                     ? WebDavCloudRecordService::kMaxItemBytes + 4 * 1024 * 1024
                                     : 1024 * 1024;
            QVERIFY2(received() < bound, qPrintable(QString::number(received())));
            // The cloud cache must not hold the oversized record either.
            QVERIFY(QFileInfo(m_dir->filePath(QStringLiteral("cloud-cache.json"))).size() < 1024 * 1024);
            Q_UNUSED(item);
        } else if (mode == QLatin1String("deep-xml") || mode == QLatin1String("many-records")) {
            seedItem(seedCategory(QStringLiteral("remote")).id, std::nullopt);
            QVERIFY(!runOnce());
            QVERIFY2(m_sync->statusText().contains(mode == QLatin1String("deep-xml") ? QStringLiteral("嵌套过深")
                                                                                     : QStringLiteral("过长")),
                     qPrintable(m_sync->statusText()));
            QVERIFY2(received() < WebDavCloudRecordService::kMaxListingBytes, qPrintable(QString::number(received())));
        } else if (mode == QLatin1String("drip")) {
            // With a 20-second run deadline, finishing within 10 seconds shows that a client
            // timeout ended the slow request.
            m_service->client().setTimeouts(5'000, 3'000);
            m_sync->setRunDeadline(20'000);
            seedCategory(QStringLiteral("remote"));
            QElapsedTimer clock;
            clock.start();
            QVERIFY(!runOnce());
            QCOMPARE(failedCount(), 1);
            QVERIFY2(clock.elapsed() < 10'000, qPrintable(QString::number(clock.elapsed())));
            // A run that never gets past the first request ends at the run's deadline.
            m_service->client().setTimeouts(60'000, 60'000);
            m_sync->setRunDeadline(2'000);
            clock.restart();
            QVERIFY(!runOnce());
            QVERIFY2(m_sync->statusText().contains(QStringLiteral("没有完成")), qPrintable(m_sync->statusText()));
            QVERIFY2(clock.elapsed() < 5'000, qPrintable(QString::number(clock.elapsed())));
        } else if (mode == QLatin1String("truncated")) {
            // The first run fails and stores nothing of the cut record. The second run must fetch
            // and store it whole.
            const FavoriteCategory category = seedCategory(QStringLiteral("from the other device"));
            QVERIFY(!runOnce());
            QCOMPARE(failedCount(), 1);
            QCOMPARE(favorites().category(category.id), std::nullopt);
            QVERIFY(runOnce());  // fetched again, whole this time
            QCOMPARE(favorites().category(category.id), category);
        } else if (mode == QLatin1String("latency")) {
            // Idle timeouts shorter than the time all requests take together.
            m_service->client().setTimeouts(1'500, 10'000);
            // 300 seeded categories plus the store's three defaults give the 303 checked below.
            QList<FavoriteCategory> seeded;
            for (int i = 0; i < 300; ++i) {
                seeded.append(seedCategory(QStringLiteral("remote %1").arg(i)));
            }
            QVERIFY(runOnce());
            QCOMPARE(favorites().fetchCategories().size(), 303);
            // mostInFlight is the peak number of concurrent requests, which must stay within the
            // client's limit.
            QVERIFY(m_service->client().traffic().mostInFlight <= WebDavClient::kMaxInFlight);
        } else {
            // Row 10 has an empty mode and lands here. The item whose category exists nowhere is
            // dropped, and the valid item under the seeded category is kept.
            const FavoriteCategory category = seedCategory(QStringLiteral("remote"));
            const FavoriteItem kept = seedItem(category.id, std::nullopt);
            const FavoriteItem orphan = seedItem(QUuid::createUuid(), std::nullopt);
            QVERIFY(runOnce());
            QCOMPARE(favorites().fetchItems(category.id), QList<FavoriteItem>{kept});
            QVERIFY(runOnce());  // and again: one orphan never blocks a run
            Q_UNUSED(orphan);
        }
    }

    // The merge of large favourites runs off the main thread and the
    // service's record work a slice at a time: measured as the main thread's
    // own CPU time between two ticks of a 5 ms timer, which scheduling on a
    // busy machine does not inflate.
    void theMainThreadKeepsAnswering() {
        open(500);
        const FavoriteCategory category = seedCategory(QStringLiteral("large"));
        // Each of the 40 items carries over a million characters, so the merge handles about 40 MB
        // of text.
        const QString filler(1024 * 1024, QLatin1Char('x'));
        for (int i = 0; i < 40; ++i) {
            seedItem(category.id, SyncClipPayload{textClip(QString::number(i) + filler), {}, {}, {}});
        }
        QVERIFY(m_server->start(QString()));
        connectSync();
        // CLOCK_THREAD_CPUTIME_ID measures only the calling thread. The timer fires on the main
        // thread, so each difference is the main thread's own CPU time since the previous tick.
        const auto threadCpu = [] {
            timespec now{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
            return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
        };
        qint64 last = threadCpu();
        qint64 longest = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&] {
            const qint64 cpu = threadCpu();
            longest = std::max(longest, cpu - last);
            last = cpu;
        });
        ticker.start(5);
        // The second run repeats the sync with nothing changed, so the no-op path is measured as
        // well.
        for (int run = 0; run < 2; ++run) {  // the first run, and one with nothing changed
            QVERIFY(runOnce());
        }
        ticker.stop();
        QCOMPARE(favorites().fetchItems(category.id).size(), 40);
        // 100,000,000 ns is 100 ms, the longest the main thread may work between two ticks.
        QVERIFY2(longest < 100'000'000, qPrintable(QStringLiteral("%1 ms").arg(longest / 1e6)));
    }
};

QTEST_GUILESS_MAIN(TestCloudHostile)
#include "tst_cloudhostile.moc"
