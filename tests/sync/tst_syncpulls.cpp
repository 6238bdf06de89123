#include "tst_syncpulls.h"

#include "HostilePeer.h"
#include "SyncTestDevice.h"
#include "SyncTestPeers.h"
#include "TestEnvironment.h"
#include "platform/NotificationCenter.h"

#include <QElapsedTimer>

#include <algorithm>

using namespace tessik;
using namespace tessik::testing;

namespace {

std::unique_ptr<TestEnvironment> environment;

} // namespace

void TestSyncPulls::initTestCase() {
    environment = std::make_unique<TestEnvironment>();
    NotificationCenter::defaultCenter();
}

void TestSyncPulls::init() {
    clockNow = 1'800'000'000.0;
    manual = std::make_shared<ManualDiscovery>();
}

void TestSyncPulls::cleanup() {
    device.reset();
    manual.reset();
}

// The next automatic pull from a device asks for what comes after the last
// clip received from it, in that device's own times: a reply cut off at its
// limit, a failed pull and a clock running behind lose nothing.
void TestSyncPulls::pullMarkFollowsTheClipsReceived() {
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
void TestSyncPulls::clipTooLargeForAFrameIsSkipped() {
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
void TestSyncPulls::devicesConvergeWhateverTheReplyLimit_data() {
    QTest::addColumn<int>("clips");
    QTest::addColumn<bool>("oneTime");
    QTest::addColumn<int>("imageBytes");  // 0: text clips
    QTest::addColumn<int>("replyClips");
    QTest::newRow("2,000 clips, replies of 500") << 2000 << false << 0 << 500;
    QTest::newRow("600 clips of one time, replies of 500") << 600 << true << 0 << 500;
    QTest::newRow("50 clips of one time, replies of 7") << 50 << true << 0 << 7;
    QTest::newRow("40 images of 1 MiB, replies cut by the frame size") << 40 << false << 1024 * 1024 << 500;
}

void TestSyncPulls::devicesConvergeWhateverTheReplyLimit() {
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
    source->store->writeBatch([&] {  // one commit for the fixture
        for (int i = 0; i < clips; ++i) {
            const double at = oneTime ? base : base + i;
            if (imageBytes > 0) {
                images.append(storedImage(*source, at, imageBytes, char('a' + i % 26)));
            } else {
                source->store->upsertFromSync(textClip(QStringLiteral("clip %1").arg(i), at));
            }
        }
    });
    QCOMPARE(source->store->fetchRecent(100'000).size(), clips);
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
void TestSyncPulls::pullContinuesPastClipsOfOneTime() {
    device = makeDevice({}, 1000);
    const double at = clockNow.load() - 100;
    device->store->writeBatch([&] {
        for (int i = 0; i < 600; ++i) {
            device->store->upsertFromSync(textClip(QStringLiteral("tie %1").arg(i), at));
        }
    });
    QCOMPARE(device->store->fetchRecent(1000).size(), 600);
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
void TestSyncPulls::unreadPullRepliesStayWithinTheBudget() {
    device = makeDevice({}, 1000);
    device->store->writeBatch([&] {
        for (int i = 0; i < 120; ++i) {
            storedImage(*device, clockNow.load() - 1000 + i, 256 * 1024, char('a' + i % 26));
        }
    });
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
    // Each reply is some 32 MiB: held whole, they came to about 2 GB. The
    // address sanitizer keeps up to 256 MiB of freed blocks in quarantine.
#if defined(__SANITIZE_ADDRESS__)
    constexpr qint64 bound = 150'000'000 + 256 * 1024 * 1024;
#else
    constexpr qint64 bound = 150'000'000;
#endif
    QVERIFY2(peak < bound, qPrintable(QString::number(peak)));

    HostilePeer reader;
    QVERIFY(reader.connectTo(port));
    const std::optional<M> reply = reader.request(pullOf(0), 60'000);
    QVERIFY(reply);
    const auto& response = std::get<M::PullResponse>(reply->value);
    QVERIFY(response.clips.size() > 50 && response.clips.size() < 120);  // cut by the frame size
    QCOMPARE(response.more, std::optional<bool>(true));
    QCOMPARE(response.clips.first().imageData, std::optional<QByteArray>(QByteArray(256 * 1024, 'a')));
}

QTEST_GUILESS_MAIN(TestSyncPulls)
