// The coordinator's side of pairing with two engines over in-process
// discovery: the PIN on offer with its countdown, gone once a device used
// it; a cancelled PIN that stops working and is never shown; pairing by a
// peer's id with a completion; online and last-seen of paired devices.
#include "SyncTestPeers.h"
#include "TestEnvironment.h"
#include "platform/IOSAppPreferences.h"
#include "platform/UserDefaults.h"
#include "store/ClipStore.h"
#include "sync/SyncCoordinator.h"
#include "sync/SyncEngine.h"
#include "sync/SyncPeerStore.h"
#include "sync/transport/InProcessDiscovery.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace tessik;

namespace {

// A coordinator over a real engine on shared in-process discovery, with its status messages
// collected in order.
struct Device {
    QTemporaryDir dir;
    // Declared after dir, so the temporary folder exists before the peer store and database paths
    // are taken from it.
    SyncPeerStore peers{dir.filePath(QStringLiteral("sync-config.json"))};
    std::shared_ptr<ClipStore> store =
        std::make_shared<ClipStore>(dir.filePath(QStringLiteral("clips.sqlite")), 100);
    std::unique_ptr<SyncEngine> engine;
    std::unique_ptr<SyncCoordinator> coordinator;
    QStringList statuses;

    // The status connection is made before setDeviceName and configure, so status lines from those
    // calls are recorded too.
    Device(const std::shared_ptr<net::InProcessDiscovery>& discovery, const QString& id, const QString& name) {
        SyncEngine::Options options;
        options.discovery = discovery;
        options.peerStore = &peers;
        options.deviceId = [id] { return id; };
        engine = std::make_unique<SyncEngine>(options);
        coordinator = std::make_unique<SyncCoordinator>(*engine);
        QObject::connect(coordinator.get(), &SyncCoordinator::statusMessageChanged,
                         [this] { statuses.append(coordinator->statusMessage()); });
        coordinator->setDeviceName(name);
        coordinator->configure(store);
    }
    ~Device() { coordinator.reset(); }  // before the engine it drives

    // The first match for the name, or nullopt while discovery has not reported it yet.
    std::optional<DiscoveredPeer> peerNamed(const QString& name) const {
        const QList<DiscoveredPeer> found = coordinator->discoveredPeersNamed(name);
        return found.isEmpty() ? std::nullopt : std::optional(found.first());
    }
};

} // namespace

class TestCoordinatorPairing : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnvironment> m_env;

private Q_SLOTS:
    // Saved preferences are cleared before sync is enabled with a PIN required, so every test here
    // runs with PIN pairing enforced.
    void initTestCase() {
        m_env = std::make_unique<TestEnvironment>();
        auto defaults = UserDefaults::open();
        defaults->clear();
        IOSAppPreferences::setSyncEnabled(true);
        IOSAppPreferences::setSyncRequirePIN(true);
    }

    void pinOfferCancelAndPairing() {
        auto discovery = std::make_shared<net::InProcessDiscovery>();
        Device mine(discovery, QStringLiteral("MINE"), QStringLiteral("Mine"));
        Device theirs(discovery, QStringLiteral("THEIRS"), QStringLiteral("Theirs"));
        // Waits until discovery has reported the other device to this coordinator.
        QTRY_VERIFY(mine.peerNamed(QStringLiteral("Theirs")));
        const DiscoveredPeer target = *mine.peerNamed(QStringLiteral("Theirs"));

        // A cancelled PIN is withdrawn: no PIN is on offer, and neither the
        // property nor a late status line brings the cancelled one back.
        const QString cancelled = theirs.coordinator->generatePairingPIN();
        // A fresh PIN starts with 300 seconds left.
        QCOMPARE(theirs.coordinator->pairingSecondsLeft(), 300);
        theirs.coordinator->cancelPairingPIN();
        QCOMPARE(theirs.coordinator->pairingPIN(), std::nullopt);
        QCOMPARE(theirs.coordinator->pairingSecondsLeft(), 0);
        QCOMPARE(theirs.engine->currentPairingPIN(), std::nullopt);
        QTest::qWait(300);  // the engine's late reports come in
        QCOMPARE(theirs.coordinator->pairingPIN(), std::nullopt);
        QVERIFY(!theirs.statuses.isEmpty());
        // The last status line must not contain the cancelled PIN's digits, which would mean a
        // late engine report put it back on screen.
        QVERIFY2(!theirs.statuses.last().contains(cancelled), qPrintable(theirs.statuses.last()));
        std::optional<std::optional<QString>> outcome;
        // Optional of optional: the outer one tells whether the completion ran, the inner one
        // holds an error text, or nullopt for success.
        mine.coordinator->pair(target, cancelled, [&](const std::optional<QString>& error) { outcome = error; });
        QTRY_VERIFY(outcome.has_value());
        // The withdrawn PIN fails with the same text the peer gives for any PIN it does not
        // accept.
        QCOMPARE(*outcome, std::optional<QString>(QStringLiteral("配对码无效或已过期")));

        // A PIN on offer counts down each second and is gone once used.
        const QString pin = theirs.coordinator->generatePairingPIN();
        QSignalSpy ticks(theirs.coordinator.get(), &SyncCoordinator::pairingSecondsLeftChanged);
        // Allows up to 2.5 s for the first one-second tick, leaving room for timer delay.
        QTRY_VERIFY_WITH_TIMEOUT(theirs.coordinator->pairingSecondsLeft() == 299, 2500);
        QVERIFY(ticks.size() >= 1);
        QSignalSpy finished(mine.coordinator.get(), &SyncCoordinator::pairingFinished);
        outcome.reset();
        mine.coordinator->pair(target, pin, [&](const std::optional<QString>& error) { outcome = error; });
        QTRY_VERIFY(outcome.has_value());
        QCOMPARE(*outcome, std::nullopt);
        QCOMPARE(finished.size(), 1);
        // The first argument of pairingFinished is true on success.
        QCOMPARE(finished.first().first().toBool(), true);
        // Waits for the other side to drop its PIN once it has been used.
        QTRY_COMPARE(theirs.coordinator->pairingPIN(), std::nullopt);
        QCOMPARE(theirs.coordinator->pairingSecondsLeft(), 0);

        // The paired device is online while it is found.
        QTRY_COMPARE(mine.coordinator->pairedDevices().size(), 1);
        const PairedDeviceRecord record = mine.coordinator->pairedDevices().first();
        QVERIFY(mine.coordinator->isOnline(record));
        QVERIFY(mine.coordinator->lastSeen(record).has_value());
        const QVariantMap row = mine.coordinator->property("pairedDevices").toList().first().toMap();
        // A device found right now shows the online text instead of a time.
        QCOMPARE(row.value(QStringLiteral("lastSeenText")).toString(), QStringLiteral("在线"));
        // Only the paired device is flagged isPaired in the discovered list; every other peer
        // found must not be.
        for (const QVariant& peer : mine.coordinator->property("discoveredPeers").toList()) {
            const QVariantMap peerRow = peer.toMap();
            QCOMPARE(peerRow.value(QStringLiteral("isPaired")).toBool(),
                     peerRow.value(QStringLiteral("name")).toString() == QLatin1String("Theirs"));
        }
    }

    void pairingWithAPeerGone() {
        auto discovery = std::make_shared<net::InProcessDiscovery>();
        Device mine(discovery, QStringLiteral("MINE"), QStringLiteral("Mine"));
        QSignalSpy finished(mine.coordinator.get(), &SyncCoordinator::pairingFinished);
        // No discovery ever reported this id, so the failure is signalled at once and is checked
        // without waiting.
        mine.coordinator->pairWithPeer(QStringLiteral("Nobody-127.0.0.1:9"), QStringLiteral("123456"));
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().first().toBool(), false);
        QCOMPARE(mine.coordinator->isPairing(), false);
        // pairError keeps the failure's text after isPairing has gone back to false.
        QCOMPARE(mine.coordinator->pairError(), std::optional<QString>(QStringLiteral("设备已不在网络中")));
    }
};

QTEST_GUILESS_MAIN(TestCoordinatorPairing)
#include "tst_coordinatorpairing.moc"
