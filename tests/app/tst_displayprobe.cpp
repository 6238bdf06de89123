// The display check made before the application is built: which
// environments it refuses, and that the X11 connection that answered stays
// open until the application has its own (a bare X server resets when its
// last connection closes and drops the connection made meanwhile).
#include "app/DisplayProbe.h"
#include "WaylandCompositor.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <QTest>

#include <cerrno>
#include <poll.h>
#include <cstddef>
#include <cstring>
#include <optional>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace tessik;

namespace {

// A listening socket where an X server for display `number` would listen
// in the abstract namespace; -1 when that display is taken.
int listenAsDisplay(int number) {
    const QByteArray path = "/tmp/.X11-unix/X" + QByteArray::number(number);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, path.constData(), static_cast<size_t>(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, 4) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        return -1;
    }
    return fd;
}

// "open", "closed" (the peer closed it) or "error", without waiting.
QByteArray peerState(int fd) {
    char byte = 0;
    const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT);
    if (n == 0) {
        return "closed";
    }
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? "open" : "error";
}

// Sets the display variables for one case and puts them back afterwards.
class DisplayEnvironment {
public:
    DisplayEnvironment(const QByteArray& display, const QByteArray& wayland, const QByteArray& platform) {
        for (const char* name : kNames) {
            m_saved.append(qgetenv(name));
            m_had.append(qEnvironmentVariableIsSet(name));
        }
        set("DISPLAY", display);
        set("WAYLAND_DISPLAY", wayland);
        set("QT_QPA_PLATFORM", platform);
    }
    ~DisplayEnvironment() {
        for (int i = 0; i < 3; ++i) {
            if (m_had.at(i)) {
                qputenv(kNames[i], m_saved.at(i));
            } else {
                qunsetenv(kNames[i]);
            }
        }
    }

private:
    static void set(const char* name, const QByteArray& value) {
        if (value.isEmpty()) {
            qunsetenv(name);
        } else {
            qputenv(name, value);
        }
    }
    static constexpr const char* kNames[3] = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
    QList<QByteArray> m_saved;
    QList<bool> m_had;
};

} // namespace

class TestDisplayProbe : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        // A display number nothing else serves, high enough to stay clear of
        // the test X servers running beside this one.
        for (int number = 4700; number < 4800 && m_listener < 0; ++number) {
            m_listener = listenAsDisplay(number);
            m_number = number;
        }
        QVERIFY2(m_listener >= 0, "no free display number for the fake X server");
    }
    void cleanupTestCase() {
        if (m_listener >= 0) {
            ::close(m_listener);
        }
    }

    void holdsTheX11ConnectionUntilReleased_data() {
        QTest::addColumn<QString>("display");
        QTest::addColumn<QByteArray>("platform");
        QTest::newRow(":N") << ":%1" << QByteArray();
        QTest::newRow(":N.S") << ":%1.0" << QByteArray();
        QTest::newRow("unix:N") << "unix:%1" << QByteArray();
        QTest::newRow("xcb chosen") << ":%1" << QByteArray("xcb");
    }
    void holdsTheX11ConnectionUntilReleased() {
        QFETCH(QString, display);
        QFETCH(QByteArray, platform);
        DisplayEnvironment environment(display.arg(m_number).toLatin1(), {}, platform);

        DisplayProbe probe;
        const std::optional<QString> problem = probe.check();
        QVERIFY2(!problem, qPrintable(problem.value_or(QString())));
        QVERIFY(probe.holdsConnection());
        const int server = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        QVERIFY(server >= 0);
        QCOMPARE(peerState(server), QByteArray("open"));

        // A second check does not leave the first connection behind.
        QVERIFY(!probe.check());
        const int second = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        QVERIFY(second >= 0);
        QCOMPARE(peerState(server), QByteArray("closed"));
        QCOMPARE(peerState(second), QByteArray("open"));

        probe.release();
        QVERIFY(!probe.holdsConnection());
        QCOMPARE(peerState(second), QByteArray("closed"));
        ::close(server);
        ::close(second);
    }

    void closesTheConnectionAtItsEnd() {
        DisplayEnvironment environment(":" + QByteArray::number(m_number), {}, {});
        int server = -1;
        {
            DisplayProbe probe;
            QVERIFY(!probe.check());
            server = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            QVERIFY(server >= 0);
            QCOMPARE(peerState(server), QByteArray("open"));
        }
        QCOMPARE(peerState(server), QByteArray("closed"));
        ::close(server);
    }

    void refusesUnreachableDisplays_data() {
        QTest::addColumn<QByteArray>("display");
        QTest::addColumn<QByteArray>("wayland");
        QTest::addColumn<QByteArray>("platform");
        QTest::addColumn<QString>("reason");
        QTest::newRow("nothing named") << QByteArray() << QByteArray() << QByteArray() << "neither DISPLAY nor";
        QTest::newRow("display nobody serves") << QByteArray(":4699") << QByteArray() << QByteArray()
                                               << "the X11 display :4699 does not answer";
        QTest::newRow("not a display name") << QByteArray(":x") << QByteArray() << QByteArray()
                                            << "is not a display name";
        QTest::newRow("xcb without a display") << QByteArray() << QByteArray("wayland-1") << QByteArray("xcb")
                                               << "DISPLAY is not set";
        QTest::newRow("wayland nobody serves") << QByteArray() << QByteArray("/nonexistent/wayland-9")
                                               << QByteArray("wayland") << "does not answer";
    }
    void refusesUnreachableDisplays() {
        QFETCH(QByteArray, display);
        QFETCH(QByteArray, wayland);
        QFETCH(QByteArray, platform);
        QFETCH(QString, reason);
        DisplayEnvironment environment(display, wayland, platform);

        DisplayProbe probe;
        const std::optional<QString> problem = probe.check();
        QVERIFY(problem.has_value());
        QVERIFY2(problem->contains(reason), qPrintable(*problem));
        QVERIFY(!probe.holdsConnection());
    }

    // With Qt left to choose and both an X server and a compositor
    // answering: Wayland when the compositor offers data control (capture
    // in the background works there), X11 otherwise (as on GNOME, whose
    // XWayland clipboard can be watched). A compositor that accepts the
    // connection and never answers costs a bounded wait, not a hang.
    void prefersTheDisplayThatRecordsInTheBackground_data() {
        QTest::addColumn<bool>("realSway");
        QTest::addColumn<QByteArray>("platform");
        QTest::newRow("sway, with data control") << true << QByteArray("wayland");
        QTest::newRow("a compositor that never answers") << false << QByteArray("xcb");
    }
    void prefersTheDisplayThatRecordsInTheBackground() {
        QFETCH(bool, realSway);
        QFETCH(QByteArray, platform);
        QTemporaryDir folder;
        QByteArray socketPath = QFile::encodeName(folder.filePath(QStringLiteral("wayland-silent")));
        WaylandCompositor sway(WaylandCompositor::Kind::Sway);
        int silent = -1;
        if (realSway) {
            if (const QString problem = sway.start(); !problem.isEmpty()) {
                QSKIP(qPrintable(QStringLiteral("sway cannot run here: ") + problem));
            }
            socketPath = QFile::encodeName(sway.socketPath());
        } else {
            silent = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, socketPath.constData(), sizeof(address.sun_path) - 1);
            QVERIFY(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
            QVERIFY(::listen(silent, 4) == 0);
        }
        DisplayEnvironment environment(":" + QByteArray::number(m_number), socketPath, {});
        QElapsedTimer clock;
        clock.start();
        DisplayProbe probe;
        const std::optional<QString> problem = probe.check();
        QVERIFY2(!problem, qPrintable(problem.value_or(QString())));
        QCOMPARE(qgetenv("QT_QPA_PLATFORM"), platform);
        QVERIFY2(clock.elapsed() < 6000, qPrintable(QStringLiteral("took %1 ms").arg(clock.elapsed())));
        probe.release();
        // The fake X server's side of the probe's connection, if it made one.
        pollfd pending{m_listener, POLLIN, 0};
        if (::poll(&pending, 1, 0) == 1) {
            ::close(::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC));
        }
        if (silent >= 0) {
            ::close(silent);
        }
    }

private:
    int m_listener = -1;
    int m_number = -1;
};

QTEST_APPLESS_MAIN(TestDisplayProbe)
#include "tst_displayprobe.moc"
