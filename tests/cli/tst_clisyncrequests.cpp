// tessik-cli sync pin, devices, pair and unpair against stand-ins for the
// running tessik on its single-instance socket: the real server side with a
// scripted handler, an instance from before requests, and instances that
// answer nothing, garbage or without end.
#include "TestEnvironment.h"
#include "desktop/SingleInstance.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace tessik;

namespace {

// Outcome of one tessik-cli run. The defaults (exit code -1, empty streams) are what cli returns
// when the process hung or crashed, so every expected exit code of 0, 1 or 2 then fails its
// comparison.
struct Result {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// A socket at the instance's path that answers every connection in one
// fixed way, as no current tessik does.
class OddInstance : public QObject {
public:
    // Old writes one fixed line and hangs up. Silent reads but never replies. Garbage replies with
    // a complete line that is not valid JSON. Endless replies with twice kMaxAnswerBytes and no
    // newline.
    enum class Kind { Old, Silent, Garbage, Endless };

    explicit OddInstance(Kind kind) : m_kind(kind) {
        // Removes any leftover socket at the path first, so listen can take it. If listen fails
        // anyway, the test catches it through isListening.
        QLocalServer::removeServer(SingleInstance::defaultSocketPath());
        m_server.listen(SingleInstance::defaultSocketPath());
        // Each pending connection gets its own readyRead handler. The socket is the handler's
        // context object, so the connection is dropped when the socket is destroyed.
        connect(&m_server, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket* socket = m_server.nextPendingConnection()) {
                connect(socket, &QLocalSocket::readyRead, socket, [this, socket] { answer(socket); });
            }
        });
    }
    bool isListening() const { return m_server.isListening(); }

private:
    void answer(QLocalSocket* socket) {
        // readyRead can fire on a partial line. Answering only once a full request line is
        // buffered keeps the reply from racing the client's write.
        if (!socket->canReadLine()) {
            return;
        }
        // The request is thrown away: the reply depends only on m_kind, never on what was asked.
        socket->readAll();
        switch (m_kind) {
        case Kind::Old:  // what every instance said before requests existed
            socket->write("headless\n");
            // Sends the greeting line and closes. The "older tessik" row expects the CLI to report
            // this as too old, not as a missing answer.
            socket->disconnectFromServer();
            break;
        // The connection stays open with no reply, so only the CLI's own time limit can end the
        // command. nothingUsableAnswers holds that limit under 15 s.
        case Kind::Silent:
            break;
        case Kind::Garbage:
            socket->write("{\"ok\": tru\n");
            break;
        case Kind::Endless:
            // With no line end in twice the limit, a reader waiting for a newline would never
            // finish. The row expects "did not answer" within the time bound instead.
            socket->write(QByteArray(2 * SingleInstance::kMaxAnswerBytes, 'x'));
            break;
        }
    }

    Kind m_kind;
    // Held by value, so destroying the OddInstance at the end of a row closes the listener.
    QLocalServer m_server;
};

} // namespace

class TestCliSyncRequests : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnvironment> m_env;

    // Runs tessik-cli while this process's event loop serves the socket.
    Result cli(const QStringList& args) {
        // The process is started without blocking, and qWaitFor keeps this process's event loop
        // running. That lets the SingleInstance or OddInstance here serve the CLI's connection. A
        // blocking wait would leave the socket unserved until the CLI gave up.
        QProcess process;
        process.setProgram(qEnvironmentVariable("TESSIK_BIN_DIR") + QStringLiteral("/tessik-cli"));
        process.setArguments(args);
        process.start();
        // Waits at most 60 s. A hang or abnormal exit kills the process and returns the default
        // Result, so the checks fail instead of the test hanging.
        if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 60000) ||
            process.exitStatus() != QProcess::NormalExit) {
            process.kill();
            process.waitForFinished();
            return {};
        }
        return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
    }

    static void expectOneLineError(const Result& result, const QString& message) {
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(result.out, QByteArray());
        QVERIFY2(result.err.startsWith("tessik-cli: "), result.err.constData());
        QVERIFY2(result.err.contains(message.toUtf8()), result.err.constData());
        // Requiring exactly one newline checks that a multi-line message from the instance is
        // flattened into one stderr line.
        QCOMPARE(result.err.count('\n'), 1);
    }

private Q_SLOTS:
    void initTestCase() {
        // One TestEnvironment lives for every test function. The binary check fails early if
        // TESSIK_BIN_DIR does not point at a built tessik-cli.
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(QFile::exists(qEnvironmentVariable("TESSIK_BIN_DIR") + QStringLiteral("/tessik-cli")));
    }

    void answersOfTheRunningTessik_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("answer");  // what the handler replies
        QTest::addColumn<QByteArray>("request");  // the request it must get
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("output");  // stdout, or a part of stderr
        QTest::newRow("pin") << QStringList{"sync", "pin"}
                             << QByteArray(R"({"ok":true,"pin":"004217","secondsLeft":288})")
                             << QByteArray(R"({"request":"sync-pin"})") << 0 << "004217\tvalid for 288 s\n";
        // With --json the ok flag is dropped, and only pin and secondsLeft are printed, as compact
        // JSON on one line.
        QTest::newRow("pin json") << QStringList{"--json", "sync", "pin"}
                                  << QByteArray(R"({"ok":true,"pin":"004217","secondsLeft":288})")
                                  << QByteArray(R"({"request":"sync-pin"})") << 0
                                  << "{\"pin\":\"004217\",\"secondsLeft\":288}\n";
        // The discovered name contains a tab escape, and the expected output shows a space, so a
        // field's own tab cannot split the tab-separated columns. The three paired entries map
        // lastSeenAt set to "seen …", online true to "online" (even with null lastSeenAt), and
        // offline with null to "not seen".
        const QByteArray devices =
            R"({"ok":true,"discovered":[{"name":"Desk\tTop","endpoint":"10.0.0.2:5","id":"x"}],)"
            R"("paired":[{"deviceName":"Phone","deviceId":"ID-1","online":false,"lastSeenAt":"2026-01-02T03:04:05Z"},)"
            R"({"deviceName":"Tab","deviceId":"ID-2","online":true,"lastSeenAt":null},)"
            R"({"deviceName":"Old","deviceId":"ID-3","online":false,"lastSeenAt":null}]})";
        QTest::newRow("devices") << QStringList{"sync", "devices"} << devices
                                 << QByteArray(R"({"request":"sync-devices"})") << 0
                                 << "discovered\tDesk Top\t10.0.0.2:5\n"
                                    "paired\tPhone\tID-1\tseen 2026-01-02T03:04:05Z\n"
                                    "paired\tTab\tID-2\tonline\n"
                                    "paired\tOld\tID-3\tnot seen\n";
        // The expected request lists its keys alphabetically because QJsonObject keeps keys
        // sorted. The compact comparison therefore does not depend on the order in which the CLI
        // inserts them.
        QTest::newRow("pair") << QStringList{"sync", "pair", "Desk Top", "012345"}
                              << QByteArray(R"({"ok":true,"deviceName":"Desk Top"})")
                              << QByteArray(R"({"name":"Desk Top","pin":"012345","request":"sync-pair"})") << 0
                              << "paired with Desk Top\n";
        // The instance's error text is printed after the tessik-cli prefix unchanged, non-ASCII
        // characters included.
        QTest::newRow("wrong pin") << QStringList{"sync", "pair", "Phone", "999999"}
                                   << QByteArray(R"({"ok":false,"error":"pairing with Phone failed: 配对码无效或已过期"})")
                                   << QByteArray(R"({"name":"Phone","pin":"999999","request":"sync-pair"})") << 1
                                   << "tessik-cli: pairing with Phone failed: 配对码无效或已过期\n";
        // The embedded newline in the error comes out as a space, keeping the refusal on one line.
        QTest::newRow("refusal on two lines") << QStringList{"sync", "unpair", "Phone"}
                                              << QByteArray(R"({"ok":false,"error":"no paired\ndevice"})")
                                              << QByteArray(R"({"name":"Phone","request":"sync-unpair"})") << 1
                                              << "tessik-cli: no paired device\n";
        QTest::newRow("unpair") << QStringList{"sync", "unpair", "Phone"}
                                << QByteArray(R"({"ok":true,"deviceName":"Phone","deviceId":"ID-1"})")
                                << QByteArray(R"({"name":"Phone","request":"sync-unpair"})") << 0
                                << "unpaired Phone\tID-1\n";
    }
    // The real server side of the socket, its handler scripted: each command
    // sends its request and shows the answer, one line for a refusal. The
    // answer comes late, as a pairing's does.
    void answersOfTheRunningTessik() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, answer);
        QFETCH(QByteArray, request);
        QFETCH(int, exitCode);
        QFETCH(QString, output);
        SingleInstance instance;
        QString error;
        // The row needs claim to return false while the instance listens on the socket. error is
        // shown only if listening failed.
        QVERIFY(!instance.claim(QStringLiteral("headless"), QStringLiteral("status"), &error));
        QVERIFY2(instance.isListening(), qPrintable(error));
        QByteArray received;
        // Records the request as compact JSON for the later comparison. It replies through the
        // given Reply after 300 ms, capturing reply and answer by value because the timer fires
        // after this lambda returns.
        connect(&instance, &SingleInstance::requestReceived, this,
                [&](const QJsonObject& got, const SingleInstance::Reply& reply) {
                    received = QJsonDocument(got).toJson(QJsonDocument::Compact);
                    QTimer::singleShot(300, this, [reply, answer] { reply(QJsonDocument::fromJson(answer).object()); });
                });
        const Result result = cli(args);
        QCOMPARE(received, request);
        QCOMPARE(result.exitCode, exitCode);
        // On success stdout must match exactly with stderr empty; on a refusal the roles swap.
        if (exitCode == 0) {
            QCOMPARE(QString::fromUtf8(result.out), output);
            QCOMPARE(result.err, QByteArray());
        } else {
            QCOMPARE(QString::fromUtf8(result.err), output);
            QCOMPARE(result.out, QByteArray());
        }
    }

    void nothingUsableAnswers_data() {
        QTest::addColumn<int>("kind");  // -1: nothing listens
        QTest::addColumn<QString>("message");
        QTest::newRow("no tessik") << -1 << "no tessik is running for this history";
        QTest::newRow("older tessik") << int(OddInstance::Kind::Old) << "the running tessik is too old";
        QTest::newRow("silent") << int(OddInstance::Kind::Silent) << "the running tessik did not answer";
        QTest::newRow("garbage") << int(OddInstance::Kind::Garbage) << "the running tessik did not answer";
        QTest::newRow("endless") << int(OddInstance::Kind::Endless) << "the running tessik did not answer";
    }
    // Whatever is (or is not) at the socket, the command ends in bounded
    // time with one line that says why.
    void nothingUsableAnswers() {
        QFETCH(int, kind);
        QFETCH(QString, message);
        std::unique_ptr<OddInstance> odd;
        // Only non-negative kinds start an OddInstance. The unique_ptr closes it at the end of the
        // row, before the next row's constructor removes the path again.
        if (kind >= 0) {
            odd = std::make_unique<OddInstance>(OddInstance::Kind(kind));
            QVERIFY(odd->isListening());
        }
        QElapsedTimer clock;
        clock.start();
        expectOneLineError(cli({QStringLiteral("sync"), QStringLiteral("devices")}), message);
        // 15 s is well below cli's 60 s limit, so a CLI that waits out its whole timeout still
        // fails here.
        QVERIFY2(clock.elapsed() < 15000, qPrintable(QString::number(clock.elapsed())));
    }

    void usageErrors_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("pin with junk") << QStringList{"sync", "pin", "now"} << "sync pin takes no arguments";
        QTest::newRow("devices with junk") << QStringList{"sync", "devices", "all"} << "sync devices takes no arguments";
        QTest::newRow("pair without pin") << QStringList{"sync", "pair", "Phone"} << "sync pair needs NAME and PIN";
        // Each malformed PIN, whether too short, too long or containing a letter, hits the same
        // 6-digit message.
        QTest::newRow("short pin") << QStringList{"sync", "pair", "Phone", "12345"} << "6-digit PIN";
        QTest::newRow("pin with letters") << QStringList{"sync", "pair", "Phone", "12a456"} << "6-digit PIN";
        QTest::newRow("long pin") << QStringList{"sync", "pair", "Phone", "1234567"} << "6-digit PIN";
        QTest::newRow("unpair without name") << QStringList{"sync", "unpair"} << "sync unpair needs exactly one NAME";
    }
    // Mistakes in the command line are told before anything is asked: no
    // tessik runs here.
    void usageErrors() {
        // No instance exists in this test, so if the CLI tried to contact one it would exit with 1
        // (no tessik) rather than the usage code 2.
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        const Result result = cli(args);
        QCOMPARE(result.exitCode, 2);
        QVERIFY2(result.err.contains(message.toUtf8()), result.err.constData());
        // Usage errors print exactly two lines, one more than the runtime errors checked by
        // expectOneLineError.
        QCOMPARE(result.err.count('\n'), 2);
    }
};

// The GUI-less main supplies the QCoreApplication event loop that the local sockets, QTimer and
// qWaitFor rely on.
QTEST_GUILESS_MAIN(TestCliSyncRequests)
#include "tst_clisyncrequests.moc"
