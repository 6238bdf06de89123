#include "tst_synchardening.h"

#include "HostilePeer.h"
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
std::atomic<double> clockNow{1'800'000'000.0};

// One engine over its own store, peer file and attachments folder.
struct Device {
    QTemporaryDir dir;
    std::unique_ptr<SyncPeerStore> peers;
    std::shared_ptr<ClipStore> store;
    std::unique_ptr<SyncEngine> engine;
    QStringList statuses;

    QString attachments() const { return dir.filePath(QStringLiteral("attachments")); }
    QByteArray attachment(const QString& name) const {
        QFile file(QDir(attachments()).filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    quint16 start(bool requirePIN) {
        engine->start(requirePIN);
        QDeadlineTimer deadline(10000);
        quint16 port = 0;
        while (!deadline.hasExpired() && (port = engine->listeningPort()) == 0) {
            QTest::qWait(10);
        }
        return port;
    }
};

std::shared_ptr<ManualDiscovery> manual;
std::unique_ptr<Device> device;

std::unique_ptr<Device> makeDevice(SyncEngine::Options options = {}, int historyLimit = 1000,
                                   const std::optional<QByteArray>& peerFile = std::nullopt) {
    auto d = std::make_unique<Device>();
    QDir(d->dir.path()).mkpath(QStringLiteral("attachments"));
    const QString peerPath = d->dir.filePath(QStringLiteral("sync-config.json"));
    if (peerFile) {
        QFile file(peerPath);
        file.open(QIODevice::WriteOnly);
        file.write(*peerFile);
    }
    d->peers = std::make_unique<SyncPeerStore>(peerPath);
    d->store = std::make_shared<ClipStore>(d->dir.filePath(QStringLiteral("clips.sqlite")), historyLimit);
    if (!options.discovery) {
        options.discovery = manual;
    }
    options.peerStore = d->peers.get();
    if (!options.deviceId) {
        options.deviceId = [] { return QStringLiteral("THIS-DEVICE"); };
    }
    options.clock = [] { return clockNow.load(); };
    options.attachmentsFolder = d->attachments();
    d->engine = std::make_unique<SyncEngine>(options);
    d->engine->onStatusChanged = [raw = d.get()](const QString& status) { raw->statuses.append(status); };
    d->engine->configure(d->store);
    return d;
}

M pushOf(const SyncClipPayload& payload) {
    return M{M::PushRequest{payload, SyncConstants::lanTrustToken}};
}

M pullOf(double since, const std::optional<QString>& afterId = std::nullopt) {
    return M{M::PullRequest{since, SyncConstants::lanTrustToken, afterId}};
}

// An image clip whose image file of `bytes` bytes is in the device's folder.
ClipItem storedImage(Device& d, TimePoint createdAt, qint64 bytes, char fill) {
    ClipItem image = textClip(QString(), createdAt);
    image.contentType = ContentType::image;
    image.plainText = std::nullopt;
    image.imagePath = uuidText(image.id) + QStringLiteral(".png");
    QFile file(QDir(d.attachments()).filePath(*image.imagePath));
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QByteArray(bytes, fill));
    }
    d.store->upsertFromSync(image);
    return image;
}

// This process's resident memory in bytes.
qint64 residentBytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
        }
    }
    return 0;
}

QSet<QUuid> idsOf(ClipStore& store) {
    QSet<QUuid> ids;
    for (const ClipItem& item : store.fetchRecent(100'000)) {
        ids.insert(item.id);
    }
    return ids;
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
    if (pulled) {
        FakePeer source([&](const M& request) -> std::optional<M> {
            if (std::holds_alternative<M::PullRequest>(request.value)) {
                return M{M::PullResponse{{forged}, false}};
            }
            return friendly(request);
        });
        manual->publish({source.endpoint(QStringLiteral("Source"))});
        QTRY_COMPARE(source.pulls().size(), 1);
        QTest::qWait(300);
    } else {
        QCOMPARE(peer.request(pushOf(forged)), std::optional<M>(M{M::PushResponse{true}}));
    }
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
    if (pulled) {
        FakePeer source([&](const M& request) -> std::optional<M> {
            if (std::holds_alternative<M::PullRequest>(request.value)) {
                return M{M::PullResponse{{forged}, false}};
            }
            return friendly(request);
        });
        manual->publish({source.endpoint(QStringLiteral("Source"))});
        QTRY_VERIFY(device->store->clip(stem).has_value());
    } else {
        QCOMPARE(peer.request(pushOf(forged)), std::optional<M>(M{M::PushResponse{true}}));
    }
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

// The next automatic pull from a device asks for what comes after the last
// clip received from it, in that device's own times: a reply cut off at its
// limit, a failed pull and a clock running behind lose nothing.
void TestSyncHardening::pullMarkFollowsTheClipsReceived() {
    device = makeDevice();
    // The peer's clock runs an hour behind; it answers at most two clips at a
    // time and says it has no more (so each sync makes one pull), and fails
    // the pulls the test says.
    const double peerNow = clockNow.load() - 3600;
    QList<ClipItem> theirs;
    for (int i = 0; i < 5; ++i) {
        theirs.append(textClip(QStringLiteral("theirs %1").arg(i), peerNow + i));
    }
    bool failNext = false;
    FakePeer peer([&](const M& request) -> std::optional<M> {
        if (const auto* pull = std::get_if<M::PullRequest>(&request.value)) {
            if (std::exchange(failNext, false)) {
                return M{M::ErrorReply{QStringLiteral("busy")}};
            }
            M::PullResponse reply;
            reply.more = false;
            for (const ClipItem& item : theirs) {
                if (item.createdAt > pull->since && reply.clips.size() < 2) {
                    reply.clips.append(SyncClipPayload{item, {}, {}, {}});
                }
            }
            return M{reply};
        }
        return friendly(request);
    });
    device->engine->start(false);
    const auto syncOnce = [&](int expectedPulls) {
        clockNow = clockNow + 30;  // past the 20 s between automatic syncs
        manual->publish({peer.endpoint(QStringLiteral("Peer"))});
        QTRY_COMPARE(peer.pulls().size(), expectedPulls);
        QTest::qWait(150);
    };
    syncOnce(1);
    QCOMPARE(peer.pulls().at(0).since, 0.0);
    failNext = true;
    syncOnce(2);
    QCOMPARE(peer.pulls().at(1).since, theirs.at(1).createdAt);  // after the last clip received
    syncOnce(3);
    QCOMPARE(peer.pulls().at(2).since, theirs.at(1).createdAt);  // the failed pull moved nothing
    syncOnce(4);
    QCOMPARE(peer.pulls().at(3).since, theirs.at(3).createdAt);
    for (const ClipItem& item : theirs) {
        QTRY_VERIFY(device->store->clip(item.id).has_value());
    }
}

// A clip whose encoding alone exceeds the frame limit is left out of every
// pull reply, and the clips after it still go.
void TestSyncHardening::clipTooLargeForAFrameIsSkipped() {
    device = makeDevice();
    ClipItem huge = textClip(QString(), 100.0);
    huge.contentType = ContentType::image;
    huge.plainText = std::nullopt;
    huge.imagePath = QStringLiteral("huge.png");
    {
        QFile file(QDir(device->attachments()).filePath(QStringLiteral("huge.png")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(SyncWireCodec::maxFrameLength * 3 / 4 + 1024));  // Base64 makes it too large
    }
    const ClipItem newer = textClip(QStringLiteral("newer"), 200.0);
    QVERIFY(device->store->upsertFromSync(huge));
    QVERIFY(device->store->upsertFromSync(newer));
    const quint16 port = device->start(true);
    device->engine->pushClip(huge);  // nowhere to go, and no frame could carry it anyway
    HostilePeer peer;
    QVERIFY(peer.connectTo(port));
    const std::optional<M> reply = peer.request(M{M::PullRequest{0, SyncConstants::lanTrustToken}});
    QVERIFY(!reply.has_value() || reply->caseName() == QLatin1String("error"));  // PIN mode: refused
    device->engine->setRequirePIN(false);
    HostilePeer again;
    QVERIFY(again.connectTo(port));
    for (int i = 0; i < 2; ++i) {  // the same every time
        const std::optional<M> pulled = again.request(M{M::PullRequest{0, SyncConstants::lanTrustToken}});
        QVERIFY(pulled);
        const auto& clips = std::get<M::PullResponse>(pulled->value).clips;
        QCOMPARE(clips.size(), 1);
        QCOMPARE(clips.first().item.id, newer.id);
    }
}

// A device pulling from another gets every clip, whatever cuts the replies
// (their count, the frame size) and however many clips share one time: it
// goes on from the last clip it got, ties broken by id.
void TestSyncHardening::devicesConvergeWhateverTheReplyLimit_data() {
    QTest::addColumn<int>("clips");
    QTest::addColumn<bool>("oneTime");
    QTest::addColumn<int>("imageBytes");  // 0: text clips
    QTest::addColumn<int>("replyClips");
    QTest::newRow("2,000 clips, replies of 500") << 2000 << false << 0 << 500;
    QTest::newRow("600 clips of one time, replies of 500") << 600 << true << 0 << 500;
    QTest::newRow("50 clips of one time, replies of 7") << 50 << true << 0 << 7;
    QTest::newRow("40 images of 1 MiB, replies cut by the frame size") << 40 << false << 1024 * 1024 << 500;
}

void TestSyncHardening::devicesConvergeWhateverTheReplyLimit() {
    QFETCH(int, clips);
    QFETCH(bool, oneTime);
    QFETCH(int, imageBytes);
    QFETCH(int, replyClips);
    SyncEngine::Options sourceOptions;
    sourceOptions.pullReplyClips = replyClips;
    sourceOptions.deviceId = [] { return QStringLiteral("SOURCE-DEVICE"); };
    const std::unique_ptr<Device> source = makeDevice(sourceOptions, 5000);
    const double base = clockNow.load() - 10'000;
    QList<ClipItem> images;
    for (int i = 0; i < clips; ++i) {
        const double at = oneTime ? base : base + i;
        if (imageBytes > 0) {
            images.append(storedImage(*source, at, imageBytes, char('a' + i % 26)));
        } else {
            QVERIFY(source->store->upsertFromSync(textClip(QStringLiteral("clip %1").arg(i), at)));
        }
    }
    const quint16 port = source->start(false);
    device = makeDevice({}, 5000);
    device->engine->start(false);
    QElapsedTimer timer;
    timer.start();
    manual->publish({net::BrowseResult{QStringLiteral("Source"), QStringLiteral("Source@loopback"),
                                       QStringLiteral("127.0.0.1"), port, std::nullopt}});
    QTRY_VERIFY_WITH_TIMEOUT(device->store->fetchRecent(100'000).size() == clips, 120'000);
    qInfo("converged: %d clips in %lld ms", clips, static_cast<long long>(timer.elapsed()));
    QCOMPARE(idsOf(*device->store), idsOf(*source->store));
    for (const ClipItem& image : images) {
        const QString name = uuidText(image.id) + QStringLiteral(".png");
        QCOMPARE(device->attachment(name), source->attachment(*image.imagePath));
    }
}

// What a plain peer asks (no afterId) gets today's answer: the clips created
// after `since`, oldest first, at most a reply's worth. The continuation
// (afterId) gives the rest of the clips that share the last one's time,
// none of them twice.
void TestSyncHardening::pullContinuesPastClipsOfOneTime() {
    device = makeDevice({}, 1000);
    const double at = clockNow.load() - 100;
    for (int i = 0; i < 600; ++i) {
        QVERIFY(device->store->upsertFromSync(textClip(QStringLiteral("tie %1").arg(i), at)));
    }
    const quint16 port = device->start(false);
    HostilePeer peer;
    QVERIFY(peer.connectTo(port));
    const auto pulled = [&](const M& request) {
        const std::optional<M> reply = peer.request(request);
        return reply ? std::get<M::PullResponse>(reply->value) : M::PullResponse{{}, false};
    };
    const M::PullResponse first = pulled(pullOf(0));
    QCOMPARE(first.clips.size(), 500);
    QCOMPARE(first.more, std::optional<bool>(true));
    const M::PullResponse plain = pulled(pullOf(at));
    QCOMPARE(plain.clips.size(), 0);  // strictly after the time, as plain peers expect
    const QString lastId = uuidText(first.clips.last().item.id);
    const M::PullResponse rest = pulled(pullOf(at, lastId.toLower()));
    QCOMPARE(rest.more, std::optional<bool>(false));
    QSet<QUuid> ids;
    for (const auto& clip : first.clips + rest.clips) {
        ids.insert(clip.item.id);
    }
    QCOMPARE(ids.size(), 600);
    QCOMPARE(ids, idsOf(*device->store));
}

// Peers that ask for a pull and never read the reply: each reply holds at
// most one piece in this process, health stays fast, and a reader that does
// read gets its whole reply.
void TestSyncHardening::unreadPullRepliesStayWithinTheBudget() {
    device = makeDevice({}, 1000);
    for (int i = 0; i < 120; ++i) {
        storedImage(*device, clockNow.load() - 1000 + i, 256 * 1024, char('a' + i % 26));
    }
    const quint16 port = device->start(false);
    QTest::qWait(200);
    const qint64 idle = residentBytes();
    std::vector<std::unique_ptr<HostilePeer>> readers;
    for (int i = 0; i < 64; ++i) {
        readers.push_back(std::make_unique<HostilePeer>());
        QVERIFY(readers.back()->connectTo(port));
        readers.back()->socket.setReadBufferSize(4096);  // takes nothing more: the reply waits
        readers.back()->sendRaw(SyncWireCodec::frame(pullOf(0)));
    }
    QList<qint64> latencies;
    qint64 peak = 0;
    for (int i = 0; i < 40; ++i) {
        QTest::qWait(50);
        latencies.append(healthLatency(port));
        peak = std::max(peak, residentBytes() - idle);
    }
    std::sort(latencies.begin(), latencies.end());
    qInfo("64 unread pull replies: %lld MB above idle, health median %lld ms, max %lld ms",
          static_cast<long long>(peak / 1'000'000), static_cast<long long>(latencies.at(latencies.size() / 2)),
          static_cast<long long>(latencies.last()));
    QVERIFY(latencies.first() >= 0);
    QVERIFY2(latencies.last() < 200, qPrintable(QString::number(latencies.last())));
    // Each reply is some 32 MiB: held whole, they came to about 2 GB.
    QVERIFY2(peak < 150'000'000, qPrintable(QString::number(peak)));

    HostilePeer reader;
    QVERIFY(reader.connectTo(port));
    const std::optional<M> reply = reader.request(pullOf(0), 60'000);
    QVERIFY(reply);
    const auto& response = std::get<M::PullResponse>(reply->value);
    QVERIFY(response.clips.size() > 50 && response.clips.size() < 120);  // cut by the frame size
    QCOMPARE(response.more, std::optional<bool>(true));
    QCOMPARE(response.clips.first().imageData, std::optional<QByteArray>(QByteArray(256 * 1024, 'a')));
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
