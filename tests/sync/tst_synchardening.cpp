#include "tst_synchardening.h"

#include "HostilePeer.h"
#include "SyncTestDevice.h"
#include "SyncTestPeers.h"
#include "TestEnvironment.h"
#include "capture/ContentHasher.h"
#include "platform/NotificationCenter.h"
#include "platform/Uuid.h"
#include "store/ClipStore.h"
#include "sync/SyncConstants.h"
#include "sync/SyncEngine.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <memory>

using namespace tessik;
using namespace tessik::testing;

namespace {

std::unique_ptr<TestEnvironment> environment;

// Hands a clip to the device as a peer would: pushed on `peer`, or served
// to the device's pull from a peer it has just discovered.
void deliver(const SyncClipPayload& payload, bool pulled, HostilePeer& peer) {
    if (!pulled) {
        QCOMPARE(peer.request(pushOf(payload)), std::optional<M>(M{M::PushResponse{true}}));
        return;
    }
    FakePeer source([&](const M& request) -> std::optional<M> {
        if (std::holds_alternative<M::PullRequest>(request.value)) {
            return M{M::PullResponse{{payload}, false}};
        }
        return friendly(request);
    });
    manual->publish({source.endpoint(QStringLiteral("Source"))});
    QTRY_COMPARE(source.pulls().size(), 1);
    QTest::qWait(300);
}

} // namespace

void TestSyncHardening::initTestCase() {
    environment = std::make_unique<TestEnvironment>();
    NotificationCenter::defaultCenter();
}

void TestSyncHardening::init() {
    clockNow = 1'800'000'000.0;
    manual = std::make_shared<ManualDiscovery>();
}

void TestSyncHardening::cleanup() {
    device.reset();
    manual.reset();
}

// A pairing without a stored endpoint is found by its service name, and only
// by exactly that name: any other device would get the pairing's token, which
// also opens this device's history.
void TestSyncHardening::pairedDeviceIsReachedByItsExactNameOnly_data() {
    QTest::addColumn<QString>("advertised");
    QTest::addColumn<bool>("reached");
    QTest::newRow("exact") << "lap" << true;
    QTest::newRow("prefix") << "laptop" << false;
    QTest::newRow("suffix") << "my-lap" << false;
    QTest::newRow("containing") << "laptop-evil" << false;
    QTest::newRow("other case") << "Lap" << false;
    QTest::newRow("with a domain") << "lap.local" << false;
}

void TestSyncHardening::pairedDeviceIsReachedByItsExactNameOnly() {
    QFETCH(QString, advertised);
    QFETCH(bool, reached);
    device = makeDevice({}, 1000,
                        QByteArrayLiteral(R"({"pairedDevices":[{"deviceId":"LAP-ID","deviceName":"lap",)"
                                          R"("token":"LAP-TOKEN","pairedAt":1.0}],"deviceName":"Me"})"));
    QCOMPARE(device->engine->pairedDevices().size(), 1);
    FakePeer peer(friendly);
    device->engine->start(true);
    manual->publish({peer.endpoint(advertised)});
    QTest::qWait(200);
    device->engine->pullFromAllPeers();
    device->engine->pushClip(textClip(QStringLiteral("secret"), 1.0));
    if (reached) {
        QTRY_COMPARE(peer.pulls().size(), 1);
        QTRY_COMPARE(peer.count(QStringLiteral("pushRequest")), 1);
        QCOMPARE(peer.pulls().at(0).token, QStringLiteral("LAP-TOKEN"));
    } else {
        QTest::qWait(500);
        QCOMPARE(peer.accepted, 0);  // never told anything, least of all the token
    }
}

// A peer writing requests without reading the replies: the engine reads one
// request at a time and leaves the rest in the socket, so the sender is held
// back by TCP instead of this process buffering everything it sends.
void TestSyncHardening::pipelinedRequestsWaitInTheSocket() {
    device = makeDevice();
    const quint16 port = device->start(true);
    HostilePeer flooder;
    QVERIFY(flooder.connectTo(port));
    const QByteArray health = SyncWireCodec::frame(M{M::Health{}});
    const qint64 sent = 64LL * 1024 * 1024;
    QByteArray burst;
    burst.reserve(sent);
    while (burst.size() + health.size() <= sent) {
        burst.append(health);
    }
    flooder.socket.write(burst);
    burst.clear();
    QTest::qWait(2000);
    // What left this side fits in the kernel's socket buffers; before, the
    // engine took everything (about 1 GB in 7.5 s).
    const qint64 taken = sent - flooder.socket.bytesToWrite();
    QVERIFY2(taken < 32LL * 1024 * 1024, qPrintable(QString::number(taken)));
    // The connection still works once the peer reads its replies.
    QVERIFY(flooder.readFrame(5000).has_value());
    QVERIFY(healthLatency(port) >= 0);
}

// Bodies above the small-frame size are read only while the request budget
// has room for them; the others wait in their sockets, and a health check on
// a new connection is answered at once all the same.
void TestSyncHardening::largeFramesWaitForRoomAndHealthStaysFast() {
    device = makeDevice();  // the default budget: 64 MiB
    const quint16 port = device->start(true);
    constexpr quint32 frame = 30u * 1024 * 1024;
    std::vector<std::unique_ptr<HostilePeer>> hogs;
    for (int i = 0; i < 5; ++i) {
        hogs.push_back(std::make_unique<HostilePeer>());
        QVERIFY(hogs.back()->connectTo(port));
        // Everything but the last byte, so an admitted body stays admitted.
        hogs.back()->startFrame(frame, QByteArray(), QByteArrayLiteral("x"), frame - 1);
    }
    const auto admitted = [&] {
        return std::count_if(hogs.begin(), hogs.end(), [](const auto& hog) { return hog->bodyDone(); });
    };
    QElapsedTimer timer;
    timer.start();
    while (admitted() < 2 && timer.elapsed() < 20000) {
        pumpFor(hogs, 50);
    }
    pumpFor(hogs, 1500);
    QCOMPARE(admitted(), 2);  // two bodies of 30 MiB fit in 64 MiB, a third does not
    for (const auto& hog : hogs) {
        QVERIFY2(hog->bodyDone() || hog->bodyWritten() < 20 * 1024 * 1024,
                 qPrintable(QString::number(hog->bodyWritten())));
    }
    const qint64 latency = healthLatency(port);
    QVERIFY2(latency >= 0 && latency < 1000, qPrintable(QString::number(latency)));

    // Room made by one that leaves goes to the next in line.
    const auto first = std::find_if(hogs.begin(), hogs.end(), [](const auto& hog) { return hog->bodyDone(); });
    (*first)->socket.abort();
    hogs.erase(first);
    timer.restart();
    while (admitted() < 2 && timer.elapsed() < 20000) {
        pumpFor(hogs, 50);
    }
    QCOMPARE(admitted(), 2);
}

// Frames that are valid JSON of millions of tiny values are refused before
// Qt builds a tree of them, so they neither hold the engine's thread for
// seconds nor cost hundreds of megabytes.
void TestSyncHardening::floodOfDeepFramesDoesNotStallTheEngine() {
    device = makeDevice();
    const quint16 port = device->start(true);
    constexpr quint32 frame = SyncWireCodec::maxFrameLength - 1;
    std::vector<std::unique_ptr<HostilePeer>> flooders;
    for (int i = 0; i < 4; ++i) {
        flooders.push_back(std::make_unique<HostilePeer>());
        QVERIFY(flooders.back()->connectTo(port));
        flooders.back()->startFrame(frame, QByteArrayLiteral("{\"health\":{\"x\":["), QByteArrayLiteral("0,"));
    }
    qint64 worst = 0;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 60000) {
        pumpFor(flooders, 100);
        const qint64 latency = healthLatency(port);
        QVERIFY(latency >= 0);
        worst = std::max(worst, latency);
        if (std::all_of(flooders.begin(), flooders.end(),
                        [](const auto& f) { return f->socket.state() == QAbstractSocket::UnconnectedState; })) {
            break;
        }
    }
    for (const auto& flooder : flooders) {
        QVERIFY(flooder->bodyDone());
        QVERIFY(flooder->closedByPeer(5000));  // refused as unreadable
    }
    QVERIFY2(worst < 1000, qPrintable(QString::number(worst)));
}

// A request must be complete a while after its first byte, and longer for a
// larger body: a trickle is cut off, a large push on a slow but steady link
// goes through.
void TestSyncHardening::requestMustCompleteInTime_data() {
    QTest::addColumn<int>("imageBytes");
    QTest::addColumn<int>("bytesPerTick");
    QTest::addColumn<bool>("answered");
    QTest::newRow("a small request, a byte at a time") << 0 << 1 << false;
    QTest::newRow("a 2 MiB push at about 1.3 MiB/s") << 2 * 1024 * 1024 << 64 * 1024 << true;
}

void TestSyncHardening::requestMustCompleteInTime() {
    QFETCH(int, imageBytes);
    QFETCH(int, bytesPerTick);
    QFETCH(bool, answered);
    SyncEngine::Options options;
    options.frameDeadlineMs = 600;
    options.frameBytesPerSecond = 1024 * 1024;
    device = makeDevice(options);
    const quint16 port = device->start(false);
    const ClipItem item = textClip(QStringLiteral("slow"), clockNow.load());
    const QByteArray bytes = SyncWireCodec::frame(
        pushOf(SyncClipPayload{item, std::nullopt,
                               imageBytes ? std::optional<QByteArray>(QByteArray(imageBytes, 'i')) : std::nullopt,
                               std::nullopt}));
    HostilePeer peer;
    QVERIFY(peer.connectTo(port));
    QElapsedTimer timer;
    timer.start();
    qint64 at = 0;
    while (at < bytes.size() && peer.socket.state() == QAbstractSocket::ConnectedState &&
           timer.elapsed() < 10000) {
        peer.sendRaw(bytes.mid(at, bytesPerTick));
        at += bytesPerTick;
        QTest::qWait(50);
    }
    if (answered) {
        QCOMPARE(peer.readFrame(5000), std::optional<M>(M{M::PushResponse{true}}));
        QVERIFY2(timer.elapsed() > 1000, "the push took longer than the base time");
        QCOMPARE(device->store->clip(item.id).has_value(), true);
    } else {
        QVERIFY(peer.closedByPeer(3000));
        QVERIFY2(at < bytes.size(), "cut off before the request was complete");
        QVERIFY(!device->store->clip(item.id).has_value());
    }
}

// With every slot taken, a new connection displaces the one that has been
// silent longest instead of being turned away.
void TestSyncHardening::newcomerDisplacesTheSilentLongest() {
    SyncEngine::Options options;
    options.maxConnections = 3;
    device = makeDevice(options);
    const quint16 port = device->start(true);
    HostilePeer oldest, silent, talker;
    QVERIFY(oldest.connectTo(port));
    QTest::qWait(150);
    QVERIFY(silent.connectTo(port));
    QVERIFY(talker.connectTo(port));
    QTest::qWait(150);
    QVERIFY(talker.request(M{M::Health{}}).has_value());

    const qint64 latency = healthLatency(port);
    QVERIFY2(latency >= 0 && latency < 1000, qPrintable(QString::number(latency)));
    QVERIFY(oldest.closedByPeer(2000));
    QVERIFY(!talker.closedByPeer(200));
    QVERIFY(talker.request(M{M::Health{}}).has_value());
}

// A clip that is already here keeps its files whatever a peer sends under
// its id, pushed or pulled; a new clip's files are in place and nothing
// staged is left behind.
void TestSyncHardening::arrivingClipNeverChangesExistingFiles_data() {
    QTest::addColumn<bool>("pulled");
    QTest::newRow("pushed") << false;
    QTest::newRow("pulled") << true;
}

void TestSyncHardening::arrivingClipNeverChangesExistingFiles() {
    QFETCH(bool, pulled);
    device = makeDevice();
    const quint16 port = device->start(false);
    ClipItem image = textClip(QString(), clockNow.load() - 100);
    image.contentType = ContentType::image;
    image.plainText = std::nullopt;
    const SyncClipPayload original{image, QByteArrayLiteral("{\\rtf1 original}"), QByteArrayLiteral("original png"),
                                   QByteArrayLiteral("original thumb")};
    HostilePeer peer;
    QVERIFY(peer.connectTo(port));
    QCOMPARE(peer.request(pushOf(original)), std::optional<M>(M{M::PushResponse{true}}));
    const QString stem = uuidText(image.id);
    QCOMPARE(device->attachment(stem + QStringLiteral(".png")), QByteArrayLiteral("original png"));
    QCOMPARE(device->attachment(stem + QStringLiteral(".rtf")), QByteArrayLiteral("{\\rtf1 original}"));
    QCOMPARE(device->attachment(stem + QStringLiteral("_thumb.jpg")), QByteArrayLiteral("original thumb"));

    const SyncClipPayload forged{image, QByteArrayLiteral("forged"), QByteArrayLiteral("forged png"),
                                 QByteArrayLiteral("forged thumb")};
    deliver(forged, pulled, peer);
    QCOMPARE(device->attachment(stem + QStringLiteral(".png")), QByteArrayLiteral("original png"));
    QCOMPARE(device->attachment(stem + QStringLiteral(".rtf")), QByteArrayLiteral("{\\rtf1 original}"));
    QCOMPARE(device->attachment(stem + QStringLiteral("_thumb.jpg")), QByteArrayLiteral("original thumb"));
    const QStringList files = QDir(device->attachments()).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(files.size(), 3);  // nothing staged left behind
    for (const QString& name : files) {
        QCOMPARE(QFile::permissions(QDir(device->attachments()).filePath(name)),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
    }
}

// A captured image is stored under a random name that is not its clip's id,
// and a pull shows that name. A new clip whose id equals it, pushed or
// pulled, is stored with files of its own: the local image and thumbnail
// keep their bytes.
void TestSyncHardening::newClipNamedLikeALocalFileLeavesItAlone_data() {
    QTest::addColumn<bool>("pulled");
    QTest::newRow("pushed") << false;
    QTest::newRow("pulled") << true;
}

void TestSyncHardening::newClipNamedLikeALocalFileLeavesItAlone() {
    QFETCH(bool, pulled);
    device = makeDevice();
    const QUuid stem = QUuid::createUuid();
    ClipItem local = textClip(QString(), clockNow.load() - 100, QStringLiteral("THIS-DEVICE"));
    local.contentType = ContentType::image;
    local.plainText = std::nullopt;
    local.imagePath = uuidText(stem) + QStringLiteral(".png");
    local.thumbnailPath = uuidText(stem) + QStringLiteral("_thumb.jpg");
    for (const auto& [name, bytes] : {std::pair{*local.imagePath, QByteArrayLiteral("local png")},
                                      std::pair{*local.thumbnailPath, QByteArrayLiteral("local thumb")}}) {
        QFile file(QDir(device->attachments()).filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QVERIFY(device->store->insert(local));
    const quint16 port = device->start(false);

    // What a pull shows: the local image's name.
    HostilePeer peer;
    QVERIFY(peer.connectTo(port));
    const std::optional<M> shown = peer.request(pullOf(0));
    QVERIFY(shown);
    QCOMPARE(std::get<M::PullResponse>(shown->value).clips.value(0).item.imagePath, local.imagePath);

    ClipItem forgedItem = textClip(QString(), clockNow.load() - 50);
    forgedItem.id = stem;  // named like the local files
    forgedItem.contentType = ContentType::image;
    forgedItem.plainText = std::nullopt;
    const SyncClipPayload forged{forgedItem, std::nullopt, QByteArrayLiteral("forged png"),
                                 QByteArrayLiteral("forged thumb")};
    deliver(forged, pulled, peer);
    QCOMPARE(device->attachment(*local.imagePath), QByteArrayLiteral("local png"));
    QCOMPARE(device->attachment(*local.thumbnailPath), QByteArrayLiteral("local thumb"));
    const std::optional<ClipItem> arrived = device->store->clip(stem);
    QVERIFY(arrived && arrived->imagePath && arrived->thumbnailPath);
    QVERIFY(*arrived->imagePath != *local.imagePath);
    QVERIFY(*arrived->thumbnailPath != *local.thumbnailPath);
    QCOMPARE(device->attachment(*arrived->imagePath), QByteArrayLiteral("forged png"));
    QCOMPARE(device->attachment(*arrived->thumbnailPath), QByteArrayLiteral("forged thumb"));

    // Each clip takes only its own files when it goes.
    device->store->deleteClip(stem);
    QCOMPARE(device->attachment(*local.imagePath), QByteArrayLiteral("local png"));
    QCOMPARE(QDir(device->attachments()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

// Arriving clips dated far ahead are stored with the arrival time and every
// arriving clip is stored unpinned: a peer can neither push this device's own
// clips out of the history nor grow it past its limit.
void TestSyncHardening::arrivingClipsCannotDecidePruning_data() {
    QTest::addColumn<double>("offset");
    QTest::addColumn<bool>("keepsDate");
    QTest::newRow("ten years ahead") << 10 * 365 * 86400.0 << false;
    QTest::newRow("six minutes ahead") << 360.0 << false;
    QTest::newRow("four minutes ahead") << 240.0 << true;
    QTest::newRow("a day ago") << -86400.0 << true;
}

void TestSyncHardening::arrivingClipsCannotDecidePruning() {
    QFETCH(double, offset);
    QFETCH(bool, keepsDate);
    device = makeDevice({}, 5);
    const quint16 port = device->start(false);
    HostilePeer peer;
    QVERIFY(peer.connectTo(port));
    QList<ClipItem> arrived;
    for (int i = 0; i < 8; ++i) {
        ClipItem item = textClip(QStringLiteral("from the peer %1").arg(i), clockNow.load() + offset + i);
        item.isPinned = true;
        arrived.append(item);
        QCOMPARE(peer.request(pushOf(SyncClipPayload{item, {}, {}, {}})),
                 std::optional<M>(M{M::PushResponse{true}}));
    }
    QCOMPARE(device->store->fetchRecent(100).size(), 5);  // the limit holds
    const std::optional<ClipItem> last = device->store->clip(arrived.last().id);
    QVERIFY(last);
    QVERIFY(!last->isPinned);
    QCOMPARE(last->createdAt, keepsDate ? arrived.last().createdAt : clockNow.load());
    ClipItem expected = arrived.last();  // everything else as sent
    expected.isPinned = false;
    expected.createdAt = last->createdAt;
    QCOMPARE(*last, expected);

    // This device's next copies are newer than anything that arrived ahead
    // of its clock, so they stay.
    clockNow = clockNow + 1;
    const ClipItem mine = textClip(QStringLiteral("copied here"), clockNow.load() + 0.5);
    QVERIFY(device->store->insert(mine));
    if (!keepsDate || offset < 0) {
        QVERIFY(device->store->clip(mine.id).has_value());
    }
}

// A peer pushing clip after clip into a full history: the rows it pushes out
// take their files with them at once, so the folder holds only the files of
// the clips the history keeps.
void TestSyncHardening::prunedArrivalsTakeTheirFiles() {
    device = makeDevice({}, 3);
    const quint16 port = device->start(false);
    HostilePeer peer;
    QVERIFY(peer.connectTo(port));
    QList<ClipItem> pushed;
    for (int i = 0; i < 8; ++i) {
        ClipItem image = textClip(QString(), clockNow.load() - 100 + i);
        image.contentType = ContentType::image;
        image.plainText = std::nullopt;
        pushed.append(image);
        const SyncClipPayload payload{image, std::nullopt, QByteArray(64 * 1024, char('a' + i)),
                                      QByteArrayLiteral("thumb")};
        QCOMPARE(peer.request(pushOf(payload)), std::optional<M>(M{M::PushResponse{true}}));
    }
    QStringList expected;
    for (const ClipItem& kept : pushed.mid(5)) {
        QVERIFY(device->store->clip(kept.id).has_value());
        expected << uuidText(kept.id) + QStringLiteral(".png") << uuidText(kept.id) + QStringLiteral("_thumb.jpg");
    }
    expected.sort();
    QCOMPARE(QDir(device->attachments()).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
}

// One bad record costs only itself; a file that cannot be read at all is
// kept aside, under a name the status line gives, before anything new is
// written in its place.
void TestSyncHardening::badPeerFileLosesNoPairing_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("pairings");
    QTest::addColumn<bool>("setAside");
    const QByteArray good1 = R"({"deviceId":"D1","deviceName":"One","token":"T1","pairedAt":1.0})";
    const QByteArray good2 = R"({"deviceId":"D2","deviceName":"Two","token":"T2","pairedAt":2.0})";
    const QByteArray noToken = R"({"deviceId":"D3","deviceName":"Three","pairedAt":3.0})";
    QTest::newRow("a record without its token")
        << QByteArray(R"({"pairedDevices":[)" + good1 + "," + noToken + "," + good2 + R"(],"deviceName":"Me"})")
        << 2 << false;
    QTest::newRow("a record that is no object")
        << QByteArray(R"({"pairedDevices":[)" + good1 + R"(,42],"deviceName":"Me"})") << 1 << false;
    QTest::newRow("no device name")
        << QByteArray(R"({"pairedDevices":[)" + good1 + R"(]})") << 1 << false;
    QTest::newRow("cut off") << QByteArray(R"({"pairedDevices":[)" + good1) << 0 << true;
    QTest::newRow("pairings not a list") << QByteArray(R"({"pairedDevices":{},"deviceName":"Me"})") << 0 << true;
}

void TestSyncHardening::badPeerFileLosesNoPairing() {
    QFETCH(QByteArray, content);
    QFETCH(int, pairings);
    QFETCH(bool, setAside);
    device = makeDevice({}, 1000, content);
    QCOMPARE(device->engine->pairedDevices().size(), pairings);
    device->start(true);
    QTRY_VERIFY(!device->statuses.isEmpty());
    QTest::qWait(200);
    const QStringList aside = QDir(device->dir.path()).entryList({QStringLiteral("sync-config.json.bad-*")});
    if (setAside) {
        QCOMPARE(aside.size(), 1);
        QFile kept(device->dir.filePath(aside.first()));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), content);
        QVERIFY2(device->statuses.last().contains(aside.first()), qPrintable(device->statuses.join('|')));
    } else {
        QVERIFY(aside.isEmpty());
        QCOMPARE(device->statuses.last(), QStringLiteral("同步服务已启动（需 PIN 配对）"));
    }
    // What start-up wrote in its place holds the pairings that were read.
    QCOMPARE(device->peers->load().pairedDevices.size(), pairings);
}

QTEST_GUILESS_MAIN(TestSyncHardening)
