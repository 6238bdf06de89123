// FavoriteCloudSync against the in-memory cloud: the order of a full run,
// its status lines, the merge through the favourite store, batches,
// cancellation and the single-record changes.
#include "TestEnvironment.h"
#include "capture/ContentHasher.h"
#include "cloud/InMemoryCloudRecordService.h"
#include "favorites/FavoriteCloudRecords.h"
#include "favorites/FavoriteCloudSync.h"
#include "favorites/FavoriteStore.h"
#include "favorites/FavoriteStoreMigration.h"
#include "platform/AppPaths.h"
#include "platform/IOSAppPreferences.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/Uuid.h"
#include "store/ClipStore.h"
#include "sync/SyncClipPayload.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace tessik;
using Operation = InMemoryCloudRecordService::Operation;

namespace {

// Records put into this zone are what the sync under test reads and writes.
const QString kZone = FavoriteCloudSync::kZoneName;

// A fixed creation time keeps clips comparable across the two devices in twoDevicesShareFavorites.
// The hash and size come from the text.
ClipItem makeClip(const QString& text) {
    return ClipItem{QUuid::createUuid(), 1'700'000'000.25, QStringLiteral("OTHER-DEVICE"),
                    ContentType::plainText, text, std::nullopt, std::nullopt, std::nullopt,
                    std::nullopt, std::nullopt, false, ContentHasher::hash(text), text.toUtf8().size()};
}

} // namespace

// init gives each test a fresh store and in-memory cloud. makeSync builds the sync, which starts a
// run on configure only when sync is enabled.
class TestFavoriteCloudSync : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<QTemporaryDir> m_dir;
    // Shared, because configure hands it to the sync and twoDevicesShareFavorites builds a second
    // one.
    std::shared_ptr<ClipStore> m_store;
    // Records each call in calls, can hold answers back or fail the next call, and exposes the
    // server the test seeds.
    std::shared_ptr<InMemoryCloudRecordService> m_cloud;
    std::unique_ptr<FavoriteCloudSync> m_sync;

    FavoriteStore& favorites() { return m_store->favorites(); }

    // Passing false lets a test observe the sync before configure hands it the stores.
    void makeSync(bool configure = true) {
        m_sync = std::make_unique<FavoriteCloudSync>(m_cloud);
        if (configure) {
            m_sync->configure(&favorites(), m_store);
        }
    }

    // Waits for the run under way to end; returns its outcome.
    bool finishRun() {
        // Returns false when no run is under way, so a QVERIFY on the result also proves that a
        // run was started.
        QSignalSpy finished(m_sync.get(), &FavoriteCloudSync::runFinished);
        if (!m_sync->isRunning()) {
            return false;
        }
        if (!finished.wait(5000)) {
            return false;
        }
        return finished.first().first().toBool();
    }

    QList<CloudRecord> cloud(const QString& type) { return m_cloud->server().records(kZone, type); }

    // Creates the zone before the put, so tests can seed records before any run has made it.
    void putCategory(const FavoriteCategory& category) {
        m_cloud->server().createZone(kZone);
        m_cloud->server().put(kZone, FavoriteCloudRecords::fromCategory(category));
    }

private Q_SLOTS:
    void initTestCase() { m_env = std::make_unique<TestEnvironment>(); }

    // Clearing UserDefaults drops the enabled flag and the last status of the previous test.
    void init() {
        UserDefaults::open()->clear();
        m_dir = std::make_unique<QTemporaryDir>();
        QList<Migration> later;
        FavoriteStoreMigration::registerV2(later);
        m_store = std::make_shared<ClipStore>(m_dir->filePath(QStringLiteral("clips.sqlite")), 500, later);
        m_cloud = std::make_shared<InMemoryCloudRecordService>();
    }

    // The sync is destroyed and its queued events are delivered before the store they may still
    // use goes away. m_cloud is replaced in the next init.
    void cleanup() {
        m_sync.reset();
        QCoreApplication::processEvents();
        m_store.reset();
        m_dir.reset();
    }

    void offAtStartRunsOnlyWhenAsked() {
        makeSync();
        QCOMPARE(m_sync->statusText(), QStringLiteral("未开启"));
        QVERIFY(!m_sync->isRunning());
        // An empty call list after processing events shows that no run was even queued while sync
        // is off.
        QCoreApplication::processEvents();
        QVERIFY(m_cloud->calls.isEmpty());

        // Single-record changes are dropped while off.
        m_sync->pushCategory(favorites().fetchCategories().first());
        m_sync->deleteRemoteItem(QUuid::createUuid());
        QCOMPARE(m_sync->pendingChanges(), 0);
        QVERIFY(m_cloud->calls.isEmpty());

        // The settings button runs all the same, in the written order.
        QSignalSpy posted(&NotificationCenter::defaultCenter(), &NotificationCenter::posted);
        // A run must create the zone, check the account, query twice, and upload once in a single
        // batch. It uploads the three default categories and saves the final status to
        // preferences.
        m_sync->syncNow();
        QCOMPARE(m_sync->statusText(), QStringLiteral("同步中…"));
        QVERIFY(finishRun());
        QCOMPARE(m_cloud->calls, QList<Operation>({Operation::saveZone, Operation::accountStatus,
                                                   Operation::queryRecords, Operation::queryRecords,
                                                   Operation::modifyRecords}));
        QCOMPARE(m_sync->statusText(), QStringLiteral("已同步"));
        QVERIFY(m_sync->isAvailable());
        QCOMPARE(posted.count(), 1);
        QCOMPARE(posted.first().first().toString(), NotificationCenter::favoriteStoreDidChange);
        QCOMPARE(cloud(FavoriteCloudRecords::kCategoryType).size(), 3);
        QCOMPARE(IOSAppPreferences::favoriteCloudSyncLastStatus(), QStringLiteral("已同步"));
    }

    void onAtStartRunsAndSwitchingOnRuns() {
        // Sync is enabled before the sync exists, so the only trigger left to test is configure.
        IOSAppPreferences::setFavoriteCloudSyncEnabled(true);
        makeSync(false);
        QVERIFY(!m_sync->isRunning());  // nothing before the stores are handed over
        m_sync->configure(&favorites(), m_store);
        QVERIFY(m_sync->isRunning());
        QVERIFY(finishRun());
        // A second configure does nothing.
        m_sync->configure(&favorites(), m_store);
        QVERIFY(!m_sync->isRunning());

        // Switching off and back on emits isEnabledChanged twice, and switching on starts a new
        // run.
        QSignalSpy enabled(m_sync.get(), &FavoriteCloudSync::isEnabledChanged);
        m_sync->setEnabled(false);
        QCOMPARE(m_sync->statusText(), QStringLiteral("已关闭"));
        QVERIFY(m_sync->isAvailable());  // switching off leaves it
        m_sync->setEnabled(true);
        QCOMPARE(enabled.count(), 2);
        QVERIFY(m_sync->isRunning());
        QVERIFY(finishRun());
    }

    // Switching off during a run shows "已关闭" at once; the cancelled run
    // stops where it is: it saves nothing more and does not overwrite the
    // status.
    void switchingOffDuringARun() {
        // One transaction: hundreds of commits would take seconds.
        m_store->dbQueue().write([&](sqlite::Connection&) {
            // 300 new categories plus three defaults make 303 records: a first batch of 200, and a
            // second that switching off must prevent.
            for (int i = 0; i < 300; ++i) {
                favorites().createCategory(QStringLiteral("c%1").arg(i));
            }
        });
        // Sync is enabled and configure runs inside makeSync, so the run starts on its own with
        // every answer held back.
        IOSAppPreferences::setFavoriteCloudSyncEnabled(true);
        m_cloud->setHoldAnswers(true);
        makeSync();
        // Answer up to the first upload batch, then switch off.
        QTRY_COMPARE(m_cloud->heldCount(), 1);
        // From the known call order, releasing four answers (zone, account status, two queries)
        // leaves the first upload as the held call.
        for (int step = 0; step < 4; ++step) {
            m_cloud->releaseOne();
            QTRY_COMPARE(m_cloud->heldCount(), 1);
        }
        QCOMPARE(m_cloud->calls.last(), Operation::modifyRecords);
        QSignalSpy finished(m_sync.get(), &FavoriteCloudSync::runFinished);
        QSignalSpy posted(&NotificationCenter::defaultCenter(), &NotificationCenter::posted);
        // The status changes at once. The held first batch is then answered, but the cancelled run
        // must not finish, must not send another batch, and must not announce a store change.
        m_sync->setEnabled(false);
        QCOMPARE(m_sync->statusText(), QStringLiteral("已关闭"));
        m_cloud->releaseHeld();
        QTest::qWait(50);
        QCOMPARE(m_sync->statusText(), QStringLiteral("已关闭"));
        QCOMPARE(finished.count(), 0);
        QCOMPARE(m_cloud->savedBatchSizes, QList<int>{200});  // the second batch was never sent
        QVERIFY(!posted.contains(QVariantList{NotificationCenter::favoriteStoreDidChange}));
    }

    // The first run's zone call is held when the second syncNow arrives. Once answers are
    // released, only one runFinished arrives, even after 20 ms more.
    void aNewRunCancelsTheOneUnderWay() {
        makeSync();
        m_cloud->setHoldAnswers(true);
        m_sync->syncNow();
        QTRY_COMPARE(m_cloud->heldCount(), 1);
        QSignalSpy finished(m_sync.get(), &FavoriteCloudSync::runFinished);
        m_sync->syncNow();
        m_cloud->releaseHeld();
        QTRY_COMPARE(finished.count(), 1);
        QTest::qWait(20);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(m_sync->statusText(), QStringLiteral("已同步"));
    }

    void failures_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("status");
        QTest::newRow("not signed in") << "signed out" << "请登录云端账户";
        QTest::newRow("the server refuses the credentials in a query") << "query 9" << "请登录云端账户";
        QTest::newRow("the zone cannot be made") << "zone" << "同步失败: 服务器出错";
        QTest::newRow("an upload batch fails") << "upload" << "同步失败: 连接中断";
    }

    // failNext fails only the next call of that operation. The expected warning prefix is
    // registered before the run, so the logged failure does not fail the test.
    void failures() {
        QFETCH(QString, how);
        QFETCH(QString, status);
        if (how == QLatin1String("signed out")) {
            m_cloud->setSignedIn(false);
        } else if (how == QLatin1String("query 9")) {
            m_cloud->failNext(Operation::queryRecords, CloudError::notAuthenticated());
        } else if (how == QLatin1String("zone")) {
            m_cloud->failNext(Operation::saveZone, CloudError(CloudError::Code::serverError, QStringLiteral("服务器出错")));
        } else {
            m_cloud->failNext(Operation::modifyRecords,
                              CloudError(CloudError::Code::networkFailure, QStringLiteral("连接中断")));
        }
        makeSync();
        QSignalSpy posted(&NotificationCenter::defaultCenter(), &NotificationCenter::posted);
        m_sync->syncNow();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Favorite cloud sync: ")));
        QVERIFY(!finishRun());
        QCOMPARE(m_sync->statusText(), status);
        // After any failure the sync reports itself unavailable and announces no store change.
        QVERIFY(!m_sync->isAvailable());
        QCOMPARE(posted.count(), 0);
    }

    // Equal times let the cloud win; an older cloud copy loses and the
    // local version is uploaded in the same run; a newer one wins.
    void mergeByUpdatedAt_data() {
        // A newer cloud copy by only 1 µs still wins, so the times are compared exactly as
        // doubles.
        QTest::addColumn<double>("cloudOffset");
        QTest::addColumn<bool>("cloudWins");
        QTest::newRow("equal") << 0.0 << true;
        QTest::newRow("older") << -1.5 << false;
        QTest::newRow("newer") << 0.000001 << true;
    }

    void mergeByUpdatedAt() {
        QFETCH(double, cloudOffset);
        QFETCH(bool, cloudWins);
        // The remote copy shares the local category's id and differs only in its name and time.
        const FavoriteCategory local = favorites().fetchCategories().first();
        FavoriteCategory remote = local;
        remote.name = QStringLiteral("from the cloud");
        remote.updatedAt = local.updatedAt + cloudOffset;
        putCategory(remote);
        makeSync();
        m_sync->syncNow();
        QVERIFY(finishRun());
        const FavoriteCategory expected = cloudWins ? remote : local;
        QCOMPARE(*favorites().category(local.id), expected);
        // The cloud ends with the winner too: the local copy is uploaded over
        // the older one.
        QCOMPARE(FavoriteCloudRecords::toCategory(m_cloud->server().find(kZone, uuidText(local.id))->record),
                 expected);
    }

    void unreadableRecordsAreSkipped_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("problem");
        QTest::newRow("sortOrder as a string") << "sortOrder" << "string";
        QTest::newRow("sortOrder with a fraction") << "sortOrder" << "fraction";
        QTest::newRow("no name") << "name" << "missing";
        QTest::newRow("updatedAt as bytes") << "updatedAt" << "bytes";
    }

    // Only the bad record is skipped; the run still succeeds, and the good and whole categories
    // are stored.
    void unreadableRecordsAreSkipped() {
        QFETCH(QString, field);
        QFETCH(QString, problem);
        const FavoriteCategory good{QUuid::createUuid(), QStringLiteral("good"), QStringLiteral("star"), 7, 1e9};
        FavoriteCategory bad = good;
        bad.id = QUuid::createUuid();
        bad.name = QStringLiteral("bad");
        putCategory(good);
        CloudRecord record = FavoriteCloudRecords::fromCategory(bad);
        // Each row breaks one field in a different way: wrong type, a fraction where an integer is
        // expected, or a missing field.
        if (problem == QLatin1String("string")) {
            record.fields[field] = CloudValue::string(QStringLiteral("7"));
        } else if (problem == QLatin1String("fraction")) {
            record.fields[field] = CloudValue::number(7.5);
        } else if (problem == QLatin1String("bytes")) {
            record.fields[field] = CloudValue::bytes("x");
        } else {
            record.fields.remove(field);
        }
        m_cloud->server().put(kZone, record);
        // A sortOrder stored as a DOUBLE with an exact integer value reads.
        FavoriteCategory whole = good;
        whole.id = QUuid::createUuid();
        CloudRecord wholeRecord = FavoriteCloudRecords::fromCategory(whole);
        // This sortOrder is a double holding the exact integer 7, which reads the same as the
        // integer field.
        wholeRecord.fields[QStringLiteral("sortOrder")] = CloudValue::number(7.0);
        m_cloud->server().put(kZone, wholeRecord);

        makeSync();
        m_sync->syncNow();
        QVERIFY(finishRun());
        QCOMPARE(m_sync->statusText(), QStringLiteral("已同步"));
        QCOMPARE(favorites().category(good.id), good);
        QCOMPARE(favorites().category(whole.id), whole);
        QCOMPARE(favorites().category(bad.id), std::nullopt);
    }

    // What was applied before the failing item stays applied.
    void anItemWithoutItsCategoryFailsTheRun() {
        const FavoriteCategory category{QUuid::createUuid(), QStringLiteral("remote"), QStringLiteral("star"), 5, 1e9};
        putCategory(category);
        // The all-zero and all-f prefixes make the applied id sort before the orphan's, both as
        // text and by value.
        const FavoriteItem applied{QUuid(QStringLiteral("00000000-0000-4000-8000-000000000001")), category.id,
                                   std::nullopt, 0, 1e9, 1e9, std::nullopt};
        const FavoriteItem orphan{QUuid(QStringLiteral("ffffffff-0000-4000-8000-000000000001")), QUuid::createUuid(),
                                  std::nullopt, 0, 1e9, 1e9, std::nullopt};
        m_cloud->server().put(kZone, FavoriteCloudRecords::fromItem(applied));
        m_cloud->server().put(kZone, FavoriteCloudRecords::fromItem(orphan));
        makeSync();
        m_sync->syncNow();
        // The warning and the status both carry the database's FOREIGN KEY error for the item
        // whose category is missing.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Favorite cloud sync: .*FOREIGN KEY")));
        QVERIFY(!finishRun());
        QVERIFY(m_sync->statusText().startsWith(QStringLiteral("同步失败: ")));
        QVERIFY(m_sync->statusText().contains(QStringLiteral("FOREIGN KEY")));
        QVERIFY(!m_sync->isAvailable());
        QCOMPARE(favorites().category(category.id), category);
        QCOMPARE(favorites().fetchItems(category.id), QList<FavoriteItem>{applied});
        // Nothing was uploaded after the failure.
        QCOMPARE(m_cloud->callCount(Operation::modifyRecords), 0);
    }

    // A downloaded item's category may come in the same run.
    void downloadsItemsWithTheirClips() {
        const QByteArray image = QByteArray::fromHex("89504e470d0a1a0a00ff");
        ClipItem clip = makeClip(QString());
        clip.contentType = ContentType::image;
        clip.plainText = std::nullopt;
        // The sender's file name is not kept; the stored clip's path is rebuilt from the clip id
        // plus ".png".
        clip.imagePath = QStringLiteral("sender-name.png");
        SyncClipPayload payload{clip, std::nullopt, image, std::nullopt};
        const FavoriteCategory category{QUuid::createUuid(), QStringLiteral("remote"), QStringLiteral("folder.fill"), 9, 1e9};
        const FavoriteItem item{QUuid::createUuid(), category.id, clip.id, 0, 1e9, 1e9 + 0.5, payload.snapshotData()};
        putCategory(category);
        m_cloud->server().put(kZone, FavoriteCloudRecords::fromItem(item));
        // A second item with a snapshot that does not decode is applied, its
        // clip ignored.
        const FavoriteItem broken{QUuid::createUuid(), category.id, std::nullopt, 1, 1e9, 1e9, QByteArray("{")};
        m_cloud->server().put(kZone, FavoriteCloudRecords::fromItem(broken));

        makeSync();
        m_sync->syncNow();
        QVERIFY(finishRun());
        // The items come back in sortOrder, 0 then 1.
        QCOMPARE(favorites().fetchItems(category.id), QList<FavoriteItem>({item, broken}));
        const std::optional<ClipItem> stored = m_store->clip(clip.id);
        QVERIFY(stored);
        QCOMPARE(*stored->imagePath, uuidText(clip.id) + QStringLiteral(".png"));
        QFile file(AppPaths::attachmentsDirectory() + QLatin1Char('/') + *stored->imagePath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), image);
        // Only the first item's clip entered history, which shows the broken snapshot added none.
        QCOMPARE(m_store->fetchRecent(10).size(), 1);
    }

    // The stem of a captured image is not its clip's id and is uploaded in
    // the snapshot; a server may send back a clip whose id equals it.
    void aSnapshotNamedLikeALocalImageLeavesItAlone() {
        const QString folder = AppPaths::attachmentsDirectory();
        QVERIFY(QDir().mkpath(folder));
        const QUuid stolen = QUuid::createUuid();
        const QString stem = uuidText(stolen);
        const auto path = [&](const QString& name) { return folder + QLatin1Char('/') + name; };
        const auto bytesOf = [](const QString& file) {
            QFile f(file);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
        };
        for (const QString& suffix : {QStringLiteral(".png"), QStringLiteral("_thumb.jpg")}) {
            QFile local(path(stem + suffix));
            QVERIFY(local.open(QIODevice::WriteOnly));
            // Each file holds "local " followed by its own suffix, so the checks below can tell
            // the two files apart.
            local.write("local " + suffix.toLatin1());
        }
        ClipItem clip = makeClip(QString());
        clip.id = stolen;
        clip.contentType = ContentType::image;
        clip.plainText = std::nullopt;
        const SyncClipPayload payload{clip, std::nullopt, QByteArray("server image"),
                                      QByteArray("server thumbnail")};
        const FavoriteCategory category{QUuid::createUuid(), QStringLiteral("remote"),
                                        QStringLiteral("folder.fill"), 9, 1e9};
        putCategory(category);
        m_cloud->server().put(kZone, FavoriteCloudRecords::fromItem(FavoriteItem{
                                         QUuid::createUuid(), category.id, clip.id, 0, 1e9, 1e9,
                                         payload.snapshotData()}));
        makeSync();
        m_sync->syncNow();
        QVERIFY(finishRun());

        QCOMPARE(bytesOf(path(stem + ".png")), QByteArray("local .png"));
        QCOMPARE(bytesOf(path(stem + "_thumb.jpg")), QByteArray("local _thumb.jpg"));
        const std::optional<ClipItem> stored = m_store->clip(clip.id);
        QVERIFY(stored && stored->imagePath && stored->thumbnailPath);
        // The stored clip's image and thumbnail got names other than the stem, which would
        // otherwise overwrite the local files.
        QVERIFY(*stored->imagePath != stem + ".png");
        QVERIFY(*stored->thumbnailPath != stem + "_thumb.jpg");
        QCOMPARE(bytesOf(path(*stored->imagePath)), QByteArray("server image"));
        QCOMPARE(bytesOf(path(*stored->thumbnailPath)), QByteArray("server thumbnail"));
    }

    void uploadsInBatchesOf200() {
        const QList<FavoriteCategory> defaults = favorites().fetchCategories();
        m_store->dbQueue().write([&](sqlite::Connection&) {
            // 447 clips spread over the three defaults by i % 3, in a single write, giving 149
            // items per category.
            for (int i = 0; i < 447; ++i) {
                const ClipItem clip = makeClip(QStringLiteral("clip %1").arg(i));
                m_store->insert(clip);
                favorites().addClip(clip, defaults.at(i % 3).id);
            }
        });
        makeSync();
        m_sync->syncNow();
        QVERIFY(finishRun());
        // 447 items plus 3 categories make 450 records, sent as 200 + 200 + 50.
        QCOMPARE(m_cloud->savedBatchSizes, QList<int>({200, 200, 50}));
        QCOMPARE(cloud(FavoriteCloudRecords::kItemType).size(), 447);
        // Categories go first, in tab order.
        QCOMPARE(m_cloud->server().find(kZone, uuidText(defaults.at(0).id))->version, 1u);
    }

    void nothingToSync() {
        // With every category and its items deleted, the run finds nothing to upload and reports
        // that as success.
        for (const FavoriteCategory& category : favorites().fetchCategories()) {
            favorites().deleteCategory(category.id, CategoryDeletePolicy::deleteItemsAndCategory());
        }
        makeSync();
        m_sync->syncNow();
        QVERIFY(finishRun());
        QCOMPARE(m_sync->statusText(), QStringLiteral("无收藏可同步"));
        QVERIFY(m_sync->isAvailable());
        QCOMPARE(m_cloud->callCount(Operation::modifyRecords), 0);
    }

    // Another device changed a record after this one saw it: the save of
    // this device's copy is a per-record conflict, the run still succeeds,
    // and the next run merges the server's copy.
    void aRecordChangedOnTheServerIsMergedNextRun() {
        // The first run uploads the defaults. The server copy is then replaced with one 100
        // seconds newer, which the local side has never seen.
        makeSync();
        m_sync->syncNow();
        QVERIFY(finishRun());
        FavoriteCategory category = favorites().fetchCategories().first();
        FavoriteCategory theirs = category;
        theirs.name = QStringLiteral("renamed elsewhere");
        theirs.updatedAt += 100;
        m_cloud->server().put(kZone, FavoriteCloudRecords::fromCategory(theirs));

        IOSAppPreferences::setFavoriteCloudSyncEnabled(true);
        QSignalSpy changed(m_sync.get(), &FavoriteCloudSync::changeFinished);
        // The server keeps the other device's copy, and the conflict does not fail the change.
        m_sync->pushCategory(category);  // saved over a version it never saw
        QVERIFY(changed.wait(2000));
        QCOMPARE(FavoriteCloudRecords::toCategory(m_cloud->server().find(kZone, uuidText(category.id))->record), theirs);

        m_sync->syncNow();
        QVERIFY(finishRun());
        // The next full run takes the server's copy, because its updatedAt is newer.
        QCOMPARE(favorites().category(category.id), theirs);
    }

    // Changes go out one at a time, in order: a delete followed by a save
    // of the same record leaves the record saved.
    void singleRecordChangesKeepTheirOrder() {
        IOSAppPreferences::setFavoriteCloudSyncEnabled(true);
        // The zone is created by hand because makeSync(false) skips configure, so no run would
        // make it.
        m_cloud->server().createZone(kZone);
        makeSync(false);
        const ClipItem clip = makeClip(QStringLiteral("x"));
        m_store->insert(clip);
        const FavoriteItem item = favorites().addClip(clip, favorites().fetchCategories().first().id);
        m_cloud->setHoldAnswers(true);
        m_sync->pushItem(item);
        m_sync->deleteRemoteItem(item.id);
        m_sync->pushItem(item);
        // All three changes are queued, but only the first is sent; each later one waits for the
        // answer before it.
        QCOMPARE(m_sync->pendingChanges(), 3);
        QCOMPARE(m_cloud->heldCount(), 1);  // the next waits for the answer
        m_cloud->releaseHeld();
        QTRY_COMPARE(m_sync->pendingChanges(), 0);
        // The delete records a batch with no saved records, so the sizes read 1, 0, 1, and the
        // final push leaves the item on the server.
        QCOMPARE(m_cloud->savedBatchSizes, QList<int>({1, 0, 1}));
        QCOMPARE(FavoriteCloudRecords::toItem(m_cloud->server().find(kZone, uuidText(item.id))->record), item);

        // A failed change is logged and dropped.
        m_cloud->failNext(Operation::modifyRecords, CloudError::notAuthenticated());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Favorite cloud change: ")));
        m_sync->deleteRemoteItem(item.id);
        QTRY_COMPARE(m_sync->pendingChanges(), 0);
        // The failed delete is dropped, not retried, so the record stays on the server and the
        // status text is unchanged.
        QVERIFY(m_cloud->server().find(kZone, uuidText(item.id)));
        QCOMPARE(m_sync->statusText(), QStringLiteral("未开启"));
    }

    // Two devices sharing one account: a favourite made on one arrives
    // with its clip on the other.
    void twoDevicesShareFavorites() {
        makeSync();
        const ClipItem clip = makeClip(QStringLiteral("shared text"));
        m_store->insert(clip);
        const QUuid category = favorites().createCategory(QStringLiteral("shared")).id;
        favorites().addClip(clip, category);
        m_sync->syncNow();
        QVERIFY(finishRun());

        QTemporaryDir otherDir;
        QList<Migration> later;
        FavoriteStoreMigration::registerV2(later);
        auto other = std::make_shared<ClipStore>(otherDir.filePath(QStringLiteral("clips.sqlite")), 500, later);
        // The second device has its own store and service over the same server, as two devices on
        // one account would.
        FavoriteCloudSync otherSync(std::make_shared<InMemoryCloudRecordService>(m_cloud->sharedServer()));
        otherSync.configure(&other->favorites(), other);
        QSignalSpy finished(&otherSync, &FavoriteCloudSync::runFinished);
        otherSync.syncNow();
        QVERIFY(finished.wait(5000));
        QCOMPARE(other->favorites().category(category)->name, QStringLiteral("shared"));
        QCOMPARE(other->favorites().clips(category, *other).first().plainText, QStringLiteral("shared text"));
        QCOMPARE(other->clip(clip.id)->plainText, QStringLiteral("shared text"));
        // Both hold every category: 3 defaults each plus the shared one.
        QCOMPARE(cloud(FavoriteCloudRecords::kCategoryType).size(), 7);
    }
};

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    // The default center is created before any test, so every spy on its posted signal connects to
    // an object that already exists.
    NotificationCenter::defaultCenter();
    TestFavoriteCloudSync test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_favoritecloudsync.moc"
