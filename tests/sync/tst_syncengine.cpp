/*
 * Tests SyncEngine from the network side. Each test builds a Fixture with a ClipStore in a
 * temporary folder, creates an engine through makeEngine, starts it and talks to its listening
 * port through Client. Client writes frames made by SyncWireCodec::frame and reads replies as a
 * 4-byte big-endian length followed by the body. makeEngine records every status, peer list,
 * paired-device list and PIN the engine reports, and init adds an observer that counts clip-store
 * change notifications. init and cleanup create and destroy the global fixture around each test,
 * so each test gets a new engine, store and folder.
 */
#include "tst_syncengine.h"

#include "SyncTestPeers.h"
#include "TestEnvironment.h"
#include "capture/ContentHasher.h"
#include "platform/AppPaths.h"
#include "platform/NotificationCenter.h"
#include "platform/Uuid.h"
#include "store/ClipStore.h"
#include "sync/SyncConstants.h"
#include "sync/SyncEngine.h"
#include "sync/SyncWireCodec.h"
#include "sync/transport/AvahiDiscovery.h"
#include "sync/transport/InProcessDiscovery.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <memory>

using namespace tessik;
using tessik::testing::textClip;
using M = SyncMessage;

namespace {

// Created in initTestCase and kept for the whole run.
std::unique_ptr<TestEnvironment> environment;

// A peer speaking raw frames over a blocking socket on the test thread.
class Client {
public:
    // Blocks for at most 5 seconds; false if no connection was made.
    bool connectTo(quint16 port) {
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        return m_socket.waitForConnected(5000);
    }

    // A reply matches its request only because the tests send one request at a time and wait for
    // it.
    std::optional<M> request(const M& message, int timeoutMs = 20000) {
        m_socket.write(SyncWireCodec::frame(message));
        m_socket.flush();
        return readFrame(timeoutMs);
    }

    // Bytes left in m_buffer from earlier reads are parsed first, before waiting for more. Gives
    // nullopt on timeout, or when the socket is closed with nothing left to read.
    std::optional<M> readFrame(int timeoutMs = 20000) {
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            // Example: with 10 bytes buffered and a length prefix of 6, the frame is complete (4 +
            // 6 = 10) and the buffer empties; with a prefix of 7 it waits for more.
            if (m_buffer.size() >= 4) {
                const quint32 length = qFromBigEndian<quint32>(m_buffer.constData());
                if (m_buffer.size() >= 4 + qsizetype(length)) {
                    // Counts the prefix too, so tests can compare it with the codec's frame limit.
                    lastFrameSize = 4 + qsizetype(length);
                    const QByteArray body = m_buffer.mid(4, length);
                    m_buffer.remove(0, 4 + length);
                    return M::decode(body);
                }
            }
            // While bytes are still pending on a closed socket they are read first, so a reply
            // sent just before the close is not lost.
            if (m_socket.state() != QAbstractSocket::ConnectedState && m_socket.bytesAvailable() == 0) {
                return std::nullopt;
            }
            // Waits in short steps so the deadline is checked about every 50 ms.
            m_socket.waitForReadyRead(50);
            m_buffer.append(m_socket.readAll());
        }
        return std::nullopt;
    }

    // True once the other side closed the connection within the time.
    bool closedByPeer(int timeoutMs = 5000) {
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            if (m_socket.state() == QAbstractSocket::UnconnectedState) {
                return true;
            }
            m_socket.waitForReadyRead(50);
            // Data that arrives is kept in m_buffer rather than dropped, so a later readFrame
            // still sees it.
            m_buffer.append(m_socket.readAll());
        }
        return m_socket.state() == QAbstractSocket::UnconnectedState;
    }

    // Size in bytes of the last frame readFrame returned, 4-byte prefix included; 0 until one is
    // read.
    qsizetype lastFrameSize = 0;

private:
    QTcpSocket m_socket;
    QByteArray m_buffer;
};

} // namespace

// The fixture: one engine over a store in a temporary folder, with in-process
// discovery, recording what its callbacks and notifications said.
struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<SyncPeerStore> peerStore;
    std::shared_ptr<ClipStore> store;
    std::unique_ptr<SyncEngine> engine;
    QStringList statuses;
    // Each list the engine passed to onPeersUpdated, in order.
    QList<QList<DiscoveredPeer>> peerUpdates;
    QList<QList<PairedDeviceRecord>> pairingUpdates;
    QList<std::optional<QString>> pins;
    // Counted by the clipStoreDidChange observer added in init.
    int notifications = 0;
    QObject observerContext;
};

namespace {

// Set in init and reset in cleanup; the observer lambda reaches the counter through this global,
// not through a capture.
std::unique_ptr<Fixture> fixture;
// Shared by every engine made without its own discovery; this is how the two engines in
// peersAreSortedAndRenamed find each other.
std::shared_ptr<net::Discovery> discovery = std::make_shared<net::InProcessDiscovery>();

// Replaces the fixture's peer store and engine. The peer store is made first because the options
// take its raw pointer. The callbacks capture f by reference, which holds because the engine is a
// member of f. With configure false the engine gets no store, as in the "no store" refusal row.
SyncEngine& makeEngine(Fixture& f, SyncEngine::Options options = {}, bool configure = true) {
    f.peerStore = std::make_unique<SyncPeerStore>(f.dir.filePath(QStringLiteral("sync-config.json")));
    if (!options.discovery) {
        options.discovery = discovery;
    }
    options.peerStore = f.peerStore.get();
    // A fixed id that Health replies are compared with.
    options.deviceId = [] { return QStringLiteral("ENGINE-DEVICE"); };
    f.engine = std::make_unique<SyncEngine>(options);
    f.engine->onStatusChanged = [&f](const QString& status) { f.statuses.append(status); };
    f.engine->onPeersUpdated = [&f](const QList<DiscoveredPeer>& peers) { f.peerUpdates.append(peers); };
    f.engine->onPairedDevicesChanged = [&f](const QList<PairedDeviceRecord>& devices) {
        f.pairingUpdates.append(devices);
    };
    f.engine->onPINChanged = [&f](const std::optional<QString>& pin) { f.pins.append(pin); };
    if (configure) {
        f.engine->configure(f.store);
    }
    return *f.engine;
}

// Polls every 10 ms for up to 10 s until listeningPort is nonzero; gives 0 if it never is, and the
// following connectTo then fails.
quint16 startEngine(Fixture& f, bool requirePIN) {
    f.engine->start(requirePIN);
    QDeadlineTimer deadline(10000);
    quint16 port = 0;
    while (!deadline.hasExpired() && (port = f.engine->listeningPort()) == 0) {
        QTest::qWait(10);
    }
    return port;
}

// Defaults to the shared trust token, which the refusal rows show is rejected once a PIN is
// required.
M pull(double since, const QString& token = SyncConstants::lanTrustToken) {
    return M{M::PullRequest{since, token}};
}

} // namespace

void TestSyncEngine::initTestCase() {
    environment = std::make_unique<TestEnvironment>();
    // Calls the default center once up front, before any test adds observers to it.
    NotificationCenter::defaultCenter();
}

void TestSyncEngine::init() {
    fixture = std::make_unique<Fixture>();
    // The store exists before any engine, since makeEngine configures the engine with f.store.
    fixture->store = std::make_shared<ClipStore>(fixture->dir.filePath(QStringLiteral("clips.sqlite")), 1000);
    NotificationCenter::defaultCenter().addObserver(NotificationCenter::clipStoreDidChange,
                                                    &fixture->observerContext,
                                                    [] { ++fixture->notifications; });
}

void TestSyncEngine::cleanup() {
    // Destroys the engine and stores before dir, which is declared first and so removes the
    // temporary folder last.
    fixture.reset();
}

void TestSyncEngine::oneConnectionServesRequestsInOrder() {
    Fixture& f = *fixture;
    // Stored before the engine starts, so the first pull returns one clip.
    QVERIFY(f.store->upsertFromSync(textClip(QStringLiteral("already here"), 1000.0, QStringLiteral("OTHER-DEVICE"))));
    makeEngine(f);
    Client client;
    QVERIFY(client.connectTo(startEngine(f, false)));

    // Health needs no token; the reply carries the peer store's device name and the fixed device
    // id.
    QCOMPARE(client.request(M{M::Health{}}),
             std::optional<M>(M{M::HealthResponse{true, f.peerStore->load().deviceName,
                                                  QStringLiteral("ENGINE-DEVICE")}}));
    const std::optional<M> pulled = client.request(pull(0));
    QVERIFY(pulled);
    QCOMPARE(std::get<M::PullResponse>(pulled->value).clips.size(), 1);
    const ClipItem pushed = textClip(QStringLiteral("pushed"), 2000.0, QStringLiteral("OTHER-DEVICE"));
    QCOMPARE(client.request(M{M::PushRequest{SyncClipPayload{pushed, {}, {}, {}}, SyncConstants::lanTrustToken}}),
             std::optional<M>(M{M::PushResponse{true}}));
    QCOMPARE(client.request(M{M::Health{}})->caseName(), QStringLiteral("healthResponse"));

    QCOMPARE(f.store->clip(pushed.id), std::optional<ClipItem>(pushed));
    // The push causes the one notification counted.
    QTRY_COMPARE(f.notifications, 1);
    QTRY_COMPARE(f.statuses.value(0), QStringLiteral("同步服务已启动（自动同步）"));
    QTRY_COMPARE(f.pairingUpdates.size(), 1);  // published at start
    // The peer store file exists on disk once the engine has started.
    QVERIFY(QFile::exists(f.peerStore->url()));
}

// Each row gives PIN mode, whether the engine got a store, a request, and the reply expected
// before the engine closes the connection.
void TestSyncEngine::refusalsAreAnsweredAndClosed_data() {
    QTest::addColumn<bool>("requirePIN");
    QTest::addColumn<bool>("configured");
    QTest::addColumn<M>("request");
    QTest::addColumn<M>("reply");
    const M unauthorized{M::ErrorReply{QStringLiteral("未授权")}};
    const SyncClipPayload clip{textClip(QStringLiteral("x"), 1.0, QStringLiteral("OTHER-DEVICE")), {}, {}, {}};
    QTest::newRow("trust token while a PIN is required") << true << true << pull(0) << unauthorized;
    QTest::newRow("unknown token") << false << true << pull(0, QStringLiteral("guess")) << unauthorized;
    QTest::newRow("no store") << false << false << pull(0) << unauthorized;
    QTest::newRow("push, unknown token")
        << false << true << M{M::PushRequest{clip, QStringLiteral("guess")}} << unauthorized;
    QTest::newRow("delete, PIN required")
        << true << true << M{M::DeleteRequest{uuidText(clip.item.id), SyncConstants::lanTrustToken}}
        << unauthorized;
    // A reply-type message sent as a request gets its own error text rather than the unauthorized
    // one.
    QTest::newRow("a reply sent as request") << false << true << M{M::PushResponse{true}}
                                             << M{M::ErrorReply{QStringLiteral("不支持的消息")}};
    QTest::newRow("pairing without a PIN on offer")
        << true << true << M{M::PairRequest{QStringLiteral("000000"), QStringLiteral("D"), QStringLiteral("N")}}
        << M{M::PairResponse{std::nullopt, QStringLiteral("配对码无效或已过期")}};
}

void TestSyncEngine::refusalsAreAnsweredAndClosed() {
    QFETCH(bool, requirePIN);
    QFETCH(bool, configured);
    QFETCH(M, request);
    QFETCH(M, reply);
    Fixture& f = *fixture;
    makeEngine(f, {}, configured);
    Client client;
    QVERIFY(client.connectTo(startEngine(f, requirePIN)));
    // health needs no token, also when a PIN is required
    QCOMPARE(client.request(M{M::Health{}})->caseName(), QStringLiteral("healthResponse"));
    // After the refusal the engine closes the connection, and nothing was stored or announced.
    QCOMPARE(client.request(request), std::optional<M>(reply));
    QVERIFY(client.closedByPeer());
    QCOMPARE(f.notifications, 0);
}

// 600 clips with createdAt 1000 to 1599. Pull since 0 gives the 500 oldest, 1000 through 1499.
// Pull since 1499 gives the other 100, 1500 through 1599, so a clip at exactly the since time is
// not returned again.
void TestSyncEngine::pullSinceZeroGivesTheOldest500() {
    Fixture& f = *fixture;
    f.store->setMaxItems(1000);
    f.store->dbQueue().write([&](sqlite::Connection&) {
        for (int i = 0; i < 600; ++i) {
            f.store->upsertFromSync(textClip(QStringLiteral("clip %1").arg(i), 1000.0 + i, QStringLiteral("OTHER-DEVICE")));
        }
    });
    makeEngine(f);
    Client client;
    QVERIFY(client.connectTo(startEngine(f, false)));
    const QList<SyncClipPayload> clips = std::get<M::PullResponse>(client.request(pull(0))->value).clips;
    QCOMPARE(clips.size(), 500);
    QCOMPARE(clips.first().item.createdAt, 1000.0);
    QCOMPARE(clips.last().item.createdAt, 1499.0);
    const QList<SyncClipPayload> rest = std::get<M::PullResponse>(client.request(pull(1499.0))->value).clips;
    QCOMPARE(rest.size(), 100);
}

void TestSyncEngine::pullStaysWithinTheFrameLimit() {
    Fixture& f = *fixture;
    // Three clips with 10 MiB images: all three would need a 42 MB frame.
    for (int i = 0; i < 3; ++i) {
        ClipItem item = textClip(QStringLiteral("image %1").arg(i), 1000.0 + i, QStringLiteral("OTHER-DEVICE"));
        item.contentType = ContentType::image;
        item.imagePath = QStringLiteral("big%1.png").arg(i);
        QFile file(AppPaths::attachmentsDirectory() + QLatin1Char('/') + *item.imagePath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(10 << 20, char('a' + i)));
        file.close();
        QVERIFY(f.store->upsertFromSync(item));
    }
    makeEngine(f);
    Client client;
    QVERIFY(client.connectTo(startEngine(f, false)));
    // A longer timeout, since this reply carries about 20 MiB.
    const std::optional<M> reply = client.request(pull(0), 60000);
    QVERIFY(reply);
    const QList<SyncClipPayload> clips = std::get<M::PullResponse>(reply->value).clips;
    QCOMPARE(clips.size(), 2);  // the oldest two; the third comes with the next pull
    QCOMPARE(clips.at(0).imageData->size(), 10 << 20);
    // The whole frame, prefix included, stays within the codec's limit.
    QVERIFY(client.lastFrameSize <= 4 + qsizetype(SyncWireCodec::maxFrameLength));
    // Since 1001 leaves only the third clip, created at 1002.
    QCOMPARE(std::get<M::PullResponse>(client.request(pull(1001.0), 60000)->value).clips.size(), 1);
}

// The engine stores pushed image bytes under a name built from the clip id plus .png, whatever
// path the sender gave and whatever format the bytes are in; a second push of the same clip is
// accepted without a new notification.
void TestSyncEngine::pushStoresOnceAndNotifies() {
    Fixture& f = *fixture;
    makeEngine(f);
    Client client;
    QVERIFY(client.connectTo(startEngine(f, false)));
    ClipItem item = textClip(QString(), 5.0, QStringLiteral("OTHER-DEVICE"));
    item.contentType = ContentType::image;
    item.plainText.reset();
    item.imagePath = QStringLiteral("sender-name.gif");
    const SyncClipPayload payload{item, {}, QByteArray("GIF89a..."), {}};
    QCOMPARE(client.request(M{M::PushRequest{payload, SyncConstants::lanTrustToken}}),
             std::optional<M>(M{M::PushResponse{true}}));
    QTRY_COMPARE(f.notifications, 1);
    const std::optional<ClipItem> stored = f.store->clip(item.id);
    QVERIFY(stored);
    QCOMPARE(stored->imagePath, std::optional<QString>(uuidText(item.id) + QStringLiteral(".png")));
    QFile file(AppPaths::attachmentsDirectory() + QLatin1Char('/') + *stored->imagePath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("GIF89a..."));

    // The same clip again: ok, nothing new, no notification.
    QCOMPARE(client.request(M{M::PushRequest{payload, SyncConstants::lanTrustToken}}),
             std::optional<M>(M{M::PushResponse{true}}));
    // A fixed wait, as the check is that no second notification arrives.
    QTest::qWait(200);
    QCOMPARE(f.notifications, 1);
}

// Every delete is answered ok. A malformed id changes nothing and sends no notification; an
// unknown but valid UUID still sends one; the lowercase id of a stored clip deletes it, so ids
// match whatever their case.
void TestSyncEngine::deleteRequests() {
    Fixture& f = *fixture;
    const ClipItem kept = textClip(QStringLiteral("kept"), 1.0, QStringLiteral("OTHER-DEVICE"));
    const ClipItem removed = textClip(QStringLiteral("removed"), 2.0, QStringLiteral("OTHER-DEVICE"));
    f.store->upsertFromSync(kept);
    f.store->upsertFromSync(removed);
    makeEngine(f);
    Client client;
    QVERIFY(client.connectTo(startEngine(f, false)));
    const M ok{M::DeleteResponse{true}};
    QCOMPARE(client.request(M{M::DeleteRequest{QStringLiteral("not-a-uuid"), SyncConstants::lanTrustToken}}),
             std::optional<M>(ok));
    QTest::qWait(200);
    QCOMPARE(f.notifications, 0);
    QCOMPARE(f.store->fetchRecent(10).size(), 2);
    QCOMPARE(client.request(M{M::DeleteRequest{uuidText(QUuid::createUuid()), SyncConstants::lanTrustToken}}),
             std::optional<M>(ok));
    QTRY_COMPARE(f.notifications, 1);
    QCOMPARE(client.request(M{M::DeleteRequest{uuidText(removed.id).toLower(), SyncConstants::lanTrustToken}}),
             std::optional<M>(ok));
    QTRY_COMPARE(f.notifications, 2);
    QCOMPARE(f.store->fetchRecent(10), QList<ClipItem>{kept});
}

// The PIN appears in a status and through onPINChanged. Pairing with it returns a UUID token that
// pulls on the same connection. The PIN works once: the tablet's later try is refused and closed.
// Removing the phone revokes its token and clears the peer store.
void TestSyncEngine::pairingWithPin() {
    Fixture& f = *fixture;
    makeEngine(f);
    const quint16 port = startEngine(f, true);
    const QString pin = f.engine->generatePairingPIN();
    QCOMPARE(f.engine->currentPairingPIN(), std::optional<QString>(pin));
    QTRY_VERIFY(f.statuses.contains(QStringLiteral("配对码 ") + pin + QStringLiteral("（5 分钟内有效）")));
    QTRY_COMPARE(f.pins.value(0), std::optional<QString>(pin));

    Client phone;
    QVERIFY(phone.connectTo(port));
    const std::optional<M> granted = phone.request(M{M::PairRequest{pin, QStringLiteral("PHONE"), QStringLiteral("手机")}});
    QVERIFY(granted);
    const std::optional<QString> token = std::get<M::PairResponse>(granted->value).token;
    QVERIFY(token && parseUuid(*token));
    // The connection stays open and the token now opens the history.
    QCOMPARE(phone.request(pull(0, *token))->caseName(), QStringLiteral("pullResponse"));
    QTRY_VERIFY(!f.pairingUpdates.isEmpty() && f.pairingUpdates.last().size() == 1);
    QCOMPARE(f.pairingUpdates.last().first().deviceName, QStringLiteral("手机"));
    QCOMPARE(f.peerStore->load().pairedDevices.first().token, *token);
    QCOMPARE(f.engine->pairedDevices().first().deviceId, QStringLiteral("PHONE"));

    Client tablet;
    QVERIFY(tablet.connectTo(port));
    QCOMPARE(tablet.request(M{M::PairRequest{pin, QStringLiteral("TABLET"), QStringLiteral("平板")}}),
             std::optional<M>(M{M::PairResponse{std::nullopt, QStringLiteral("配对码无效或已过期")}}));
    QVERIFY(tablet.closedByPeer());

    f.engine->removePairedDevice(QStringLiteral("PHONE"));
    QTRY_VERIFY(f.engine->pairedDevices().isEmpty());
    // The connection the phone paired on is still open, but its token is no longer accepted.
    QCOMPARE(phone.request(pull(0, *token)), std::optional<M>(M{M::ErrorReply{QStringLiteral("未授权")}}));
    QVERIFY(f.peerStore->load().pairedDevices.isEmpty());
}

void TestSyncEngine::startWhileRunningChangesNothing() {
    Fixture& f = *fixture;
    makeEngine(f);
    const quint16 port = startEngine(f, false);
    f.engine->start(true);  // ignored: already running, still without PIN
    Client client;
    QVERIFY(client.connectTo(port));
    QCOMPARE(client.request(pull(0))->caseName(), QStringLiteral("pullResponse"));
    // Only one started status: the second start reported nothing.
    QTRY_COMPARE(f.statuses, QStringList{QStringLiteral("同步服务已启动（自动同步）")});

    f.engine->stop();
    QTRY_COMPARE(f.statuses.last(), QStringLiteral("同步已停止"));
    QTRY_COMPARE(f.pins.value(0), std::optional<QString>());
    QVERIFY(!f.engine->isRunning());
    // The port goes back to 0 once stopped.
    QCOMPARE(f.engine->listeningPort(), 0);
    QVERIFY(client.closedByPeer());  // accepted connections end with the engine

    // Starting again after stop does take the new PIN mode.
    startEngine(f, true);
    QTRY_COMPARE(f.statuses.last(), QStringLiteral("同步服务已启动（需 PIN 配对）"));
}

// Both engines share the global discovery. f's list holds its own service as well as other's,
// sorted without regard to case: Alpha before beta, and beta before Gamma although uppercase G
// sorts before lowercase b by code.
void TestSyncEngine::peersAreSortedAndRenamed() {
    Fixture& f = *fixture;
    // A local fixture; it is destroyed at the end of this test, before cleanup resets the global
    // one.
    Fixture other;
    other.store = std::make_shared<ClipStore>(other.dir.filePath(QStringLiteral("clips.sqlite")), 100);
    makeEngine(f);
    makeEngine(other);
    f.engine->setDeviceName(QStringLiteral("beta"));
    other.engine->setDeviceName(QStringLiteral("Alpha"));
    const quint16 port = startEngine(f, true);
    const quint16 otherPort = startEngine(other, true);
    const auto names = [](const QList<DiscoveredPeer>& peers) {
        QStringList result;
        for (const DiscoveredPeer& peer : peers) {
            result.append(peer.name);
        }
        return result;
    };
    // value(size - 1) gives an empty list instead of failing while no update has arrived yet and
    // QTRY is still polling.
    QTRY_COMPARE(names(f.peerUpdates.value(f.peerUpdates.size() - 1)), (QStringList{"Alpha", "beta"}));
    const DiscoveredPeer alpha = f.peerUpdates.last().first();
    // A peer's id is its name and endpoint description joined by a hyphen.
    QCOMPARE(alpha.id, alpha.name + QLatin1Char('-') + alpha.endpointDescription);
    QVERIFY(alpha.endpointDescription.contains(QString::number(otherPort)));
    QCOMPARE(f.peerStore->load().deviceName, QStringLiteral("beta"));

    other.engine->setDeviceName(QStringLiteral("Gamma"));  // advertised again under the new name
    QTRY_COMPARE(names(f.peerUpdates.last()), (QStringList{"beta", "Gamma"}));
    Client client;
    QVERIFY(client.connectTo(other.engine->listeningPort()));
    QCOMPARE(std::get<M::HealthResponse>(client.request(M{M::Health{}})->value).deviceName,
             QStringLiteral("Gamma"));
    QVERIFY(port != 0);
}

void TestSyncEngine::idleAndSurplusConnectionsAreClosed() {
    Fixture& f = *fixture;
    SyncEngine::Options options;
    // A 1.5 s idle limit and room for two connections at once.
    options.idleTimeoutMs = 1500;
    options.maxConnections = 2;
    makeEngine(f, options);
    // PIN mode: no automatic sync with its own service takes a slot meanwhile.
    const quint16 port = startEngine(f, true);
    Client talker, silent, surplus;
    QVERIFY(silent.connectTo(port));
    // The pause makes silent the one that has been quiet longest when surplus arrives.
    QTest::qWait(100);
    QVERIFY(talker.connectTo(port));
    QCOMPARE(talker.request(M{M::Health{}})->caseName(), QStringLiteral("healthResponse"));
    // Over the limit: the newcomer takes the place of the one silent longest.
    QVERIFY(surplus.connectTo(port));
    QVERIFY(silent.closedByPeer(1000));
    QCOMPARE(surplus.request(M{M::Health{}})->caseName(), QStringLiteral("healthResponse"));
    // A peer that keeps talking is never cut off; a silent one is.
    for (int i = 0; i < 6; ++i) {
        QCOMPARE(talker.request(M{M::Health{}})->caseName(), QStringLiteral("healthResponse"));
        QTest::qWait(400);
    }
    QVERIFY(surplus.closedByPeer(100));
    QVERIFY(!talker.closedByPeer(100));
    Client later;  // the silent one's slot is free again
    QVERIFY(later.connectTo(port));
    QCOMPARE(later.request(M{M::Health{}})->caseName(), QStringLiteral("healthResponse"));
}

// The port is held by another server, so listening fails. The first status reports that, yet the
// engine then reports started and stays running with port 0.
void TestSyncEngine::listenerThatCannotBindIsReported() {
    Fixture& f = *fixture;
    QTcpServer taken;
    QVERIFY(taken.listen(QHostAddress::Any));
    SyncEngine::Options options;
    options.port = taken.serverPort();
    makeEngine(f, options);
    f.engine->start(false);
    QTRY_VERIFY(!f.statuses.isEmpty());
    QVERIFY2(f.statuses.first().startsWith(QStringLiteral("无法启动同步服务: ")), qPrintable(f.statuses.first()));
    QTRY_COMPARE(f.statuses.value(1), QStringLiteral("同步服务已启动（自动同步）"));
    QVERIFY(f.engine->isRunning());
    QCOMPARE(f.engine->listeningPort(), 0);
}

// Skipped where the Avahi daemon socket exists. Otherwise both the discovery and the listen
// failure are reported with the daemon's error text.
void TestSyncEngine::avahiWithoutDaemonIsReported() {
    if (QFile::exists(QStringLiteral("/run/avahi-daemon/socket"))) {
        QSKIP("an Avahi daemon is reachable here");
    }
    Fixture& f = *fixture;
    SyncEngine::Options options;
    options.discovery = std::make_shared<net::AvahiDiscovery>();
    SyncEngine& engine = makeEngine(f, options);
    engine.start(false);
    QTRY_VERIFY2(f.statuses.contains(QStringLiteral("发现服务失败: Daemon not running")), qPrintable(f.statuses.join(" | ")));
    QVERIFY(f.statuses.contains(QStringLiteral("监听失败: Daemon not running")));
}

// Runs the tests with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(TestSyncEngine)
