// The controller's favourite operations and its wiring of the favourite
// cloud sync, over a store in a temporary folder and the in-memory cloud.
#include "AppTestSupport.h"
#include "TestEnvironment.h"
#include "app/IOSAppState.h"
#include "cloud/InMemoryCloudRecordService.h"
#include "favorites/FavoriteCloudRecords.h"
#include "favorites/FavoriteCloudSync.h"
#include "favorites/FavoriteStore.h"
#include "platform/IOSAppPreferences.h"
#include "platform/InMemoryPasteboard.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace tessik;
using namespace std::chrono_literals;

namespace {

// Category names in list order, so a comparison also checks the order the store or controller
// returns them in.
QStringList names(const QList<FavoriteCategory>& categories) {
    QStringList result;
    for (const FavoriteCategory& category : categories) {
        result.append(category.name);
    }
    return result;
}

// A clip without plain text shows as an empty string rather than being skipped, so list lengths
// still match the clip count.
QStringList texts(const QList<ClipItem>& clips) {
    QStringList result;
    for (const ClipItem& clip : clips) {
        result.append(clip.plainText.value_or(QString()));
    }
    return result;
}

// Sorted so comparisons do not depend on the order in which the in-memory cloud hands back its
// records.
QStringList recordNames(const QList<CloudRecord>& records) {
    QStringList result;
    for (const CloudRecord& record : records) {
        result.append(record.recordName);
    }
    result.sort();
    return result;
}

} // namespace

// Each test starts from what init() builds: empty preferences, a fresh store fixture, pasteboard,
// scheduler and cloud. Controllers are made per test with makeState() and die at the end of the
// test.
class TestAppFavorites : public QObject {
    Q_OBJECT

    std::unique_ptr<StoreFixture> m_fixture;
    InMemoryPasteboard m_pasteboard;
    ManualScheduler m_scheduler;
    // Shared with every controller made by makeState(); the tests read its server's records and
    // its call log to see what the sync pushed.
    std::shared_ptr<InMemoryCloudRecordService> m_cloud;

    // The controller decides its category selection and whether to start a cloud run while it is
    // built, so preferences and store contents must be set up before this is called. Calling it
    // again over the same fixture stands for the next launch (see cloudSwitchAndStartUp).
    std::unique_ptr<IOSAppState> makeState() {
        IOSAppState::Options options;
        options.pasteboard = &m_pasteboard;
        options.attachmentsDir = m_fixture->attachments();
        options.scheduler = m_scheduler.function();
        options.cloudService = m_cloud;
        return std::make_unique<IOSAppState>(m_fixture->store, options);
    }

    // The store's favourites, used to set up and check data directly, without going through the
    // controller.
    FavoriteStore& favorites() { return m_fixture->store->favorites(); }

    // Lets queued observations run and the cloud answer everything asked.
    void settle(IOSAppState& state) {
        // QTRY_VERIFY keeps processing events until the sync is idle with nothing pending, failing
        // on its timeout. The extra processEvents() then lets observations queued by the run's
        // last step be delivered.
        QTRY_VERIFY(!state.favoriteCloudSync()->isRunning() && state.favoriteCloudSync()->pendingChanges() == 0);
        QCoreApplication::processEvents();
    }

    QList<CloudRecord> cloudRecords(const QString& type) {
        // Only records in the favourites zone of the given type, e.g.
        // FavoriteCloudRecords::kItemType.
        return m_cloud->server().records(FavoriteCloudSync::kZoneName, type);
    }

    // Turns cloud sync on with the zone in place, without a run at start.
    void enableCloudWithoutRun() {
        // The zone must already exist on the server. The preference is written before makeState(),
        // so the controller sees sync on from construction and its start-up run is what the first
        // settle() waits for.
        m_cloud->server().createZone(FavoriteCloudSync::kZoneName);
        IOSAppPreferences::setFavoriteCloudSyncEnabled(true);
    }

private Q_SLOTS:
    // Clearing UserDefaults first keeps the saved category and the cloud switch of one test from
    // leaking into the next.
    void init() {
        UserDefaults::open()->clear();
        m_fixture = std::make_unique<StoreFixture>();
        m_pasteboard = InMemoryPasteboard();
        m_scheduler = ManualScheduler();
        m_cloud = std::make_shared<InMemoryCloudRecordService>();
    }

    // Pending queued events run while the store still exists; only then is the fixture, with its
    // temporary folder, dropped.
    void cleanup() {
        QCoreApplication::processEvents();
        m_fixture.reset();
    }

    // Which category is selected at start-up: the saved one while it
    // exists, else the first; none without categories.
    void startUpSelection_data() {
        // "stale" is a well-formed id of no category; "garbage" is text that is no id at all. The
        // fixture store starts with the default categories, the first named 常用 and the second 工作.
        QTest::addColumn<QString>("saved");     // "", "second", "stale" or "garbage"
        QTest::addColumn<bool>("noCategories");
        QTest::addColumn<QString>("expected");  // name, or "" for none
        QTest::newRow("nothing saved: the first") << "" << false << "常用";
        QTest::newRow("the saved category") << "second" << false << "工作";
        QTest::newRow("a saved id without a category: the first") << "stale" << false << "常用";
        QTest::newRow("saved text that is no id: the first") << "garbage" << false << "常用";
        // The saved second category is deleted with the rest, so nothing can be selected.
        QTest::newRow("no categories at all") << "second" << true << "";
    }

    void startUpSelection() {
        QFETCH(QString, saved);
        QFETCH(bool, noCategories);
        QFETCH(QString, expected);
        // Read before any deletion, so the saved "second" id and the names compared below come
        // from the original list.
        const QList<FavoriteCategory> defaults = favorites().fetchCategories();
        // A clip in the history, so an empty selection below comes from the empty favourite list
        // loaded last, not from an empty history.
        const ClipItem clip = m_fixture->add(QStringLiteral("history clip"));
        if (saved == QLatin1String("second")) {
            // The second default category, so the expected selection is 工作 rather than the first.
            IOSAppPreferences::setLastFavoriteCategoryID(uuidText(defaults.at(1).id));
        } else if (saved == QLatin1String("stale")) {
            IOSAppPreferences::setLastFavoriteCategoryID(uuidText(QUuid::createUuid()));
        } else if (saved == QLatin1String("garbage")) {
            IOSAppPreferences::setLastFavoriteCategoryID(QStringLiteral("not an id"));
        }
        if (noCategories) {
            // Removes every category with its items, leaving the store with none.
            for (const FavoriteCategory& category : defaults) {
                favorites().deleteCategory(category.id, CategoryDeletePolicy::deleteItemsAndCategory());
            }
        }
        // Built only now, after the saved id and the store contents are in place, since the
        // selection is made during construction.
        const auto state = makeState();
        QCOMPARE(names(state->favoriteCategories()), noCategories ? QStringList() : names(defaults));
        if (expected.isEmpty()) {
            QCOMPARE(state->selectedCategoryID(), std::nullopt);
            QVERIFY(state->favoriteClips().isEmpty());
            // The favourites load after the history: the selection follows
            // the list loaded last, which is empty.
            QCOMPARE(state->selectedClipID(), std::nullopt);
        } else {
            // In this branch `expected` is always one of the default names, so `selected` points
            // at a real category when dereferenced.
            const auto selected = std::find_if(defaults.cbegin(), defaults.cend(),
                                               [&](const FavoriteCategory& c) { return c.name == expected; });
            QCOMPARE(state->selectedCategoryID(), selected->id);
        }
        Q_UNUSED(clip)
        // Cloud sync is off: no run at start-up.
        QCOMPARE(state->favoriteCloudSync()->statusText(), QStringLiteral("未开启"));
        // init() cleared the preferences, so sync is off and the in-memory cloud received no call
        // of any kind.
        QVERIFY(m_cloud->calls.isEmpty());
    }

    void addFavoriteFilesTheClipAndMirrorsIt() {
        enableCloudWithoutRun();
        m_cloud->setSignedIn(true);
        const ClipItem clip = m_fixture->add(QStringLiteral("keep me"));
        const auto state = makeState();
        settle(*state);  // the start-up run
        // The second category, not the one selected at start (the first), so the later
        // selectCategory() actually changes the selection.
        const QUuid work = state->favoriteCategories().at(1).id;
        // Made after the start-up run has settled, so only notifications from the add are counted.
        QSignalSpy posted(&NotificationCenter::defaultCenter(), &NotificationCenter::posted);

        state->addFavorite(clip, work);
        QCOMPARE(state->toastMessage(), QStringLiteral("已加入收藏"));
        QCOMPARE(posted.count(), 1);
        QCOMPARE(posted.first().first().toString(), NotificationCenter::favoriteStoreDidChange);
        // Must exist after the add; its id is the record name the cloud copy is stored under.
        const FavoriteItem item = *favorites().favoriteItem(clip.id, work);
        settle(*state);
        QCOMPARE(recordNames(cloudRecords(FavoriteCloudRecords::kItemType)), QStringList{uuidText(item.id)});

        // The observation reloads in a later step; selecting the category
        // shows the clip.
        state->selectCategory(work);
        QCOMPARE(texts(state->favoriteClips()), QStringList{"keep me"});
        QCOMPARE(IOSAppPreferences::lastFavoriteCategoryID(), uuidText(work));

        // Adding it again keeps one item, confirms again and pushes the same
        // record once more.
        m_scheduler.advance(2s);
        // Taken after the first push has settled, so exactly one more modifyRecords call shows the
        // re-add pushed the record again.
        const int saves = m_cloud->callCount(InMemoryCloudRecordService::Operation::modifyRecords);
        state->addFavorite(clip, work);
        QCOMPARE(state->toastMessage(), QStringLiteral("已加入收藏"));
        settle(*state);
        // Still one item: adding a clip to a category that already holds it does not duplicate it.
        QCOMPARE(favorites().fetchItems(work).size(), 1);
        QCOMPARE(m_cloud->callCount(InMemoryCloudRecordService::Operation::modifyRecords), saves + 1);
        // The only item record decodes to the stored item, so the second push carried the same
        // item, id included.
        QCOMPARE(FavoriteCloudRecords::toItem(cloudRecords(FavoriteCloudRecords::kItemType).first()), item);
    }

    void addFavoriteToAMissingCategoryLogsAndChangesNothing() {
        const ClipItem clip = m_fixture->add(QStringLiteral("clip"));
        const auto state = makeState();
        QSignalSpy posted(&NotificationCenter::defaultCenter(), &NotificationCenter::posted);
        // The add must log a warning starting "Add favorite: "; QTest fails the test if the
        // expected message never comes.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Add favorite: ")));
        // A fresh random id, so no category holds it.
        state->addFavorite(clip, QUuid::createUuid());
        QCOMPARE(posted.count(), 0);
        QCOMPARE(state->toastMessage(), std::nullopt);
    }

    void removeFavoriteWorksOnTheSelectedCategory() {
        enableCloudWithoutRun();
        const ClipItem clip = m_fixture->add(QStringLiteral("clip"));
        const auto state = makeState();
        settle(*state);
        const QUuid first = state->favoriteCategories().at(0).id;
        // The first category is the one selected at start-up, so removeFavorite() below acts on
        // it.
        state->addFavorite(clip, first);
        settle(*state);
        QCOMPARE(cloudRecords(FavoriteCloudRecords::kItemType).size(), 1);

        QSignalSpy posted(&NotificationCenter::defaultCenter(), &NotificationCenter::posted);
        state->removeFavorite(clip);
        QCOMPARE(posted.count(), 1);
        settle(*state);
        QVERIFY(favorites().fetchItems(first).isEmpty());
        // Sync is on, so the removal deletes the item's record from the cloud as well.
        QVERIFY(cloudRecords(FavoriteCloudRecords::kItemType).isEmpty());
        QVERIFY(state->favoriteClips().isEmpty());

        // A clip that is no favourite there still posts; with no category
        // selected nothing happens at all.
        state->removeFavorite(clip);
        QCOMPARE(posted.count(), 2);
        for (const FavoriteCategory& category : favorites().fetchCategories()) {
            favorites().deleteCategory(category.id, CategoryDeletePolicy::deleteItemsAndCategory());
        }
        // Reloading lets the controller see that no category exists and clear its selection;
        // removeFavorite() then posts nothing.
        state->reloadFavorites();
        QCOMPARE(state->selectedCategoryID(), std::nullopt);
        state->removeFavorite(clip);
        QCOMPARE(posted.count(), 2);
    }

    void removingWhileCloudSyncIsOffLeavesTheCloudRecord() {
        enableCloudWithoutRun();
        const ClipItem clip = m_fixture->add(QStringLiteral("clip"));
        const auto state = makeState();
        settle(*state);
        const QUuid first = state->favoriteCategories().at(0).id;
        state->addFavorite(clip, first);
        settle(*state);
        // With sync switched off, the removal stays local and the item's record stays in the
        // cloud.
        state->setFavoriteCloudSyncEnabled(false);
        QCOMPARE(state->favoriteCloudSync()->statusText(), QStringLiteral("已关闭"));
        state->removeFavorite(clip);
        settle(*state);
        QCOMPARE(cloudRecords(FavoriteCloudRecords::kItemType).size(), 1);

        // The next run brings it back while it is still in the cloud.
        state->setFavoriteCloudSyncEnabled(true);
        // Switching on again starts a run; the record still in the cloud brings the favourite back
        // into the selected category.
        settle(*state);
        QCOMPARE(state->favoriteCloudSync()->statusText(), QStringLiteral("已同步"));
        QCOMPARE(texts(state->favoriteClips()), QStringList{"clip"});
    }

    void dropClip_data() {
        // "AB" puts the clip in both categories. The expected lists are the texts each category
        // holds after the drop, read from the store.
        QTest::addColumn<QString>("where");  // where the clip is a favourite: "A", "B" or ""
        QTest::addColumn<bool>("giveSource");
        QTest::addColumn<QStringList>("expectedA");
        QTest::addColumn<QStringList>("expectedB");
        QTest::newRow("a favourite of the selected category moves") << "A" << false << QStringList()
                                                                    << QStringList{"dragged"};
        // The clip is in no category, so the drop adds it to B and A stays empty.
        QTest::newRow("a history clip is added") << "" << false << QStringList() << QStringList{"dragged"};
        // B already holds it, so only A's item is removed and B keeps its one item.
        QTest::newRow("already in the target: the source's item goes")
            << "AB" << false << QStringList() << QStringList{"dragged"};
        // With source C given, A is not treated as the source and keeps its item.
        QTest::newRow("the given source wins over the selection") << "A" << true << QStringList{"dragged"}
                                                                  << QStringList{"dragged"};
    }

    void dropClip() {
        QFETCH(QString, where);
        QFETCH(bool, giveSource);
        QFETCH(QStringList, expectedA);
        QFETCH(QStringList, expectedB);
        enableCloudWithoutRun();
        const ClipItem clip = m_fixture->add(QStringLiteral("dragged"));
        const QList<FavoriteCategory> categories = favorites().fetchCategories();
        // The three default categories; A is also the one selected below.
        const QUuid a = categories.at(0).id;
        const QUuid b = categories.at(1).id;
        const QUuid c = categories.at(2).id;
        if (where.contains(QLatin1Char('A'))) {
            favorites().addClip(clip, a);
        }
        if (where.contains(QLatin1Char('B'))) {
            favorites().addClip(clip, b);
        }
        const auto state = makeState();
        settle(*state);
        // Without a source argument, the selected category A is where the dragged favourite comes
        // from.
        state->selectCategory(a);
        QSignalSpy posted(&NotificationCenter::defaultCenter(), &NotificationCenter::posted);
        if (giveSource) {
            state->dropClip(clip.id, b, c);  // c does not hold it: added to b, a keeps it
        } else {
            state->dropClip(clip.id, b);
        }
        QCOMPARE(state->toastMessage(), QStringLiteral("已归类"));
        QCOMPARE(posted.count(), 1);
        settle(*state);
        // Resolving the clips through the store, not the controller's lists, shows what was really
        // written.
        QCOMPARE(texts(favorites().clips(a, *m_fixture->store)), expectedA);
        QCOMPARE(texts(favorites().clips(b, *m_fixture->store)), expectedB);
        // The item now in b is in the cloud under b.
        const FavoriteItem inB = *favorites().favoriteItem(clip.id, b);
        // Searches all item records for the one named after B's item; `found` fails the test if
        // the drop never pushed it.
        bool found = false;
        for (const CloudRecord& record : cloudRecords(FavoriteCloudRecords::kItemType)) {
            if (record.recordName == uuidText(inB.id)) {
                found = true;
                QCOMPARE(FavoriteCloudRecords::toItem(record)->categoryId, b);
            }
        }
        QVERIFY(found);
    }

    void droppingAnUnknownClipDoesNothing() {
        const auto state = makeState();
        QSignalSpy posted(&NotificationCenter::defaultCenter(), &NotificationCenter::posted);
        state->dropClip(QUuid::createUuid(), state->favoriteCategories().at(1).id);
        QCOMPARE(posted.count(), 0);
        QCOMPARE(state->toastMessage(), std::nullopt);
    }

    // A favourite whose clip left the history can still be dragged: it is
    // found in the favourite list.
    void droppingAFavoriteWhoseClipLeftTheHistory() {
        const ClipItem clip = m_fixture->add(QStringLiteral("gone from history"));
        const QList<FavoriteCategory> categories = favorites().fetchCategories();
        // Filed in the first category, then deleted from the history; the favourite item stays, as
        // the list check below shows.
        favorites().addClip(clip, categories.at(0).id);
        m_fixture->store->deleteClip(clip.id);
        const auto state = makeState();
        QCOMPARE(texts(state->favoriteClips()), QStringList{"gone from history"});
        // The source given is the second category, which does not hold the clip; the target is the
        // third, where the clip ends up.
        state->dropClip(clip.id, categories.at(2).id, categories.at(1).id);
        QCOMPARE(state->toastMessage(), QStringLiteral("已归类"));
        QCOMPARE(texts(favorites().clips(categories.at(2).id, *m_fixture->store)),
                 QStringList{"gone from history"});
    }

    void createAndRenameCategory() {
        enableCloudWithoutRun();
        const auto state = makeState();
        settle(*state);
        // The name is trimmed of the spaces and the newline. The new category goes last, becomes
        // the selection and is saved as the last category.
        state->createCategory(QStringLiteral("  新的\n"));
        const FavoriteCategory created = favorites().fetchCategories().last();
        QCOMPARE(created.name, QStringLiteral("新的"));
        QCOMPARE(state->selectedCategoryID(), created.id);
        QCOMPARE(IOSAppPreferences::lastFavoriteCategoryID(), uuidText(created.id));
        QCOMPARE(names(state->favoriteCategories()).last(), QStringLiteral("新的"));
        settle(*state);

        m_fixture->now += 10;
        state->renameCategory(created.id, QStringLiteral("改名"));
        settle(*state);
        QCOMPARE(names(state->favoriteCategories()).last(), QStringLiteral("改名"));
        bool renamedInCloud = false;
        for (const CloudRecord& r : cloudRecords(FavoriteCloudRecords::kCategoryType)) {
            if (r.recordName == uuidText(created.id)) {
                // The whole decoded category must equal the store's, so the cloud copy carries the
                // new name and not just a record with the same id.
                renamedInCloud = FavoriteCloudRecords::toCategory(r) == favorites().category(created.id);
            }
        }
        QVERIFY(renamedInCloud);

        // Renaming a category that does not exist posts, pushes nothing.
        const int saves = m_cloud->callCount(InMemoryCloudRecordService::Operation::modifyRecords);
        state->renameCategory(QUuid::createUuid(), QStringLiteral("x"));
        settle(*state);
        QCOMPARE(m_cloud->callCount(InMemoryCloudRecordService::Operation::modifyRecords), saves);
    }

    void deleteCategory_data() {
        QTest::addColumn<QString>("policy");  // "move" or "delete"
        QTest::newRow("move the favourites into another category") << "move";
        QTest::newRow("delete the favourites") << "delete";
    }

    void deleteCategory() {
        QFETCH(QString, policy);
        enableCloudWithoutRun();
        // One clip filed in both A and B and one only in A: three items, hence three item records
        // once settled.
        const ClipItem shared = m_fixture->add(QStringLiteral("in both"));
        const ClipItem only = m_fixture->add(QStringLiteral("only in A"));
        const QList<FavoriteCategory> categories = favorites().fetchCategories();
        const QUuid a = categories.at(0).id;
        const QUuid b = categories.at(1).id;
        const auto state = makeState();
        state->addFavorite(shared, a);
        state->addFavorite(only, a);
        state->addFavorite(shared, b);
        settle(*state);  // the start-up run and the pushes
        QCOMPARE(cloudRecords(FavoriteCloudRecords::kItemType).size(), 3);
        // A is the first category, so it was selected at start-up and is the one deleted.
        QCOMPARE(state->selectedCategoryID(), a);

        state->deleteCategory(a, policy == QLatin1String("move") ? CategoryDeletePolicy::moveItemsToCategory(b)
                                                               : CategoryDeletePolicy::deleteItemsAndCategory());
        QCOMPARE(state->selectedCategoryID(), b);  // the first other category
        settle(*state);
        QCOMPARE(names(state->favoriteCategories()), QStringList({"工作", "代码"}));
        QVERIFY(!recordNames(cloudRecords(FavoriteCloudRecords::kCategoryType)).contains(uuidText(a)));
        // What the cloud holds is what b holds now.
        QStringList expected;
        for (const FavoriteItem& item : favorites().fetchItems(b)) {
            expected.append(uuidText(item.id));
        }
        expected.sort();
        QCOMPARE(recordNames(cloudRecords(FavoriteCloudRecords::kItemType)), expected);
        // Worked: moving brings "only in A" into B, and "in both" is already there, so B holds 2;
        // deleting leaves only B's own "in both", so 1.
        QCOMPARE(expected.size(), policy == QLatin1String("move") ? 2 : 1);
        for (const CloudRecord& record : cloudRecords(FavoriteCloudRecords::kItemType)) {
            QCOMPARE(FavoriteCloudRecords::toItem(record)->categoryId, b);
        }
        QCOMPARE(state->favoriteCount(b), expected.size());
    }

    void deletingTheLastCategoryLeavesNoneSelected() {
        // Deletes every category but the first, so one is left.
        for (const FavoriteCategory& category : favorites().fetchCategories().mid(1)) {
            favorites().deleteCategory(category.id, CategoryDeletePolicy::deleteItemsAndCategory());
        }
        const auto state = makeState();
        const QUuid last = state->favoriteCategories().first().id;
        // Deleting the last category has no other category to select, so the selection is cleared
        // right away.
        state->deleteCategory(last, CategoryDeletePolicy::removeCategoryKeepInHistory());
        QCOMPARE(state->selectedCategoryID(), std::nullopt);
        // Lets the queued reload run before the lists are checked.
        QCoreApplication::processEvents();
        QVERIFY(state->favoriteCategories().isEmpty());
        QVERIFY(state->favoriteClips().isEmpty());
    }

    void favoriteCountIsZeroWhenTheStoreFails() {
        const ClipItem clip = m_fixture->add(QStringLiteral("clip"));
        const auto state = makeState();
        const QUuid first = state->favoriteCategories().first().id;
        state->addFavorite(clip, first);
        QCOMPARE(state->favoriteCount(first), 1);
        // An id of no category counts 0.
        QCOMPARE(state->favoriteCount(QUuid::createUuid()), 0);
        // Drops the items table through the store's queue, so every later query on favourite items
        // fails.
        m_fixture->store->dbQueue().read([](sqlite::Connection& db) {
            db.execute(QStringLiteral("DROP TABLE favorite_items"));
        });
        // A failing count reads 0 rather than reporting an error.
        QCOMPARE(state->favoriteCount(first), 0);
        // The lists keep what they held.
        const QList<FavoriteCategory> before = state->favoriteCategories();
        // The failed reload must log its warning and leave the categories as they were, not empty
        // them.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^IOSAppState reloadFavorites: ")));
        state->reloadFavorites();
        QCOMPARE(state->favoriteCategories(), before);
    }

    // Signing in checks first and keeps nothing on failure; a sign-in with
    // cloud sync on starts a run.
    void signingIn() {
        // Receives the password handed to storePassword; it stays empty unless a sign-in got past
        // the check.
        QString kept;
        IOSAppState::Options options;
        options.pasteboard = &m_pasteboard;
        options.attachmentsDir = m_fixture->attachments();
        options.scheduler = m_scheduler.function();
        options.cloudService = m_cloud;
        // Answers on a later pass of the event loop, so the account is busy between signIn() and
        // the answer. Only the password "right" passes; any other is notAuthenticated.
        options.cloudAccountBackend.check = [](const CloudCredentials& credentials,
                                               std::function<void(CloudStatus)> done) {
            QTimer::singleShot(0, [credentials, done] {
                done(credentials.password == QLatin1String("right") ? CloudStatus()
                                                                     : CloudStatus(CloudError::notAuthenticated()));
            });
        };
        // Records the password and succeeds at once.
        options.cloudAccountBackend.storePassword = [&kept](const CloudCredentials& credentials,
                                                            std::function<void(CloudStatus)> done) {
            kept = credentials.password;
            done(std::nullopt);
        };
        // Sync is on but the cloud is signed out, so the start-up run ends asking for a sign-in.
        IOSAppPreferences::setFavoriteCloudSyncEnabled(true);
        m_cloud->setSignedIn(false);
        IOSAppState state(m_fixture->store, options);
        settle(state);
        QCOMPARE(state.favoriteCloudSync()->statusText(), QStringLiteral("请登录云端账户"));
        CloudAccount* account = state.cloudAccount();
        QVERIFY(!account->isSignedIn());

        QSignalSpy busy(account, &CloudAccount::busyChanged);
        // The wrong password fails the check: an error text, nothing stored and no server URL
        // saved.
        account->signIn(QStringLiteral("https://cloud.example/remote.php/dav/files/alice"), QStringLiteral("alice"),
                        QStringLiteral("wrong"));
        QVERIFY(account->isBusy());
        QTRY_VERIFY(!account->isBusy());
        QCOMPARE(account->errorText(), QStringLiteral("用户名或密码错误"));
        QVERIFY(!account->isSignedIn());
        QVERIFY(kept.isEmpty());
        QCOMPARE(IOSAppPreferences::cloudServerURL(), std::nullopt);

        // The ftp scheme is refused at once, before any check, so the error is there right after
        // the call.
        account->signIn(QStringLiteral("ftp://cloud.example/"), QStringLiteral("alice"), QStringLiteral("right"));
        QVERIFY(account->errorText().contains(QStringLiteral("服务器地址无效")));

        // Signed in on the cloud side, so the run started by the sign-in can succeed.
        m_cloud->setSignedIn(true);
        account->signIn(QStringLiteral("https://cloud.example/remote.php/dav/files/alice"), QStringLiteral("alice"),
                        QStringLiteral("right"));
        QTRY_VERIFY(account->isSignedIn());
        QCOMPARE(account->errorText(), QString());
        // The saved address gains a trailing slash.
        QCOMPARE(account->serverUrl(), QStringLiteral("https://cloud.example/remote.php/dav/files/alice/"));
        QCOMPARE(kept, QStringLiteral("right"));
        // No preference key contains "assword" (matching "Password" and "password"), so the
        // password is not kept in UserDefaults.
        QVERIFY(!UserDefaults::open()->allKeys().join(QLatin1Char(' ')).contains(QStringLiteral("assword")));
        // With sync on, a successful sign-in starts a run at once.
        QVERIFY(state.favoriteCloudSync()->isRunning());
        settle(state);
        QCOMPARE(state.favoriteCloudSync()->statusText(), QStringLiteral("已同步"));
        // The wrong and the right sign-in each turn busy on and then off: at least 4 changes.
        QVERIFY(busy.count() >= 4);
    }

    // The cloud switch and the start-up wiring: a run at start-up only with
    // the preference on, and a run when switched on.
    void cloudSwitchAndStartUp() {
        m_fixture->add(QStringLiteral("clip"));
        const auto state = makeState();
        FavoriteCloudSync* sync = state->favoriteCloudSync();
        // Configured because makeState() hands it a cloud service; enabled and running only once
        // the switch is on.
        QVERIFY(sync->isConfigured());
        QCOMPARE(sync->statusText(), QStringLiteral("未开启"));
        QVERIFY(!sync->isEnabled());
        QSignalSpy reloaded(state.get(), &IOSAppState::favoriteCategoriesChanged);

        state->setFavoriteCloudSyncEnabled(true);
        QVERIFY(IOSAppPreferences::favoriteCloudSyncEnabled());
        // Switching on starts the run at once, so the status changes before any event is
        // processed.
        QCOMPARE(sync->statusText(), QStringLiteral("同步中…"));
        settle(*state);
        QCOMPARE(sync->statusText(), QStringLiteral("已同步"));
        QVERIFY(sync->isAvailable());
        // The run's notification reloads the favourites.
        QVERIFY(reloaded.count() >= 1);
        // The three default categories were pushed by that first run.
        QCOMPARE(cloudRecords(FavoriteCloudRecords::kCategoryType).size(), 3);

        // A second controller (the next launch) runs at start-up.
        const auto next = makeState();
        QCOMPARE(next->favoriteCloudSync()->statusText(), QStringLiteral("同步中…"));
        settle(*next);
        QCOMPARE(next->favoriteCloudSync()->statusText(), QStringLiteral("已同步"));
    }
};

// TestEnvironment is made before the application; one QGuiApplication serves every test, each with
// its own fixture from init().
int main(int argc, char* argv[]) {
    TestEnvironment env;
    QGuiApplication app(argc, argv);
    NotificationCenter::defaultCenter();
    TestAppFavorites test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_appfavorites.moc"
