#pragma once

// A real WebDAV server for the tests and benchmarks: Apache httpd with
// mod_dav/mod_dav_fs (FileETag Digest, Basic auth) or lighttpd with
// mod_webdav, started in the foreground on a free loopback port from a
// configuration in tests/fixtures/webdav written into a temporary folder,
// and stopped by its PID. Never the system's service.
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <csignal>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef TESSIK_FIXTURES_DIR
#error "TESSIK_FIXTURES_DIR names tests/fixtures"
#endif

class WebDavTestServer {
public:
    enum class Kind { apache, lighttpd };

    // The folder on the server that stands for the user's WebDAV folder.
    static inline const QString kUserFolder = QStringLiteral("files/alice/");

    explicit WebDavTestServer(Kind kind) : m_kind(kind) {}
    ~WebDavTestServer() { stop(); }
    WebDavTestServer(const WebDavTestServer&) = delete;
    WebDavTestServer& operator=(const WebDavTestServer&) = delete;

    static QString program(Kind kind) {
        return kind == Kind::apache ? QStringLiteral("/usr/sbin/apache2") : QStringLiteral("/usr/sbin/lighttpd");
    }
    static QString name(Kind kind) { return kind == Kind::apache ? QStringLiteral("apache") : QStringLiteral("lighttpd"); }

    // Why the server cannot run here, or empty.
    static QString missing(Kind kind) {
        if (!QFile::exists(program(kind))) {
            return program(kind) + QStringLiteral(" is not installed (scripts/setup installs it)");
        }
        if (kind == Kind::lighttpd && !QFile::exists(QStringLiteral("/usr/lib/lighttpd/mod_webdav.so"))) {
            return QStringLiteral("lighttpd-mod-webdav is not installed (scripts/setup installs it)");
        }
        return QString();
    }

    // Starts the server with one user; false with `error` set on failure.
    bool start(const QString& user, const QString& password, QString* error) {
        if (!m_dir.isValid()) {
            *error = QStringLiteral("no temporary folder");
            return false;
        }
        const QString dir = m_dir.path();
        for (const char* sub : {"root", "lock", "tmp", "log"}) {
            QDir(dir).mkpath(QLatin1String(sub));
        }
        QDir(dir + QStringLiteral("/root")).mkpath(kUserFolder);
        setUser(user, password);
        const bool root = ::geteuid() == 0;
        if (root) {
            // Apache will not serve as root: its workers run as nobody, who
            // must reach and write the served folders.
            ::chmod(dir.toLocal8Bit().constData(), 0711);
            for (const QString& path : {dir + QStringLiteral("/root"), dir + QStringLiteral("/lock"),
                                        dir + QStringLiteral("/tmp"), dir + QStringLiteral("/log"),
                                        dir + QStringLiteral("/root/files"),
                                        dir + QStringLiteral("/root/") + kUserFolder}) {
                chownToNobody(path);
            }
        }
        for (int attempt = 0; attempt < 5; ++attempt) {
            m_port = freePort();
            QFile in(QStringLiteral(TESSIK_FIXTURES_DIR) + (m_kind == Kind::apache ? QStringLiteral("/webdav/apache.conf.in")
                                                                                  : QStringLiteral("/webdav/lighttpd.conf.in")));
            if (!in.open(QIODevice::ReadOnly)) {
                *error = QStringLiteral("cannot read %1").arg(in.fileName());
                return false;
            }
            QString config = QString::fromUtf8(in.readAll());
            config.replace(QStringLiteral("@DIR@"), dir).replace(QStringLiteral("@PORT@"), QString::number(m_port));
            config.replace(QStringLiteral("@USERGROUP@"), root ? QStringLiteral("User nobody\nGroup nogroup") : QString());
            config.replace(QStringLiteral("@USERNAME@"),
                           root ? QStringLiteral("server.username = \"nobody\"\nserver.groupname = \"nogroup\"") : QString());
            const QString configPath = dir + QStringLiteral("/server.conf");
            QFile out(configPath);
            if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                *error = QStringLiteral("cannot write %1").arg(configPath);
                return false;
            }
            out.write(config.toUtf8());
            out.close();
            m_process = std::make_unique<QProcess>();
            m_process->setProcessChannelMode(QProcess::MergedChannels);
            // Should the test die before stop(), the server goes with it.
            m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
            if (m_kind == Kind::apache) {
                m_process->start(program(m_kind), {QStringLiteral("-f"), configPath, QStringLiteral("-DFOREGROUND")});
            } else {
                m_process->start(program(m_kind), {QStringLiteral("-D"), QStringLiteral("-f"), configPath});
            }
            if (!m_process->waitForStarted(5000)) {
                *error = m_process->errorString();
                return false;
            }
            if (waitUntilListening()) {
                return true;
            }
            m_process->waitForFinished(1000);
            *error = QStringLiteral("%1 did not start (exit %2): ").arg(program(m_kind)).arg(m_process->exitCode()) +
                     QString::fromUtf8(m_process->readAll()) + readFile(dir + QStringLiteral("/log/error.log"));
            stop();  // perhaps the port was taken meanwhile: try another
        }
        return false;
    }

    void stop() {
        if (m_process && m_process->state() != QProcess::NotRunning) {
            m_process->terminate();  // SIGTERM to its PID; it stops its children
            if (!m_process->waitForFinished(10000)) {
                m_process->kill();
                m_process->waitForFinished(5000);
            }
        }
        m_process.reset();
    }

    qint64 pid() const { return m_process ? m_process->processId() : 0; }
    quint16 port() const { return m_port; }
    // The user's WebDAV folder on this server.
    QUrl url() const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/%2").arg(m_port).arg(kUserFolder));
    }
    // The folder on disk behind url().
    QString userFolder() const { return m_dir.path() + QStringLiteral("/root/") + kUserFolder; }
    QString errorLog() const { return readFile(m_dir.path() + QStringLiteral("/log/error.log")); }

    // Replaces the one user's password (Basic auth reads the file on each
    // request).
    void setUser(const QString& user, const QString& password) {
        QFile file(m_dir.path() + QStringLiteral("/htpasswd"));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            const QByteArray sha = QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha1).toBase64();
            file.write(user.toUtf8() + ":{SHA}" + sha + "\n");
        }
        file.close();
        ::chmod(file.fileName().toLocal8Bit().constData(), 0644);
    }

private:
    static QString readFile(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    static void chownToNobody(const QString& path) {
        // nobody:nogroup on Debian.
        const QByteArray local = path.toLocal8Bit();
        (void)!::chown(local.constData(), 65534, 65534);
    }

    static quint16 freePort() {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }

    bool waitUntilListening() {
        for (int i = 0; i < 200; ++i) {
            // No event loop runs here: ask whether it ended.
            if (m_process->state() == QProcess::NotRunning || m_process->waitForFinished(0)) {
                return false;
            }
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, m_port);
            if (socket.waitForConnected(100)) {
                return true;
            }
            QThread::msleep(25);
        }
        return false;
    }

    Kind m_kind;
    QTemporaryDir m_dir;
    quint16 m_port = 0;
    std::unique_ptr<QProcess> m_process;
};
