// One tessik per history, end to end: the real program on a private Xvfb,
// started again with and without --headless, after a crash, and stopped by
// SIGTERM. Every process started here is stopped by its PID.
#include "TestEnvironment.h"
#include "ChildProcesses.h"
#include "XvfbTestMain.h"
#include "desktop/SingleInstance.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>

#include <csignal>
#include <cstring>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace tessik;

namespace {

XvfbServer* g_server = nullptr;

QString binary(const char* name) {
    return qEnvironmentVariable("TESSIK_BIN_DIR") + QLatin1Char('/') + QString::fromLatin1(name);
}

} // namespace

class TestInstance : public QObject {
    Q_OBJECT

    ChildProcesses m_children;
    bool m_hasXdotool = !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty();

    // Whether a window titled "tessik" is mapped on the display.
    bool windowShown() {
        if (!m_hasXdotool) {
            return false;
        }
        QProcess xdotool;
        xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                  QStringLiteral("--name"), QStringLiteral("^tessik$")});
        xdotool.waitForFinished(10000);
        return !xdotool.readAllStandardOutput().trimmed().isEmpty();
    }

    QProcess* start(const QString& program, const QStringList& args) {
        return m_children.start(program, args);
    }

    // Exit code and standard error of a run that ends by itself.
    std::pair<int, QString> run(const QStringList& args) {
        QProcess* process = start(binary("tessik"), args);
        if (!process->waitForFinished(20000)) {
            return {-1, QStringLiteral("did not finish")};
        }
        return {process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1,
                QString::fromUtf8(process->readAllStandardError())};
    }

    // Starts a tessik that keeps running and waits until it answers.
    QProcess* startRunning(const QStringList& args, const QString& mode) {
        QProcess* process = start(binary("tessik"), args);
        const bool answers = QTest::qWaitFor(
            [&] { return SingleInstance().sendToRunning(QStringLiteral("status"), 200) == mode; }, 15000);
        return answers ? process : nullptr;
    }

    bool recordsACopy(const QString& text) {
        QProcess* xclip = start(QStringLiteral("xclip"), {QStringLiteral("-quiet"), QStringLiteral("-selection"),
                                                          QStringLiteral("clipboard")});
        xclip->setStandardOutputFile(QProcess::nullDevice());
        xclip->waitForStarted();
        xclip->write(text.toUtf8());
        xclip->closeWriteChannel();
        return QTest::qWaitFor(
            [&] {
                QProcess cli;
                cli.start(binary("tessik-cli"), {QStringLiteral("list"), QStringLiteral("--limit"), QStringLiteral("1")});
                cli.waitForFinished(10000);
                return cli.readAllStandardOutput().contains(text.toUtf8());
            },
            10000);
    }

private Q_SLOTS:
    void initTestCase() {
        if (!g_server) {
            QSKIP("Xvfb is not installed (scripts/setup installs it)");
        }
        if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty()) {
            QSKIP("xclip is not installed (scripts/setup installs it)");
        }
    }

    void cleanup() {
        m_children.stopAll();
    }

    void secondStartsFindTheFirst() {
        QProcess* first = startRunning({QStringLiteral("--hidden"), QStringLiteral("--discovery"), QStringLiteral("none")},
                                       QStringLiteral("window"));
        QVERIFY(first);

        // Started hidden: no window until a second start asks for it; then
        // --toggle hides the shown window and --show brings it back.
        QVERIFY(!windowShown());
        const QList<std::pair<QStringList, bool>> starts{{QStringList(), true},
                                                         {QStringList{QStringLiteral("--toggle")}, false},
                                                         {QStringList{QStringLiteral("--show")}, true}};
        for (const auto& [args, shown] : starts) {
            QElapsedTimer timer;
            timer.start();
            const auto [code, error] = run(args);
            QCOMPARE(code, 0);
            QCOMPARE(error, QString());
            QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
            if (m_hasXdotool) {
                QVERIFY2(QTest::qWaitFor([&] { return windowShown() == shown; }, 30000),
                         qPrintable(args.join(QLatin1Char(' '))));
            }
        }
        const auto [code, error] = run({QStringLiteral("--headless")});
        QCOMPARE(code, 1);
        QCOMPARE(error, QStringLiteral("tessik: another tessik (with its window) is already recording this "
                                       "history; not starting a second one\n"));
        QCOMPARE(first->state(), QProcess::Running);
        QVERIFY(recordsACopy(QStringLiteral("recorded by the first instance")));

        // A crash leaves the socket behind; the next start takes it over.
        ::kill(static_cast<pid_t>(first->processId()), SIGKILL);
        first->waitForFinished();
        QVERIFY(QFile::exists(SingleInstance::defaultSocketPath()));
        QProcess* headless = startRunning({QStringLiteral("--headless"), QStringLiteral("--discovery"),
                                           QStringLiteral("none")},
                                          QStringLiteral("headless"));
        QVERIFY(headless);
        QVERIFY(recordsACopy(QStringLiteral("recorded after the crash")));
        const auto [windowCode, windowError] = run({});
        QCOMPARE(windowCode, 1);
        QVERIFY2(windowError.contains(QStringLiteral("has no window")), qPrintable(windowError));

        headless->terminate();  // SIGTERM
        QVERIFY(headless->waitForFinished(10000));
        QCOMPARE(headless->exitCode(), 0);
        QVERIFY(!QFile::exists(SingleInstance::defaultSocketPath()));
    }

    // A local user opening connection after connection to the instance's
    // socket neither uses up its descriptors nor takes the socket away: the
    // instance keeps answering, and a second start still finds it and
    // refuses instead of recording the same history beside it.
    void floodOfConnectionsKeepsTheOneInstance() {
        // The instance gets a small descriptor table, which the flood below
        // would fill several times over.
        rlimit original{};
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &original), 0);
        rlimit small = original;
        small.rlim_cur = 128;
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &small), 0);
        QProcess* first = startRunning({QStringLiteral("--headless"), QStringLiteral("--discovery"),
                                        QStringLiteral("none")},
                                       QStringLiteral("headless"));
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &original), 0);
        QVERIFY(first);

        const QByteArray path = QFile::encodeName(SingleInstance::defaultSocketPath());
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(), path.size());
        std::vector<int> flood;
        QElapsedTimer timer;
        timer.start();
        while (flood.size() < 400 && timer.elapsed() < 10000) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            QVERIFY(fd >= 0);
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
                flood.push_back(fd);
            } else {
                ::close(fd);  // the backlog is full for the moment
                QTest::qWait(2);
            }
        }
        const auto closeFlood = qScopeGuard([&] {
            for (const int fd : flood) {
                ::close(fd);
            }
        });
        QCOMPARE(flood.size(), size_t(400));

        QVERIFY(QFile::exists(SingleInstance::defaultSocketPath()));
        QCOMPARE(first->state(), QProcess::Running);
        QCOMPARE(SingleInstance().sendToRunning(QStringLiteral("status"), 5000), QStringLiteral("headless"));
        const auto [code, error] = run({QStringLiteral("--headless"), QStringLiteral("--discovery"),
                                        QStringLiteral("none")});
        QCOMPARE(code, 1);
        QVERIFY2(error.contains(QStringLiteral("not starting a second one")), qPrintable(error));
        QVERIFY(QFile::exists(SingleInstance::defaultSocketPath()));
        QVERIFY(recordsACopy(QStringLiteral("recorded during the flood")));
    }
};

int main(int argc, char* argv[]) {
    TestEnvironment env;
    return runWithPrivateXvfb<QCoreApplication, TestInstance>(argc, argv, g_server);
}

#include "tst_instance.moc"
