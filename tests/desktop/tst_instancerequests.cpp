// The single-instance socket's request lines, from the server's side, with
// raw sockets: what it answers to malformed or oversized lines, that the
// one-line commands keep their answer, and that an answer for a client gone
// meanwhile goes nowhere.
#include "TestEnvironment.h"
#include "desktop/SingleInstance.h"

#include <QJsonDocument>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <optional>

using namespace tessik;

class TestInstanceRequests : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<SingleInstance> m_instance;

    // Sends `line` and collects what comes back until the server hangs up
    // (or 5 s pass).
    QByteArray exchange(const QByteArray& line) {
        QLocalSocket socket;
        socket.connectToServer(m_instance->socketPath());
        if (!QTest::qWaitFor([&] { return socket.state() == QLocalSocket::ConnectedState; }, 5000)) {
            return "not connected";
        }
        socket.write(line);
        QByteArray answer;
        QTest::qWaitFor(
            [&] {
                answer += socket.readAll();
                return socket.state() == QLocalSocket::UnconnectedState;
            },
            5000);
        return answer + socket.readAll();
    }

private Q_SLOTS:
    void initTestCase() { m_env = std::make_unique<TestEnvironment>(); }

    void init() {
        m_instance = std::make_unique<SingleInstance>();
        QString error;
        QVERIFY(!m_instance->claim(QStringLiteral("window"), QStringLiteral("status"), &error));
        QVERIFY2(m_instance->isListening(), qPrintable(error));
    }
    void cleanup() { m_instance.reset(); }

    void linesAndAnswers_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("handled");  // a handler is connected
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("command") << QByteArray("status\n") << true << QByteArray("window\n");
        QTest::newRow("request") << QByteArray("{\"request\":\"sync-pin\"}\n") << true
                                 << QByteArray("{\"echo\":\"sync-pin\",\"ok\":true}\n");
        QTest::newRow("request without a handler") << QByteArray("{\"request\":\"sync-pin\"}\n") << false
                                                   << QByteArray("{\"error\":\"this tessik takes no requests\",\"ok\":false}\n");
        QTest::newRow("broken json") << QByteArray("{\"request\":\n") << true
                                     << QByteArray("{\"error\":\"malformed request\",\"ok\":false}\n");
        QTest::newRow("no request key") << QByteArray("{\"pin\":\"1\"}\n") << true
                                        << QByteArray("{\"error\":\"malformed request\",\"ok\":false}\n");
        // Past the bound without a line end: dropped, unanswered.
        QTest::newRow("oversized") << QByteArray("{") + QByteArray(SingleInstance::kMaxRequestBytes + 10, ' ')
                                   << true << QByteArray();
    }
    void linesAndAnswers() {
        QFETCH(QByteArray, line);
        QFETCH(bool, handled);
        QFETCH(QByteArray, answer);
        if (handled) {
            connect(m_instance.get(), &SingleInstance::requestReceived, this,
                    [](const QJsonObject& request, const SingleInstance::Reply& reply) {
                        reply({{QStringLiteral("ok"), true}, {QStringLiteral("echo"), request.value(QStringLiteral("request"))}});
                        reply({{QStringLiteral("ok"), false}});  // a second answer goes nowhere
                    });
        }
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(exchange(line), answer);
        // Answered (or dropped) at once, not left to the connection's end of
        // life.
        QVERIFY2(clock.elapsed() < SingleInstance::kClientLifetimeMs / 2, qPrintable(QString::number(clock.elapsed())));
    }

    // A client that gives up before its (late) answer: the answer is dropped
    // without harm, and the instance goes on answering.
    void lateAnswerForAClientGone() {
        std::optional<SingleInstance::Reply> pending;
        connect(m_instance.get(), &SingleInstance::requestReceived, this,
                [&](const QJsonObject&, const SingleInstance::Reply& reply) { pending = reply; });
        {
            QLocalSocket socket;
            socket.connectToServer(m_instance->socketPath());
            QVERIFY(socket.waitForConnected(5000));
            socket.write("{\"request\":\"sync-pair\"}\n");
            QVERIFY(socket.waitForBytesWritten(5000));
            QVERIFY(QTest::qWaitFor([&] { return pending.has_value(); }, 5000));
        }
        QTest::qWait(100);
        (*pending)({{QStringLiteral("ok"), true}});
        QCOMPARE(exchange("status\n"), QByteArray("window\n"));
    }
};

QTEST_GUILESS_MAIN(TestInstanceRequests)
#include "tst_instancerequests.moc"
