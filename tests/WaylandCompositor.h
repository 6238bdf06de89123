#pragma once

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// A headless Wayland compositor of its own for a test: a private
// XDG_RUNTIME_DIR (so the socket name it picks collides with nobody), the
// pixman renderer and no input devices. sway refuses to run as root, so as
// root it runs as "nobody" (setpriv); phoc runs as whoever we are.
// start() returns why it could not start (empty on success); stop() ends
// the compositor by its PID.
class WaylandCompositor {
public:
    enum class Kind { Sway, Phoc };

    explicit WaylandCompositor(Kind kind) : m_kind(kind) {}
    ~WaylandCompositor() { stop(); }
    WaylandCompositor(const WaylandCompositor&) = delete;
    WaylandCompositor& operator=(const WaylandCompositor&) = delete;

    // wl-copy and wl-paste, the other programs of the clipboard tests.
    static bool hasWlClipboard() {
        return !QStandardPaths::findExecutable(QStringLiteral("wl-copy")).isEmpty() &&
               !QStandardPaths::findExecutable(QStringLiteral("wl-paste")).isEmpty();
    }

    static QString name(Kind kind) { return kind == Kind::Sway ? QStringLiteral("sway") : QStringLiteral("phoc"); }

    QString start() {
        const QString program = QStandardPaths::findExecutable(name(m_kind));
        if (program.isEmpty()) {
            return name(m_kind) + QStringLiteral(" is not installed");
        }
        m_runtime = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/tessik-wl-XXXXXX"));
        if (!m_runtime->isValid()) {
            return QStringLiteral("no temporary folder");
        }
        const QByteArray runtime = QFile::encodeName(m_runtime->path());
        ::chmod(QFile::encodeName(m_clientRuntime.path()).constData(), 0700);
        ::chmod(runtime.constData(), 0700);
        const bool asNobody = m_kind == Kind::Sway && ::geteuid() == 0;
        if (asNobody) {
            if (::chown(runtime.constData(), 65534, 65534) != 0) {
                return QStringLiteral("cannot hand the runtime folder to nobody");
            }
        }
        QByteArray config = runtime + "/sway.conf";
        if (m_kind == Kind::Sway) {
            QFile file(QFile::decodeName(config));
            if (!file.open(QIODevice::WriteOnly) || file.write("xwayland disable\n") < 0) {
                return QStringLiteral("cannot write the sway configuration");
            }
            file.close();
            ::chmod(config.constData(), 0644);
        }

        QList<QByteArray> env = {"XDG_RUNTIME_DIR=" + runtime, "HOME=" + runtime, "PATH=/usr/bin:/bin",
                                 "WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman",
                                 "GSETTINGS_BACKEND=memory", "XDG_CONFIG_HOME=" + runtime};
        QList<QByteArray> args;
        if (asNobody) {
            args = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                    QFile::encodeName(program), "-c", config};
        } else if (m_kind == Kind::Sway) {
            args = {QFile::encodeName(program), "-c", config};
        } else {
            args = {QFile::encodeName(program)};
        }
        std::vector<char*> argv;
        for (QByteArray& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (QByteArray& entry : env) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
        const QByteArray log = runtime + "/compositor.log";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.constData(), O_WRONLY | O_CREAT, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        const int spawned = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            m_pid = -1;
            return QStringLiteral("cannot start ") + name(m_kind);
        }
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 15000) {
            const QStringList sockets =
                QDir(m_runtime->path()).entryList({QStringLiteral("wayland-*")}, QDir::System);
            for (const QString& socket : sockets) {
                if (!socket.endsWith(QLatin1String(".lock"))) {
                    m_socket = socket;
                    return QString();
                }
            }
            if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                m_pid = -1;
                return name(m_kind) + QStringLiteral(" exited at start: ") + QString::fromLocal8Bit(logText());
            }
            QThread::msleep(20);
        }
        stop();
        return name(m_kind) + QStringLiteral(" made no socket in 15 s");
    }

    void stop() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }

    QByteArray logText() const {
        QFile file(m_runtime->path() + QStringLiteral("/compositor.log"));
        return file.open(QIODevice::ReadOnly) ? file.readAll().right(2000) : QByteArray();
    }

    QString runtimeDir() const { return m_runtime->path(); }
    QString socket() const { return m_socket; }

    // The socket by its full path: clients keep a runtime folder of their
    // own (the compositor's may belong to "nobody").
    QString socketPath() const { return runtimeDir() + QLatin1Char('/') + m_socket; }

    // Makes this process (and what it starts later) a client of the
    // compositor only: no X11 display.
    void enter() const {
        qputenv("WAYLAND_DISPLAY", QFile::encodeName(socketPath()));
        if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_clientRuntime.path()));
        }
        qunsetenv("DISPLAY");
    }

    // This process's environment as a client of the compositor only, with
    // a private runtime folder.
    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_clientRuntime.path());
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), socketPath());
        env.remove(QStringLiteral("DISPLAY"));
        return env;
    }

private:
    Kind m_kind;
    std::unique_ptr<QTemporaryDir> m_runtime;
    QTemporaryDir m_clientRuntime;  // 0700, ours
    QString m_socket;
    pid_t m_pid = -1;
};
