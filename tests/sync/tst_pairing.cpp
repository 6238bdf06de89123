/*
 * Unit tests for PairingManager and SyncPeerStore under a controlled clock and PIN draw. manager()
 * builds a PairingManager whose time and random source read m_now and m_draw, so a test moves time
 * or picks the next PIN by plain assignment. init resets both before each test. The PairingManager
 * tests cover PIN generation, expiry, replacement, the wrong-try limit, one-time grants of
 * attempts, per-device tokens and token authorization. The store tests cover round trips, file
 * permissions and how damaged files are loaded.
 */
#include "TestEnvironment.h"
#include "platform/DeviceNaming.h"
#include "platform/Uuid.h"
#include "sync/PairingManager.h"
#include "sync/SyncConstants.h"
#include "sync/SyncPeerStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tessik;

class TestPairing : public QObject {
    Q_OBJECT

    TimePoint m_now = 1'800'000'000.0;
    // The number the manager draws for the next PIN. 42 comes out zero-padded as 000042.
    quint32 m_draw = 42;

    // The lambdas capture this, so the manager reads m_now and m_draw each time it needs them.
    // Changing them mid-test affects a manager already built.
    PairingManager manager() {
        return PairingManager([this] { return m_now; }, [this] { return m_draw; });
    }

private Q_SLOTS:
    void init() {
        m_now = 1'800'000'000.0;
        m_draw = 42;
    }

    void pinIsSixDigitsAndExpires() {
        PairingManager pairing = manager();
        QCOMPARE(pairing.currentPIN(), std::nullopt);
        // The draw is padded to six digits: 42 becomes 000042.
        QCOMPARE(pairing.generatePIN(), QStringLiteral("000042"));
        QCOMPARE(pairing.currentPIN(), std::optional<QString>(QStringLiteral("000042")));
        // 299 seconds later the PIN still pairs, and it yields an uppercase UUID token.
        m_now += 299;
        const std::optional<QString> token = pairing.verifyPIN(QStringLiteral("000042"), "A", "Phone");
        QVERIFY(token && parseUuid(*token) && *token == token->toUpper());
        QVERIFY(pairing.isValidToken(*token));

        // Regenerating with the same draw gives the same digits but restarts the lifetime from the
        // current m_now.
        pairing.generatePIN();
        m_now += 300;  // the very instant of expiry
        // Rejected exactly 300 s after generation, so a PIN works only while it is less than 300 s
        // old; after that currentPIN is empty too.
        QCOMPARE(pairing.verifyPIN(QStringLiteral("000042"), "B", "Tablet"), std::nullopt);
        QCOMPARE(pairing.currentPIN(), std::nullopt);
    }

    void pinPairsOneDeviceAndIsReplaced() {
        PairingManager pairing = manager();
        // Only the latest PIN counts: generating again discards this one.
        const QString first = pairing.generatePIN();
        m_draw = 999'999;
        QCOMPARE(pairing.generatePIN(), QStringLiteral("999999"));
        QCOMPARE(pairing.verifyPIN(first, "A", "Phone"), std::nullopt);  // replaced
        QCOMPARE(pairing.verifyPIN(QStringLiteral("123456"), "A", "Phone"), std::nullopt);
        QVERIFY(pairing.verifyPIN(QStringLiteral("999999"), "A", "Phone"));  // a wrong try did not use it
        // Once used by device A, the same PIN cannot pair device B.
        QCOMPARE(pairing.verifyPIN(QStringLiteral("999999"), "B", "Tablet"), std::nullopt);
    }

    void wrongTriesWithdrawThePin() {
        PairingManager pairing = manager();
        const QString pin = pairing.generatePIN();
        // maxWrongAttempts - 1 wrong tries, each a distinct number from 100000 upward, none equal
        // to 000042.
        for (int i = 0; i < PairingManager::maxWrongAttempts - 1; ++i) {
            QCOMPARE(pairing.verifyPIN(QString::number(100000 + i), "X", "Guesser"), std::nullopt);
        }
        QCOMPARE(pairing.currentPIN(), std::optional<QString>(pin));  // nine wrong tries: still on offer
        // The try that reaches maxWrongAttempts withdraws the PIN, and the right digits then fail
        // as well.
        QCOMPARE(pairing.verifyPIN(QStringLiteral("111111"), "X", "Guesser"), std::nullopt);
        QCOMPARE(pairing.currentPIN(), std::nullopt);
        QCOMPARE(pairing.verifyPIN(pin, "X", "Guesser"), std::nullopt);
        QCOMPARE(pairing.generatePIN(), pin);  // a new offer starts a new count
        QVERIFY(pairing.verifyPIN(pin, "A", "Phone"));
    }

    // An exchange attempt holds the PIN offered when it began; it is granted
    // only while that PIN is the latest, unexpired and unused.
    void attemptsAreGrantedOnce_data() {
        // meanwhile names what happens between beginAttempt and grant; granted says whether grant
        // must still return a token.
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<bool>("granted");
        QTest::newRow("nothing") << "" << true;
        QTest::newRow("a new PIN offered") << "regenerate" << false;
        QTest::newRow("the PIN expired") << "expire" << false;
        QTest::newRow("another attempt granted") << "grant other" << false;
        QTest::newRow("the PIN used by a plain pairing") << "verify" << false;
        // Beginning maxWrongAttempts attempts withdraws the PIN for new attempts, yet the attempt
        // begun first is still granted.
        QTest::newRow("the last try began") << "exhaust" << true;
        QTest::newRow("the PIN withdrawn") << "withdraw" << false;
    }
    void attemptsAreGrantedOnce() {
        QFETCH(QString, meanwhile);
        QFETCH(bool, granted);
        PairingManager pairing = manager();
        const QString pin = pairing.generatePIN();
        // The attempt records the PIN on offer now, and grant is checked against that later.
        const std::optional<PairingManager::PinAttempt> attempt = pairing.beginAttempt();
        QVERIFY(attempt && attempt->pin == pin);
        if (meanwhile == QLatin1String("regenerate")) {
            pairing.generatePIN();
        } else if (meanwhile == QLatin1String("expire")) {
            // Exactly pinLifetime later, which the expiry test shows already counts as expired.
            m_now += PairingManager::pinLifetime;
        } else if (meanwhile == QLatin1String("grant other")) {
            const std::optional<PairingManager::PinAttempt> other = pairing.beginAttempt();
            QVERIFY(other && pairing.grant(*other, "B", "Tablet"));
        } else if (meanwhile == QLatin1String("verify")) {
            QVERIFY(pairing.verifyPIN(pin, "B", "Tablet"));
        } else if (meanwhile == QLatin1String("withdraw")) {
            pairing.withdrawPIN();
            QCOMPARE(pairing.currentPIN(), std::nullopt);
            QCOMPARE(pairing.verifyPIN(pin, "B", "Tablet"), std::nullopt);
        } else if (meanwhile == QLatin1String("exhaust")) {
            // With the first attempt, these make maxWrongAttempts begun attempts, which is what
            // withdraws the PIN.
            for (int i = 1; i < PairingManager::maxWrongAttempts; ++i) {
                QVERIFY(pairing.beginAttempt());
            }
            QCOMPARE(pairing.currentPIN(), std::nullopt);  // withdrawn: no further attempt
            QCOMPARE(pairing.beginAttempt().has_value(), false);
        }
        const std::optional<QString> token = pairing.grant(*attempt, "A", "Phone");
        QCOMPARE(token.has_value(), granted);
        // When nothing was granted, value_or gives an empty token, which must match no record.
        QCOMPARE(pairing.recordForToken(token.value_or(QString())).has_value(), granted);
        if (granted) {
            QCOMPARE(pairing.currentPIN(), std::nullopt);  // used up
            // A granted attempt is single use, even for another device.
            QCOMPARE(pairing.grant(*attempt, "C", "Other"), std::nullopt);
        }
    }

    void tokensPerDevice() {
        PairingManager pairing = manager();
        pairing.storeToken("T1", "A", "Phone");
        // Times are spaced so the pairing times order the devices: A, paired again last, must come
        // first.
        m_now += 3600;
        pairing.storeToken("T2", "B", "Tablet");
        m_now += 60;
        pairing.storeToken("T3", "A", "Phone renamed");  // re-pairing replaces the token
        QVERIFY(!pairing.isValidToken("T1"));
        QVERIFY(pairing.isValidToken("T3"));
        const QList<PairedDeviceRecord> devices = pairing.pairedDevices();
        QCOMPARE(devices.size(), 2);
        QCOMPARE(devices.at(0).deviceId, QStringLiteral("A"));  // newest pairing first
        QCOMPARE(devices.at(0).deviceName, QStringLiteral("Phone renamed"));
        QCOMPARE(devices.at(1).deviceId, QStringLiteral("B"));

        // Revoking an unknown id changes nothing.
        pairing.revoke("unknown");
        QCOMPARE(pairing.pairedDevices().size(), 2);
        // Revoking by device id invalidates that device's token.
        pairing.revoke("B");
        QVERIFY(!pairing.isValidToken("T2"));

        // load replaces all stored pairings, so T3 stops working and only the loaded T9 is
        // accepted.
        pairing.load({PairedDeviceRecord{"C", "Laptop", "T9", 1.0, std::nullopt, std::nullopt, std::nullopt}});
        QVERIFY(!pairing.isValidToken("T3"));
        QVERIFY(pairing.isValidToken("T9"));
    }

    void tokenCheck_data() {
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("requirePIN");
        QTest::addColumn<bool>("served");
        // The shared LAN trust token is accepted only when no PIN is required. A paired token is
        // accepted either way, and unknown or empty tokens never are.
        QTest::newRow("trust token, no PIN") << SyncConstants::lanTrustToken << false << true;
        QTest::newRow("trust token, PIN required") << SyncConstants::lanTrustToken << true << false;
        QTest::newRow("paired token, PIN required") << "PAIRED" << true << true;
        QTest::newRow("paired token, no PIN") << "PAIRED" << false << true;
        QTest::newRow("unknown token") << "OTHER" << false << false;
        QTest::newRow("empty token") << "" << false << false;
    }
    void tokenCheck() {
        QFETCH(QString, token);
        QFETCH(bool, requirePIN);
        QFETCH(bool, served);
        PairingManager pairing = manager();
        // Every row checks against a manager holding the one paired token PAIRED.
        pairing.storeToken("PAIRED", "A", "Phone");
        QCOMPARE(pairing.authorizes(token, requirePIN), served);
    }

    void peerStoreReadsAndWrites() {
        QTemporaryDir dir;
        SyncPeerStore store(dir.filePath(QStringLiteral("sync-config.json")));
        // No file: the default, and no file made.
        QCOMPARE(store.load(), (SyncConfigFile{{}, DeviceNaming::defaultSyncName()}));
        QVERIFY(!QFile::exists(store.url()));

        const PairedDeviceRecord a{"A", "Phone", "TA", 978'307'201.5, std::nullopt, std::nullopt, std::nullopt};
        const PairedDeviceRecord b{"B", "Tablet", "TB", 978'307'300.0, 978'307'400.0, "Tablet@x", std::nullopt};
        // Sets the name, adds two records, then upserts A again with the same id, which replaces A
        // in its place instead of appending.
        store.updateDeviceName(QStringLiteral("书房"));
        store.upsertPairedDevice(a);
        store.upsertPairedDevice(b);
        PairedDeviceRecord renamed = a;
        renamed.deviceName = QStringLiteral("Phone 2");
        store.upsertPairedDevice(renamed);  // in place
        QCOMPARE(store.load(), (SyncConfigFile{{renamed, b}, QStringLiteral("书房")}));
        // The saved file gets owner read and write only, with no group or other bits.
        QCOMPARE(QFile(store.url()).permissions(),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                     QFileDevice::WriteUser);

        // Removing an unknown id leaves both records.
        store.removePairedDevice("unknown");
        QCOMPARE(store.load().pairedDevices.size(), 2);
        store.removePairedDevice("A");
        QCOMPARE(store.load(), (SyncConfigFile{{b}, QStringLiteral("书房")}));

        QFile file(store.url());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        // The file is written compactly, with the name as plain text rather than escapes.
        QVERIFY2(text.contains(R"("deviceName":"书房")"), text.constData());
        // Worked example: a lastSeenAt of 978'307'400 is written as 978'307'400 - 978'307'200 =
        // 200.
        QVERIFY(text.contains(R"("lastSeenAt":200)"));  // seconds since 2001
    }

    // A damaged file costs only what is damaged: a bad record or a missing
    // name is skipped, and a file that cannot be read at all is moved aside
    // whole (loading writes nothing else).
    void damagedFilesLoseOnlyWhatIsDamaged_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("pairings");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("setAside");
        const QString fallback = DeviceNaming::defaultSyncName();
        // A missing name falls back to the default while the valid record is kept.
        QTest::newRow("missing deviceName") << QByteArray(
            R"({"pairedDevices":[{"deviceId":"A","deviceName":"P","token":"T","pairedAt":1}]})") << 1 << fallback << false;
        // Text that is not JSON is moved aside, and nothing is kept.
        QTest::newRow("not JSON") << QByteArray("garbage") << 0 << fallback << true;
        // Only the record without a token is dropped; the rest of the file still loads.
        QTest::newRow("record without token")
            << QByteArray(R"({"deviceName":"x","pairedDevices":[{"deviceId":"A","deviceName":"P","pairedAt":1}]})")
            << 0 << "x" << false;
        // pairedDevices of the wrong type makes the whole file unreadable: it is set aside even
        // though deviceName was present.
        QTest::newRow("devices not an array") << QByteArray(R"({"deviceName":"x","pairedDevices":{}})") << 0
                                              << fallback << true;
    }
    void damagedFilesLoseOnlyWhatIsDamaged() {
        QFETCH(QByteArray, content);
        QFETCH(int, pairings);
        QFETCH(QString, name);
        QFETCH(bool, setAside);
        QTemporaryDir dir;
        SyncPeerStore store(dir.filePath(QStringLiteral("sync-config.json")));
        QFile file(store.url());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        const SyncConfigFile loaded = store.load();
        QCOMPARE(loaded.pairedDevices.size(), pairings);
        QCOMPARE(loaded.deviceName, name);
        // Set-aside copies are found by the sync-config.json.bad- prefix, whatever follows it.
        const QStringList aside = QDir(dir.path()).entryList({QStringLiteral("sync-config.json.bad-*")});
        QCOMPARE(aside.size(), setAside ? 1 : 0);
        QCOMPARE(store.setAsidePath().has_value(), setAside);
        // Either the moved copy or the untouched original must hold exactly the bytes written, so
        // loading never rewrites the content.
        QFile kept(setAside ? dir.filePath(aside.first()) : store.url());
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), content);
        // After a move aside the original path is gone; otherwise it stays.
        QCOMPARE(QFile::exists(store.url()), !setAside);
    }
};

QTEST_GUILESS_MAIN(TestPairing)
#include "tst_pairing.moc"
