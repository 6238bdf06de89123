// Encrypted links between two engines: TLS on the service's one port beside
// plain, certificates pinned per device, the switch that refuses plain, and
// pairings bound to the certificates of both sides.
#include "SyncTestPeers.h"
#include "TlsTestDevice.h"
#include "TestEnvironment.h"
#include "platform/NotificationCenter.h"
#include "store/ClipStore.h"
#include "sync/SyncConstants.h"
#include "sync/SyncEngine.h"
#include "sync/SyncWireCodec.h"
#include "sync/transport/DeviceIdentity.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslCipher>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <sys/stat.h>

using namespace tessik;
using namespace tessik::testing;

using namespace tessik::testing::tls;

// Test slots run in the order they are declared. Each test builds its own discovery and devices,
// while the shared environment lives from initTestCase until cleanupTestCase.
class TestSyncTls : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        // The environment is made before any device exists. defaultCenter is called once up front,
        // so later tests find it already created.
        environment = std::make_unique<TestEnvironment>();
        NotificationCenter::defaultCenter();
    }

    void identityIsMadeOncePrivately() {
        QTemporaryDir dir;
        // Loading twice from one directory must give the same fingerprint, so the second call has
        // to read back what the first one wrote rather than making a new key.
        const auto first = net::DeviceIdentity::loadOrCreate(dir.path());
        const auto again = net::DeviceIdentity::loadOrCreate(dir.path());
        QCOMPARE(again->fingerprint(), first->fingerprint());
        // The fingerprint is a fixed 64-character text, and the key must be a 256-bit
        // elliptic-curve key.
        QCOMPARE(first->fingerprint().size(), 64);
        QCOMPARE(first->key.algorithm(), QSsl::Ec);
        QCOMPARE(first->key.length(), 256);
        // Both the key file and the certificate file must exist and carry mode 0600: read and
        // write for the owner, with no group or other bits.
        for (const char* name : {net::DeviceIdentity::keyFileName, net::DeviceIdentity::certificateFileName}) {
            struct stat st {};
            QCOMPARE(::stat(QFile::encodeName(dir.filePath(QLatin1String(name))).constData(), &st), 0);
            // Masking with 0777 drops the file-type bits of st_mode, so only the permission bits
            // are compared.
            QCOMPARE(st.st_mode & 0777, 0600u);
        }
        // A key without its certificate is not silently replaced.
        QFile::remove(dir.filePath(QLatin1String(net::DeviceIdentity::certificateFileName)));
        // With the certificate gone, loadOrCreate must throw Error instead of making a fresh
        // identity, which would change the fingerprint other devices have pinned.
        QVERIFY_THROWS_EXCEPTION(Error, net::DeviceIdentity::loadOrCreate(dir.path()));
    }

    // The service's one port takes a TLS 1.3 handshake and a plain frame.
    void onePortServesTlsAndPlain() {
        auto discovery = std::make_shared<ManualDiscovery>();
        auto server = makeDevice(QStringLiteral("SERVER"), QStringLiteral("Server"), discovery, true);
        server->engine->start(false);
        const quint16 port = server->port();
        // The third argument of rawRequest picks TLS or plain on the same port. The reply's cipher
        // field reports the protocol that was negotiated.
        const RawReply overTls = rawRequest(port, SyncMessage{SyncMessage::Health{}}, true);
        QVERIFY(overTls.message);
        QVERIFY(std::holds_alternative<SyncMessage::HealthResponse>(overTls.message->value));
        QCOMPARE(overTls.cipher, QStringLiteral("TLSv1.3"));
        const RawReply plain = rawRequest(port, SyncMessage{SyncMessage::Health{}}, false);
        QVERIFY(plain.message);
        QVERIFY(std::holds_alternative<SyncMessage::HealthResponse>(plain.message->value));

        // With the switch on, plain is no longer served; TLS still is.
        server->engine->setEncryptedOnly(true);
        // An empty message covers both a closed connection and a missing reply, and either counts
        // as a refusal.
        QVERIFY(!rawRequest(port, SyncMessage{SyncMessage::Health{}}, false).message);
        QVERIFY(rawRequest(port, SyncMessage{SyncMessage::Health{}}, true).message);
    }

    // A handshake that was begun must finish within the request deadline,
    // not the longer wait allowed before a first byte: a peer that opens
    // handshakes and stalls cannot hold the service's slots.
    void stalledHandshakeIsDropped() {
        auto discovery = std::make_shared<ManualDiscovery>();
        auto server = makeDevice(QStringLiteral("SERVER"), QStringLiteral("Server"), discovery, true, {},
                                 [](SyncEngine::Options& options) {
                                     // The idle timeout is set far above the frame deadline, so a
                                     // drop well under 5 s can only come from the 500 ms frame
                                     // deadline and not from the 60 s idle wait.
                                     options.idleTimeoutMs = 60'000;
                                     options.frameDeadlineMs = 500;
                                 });
        server->engine->start(false);
        QTcpSocket stalled;
        stalled.connectToHost(QStringLiteral("127.0.0.1"), server->port());
        QVERIFY(stalled.waitForConnected(5000));
        stalled.write(QByteArray::fromHex("160301"));  // the start of a ClientHello, then nothing
        QVERIFY(stalled.waitForBytesWritten(5000));
        QElapsedTimer timer;
        timer.start();
        // While the socket is still connected, the condition waits up to 50 ms for data, discards
        // whatever arrived, then checks the state again. Bytes the server sends before closing
        // therefore do not hide the disconnect.
        QTRY_VERIFY_WITH_TIMEOUT(stalled.state() == QAbstractSocket::UnconnectedState ||
                                     (stalled.waitForReadyRead(50), stalled.readAll(),
                                      stalled.state() == QAbstractSocket::UnconnectedState),
                                 10000);
        // Time is counted from after the partial handshake was written. The 5 s limit leaves room
        // above the 500 ms deadline but stays far below the 60 s idle timeout.
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
    }

    // Two tessik devices sync over TLS and pin each other's certificate; a
    // device that comes back under the same id with another certificate is
    // refused and named in the status line.
    void tlsSyncPinsAndRefusesAChangedCertificate_data() {
        QTest::addColumn<std::optional<bool>>("advertised");
        QTest::newRow("TXT says TLS") << std::optional<bool>(true);
        // An empty optional stands for a browse result with no TXT record, so the sync and the pin
        // must happen without the peer advertising TLS.
        QTest::newRow("no TXT record") << std::optional<bool>();
    }
    void tlsSyncPinsAndRefusesAChangedCertificate() {
        QFETCH(std::optional<bool>, advertised);
        auto discovery = std::make_shared<ManualDiscovery>();
        auto other = makeDevice(QStringLiteral("OTHER"), QStringLiteral("Other"), discovery, true);
        auto mine = makeDevice(QStringLiteral("MINE"), QStringLiteral("Mine"), discovery, true);
        const ClipItem first = textClip(QStringLiteral("secret one"), 1'700'000'000.0, QStringLiteral("OTHER"));
        other->store->upsertFromSync(first);
        other->engine->start(false);
        mine->engine->start(false);
        discovery->publish({endpointOf(*other, QStringLiteral("Other"), advertised)});
        // The first pull both copies the clip and records the other device's fingerprint in the
        // pins file, keyed by its device id.
        QTRY_VERIFY_WITH_TIMEOUT(mine->store->clip(first.id).has_value(), 10000);
        QTRY_COMPARE(readJson(mine->pinsPath()).value(QStringLiteral("OTHER")).toString(),
                     other->identity->fingerprint());

        // The same device id with a new certificate.
        other.reset();
        QTemporaryDir newIdentity;
        // A fresh identity directory gives the returning device a new certificate and so a new
        // fingerprint.
        other = makeDevice(QStringLiteral("OTHER"), QStringLiteral("Other"), discovery, true, newIdentity.path());
        const ClipItem second = textClip(QStringLiteral("secret two"), 1'700'000'100.0, QStringLiteral("OTHER"));
        other->store->upsertFromSync(second);
        other->engine->start(false);
        discovery->publish({endpointOf(*other, QStringLiteral("Other"), advertised)});
        // pullFromAllPeers starts a sync now instead of waiting for the automatic interval.
        mine->engine->pullFromAllPeers();
        QTRY_VERIFY_WITH_TIMEOUT(mine->statuses.contains(QStringLiteral("“Other”的证书已改变，已拒绝同步")), 10000);
        // The extra wait gives any late pull time to land before the test checks that the second
        // clip was not stored and the pin was not overwritten.
        QTest::qWait(300);
        QVERIFY(!mine->store->clip(second.id).has_value());
        QVERIFY(readJson(mine->pinsPath()).value(QStringLiteral("OTHER")).toString() != other->identity->fingerprint());
    }

    // A peer that speaks only the plain protocol still syncs, unless the
    // switch is on; and a device whose certificate is known is never taken
    // in plain.
    void plainPeers() {
        auto discovery = std::make_shared<ManualDiscovery>();
        // The last makeDevice argument turns TLS on or off for that device; this peer serves plain
        // only.
        auto plainPeer = makeDevice(QStringLiteral("PLAIN"), QStringLiteral("Plain"), discovery, false);
        auto mine = makeDevice(QStringLiteral("MINE"), QStringLiteral("Mine"), discovery, true);
        const ClipItem clip = textClip(QStringLiteral("from the plain one"), 1'700'000'000.0, QStringLiteral("PLAIN"));
        plainPeer->store->upsertFromSync(clip);
        plainPeer->engine->start(false);
        mine->engine->setEncryptedOnly(true);
        mine->engine->start(false);
        discovery->publish({endpointOf(*plainPeer, QStringLiteral("Plain"), std::nullopt)});
        // A fixed wait rather than QTRY, because the check is that nothing arrives while
        // encrypted-only is on.
        QTest::qWait(1500);
        QVERIFY(!mine->store->clip(clip.id).has_value());

        mine->engine->setEncryptedOnly(false);
        mine->engine->pullFromAllPeers();
        QTRY_VERIFY_WITH_TIMEOUT(mine->store->clip(clip.id).has_value(), 10000);
        // Syncing with a peer only in plain leaves no fingerprint recorded for it.
        QVERIFY(!readJson(mine->pinsPath()).contains(QStringLiteral("PLAIN")));

        // A device first seen over TLS that later answers only in plain.
        auto tlsPeer = makeDevice(QStringLiteral("TURNCOAT"), QStringLiteral("Turncoat"), discovery, true);
        tlsPeer->engine->start(false);
        discovery->publish({endpointOf(*tlsPeer, QStringLiteral("Turncoat"), std::nullopt)});
        QTRY_VERIFY_WITH_TIMEOUT(readJson(mine->pinsPath()).contains(QStringLiteral("TURNCOAT")), 10000);
        tlsPeer.reset();
        // The impostor takes the pinned device id but serves plain only, and it is published under
        // another service name.
        auto impostor = makeDevice(QStringLiteral("TURNCOAT"), QStringLiteral("Turncoat"), discovery, false);
        const ClipItem planted = textClip(QStringLiteral("planted"), 1'700'000'200.0, QStringLiteral("TURNCOAT"));
        impostor->store->upsertFromSync(planted);
        impostor->engine->start(false);
        discovery->publish({endpointOf(*impostor, QStringLiteral("Turncoat2"), std::nullopt)});
        mine->engine->pullFromAllPeers();
        QTRY_VERIFY_WITH_TIMEOUT(
            mine->statuses.contains(QStringLiteral("“Turncoat”未加密连接，已拒绝：该设备此前使用加密连接")), 10000);
        QTest::qWait(300);
        QVERIFY(!mine->store->clip(planted.id).has_value());
        // Nor is what this device records sent to it in plain.
        const ClipItem recorded = textClip(QStringLiteral("not for the impostor"), 1'700'000'300.0, QStringLiteral("MINE"));
        // The clip recorded here must not reach the impostor either: the refusal for that pinned
        // id over plain applies to pushes as well as pulls.
        mine->engine->pushClip(recorded);
        QTest::qWait(500);
        QVERIFY(!impostor->store->clip(recorded.id).has_value());
    }

    // A pairing made over TLS binds the token to the certificates of both
    // sides: the token is refused in plain and from another certificate.
    void pairingBindsTheCertificates() {
        auto discovery = std::make_shared<ManualDiscovery>();
        auto other = makeDevice(QStringLiteral("OTHER"), QStringLiteral("Other"), discovery, true);
        auto mine = makeDevice(QStringLiteral("MINE"), QStringLiteral("Mine"), discovery, true);
        // start(true) puts both engines in PIN mode, so a pull needs the token from a pairing.
        other->engine->start(true);
        mine->engine->start(true);
        const net::BrowseResult endpoint = endpointOf(*other, QStringLiteral("Other"), true);
        discovery->publish({endpoint});
        // The short wait gives mine time to see the published endpoint before pairing starts.
        QTest::qWait(200);
        const QString pin = other->engine->generatePairingPIN();
        std::optional<SyncEngine::PairingResult> result;
        // The peer's id is built from the name, a hyphen and the endpoint description.
        mine->engine->pair(DiscoveredPeer{endpoint.name + QLatin1Char('-') + endpoint.endpointDescription,
                                          endpoint.name, endpoint.endpointDescription},
                           pin, [&](const SyncEngine::PairingResult& r) { result = r; });
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 10000);
        QVERIFY(std::holds_alternative<PairedDeviceRecord>(*result));
        const PairedDeviceRecord record = std::get<PairedDeviceRecord>(*result);
        QCOMPARE(record.certificateFingerprint, std::optional<QString>(other->identity->fingerprint()));
        // QTRY is used for the other side's record of mine, which may be stored only after the
        // result callback has run.
        QTRY_COMPARE(other->engine->pairedDevices().value(0).certificateFingerprint,
                     std::optional<QString>(mine->identity->fingerprint()));
        QCOMPARE(mine->engine->pairedDevices().value(0).certificateFingerprint,
                 std::optional<QString>(other->identity->fingerprint()));

        // One request is reused for every attempt below, so only the transport and the client
        // certificate change between them.
        const SyncMessage pull{SyncMessage::PullRequest{0, record.token}};
        const quint16 port = other->port();
        // Only an ErrorReply with that exact message counts as a refusal; a dropped connection or
        // a missing reply does not.
        const auto refused = [](const RawReply& reply) {
            const auto* error = reply.message ? std::get_if<SyncMessage::ErrorReply>(&reply.message->value) : nullptr;
            return error && error->message == QStringLiteral("未授权");
        };
        // In plain, the token is refused and the serving device also reports that mine had used an
        // encrypted link before.
        QVERIFY(refused(rawRequest(port, pull, false)));
        QTRY_VERIFY(other->statuses.contains(QStringLiteral("“Mine”未加密连接，已拒绝：该设备此前使用加密连接")));
        QTemporaryDir strangerDir;
        // A stranger's freshly made identity presents a certificate different from the one bound
        // to the token.
        QVERIFY(refused(rawRequest(port, pull, true, net::DeviceIdentity::loadOrCreate(strangerDir.path()))));
        QVERIFY(refused(rawRequest(port, pull, true)));  // no client certificate
        // The refusals over TLS with the wrong certificate, or with none, report the certificate
        // of mine as changed.
        QTRY_VERIFY(other->statuses.contains(QStringLiteral("“Mine”的证书已改变，已拒绝同步")));
        // Only the identity of mine over TLS gets a PullResponse for this token.
        const RawReply granted = rawRequest(port, pull, true, mine->identity);
        QVERIFY(granted.message && std::holds_alternative<SyncMessage::PullResponse>(granted.message->value));
    }

    // The shared environment is dropped after all tests have run.
    void cleanupTestCase() { environment.reset(); }

private:
    // As a static inline member, the environment needs no separate definition outside the class.
    static inline std::unique_ptr<TestEnvironment> environment;
};

// The moc include is needed because Q_OBJECT is declared in this .cpp file. The main runs without
// a GUI application.
QTEST_GUILESS_MAIN(TestSyncTls)
#include "tst_synctls.moc"
