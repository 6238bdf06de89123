// Pairing by PIN between tessik devices over TLS: the key exchange keyed by
// the PIN, a device in the middle that must learn nothing, wrong PINs and
// their bound, certificates that change after a pairing, and handshakes that
// fail on the way without making a device plain for good.
#include "TestEnvironment.h"
#include "TlsRelay.h"
#include "TlsTestDevice.h"
#include "sync/PinExchange.h"

#include <QTest>

using namespace tessik;
using namespace tessik::testing;
using namespace tessik::testing::tls;

Q_DECLARE_METATYPE(PinExchange::Fingerprints)
Q_DECLARE_METATYPE(tessik::SyncMessage)

namespace {

const QString kRefused = QStringLiteral("配对码无效或已过期");

DiscoveredPeer peerOf(const net::BrowseResult& endpoint) {
    return DiscoveredPeer{endpoint.name + QLatin1Char('-') + endpoint.endpointDescription, endpoint.name,
                          endpoint.endpointDescription};
}

// Pairs `asking` with the device at `endpoint` (published first) and waits
// for the outcome.
SyncEngine::PairingResult pairWith(Device& asking, ManualDiscovery& discovery, const net::BrowseResult& endpoint,
                                   const QString& pin) {
    discovery.publish({endpoint});
    QTest::qWait(100);  // the browser hands the list to the engine's thread
    std::optional<SyncEngine::PairingResult> result;
    asking.engine->pair(peerOf(endpoint), pin, [&](const SyncEngine::PairingResult& r) { result = r; });
    QDeadlineTimer deadline(10000);
    while (!result && !deadline.hasExpired()) {
        QTest::qWait(10);
    }
    return result.value_or(SyncEngine::PairingResult(std::make_shared<Error>(QStringLiteral("no outcome"))));
}

QString failureOf(const SyncEngine::PairingResult& result) {
    const auto* error = std::get_if<std::shared_ptr<const Error>>(&result);
    return error ? (*error)->description() : QString();
}

// Two devices in PIN mode on loopback, both started: "Other" shows the PIN,
// "Mine" enters it.
struct TwoDevices {
    std::shared_ptr<ManualDiscovery> discovery = std::make_shared<ManualDiscovery>();
    std::unique_ptr<Device> other;
    std::unique_ptr<Device> mine;

    explicit TwoDevices(bool otherTls = true, bool mineTls = true) {
        other = makeDevice(QStringLiteral("OTHER"), QStringLiteral("Other"), discovery, otherTls);
        mine = makeDevice(QStringLiteral("MINE"), QStringLiteral("Mine"), discovery, mineTls);
        other->engine->start(true);
        mine->engine->start(true);
    }
    net::BrowseResult otherEndpoint(std::optional<bool> tls = true) const {
        return endpointOf(*other, QStringLiteral("Other"), tls);
    }
};

// A relay in front of a device that terminates TLS with its own certificate.
struct Middle {
    QTemporaryDir dir;
    TlsRelay relay;
    explicit Middle(const TwoDevices& devices)
        : relay(devices.other->port(), TlsRelay::Mode::terminate, net::DeviceIdentity::loadOrCreate(dir.path())) {}
    net::BrowseResult endpoint(const TwoDevices& devices) const {
        net::BrowseResult viaRelay = devices.otherEndpoint();
        viaRelay.port = relay.port();
        return viaRelay;
    }
};

QString wrongPin(const QString& pin) {
    return pin == QStringLiteral("000000") ? QStringLiteral("000001") : QStringLiteral("000000");
}

} // namespace

class TestSyncPairing : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { environment = std::make_unique<TestEnvironment>(); }

    // Both sides confirm exactly when they used the same PIN and saw the
    // same two certificates.
    void exchangeConfirms_data() {
        QTest::addColumn<QString>("responderPin");
        QTest::addColumn<PinExchange::Fingerprints>("responderSees");
        QTest::addColumn<bool>("confirms");
        const PinExchange::Fingerprints real{QStringLiteral("aa11"), QStringLiteral("bb22")};
        QTest::newRow("same PIN, same certificates") << QStringLiteral("123456") << real << true;
        QTest::newRow("another PIN") << QStringLiteral("123457") << real << false;
        QTest::newRow("a relay's certificate towards the asking side")
            << QStringLiteral("123456") << PinExchange::Fingerprints{QStringLiteral("ee99"), real.responder} << false;
        QTest::newRow("a relay's certificate towards the served side")
            << QStringLiteral("123456") << PinExchange::Fingerprints{real.initiator, QStringLiteral("ee99")} << false;
        QTest::newRow("the fingerprints swapped")
            << QStringLiteral("123456") << PinExchange::Fingerprints{real.responder, real.initiator} << false;
    }
    void exchangeConfirms() {
        QFETCH(QString, responderPin);
        QFETCH(PinExchange::Fingerprints, responderSees);
        QFETCH(bool, confirms);
        const PinExchange::Fingerprints initiatorSees{QStringLiteral("aa11"), QStringLiteral("bb22")};
        PinExchange initiator(PinExchange::Role::initiator, QStringLiteral("123456"));
        PinExchange responder(PinExchange::Role::responder, responderPin);
        QCOMPARE(initiator.share().size(), PinExchange::shareBytes);
        QVERIFY(initiator.share() != responder.share());
        QVERIFY(responder.receive(initiator.share()));
        QVERIFY(initiator.receive(responder.share()));
        const QByteArray fromResponder = responder.confirmation(responderSees);
        const QByteArray fromInitiator = initiator.confirmation(initiatorSees);
        QCOMPARE(initiator.verify(fromResponder, initiatorSees), confirms);
        QCOMPARE(responder.verify(fromInitiator, responderSees), confirms);
        // A side's own confirmation is never taken back as the other's.
        QVERIFY(!initiator.verify(fromInitiator, initiatorSees));
        // Fresh secrets every time: the shares of the same PIN differ.
        QVERIFY(PinExchange(PinExchange::Role::initiator, QStringLiteral("123456")).share() != initiator.share());
    }

    void malformedSharesAreRefused_data() {
        QTest::addColumn<QByteArray>("share");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("short") << QByteArray(31, '\x01');
        QTest::newRow("long") << QByteArray(33, '\x01');
        QTest::newRow("the neutral element") << QByteArray(32, '\0');
        QTest::newRow("not a canonical encoding") << QByteArray(32, '\xff');
    }
    void malformedSharesAreRefused() {
        QFETCH(QByteArray, share);
        PinExchange responder(PinExchange::Role::responder, QStringLiteral("123456"));
        QVERIFY(!responder.receive(share));
        QVERIFY(responder.confirmation({}).isEmpty());
        QVERIFY(!responder.verify(QByteArray(PinExchange::confirmationBytes, '\0'), {}));
    }

    // A device that terminates TLS between the two and forwards every frame
    // makes the pairing fail and sees neither PIN nor token; the PIN still
    // pairs the real device afterwards, and a wrong one before it does not
    // use it up.
    void relayInTheMiddleLearnsNothing() {
        TwoDevices devices;
        auto& [discovery, other, mine] = devices;
        Middle middle(devices);
        TlsRelay& relay = middle.relay;
        const QString pin = other->engine->generatePairingPIN();

        QCOMPARE(failureOf(pairWith(*mine, *discovery, middle.endpoint(devices), pin)), kRefused);
        QVERIFY2(relay.seen.contains("pakeStart"), relay.seen.constData());
        QVERIFY(relay.seen.contains("pakeReply"));
        QVERIFY(!relay.seen.contains('"' + pin.toLatin1() + '"'));
        QVERIFY(!relay.seen.contains("\"pin\""));
        QVERIFY(!relay.seen.contains("\"token\""));
        QVERIFY(other->engine->pairedDevices().isEmpty());
        QVERIFY(mine->engine->pairedDevices().isEmpty());

        QCOMPARE(failureOf(pairWith(*mine, *discovery, devices.otherEndpoint(),
                                    wrongPin(pin))),
                 kRefused);
        const SyncEngine::PairingResult paired =
            pairWith(*mine, *discovery, devices.otherEndpoint(), pin);
        QVERIFY2(std::holds_alternative<PairedDeviceRecord>(paired), qUtf8Printable(failureOf(paired)));
        QCOMPARE(std::get<PairedDeviceRecord>(paired).certificateFingerprint,
                 std::optional<QString>(other->identity->fingerprint()));
        QTRY_COMPARE(other->engine->pairedDevices().value(0).certificateFingerprint,
                     std::optional<QString>(mine->identity->fingerprint()));
        QVERIFY(!other->engine->currentPairingPIN());  // used up
    }

    // A device in the middle that answers the exchange's opening with a
    // token of its own is not paired with: a token counts only after the
    // served side's confirmation checked out.
    void tokenBeforeConfirmationIsRefused() {
        TwoDevices devices;
        auto& [discovery, other, mine] = devices;
        Middle middle(devices);
        TlsRelay& relay = middle.relay;
        relay.answerInstead = [](const QByteArray& bytes) {
            return bytes.contains("pakeStart")
                       ? SyncWireCodec::frame(SyncMessage{SyncMessage::PairResponse{QStringLiteral("FORGED"), std::nullopt}})
                       : QByteArray();
        };
        const QString pin = other->engine->generatePairingPIN();
        QCOMPARE(failureOf(pairWith(*mine, *discovery, middle.endpoint(devices), pin)), QStringLiteral("无效响应"));
        QVERIFY(mine->engine->pairedDevices().isEmpty());
    }

    // The served side takes the exchange only over TLS with the other
    // side's certificate, in order, and while a PIN is on offer.
    void exchangeRefusals_data() {
        QTest::addColumn<QString>("link");  // "plain", "TLS without certificate", "TLS"
        QTest::addColumn<bool>("pinOnOffer");
        QTest::addColumn<SyncMessage>("request");
        QTest::addColumn<SyncMessage>("expected");
        const SyncMessage unsupported{SyncMessage::ErrorReply{QStringLiteral("不支持的消息")}};
        const SyncMessage refused{SyncMessage::PairResponse{std::nullopt, kRefused}};
        PinExchange asking(PinExchange::Role::initiator, QStringLiteral("000042"));
        const SyncMessage start{SyncMessage::PakeStart{asking.share(), QStringLiteral("X"), QStringLiteral("X")}};
        QTest::newRow("in plain") << "plain" << true << start << unsupported;
        QTest::newRow("without a certificate") << "TLS without certificate" << true << start << unsupported;
        QTest::newRow("a confirmation first")
            << "TLS" << true << SyncMessage{SyncMessage::PakeConfirm{QByteArray(32, '\0')}} << unsupported;
        QTest::newRow("no PIN on offer") << "TLS" << false << start << refused;
        QTest::newRow("a share that is no point")
            << "TLS" << true
            << SyncMessage{SyncMessage::PakeStart{QByteArray(32, '\xff'), QStringLiteral("X"), QStringLiteral("X")}}
            << refused;
    }
    void exchangeRefusals() {
        QFETCH(QString, link);
        QFETCH(bool, pinOnOffer);
        QFETCH(SyncMessage, request);
        QFETCH(SyncMessage, expected);
        auto other = makeDevice(QStringLiteral("OTHER"), QStringLiteral("Other"), std::make_shared<ManualDiscovery>(),
                                true, {}, [](SyncEngine::Options& options) { options.drawPin = [] { return 42u; }; });
        other->engine->start(true);
        if (pinOnOffer) {
            other->engine->generatePairingPIN();
        }
        QTemporaryDir client;
        const RawReply reply =
            rawRequest(other->port(), request, link != QLatin1String("plain"),
                       link == QLatin1String("TLS") ? net::DeviceIdentity::loadOrCreate(client.path()) : nullptr);
        QVERIFY(reply.message);
        QCOMPARE(*reply.message, expected);
        QVERIFY(other->engine->pairedDevices().isEmpty());
    }

    // A wrong PIN is refused and the right one pairs, whichever protocol
    // the two speak: the key exchange between tessik devices, the plain
    // pairRequest otherwise (and with a peer that does not take TLS).
    void wrongPinThenRight_data() {
        QTest::addColumn<bool>("askingTls");
        QTest::addColumn<bool>("servedTls");
        QTest::newRow("both tessik over TLS") << true << true;
        QTest::newRow("both plain") << false << false;
        QTest::newRow("a plain peer") << true << false;
    }
    void wrongPinThenRight() {
        QFETCH(bool, askingTls);
        QFETCH(bool, servedTls);
        TwoDevices devices(servedTls, askingTls);
        auto& [discovery, other, mine] = devices;
        const net::BrowseResult endpoint = devices.otherEndpoint(std::nullopt);
        const QString pin = other->engine->generatePairingPIN();
        QCOMPARE(failureOf(pairWith(*mine, *discovery, endpoint, wrongPin(pin))), kRefused);
        const SyncEngine::PairingResult paired = pairWith(*mine, *discovery, endpoint, pin);
        QVERIFY2(std::holds_alternative<PairedDeviceRecord>(paired), qUtf8Printable(failureOf(paired)));
        QTRY_COMPARE(other->engine->pairedDevices().size(), 1);
        const PairedDeviceRecord served = other->engine->pairedDevices().first();
        QCOMPARE(served.deviceId, QStringLiteral("MINE"));
        QCOMPARE(served.token, std::get<PairedDeviceRecord>(paired).token);
        QCOMPARE(served.certificateFingerprint.has_value(), askingTls && servedTls);

        // The pairing serves: a clip of the other device comes over.
        const ClipItem clip = textClip(QStringLiteral("after pairing"), 1'700'000'000.0, QStringLiteral("OTHER"));
        other->store->upsertFromSync(clip);
        mine->engine->pullFromAllPeers();
        QTRY_VERIFY_WITH_TIMEOUT(mine->store->clip(clip.id).has_value(), 10000);
    }

    // Each exchange counts as a try from its start, so one abandoned once it
    // learned the outcome counts too; the PIN goes after the tenth. A plain
    // pairRequest over TLS is refused without using a try.
    void triesAreBounded() {
        TwoDevices devices;
        auto& [discovery, other, mine] = devices;
        std::optional<QString> shownPin = QStringLiteral("unset");
        other->engine->onPINChanged = [&](const std::optional<QString>& pin) { shownPin = pin; };
        const QString pin = other->engine->generatePairingPIN();
        const net::BrowseResult endpoint = devices.otherEndpoint();

        for (int i = 0; i < 3; ++i) {
            const RawReply plain =
                rawRequest(other->port(), SyncMessage{SyncMessage::PairRequest{pin, QStringLiteral("X"), QStringLiteral("X")}},
                           true, mine->identity);
            QVERIFY(plain.message);
            QCOMPARE(std::get<SyncMessage::ErrorReply>(plain.message->value).message, QStringLiteral("不支持的消息"));
        }
        for (int i = 0; i < PairingManager::maxWrongAttempts - 1; ++i) {
            QCOMPARE(failureOf(pairWith(*mine, *discovery, endpoint, wrongPin(pin))), kRefused);
        }
        QCOMPARE(other->engine->currentPairingPIN(), std::optional<QString>(pin));
        QCOMPARE(failureOf(pairWith(*mine, *discovery, endpoint, wrongPin(pin))), kRefused);
        QCOMPARE(other->engine->currentPairingPIN(), std::nullopt);
        QTRY_COMPARE(shownPin, std::nullopt);
        QCOMPARE(failureOf(pairWith(*mine, *discovery, endpoint, pin)), kRefused);
        QVERIFY(other->engine->pairedDevices().isEmpty());
    }

    // After a pairing each side requires the other's certificate: a device
    // that comes back with another one is refused, and the status line of
    // the side refusing names it.
    void changedCertificateAfterPairing_data() {
        QTest::addColumn<bool>("servedChanges");
        QTest::newRow("the served device") << true;
        QTest::newRow("the asking device") << false;
    }
    void changedCertificateAfterPairing() {
        QFETCH(bool, servedChanges);
        TwoDevices devices;
        auto& [discovery, other, mine] = devices;
        const QString pin = other->engine->generatePairingPIN();
        QVERIFY(std::holds_alternative<PairedDeviceRecord>(
            pairWith(*mine, *discovery, devices.otherEndpoint(), pin)));
        QTRY_COMPARE(other->engine->pairedDevices().size(), 1);

        QTemporaryDir newIdentity;
        const auto reborn = [&](std::unique_ptr<Device>& device, const QString& id, const QString& name) {
            // The same device id and pairings, another certificate.
            const QString config = device->dir.filePath(QStringLiteral("sync-config.json"));
            auto kept = std::make_shared<SyncPeerStore>(config);
            const QString old = device->dir.path();
            device->engine.reset();
            auto next = makeDevice(id, name, discovery, true, newIdentity.path(),
                                   [kept](SyncEngine::Options& options) { options.peerStore = kept.get(); });
            next->peers.reset();
            keptStores.push_back(kept);
            keptDevices.push_back(std::move(device));  // its folder holds the kept configuration
            device = std::move(next);
        };
        const ClipItem clip = textClip(QStringLiteral("not for strangers"), 1'700'000'000.0, QStringLiteral("OTHER"));
        if (servedChanges) {
            reborn(other, QStringLiteral("OTHER"), QStringLiteral("Other"));
            other->store->upsertFromSync(clip);
            other->engine->start(true);
            discovery->publish({devices.otherEndpoint()});
            QTest::qWait(100);
            mine->engine->pullFromAllPeers();
            QTRY_VERIFY_WITH_TIMEOUT(mine->statuses.contains(QStringLiteral("“Other”的证书已改变，已拒绝同步")), 10000);
        } else {
            reborn(mine, QStringLiteral("MINE"), QStringLiteral("Mine"));
            other->store->upsertFromSync(clip);
            mine->engine->start(true);
            discovery->publish({devices.otherEndpoint()});
            QTest::qWait(100);
            mine->engine->pullFromAllPeers();
            QTRY_VERIFY_WITH_TIMEOUT(other->statuses.contains(QStringLiteral("“Mine”的证书已改变，已拒绝同步")), 10000);
        }
        QTest::qWait(300);
        QVERIFY(!mine->store->clip(clip.id).has_value());
    }

    // A peer named without a TXT record whose first handshake failed on the
    // way is spoken to in plain for that sync only: the next one offers TLS
    // again and pins its certificate, and from then on the device is never
    // spoken to in plain, whatever fails.
    void failedHandshakeDoesNotStick() {
        auto discovery = std::make_shared<ManualDiscovery>();
        // The other device browses elsewhere: its own syncs must not go
        // through the relay.
        auto other = makeDevice(QStringLiteral("OTHER"), QStringLiteral("Other"), std::make_shared<ManualDiscovery>(), true);
        auto mine = makeDevice(QStringLiteral("MINE"), QStringLiteral("Mine"), discovery, true);
        const ClipItem first = textClip(QStringLiteral("first"), 1'700'000'000.0, QStringLiteral("OTHER"));
        other->store->upsertFromSync(first);
        other->engine->start(false);
        mine->engine->start(false);
        TlsRelay relay(other->port(), TlsRelay::Mode::passThrough);
        relay.tlsToRefuse = 1;
        net::BrowseResult viaRelay = endpointOf(*other, QStringLiteral("Other"), std::nullopt);
        viaRelay.port = relay.port();
        discovery->publish({viaRelay});
        QTRY_VERIFY_WITH_TIMEOUT(mine->store->clip(first.id).has_value(), 10000);
        QVERIFY(relay.plainConnections > 0);
        QVERIFY(!readJson(mine->pinsPath()).contains(QStringLiteral("OTHER")));

        mine->engine->pullFromAllPeers();
        QTRY_COMPARE_WITH_TIMEOUT(readJson(mine->pinsPath()).value(QStringLiteral("OTHER")).toString(),
                                  other->identity->fingerprint(), 10000);
        QTest::qWait(500);  // the pull after that probe is done

        relay.refuseAllTls = true;
        const int plainBefore = relay.plainConnections;
        const int tlsBefore = relay.tlsConnections;
        const ClipItem second = textClip(QStringLiteral("second"), 1'700'000'100.0, QStringLiteral("OTHER"));
        other->store->upsertFromSync(second);
        mine->engine->pullFromAllPeers();
        mine->engine->pushClip(textClip(QStringLiteral("mine"), 1'700'000'200.0, QStringLiteral("MINE")));
        QTRY_VERIFY_WITH_TIMEOUT(relay.tlsConnections >= tlsBefore + 2, 10000);
        QTest::qWait(500);
        QCOMPARE(relay.plainConnections, plainBefore);
        QVERIFY(!mine->store->clip(second.id).has_value());
    }

    void cleanupTestCase() {
        keptDevices.clear();
        keptStores.clear();
        environment.reset();
    }

private:
    static inline std::unique_ptr<TestEnvironment> environment;
    static inline std::vector<std::unique_ptr<Device>> keptDevices;
    static inline std::vector<std::shared_ptr<SyncPeerStore>> keptStores;
};

QTEST_GUILESS_MAIN(TestSyncPairing)
#include "tst_syncpairing.moc"
