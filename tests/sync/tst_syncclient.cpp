/*
 * Client-side tests of SyncEngine against FakePeer services and a ManualDiscovery whose endpoint
 * lists the test publishes by hand. init builds a fresh device, THIS-DEVICE, on a shared settable
 * clock, and cleanup destroys it, so each test starts from an engine with no sync history. Tests
 * that need other options or saved pairings replace the global device through makeDevice. The
 * cases cover the debounce of automatic syncs, forced pulls, skipping one's own service, pushes,
 * PIN mode with paired devices, pairing between two real engines and its failure texts, reply
 * timeouts and duplicate pulled clips.
 */
#include "tst_syncclient.h"

#include "TestEnvironment.h"
#include "capture/ContentHasher.h"
#include "platform/NotificationCenter.h"
#include "platform/Uuid.h"
#include "store/ClipStore.h"
#include "sync/SyncConstants.h"
#include "sync/SyncEngine.h"
#include "sync/SyncError.h"
#include "sync/SyncWireCodec.h"
#include "sync/transport/InProcessDiscovery.h"
#include "SyncTestPeers.h"

#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <memory>

using namespace tessik;
using namespace tessik::testing;

namespace {

// Built once in initTestCase and kept for the whole run.
std::unique_ptr<TestEnvironment> environment;

struct Device {
    QTemporaryDir dir;
    std::unique_ptr<SyncPeerStore> peers;
    std::shared_ptr<ClipStore> store;
    std::unique_ptr<SyncEngine> engine;
};

// Read through the clock option of every device made here. Tests move it forward by assignment to
// step over time windows without waiting.
std::atomic<double> clockNow{1'800'000'000.0};
// Global so that init, cleanup and each test share them.
std::shared_ptr<ManualDiscovery> manual;
std::unique_ptr<Device> device;

std::unique_ptr<Device> makeDevice(const QString& id, std::shared_ptr<net::Discovery> discovery,
                                   SyncEngine::Options options = {},
                                   const std::optional<SyncConfigFile>& saved = std::nullopt) {
    auto d = std::make_unique<Device>();
    d->peers = std::make_unique<SyncPeerStore>(d->dir.filePath(QStringLiteral("sync-config.json")));
    // Written before the engine exists, so the engine only ever sees the saved file.
    if (saved) {
        d->peers->save(*saved);
    }
    d->store = std::make_shared<ClipStore>(d->dir.filePath(QStringLiteral("clips.sqlite")), 1000);
    // These fields override the same fields in the options passed in; others, such as
    // replyTimeoutMs, are kept.
    options.discovery = std::move(discovery);
    options.peerStore = d->peers.get();
    options.deviceId = [id] { return id; };
    // Captures nothing: the clock reads the global atomic, so every device made here shares one
    // time.
    options.clock = [] { return clockNow.load(); };
    d->engine = std::make_unique<SyncEngine>(options);
    d->engine->configure(d->store);
    return d;
}

} // namespace

void TestSyncClient::initTestCase() {
    environment = std::make_unique<TestEnvironment>();
    // Called once here so the notification center exists before any test starts an engine.
    NotificationCenter::defaultCenter();
}

// Each test gets the clock back at its start value, a discovery with nothing published and a new
// device.
void TestSyncClient::init() {
    clockNow = 1'800'000'000.0;
    manual = std::make_shared<ManualDiscovery>();
    device = makeDevice(QStringLiteral("THIS-DEVICE"), manual);
}

void TestSyncClient::cleanup() {
    // The device goes before the discovery it was built with.
    device.reset();
    manual.reset();
}

void TestSyncClient::automaticSyncIsDebounced() {
    FakePeer peer(friendly);
    // start(false) requires no PIN, so syncs carry the LAN trust token, as checked below.
    device->engine->start(false);
    manual->publish({peer.endpoint(QStringLiteral("Peer"))});
    QTRY_COMPARE(peer.pulls().size(), 1);
    QCOMPARE(peer.pulls().at(0).since, 0.0);  // first sync with a device: everything
    QCOMPARE(peer.pulls().at(0).token, SyncConstants::lanTrustToken);

    // 5 s later a republished endpoint falls inside the window, so no new health check is made.
    clockNow = clockNow + 5;
    manual->publish({peer.endpoint(QStringLiteral("Peer"))});
    QTest::qWait(300);
    QCOMPARE(peer.count(QStringLiteral("health")), 1);  // within 20 s of the last one

    clockNow = clockNow + 20;  // 25 s after the first finished
    manual->publish({peer.endpoint(QStringLiteral("Peer"))});
    QTRY_COMPARE(peer.pulls().size(), 2);
    QCOMPARE(peer.count(QStringLiteral("health")), 2);
    QCOMPARE(peer.pulls().at(1).since, 0.0);  // nothing was received yet: from the start again
}

void TestSyncClient::forcedPullsSkipSyncsUnderWay() {
    FakePeer peer(friendly);
    // silent accepts the connection but never replies, so its first sync stays under way.
    FakePeer silent([](const M&) { return std::nullopt; });  // never answers health
    device->engine->start(false);
    manual->publish({peer.endpoint(QStringLiteral("Peer")), silent.endpoint(QStringLiteral("Silent"))});
    QTRY_COMPARE(peer.pulls().size(), 1);
    QTRY_COMPARE(silent.count(QStringLiteral("health")), 1);

    device->engine->pullFromAllPeers();  // within 20 s: forced anyway
    QTRY_COMPARE(peer.pulls().size(), 2);
    QCOMPARE(peer.pulls().at(1).since, 0.0);
    QTest::qWait(300);
    // accepted counts connections: it stays at 1 because the forced pull opened none to silent.
    QCOMPARE(silent.accepted, 1);  // its first sync is still under way
}

void TestSyncClient::ownServiceIsDetectedAndSkipped() {
    // Answers health with THIS-DEVICE as its id, so the engine takes it for its own service.
    FakePeer mirror([](const M& request) -> std::optional<M> {
        if (std::holds_alternative<M::Health>(request.value)) {
            return M{M::HealthResponse{true, QStringLiteral("Me"), QStringLiteral("THIS-DEVICE")}};
        }
        return friendly(request);
    });
    device->engine->start(false);
    manual->publish({mirror.endpoint(QStringLiteral("Me"))});
    QTRY_COMPARE(mirror.count(QStringLiteral("health")), 1);
    QTest::qWait(200);
    QCOMPARE(mirror.pulls().size(), 0);

    // 60 s later, well past the debounce, both a forced pull and a push are tried.
    clockNow = clockNow + 60;
    device->engine->pullFromAllPeers();
    device->engine->pushClip(textClip(QStringLiteral("new"), 1.0));
    QTest::qWait(400);
    // The single request is the first health check.
    QCOMPARE(mirror.requests.size(), 1);  // nothing more went to itself
}

void TestSyncClient::pushesGoToEveryOtherPeer() {
    FakePeer first(friendly), second(friendly);
    device->engine->start(false);
    manual->publish({first.endpoint(QStringLiteral("A")), second.endpoint(QStringLiteral("B"))});
    // Waits for both first syncs, so the push goes to peers already known.
    QTRY_COMPARE(first.pulls().size() + second.pulls().size(), 2);
    const ClipItem item = textClip(QStringLiteral("pushed"), 2.0);
    device->engine->pushClip(item);
    QTRY_COMPARE(first.count(QStringLiteral("pushRequest")), 1);
    QTRY_COMPARE(second.count(QStringLiteral("pushRequest")), 1);
    // The push carries the whole item and the LAN trust token, since the engine runs without a
    // PIN.
    const auto& push = std::get<M::PushRequest>(first.requests.last().value);
    QCOMPARE(push.clip.item, item);
    QCOMPARE(push.token, SyncConstants::lanTrustToken);

    device->engine->stop();
    // QTRY because stopping may take some event-loop turns.
    QTRY_VERIFY(!device->engine->isRunning());
    device->engine->pushClip(item);  // a stopped engine sends nothing
    QTest::qWait(300);
    QCOMPARE(first.count(QStringLiteral("pushRequest")), 1);
}

// Capture reports a new clip as its preview: the whole clip is read from
// the store and sent; a clip deleted before that is not sent at all.
void TestSyncClient::pushOfAPreviewSendsTheWholeClip() {
    FakePeer peer(friendly);
    device->engine->start(false);
    manual->publish({peer.endpoint(QStringLiteral("A"))});
    QTRY_COMPARE(peer.pulls().size(), 1);
    // The clip is stored whole first; the preview made from it is what capture would report.
    const ClipItem whole = textClip(QStringLiteral("long ").repeated(1000), 2.0);
    QVERIFY(device->store->insert(whole));
    const ClipItem preview = whole.preview();
    QVERIFY(preview.isPreview());

    device->engine->pushClip(preview);
    QTRY_COMPARE(peer.count(QStringLiteral("pushRequest")), 1);
    // The pushed item equals the stored whole clip, not the preview.
    QCOMPARE(std::get<M::PushRequest>(peer.requests.last().value).clip.item, whole);

    // With the clip gone the store has nothing to read, so the second push sends nothing.
    device->store->deleteClip(whole.id);
    device->engine->pushClip(preview);
    QTest::qWait(300);
    QCOMPARE(peer.count(QStringLiteral("pushRequest")), 1);
}

void TestSyncClient::pinModeReachesPairedDevicesOnly() {
    // stranger is discovered but has no pairing record.
    FakePeer byDescription(friendly), byName(friendly), stranger(friendly);
    // Three pairings: one found by its endpoint text, one by its service
    // name, one nowhere to be found.
    const SyncConfigFile pairings{
        {PairedDeviceRecord{"D1", "Desk", "T1", 3.0, std::nullopt, byDescription.endpoint("Desk-x").endpointDescription, std::nullopt},
         PairedDeviceRecord{"D2", "Laptop", "T2", 2.0, std::nullopt, std::nullopt, std::nullopt},
         PairedDeviceRecord{"D3", "Phone", "T3", 1.0, std::nullopt, std::nullopt, std::nullopt}},
        QStringLiteral("Me")};
    // The saved pairings replace the device init made, before its engine starts.
    device = makeDevice(QStringLiteral("THIS-DEVICE"), manual, {}, pairings);
    // start(true) runs in PIN mode.
    device->engine->start(true);
    manual->publish({byDescription.endpoint(QStringLiteral("Desk-x")),
                     byName.endpoint(QStringLiteral("Laptop")),
                     stranger.endpoint(QStringLiteral("Other"))});
    QTest::qWait(300);
    QCOMPARE(byName.accepted + byDescription.accepted + stranger.accepted, 0);  // no automatic sync

    // A forced pull reaches only the two matched devices, each with its own pairing token.
    device->engine->pullFromAllPeers();
    QTRY_COMPARE(byDescription.pulls().size(), 1);
    QTRY_COMPARE(byName.pulls().size(), 1);
    QCOMPARE(byDescription.pulls().at(0).token, QStringLiteral("T1"));
    QCOMPARE(byName.pulls().at(0).token, QStringLiteral("T2"));
    // since is 0 because nothing has been received from it yet.
    QCOMPARE(byName.pulls().at(0).since, 0.0);

    device->engine->pushClip(textClip(QStringLiteral("secret"), 1.0));
    QTRY_COMPARE(byName.count(QStringLiteral("pushRequest")), 1);
    QTRY_COMPARE(byDescription.count(QStringLiteral("pushRequest")), 1);
    QTest::qWait(200);
    QCOMPARE(stranger.accepted, 0);  // never told anything
}

void TestSyncClient::pairingSucceedsAndPulls() {
    // Two real engines in one process, the other requiring a PIN.
    auto discovery = std::make_shared<net::InProcessDiscovery>();
    // Both engines share one in-process discovery, so each can find the other.
    device = makeDevice(QStringLiteral("THIS-DEVICE"), discovery);
    auto other = makeDevice(QStringLiteral("OTHER-DEVICE"), discovery);
    other->engine->setDeviceName(QStringLiteral("Other"));
    device->engine->setDeviceName(QStringLiteral("Mine"));
    const ClipItem theirs = textClip(QStringLiteral("on the other device"), 10.0);
    // The clip exists only on the other device, so its arrival below shows a pull after pairing.
    other->store->upsertFromSync(theirs);
    QList<DiscoveredPeer> peers;
    // Keeps the latest peer list the engine reports.
    device->engine->onPeersUpdated = [&](const QList<DiscoveredPeer>& list) { peers = list; };
    other->engine->start(true);
    device->engine->start(true);
    // Waits until the other engine is discovered under its name.
    QTRY_VERIFY(std::any_of(peers.begin(), peers.end(), [](const DiscoveredPeer& p) { return p.name == "Other"; }));
    const DiscoveredPeer target = *std::find_if(peers.begin(), peers.end(),
                                                [](const DiscoveredPeer& p) { return p.name == "Other"; });
    const QString pin = other->engine->generatePairingPIN();

    std::optional<SyncEngine::PairingResult> result;
    device->engine->pair(target, pin, [&](const SyncEngine::PairingResult& r) { result = r; });
    QTRY_VERIFY(result.has_value());
    // On failure the result holds an error, whose description becomes the failure message.
    if (const auto* error = std::get_if<std::shared_ptr<const Error>>(&*result)) {
        QFAIL(qPrintable((*error)->description()));
    }
    const PairedDeviceRecord record = std::get<PairedDeviceRecord>(*result);
    QCOMPARE(record.deviceId, QStringLiteral("OTHER-DEVICE"));
    QCOMPARE(record.deviceName, QStringLiteral("Other"));
    // The record keeps the endpoint text of the peer it was made with.
    QCOMPARE(record.endpointDescription, std::optional<QString>(target.endpointDescription));
    // Both sides know each other, and the new partner's history came over.
    QTRY_COMPARE(device->store->clip(theirs.id), std::optional<ClipItem>(theirs));
    QCOMPARE(device->engine->pairedDevices().first().token, record.token);
    QCOMPARE(other->engine->pairedDevices().first().deviceId, QStringLiteral("THIS-DEVICE"));
    QCOMPARE(device->peers->load().pairedDevices.size(), 1);
    // Reset here, while the local discovery is still alive, rather than in cleanup.
    device.reset();
    other.reset();
}

void TestSyncClient::pairingFailures_data() {
    QTest::addColumn<int>("behaviour");
    QTest::addColumn<QString>("description");
    // behaviour picks the fake reply, and description is the error text the engine must report.
    // Behaviour 5 keeps the default reply but targets an id the engine never saw.
    QTest::newRow("wrong PIN") << 0 << "配对码无效或已过期";
    QTest::newRow("health answered with pullResponse") << 1 << "连接失败";
    QTest::newRow("pairRequest answered with pushResponse") << 2 << "无效响应";
    QTest::newRow("pairResponse without token or error") << 3 << "配对失败";
    QTest::newRow("refused with an error message") << 4 << "不支持的消息";
    QTest::newRow("peer no longer known") << 5 << "连接失败";
}

void TestSyncClient::pairingFailures() {
    QFETCH(int, behaviour);
    QFETCH(QString, description);
    FakePeer peer([behaviour](const M& request) -> std::optional<M> {
        if (std::holds_alternative<M::Health>(request.value)) {
            // Behaviour 1 breaks the first exchange by answering health with the wrong message
            // type.
            return behaviour == 1 ? M{M::PullResponse{}}
                                  : M{M::HealthResponse{true, QStringLiteral("Peer"), QStringLiteral("PEER")}};
        }
        switch (behaviour) {
        case 0: return M{M::PairResponse{std::nullopt, QStringLiteral("配对码无效或已过期")}};
        case 2: return M{M::PushResponse{true}};
        case 3: return M{M::PairResponse{}};
        // Behaviour 4 is refused with this error text, which the engine must report unchanged.
        default: return M{M::ErrorReply{QStringLiteral("不支持的消息")}};
        }
    });
    device->engine->start(true);
    const net::BrowseResult endpoint = peer.endpoint(QStringLiteral("Peer"));
    manual->publish({endpoint});
    QTest::qWait(100);
    // The id joins the name and endpoint text with a dash; behaviour 5 swaps in an id the engine
    // never discovered.
    DiscoveredPeer target{endpoint.name + QLatin1Char('-') + endpoint.endpointDescription, endpoint.name,
                          endpoint.endpointDescription};
    if (behaviour == 5) {
        target.id = QStringLiteral("gone-peer");
    }
    std::optional<SyncEngine::PairingResult> result;
    device->engine->pair(target, QStringLiteral("123456"), [&](const SyncEngine::PairingResult& r) { result = r; });
    QTRY_VERIFY(result.has_value());
    const auto* error = std::get_if<std::shared_ptr<const Error>>(&*result);
    QVERIFY(error);
    QCOMPARE((*error)->description(), description);
    // A failed pairing stores no record.
    QVERIFY(device->engine->pairedDevices().isEmpty());
}

void TestSyncClient::stalledPeerDoesNotBlockSyncForever() {
    SyncEngine::Options options;
    // A 300 ms reply limit, so a stalled exchange ends quickly.
    options.replyTimeoutMs = 300;
    device = makeDevice(QStringLiteral("THIS-DEVICE"), manual, options);
    bool answer = false;
    // Answers nothing until answer turns true. The lambda holds answer by reference, so the later
    // change reaches it.
    FakePeer peer([&answer](const M& request) { return answer ? friendly(request) : std::nullopt; });
    device->engine->start(false);
    manual->publish({peer.endpoint(QStringLiteral("Slow"))});
    QTRY_COMPARE(peer.count(QStringLiteral("health")), 1);
    // From here the peer replies. Each retry below both forces a pull and checks for it, for up to
    // 10 s.
    answer = true;
    // Once the stalled exchange has timed out, the peer can be synced again;
    // without the time limit it would stay "in progress" for good.
    QTRY_VERIFY_WITH_TIMEOUT((device->engine->pullFromAllPeers(), peer.pulls().size() >= 1), 10000);
}

void TestSyncClient::pulledClipsAreStoredOnce() {
    const ClipItem one = textClip(QStringLiteral("one"), 1.0);
    const ClipItem two = textClip(QStringLiteral("two"), 2.0);
    // Every pull gets the same two clips.
    FakePeer peer([&](const M& request) -> std::optional<M> {
        if (std::holds_alternative<M::PullRequest>(request.value)) {
            return M{M::PullResponse{{SyncClipPayload{one, {}, {}, {}}, SyncClipPayload{two, {}, {}, {}}}}};
        }
        return friendly(request);
    });
    int notifications = 0;
    QObject context;
    // Counts store-change notifications while context lives.
    NotificationCenter::defaultCenter().addObserver(NotificationCenter::clipStoreDidChange, &context,
                                                    [&] { ++notifications; });
    device->engine->start(false);
    manual->publish({peer.endpoint(QStringLiteral("Peer"))});
    QTRY_COMPARE(device->store->fetchRecent(10).size(), 2);
    // Two clips stored by one pull give a single notification.
    QTRY_COMPARE(notifications, 1);
    device->engine->pullFromAllPeers();  // the same clips again: nothing new, no notification
    QTRY_COMPARE(peer.pulls().size(), 2);
    QTest::qWait(300);
    QCOMPARE(notifications, 1);
}

QTEST_GUILESS_MAIN(TestSyncClient)
