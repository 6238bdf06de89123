/*
 * Tests SyncCoordinator over a real SyncEngine, ClipStore and peer store kept in a temporary
 * folder, with settings held in UserDefaults that init clears before every test. Each test first
 * sets sync-enabled, PIN mode or the device name through IOSAppPreferences, then builds a Setup,
 * because the coordinator reads those settings. Calling configure with the store is what starts
 * the engine when sync is on. Peers are added by publishing FakePeer endpoints into the Setup's
 * ManualDiscovery. Results are checked on the coordinator, the engine, the saved settings and the
 * FakePeer counters, mostly with QTRY waits since the engine answers later.
 */
#include "SyncTestPeers.h"
#include "TestEnvironment.h"
#include "capture/ContentHasher.h"
#include "platform/IOSAppPreferences.h"
#include "platform/UserDefaults.h"
#include "store/ClipStore.h"
#include "sync/SyncCoordinator.h"
#include "sync/SyncEngine.h"
#include "sync/transport/InProcessDiscovery.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace tessik;
using namespace tessik::testing;

namespace {

// Members are destroyed in reverse order. So the coordinator goes before the engine it was built
// on, and the engine before the peer store whose raw pointer it holds; dir goes last, after the
// files inside it are closed.
struct Setup {
    QTemporaryDir dir;
    std::unique_ptr<SyncPeerStore> peers;
    std::shared_ptr<ClipStore> store;
    std::shared_ptr<ManualDiscovery> discovery = std::make_shared<ManualDiscovery>();
    std::unique_ptr<SyncEngine> engine;
    std::unique_ptr<SyncCoordinator> coordinator;
    // Every status message in the order emitted, filled by the connection made in the constructor.
    QStringList statuses;

    Setup() {
        // The peer store's JSON file lives in the temporary folder; tests call load() on it to see
        // what the engine saved.
        peers = std::make_unique<SyncPeerStore>(dir.filePath(QStringLiteral("sync-config.json")));
        store = std::make_shared<ClipStore>(dir.filePath(QStringLiteral("clips.sqlite")), 100);
        SyncEngine::Options options;
        options.discovery = discovery;
        options.peerStore = peers.get();
        // A fixed id, so tests can build clips carrying this device's own id.
        options.deviceId = [] { return QStringLiteral("THIS-DEVICE"); };
        engine = std::make_unique<SyncEngine>(options);
        coordinator = std::make_unique<SyncCoordinator>(*engine);
        // statusMessage() is read inside the handler, so each entry is the message as it stood
        // when the signal fired.
        QObject::connect(coordinator.get(), &SyncCoordinator::statusMessageChanged,
                         [this] { statuses.append(coordinator->statusMessage()); });
    }
};

} // namespace

class TestSyncCoordinator : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnvironment> m_env;

private Q_SLOTS:
    void initTestCase() { m_env = std::make_unique<TestEnvironment>(); }

    // Starts each test from default settings, so sync-enabled, PIN and name values do not carry
    // over from the test before.
    void init() {
        auto defaults = UserDefaults::open();
        defaults->clear();
        defaults->sync();
    }

    void launchWithSyncEnabled() {
        IOSAppPreferences::setSyncEnabled(true);
        IOSAppPreferences::setSyncDeviceName(QStringLiteral("Desk"));
        Setup s;
        // Right after construction the coordinator already reports enabled from the settings,
        // while its status is still the not-started text.
        QCOMPARE(s.coordinator->statusMessage(), QStringLiteral("未启动"));
        QVERIFY(s.coordinator->isEnabled());
        s.coordinator->configure(s.store);
        // configure sets a first status at once; the engine's started message only comes later,
        // which is why the next check polls.
        QCOMPARE(s.coordinator->statusMessage(), QStringLiteral("同步服务运行中（自动同步）"));
        QTRY_COMPARE(s.coordinator->statusMessage(), QStringLiteral("同步服务已启动（自动同步）"));
        QVERIFY(s.engine->isRunning());
        // The device name from the settings reaches the engine's peer store.
        QCOMPARE(s.peers->load().deviceName, QStringLiteral("Desk"));

        // Turning sync off changes the message at once, drops any PIN and writes the setting back,
        // but the engine stops only afterwards.
        s.coordinator->setEnabled(false);
        QCOMPARE(s.coordinator->statusMessage(), QStringLiteral("同步已停止"));
        QCOMPARE(s.coordinator->pairingPIN(), std::nullopt);
        QVERIFY(!IOSAppPreferences::syncEnabled());
        QTRY_VERIFY(!s.engine->isRunning());
    }

    void launchWithSyncDisabledStaysStopped() {
        // No setting is made here, so the cleared defaults leave sync off and configure starts
        // nothing; the wait gives a delayed start time to show.
        Setup s;
        s.coordinator->configure(s.store);
        QTest::qWait(100);
        QCOMPARE(s.coordinator->statusMessage(), QStringLiteral("未启动"));
        QVERIFY(!s.engine->isRunning());

        // Off: push sends nothing, syncNow says so and finds no peer.
        FakePeer peer(friendly);
        s.discovery->publish({peer.endpoint(QStringLiteral("Peer"))});
        s.coordinator->push(textClip(QStringLiteral("x"), 1.0, QStringLiteral("THIS-DEVICE")));
        s.coordinator->syncNow();
        QCOMPARE(s.coordinator->statusMessage(), QStringLiteral("正在同步…"));
        // A fixed wait instead of QTRY, because the check is that nothing arrives.
        QTest::qWait(300);
        QCOMPARE(peer.accepted, 0);
    }

    void deviceNames_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        // Whitespace-only input counts as empty: an empty stored column means the typed name is
        // refused and the previous one stays.
        QTest::newRow("spaces only") << "  \n " << "";
        QTest::newRow("trimmed") << "  书房电脑 \n" << "书房电脑";
    }
    void deviceNames() {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        IOSAppPreferences::setSyncEnabled(true);
        IOSAppPreferences::setSyncDeviceName(QStringLiteral("Before"));
        Setup s;
        s.coordinator->configure(s.store);
        s.coordinator->setDeviceName(typed);
        const QString expected = stored.isEmpty() ? QStringLiteral("Before") : stored;
        QCOMPARE(s.coordinator->deviceName(), expected);
        QCOMPARE(IOSAppPreferences::syncDeviceName(), expected);
        // The peer store is written later than the coordinator and settings, so this compare
        // polls.
        QTRY_COMPARE(s.peers->load().deviceName, expected);
    }

    // In PIN mode a published peer that is not paired gets no request. Switching PIN off starts a
    // sync that pulls from it with since 0.0, the value the engine tests use for a full first
    // pull, and pushes then reach it.
    void pinOffPullsFromEveryPeer() {
        IOSAppPreferences::setSyncEnabled(true);
        IOSAppPreferences::setSyncRequirePIN(true);
        Setup s;
        FakePeer peer(friendly);
        s.coordinator->configure(s.store);
        QTRY_COMPARE(s.coordinator->statusMessage(), QStringLiteral("同步服务已启动（需 PIN 配对）"));
        s.discovery->publish({peer.endpoint(QStringLiteral("Peer"))});
        // A fixed wait, as the check is that nothing is sent.
        QTest::qWait(200);
        QCOMPARE(peer.accepted, 0);  // PIN mode: strangers are not asked
        s.coordinator->setRequirePIN(false);
        QVERIFY(!IOSAppPreferences::syncRequirePIN());
        QTRY_COMPARE(peer.pulls().size(), 1);
        QCOMPARE(peer.pulls().first().since, 0.0);

        s.coordinator->push(textClip(QStringLiteral("pushed"), 1.0, QStringLiteral("THIS-DEVICE")));
        QTRY_COMPARE(peer.count(QStringLiteral("pushRequest")), 1);
    }

    // Both sides share one InProcessDiscovery so each sees the other. The Setup engines each use
    // their own ManualDiscovery, so they are rebuilt here with the ids MINE and THEIRS, which
    // pairing and removal use.
    void pairingThroughTheCoordinator() {
        IOSAppPreferences::setSyncEnabled(true);
        IOSAppPreferences::setSyncRequirePIN(true);
        auto shared = std::make_shared<net::InProcessDiscovery>();
        Setup mine, theirs;
        // The coordinators go before the engines they drive.
        mine.coordinator.reset();
        theirs.coordinator.reset();
        mine.engine.reset();
        SyncEngine::Options a;
        a.discovery = shared;
        a.peerStore = mine.peers.get();
        a.deviceId = [] { return QStringLiteral("MINE"); };
        // b copies a, sharing its discovery, then gets its own peer store and id.
        SyncEngine::Options b = a;
        b.peerStore = theirs.peers.get();
        b.deviceId = [] { return QStringLiteral("THEIRS"); };
        theirs.engine.reset();
        mine.engine = std::make_unique<SyncEngine>(a);
        theirs.engine = std::make_unique<SyncEngine>(b);
        mine.coordinator = std::make_unique<SyncCoordinator>(*mine.engine);
        theirs.coordinator = std::make_unique<SyncCoordinator>(*theirs.engine);
        // Named before configure, so mine can find it under this name.
        theirs.coordinator->setDeviceName(QStringLiteral("Theirs"));
        mine.coordinator->configure(mine.store);
        theirs.coordinator->configure(theirs.store);

        const QString pin = theirs.coordinator->generatePairingPIN();
        QCOMPARE(theirs.coordinator->pairingPIN(), std::optional<QString>(pin));
        QTRY_VERIFY(std::any_of(mine.coordinator->discoveredPeers().begin(),
                                mine.coordinator->discoveredPeers().end(),
                                [](const DiscoveredPeer& p) { return p.name == QLatin1String("Theirs"); }));
        const QList<DiscoveredPeer> peers = mine.coordinator->discoveredPeers();
        const DiscoveredPeer target = *std::find_if(peers.begin(), peers.end(), [](const DiscoveredPeer& p) {
            return p.name == QLatin1String("Theirs");
        });

        // Picks a code that cannot equal the offered PIN, so this first attempt must fail.
        mine.coordinator->pair(target, QStringLiteral("000000") == pin ? QStringLiteral("111111") : QStringLiteral("000000"));
        // isPairing is still true when pair returns, so pairing completes asynchronously.
        QVERIFY(mine.coordinator->isPairing());
        QTRY_VERIFY(!mine.coordinator->isPairing());
        QCOMPARE(mine.coordinator->pairError(), std::optional<QString>(QStringLiteral("配对码无效或已过期")));

        mine.coordinator->pair(target, pin);
        QTRY_VERIFY(!mine.coordinator->isPairing());
        QCOMPARE(mine.coordinator->pairError(), std::nullopt);
        QTRY_COMPARE(mine.coordinator->statusMessage(), QStringLiteral("已与 Theirs 配对"));
        QTRY_COMPARE(mine.coordinator->pairedDevices().size(), 1);
        // Both sides end up with a record of the other.
        QTRY_COMPARE(theirs.coordinator->pairedDevices().size(), 1);

        // Removal takes the engine id given to theirs, not its display name.
        mine.coordinator->removePairedDevice(QStringLiteral("THEIRS"));
        QTRY_VERIFY(mine.coordinator->pairedDevices().isEmpty());
    }
};

// Runs the tests with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(TestSyncCoordinator)
#include "tst_synccoordinator.moc"
