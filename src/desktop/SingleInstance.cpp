#include "SingleInstance.h"

#include "platform/AppPaths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

namespace tessik {

namespace {

// A command or an answer is one short line; anything longer is not ours.
constexpr qint64 kMaxLine = 64;

} // namespace

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent), m_socketPath(socketPath.isEmpty() ? defaultSocketPath() : std::move(socketPath)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultSocketPath() {
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty() || !QFileInfo(runtime).isDir()) {
        // Qt makes a private one (/tmp/runtime-USER) when the session has none.
        runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    }
    return socketPathFor(runtime, AppPaths::appSupportDirectory());
}

QString SingleInstance::socketPathFor(const QString& runtimeFolder, const QString& dataFolder) {
    const QByteArray folder = QDir(dataFolder).absolutePath().toUtf8();
    const QByteArray hash = QCryptographicHash::hash(folder, QCryptographicHash::Sha256).toHex().left(16);
    return runtimeFolder + QStringLiteral("/tessik-") + QString::fromLatin1(hash);
}

std::optional<QString> SingleInstance::sendToRunning(const QString& command, int timeoutMs,
                                                     bool* listening) const {
    if (listening) {
        *listening = false;
    }
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(timeoutMs)) {
        return std::nullopt;
    }
    if (listening) {
        *listening = true;
    }
    socket.write(command.toUtf8() + '\n');
    if (!socket.waitForBytesWritten(timeoutMs)) {
        return std::nullopt;
    }
    QByteArray answer;
    while (!answer.contains('\n') && answer.size() < kMaxLine) {
        if (!socket.waitForReadyRead(timeoutMs)) {
            return std::nullopt;
        }
        answer += socket.read(kMaxLine);
    }
    const QString mode = QString::fromUtf8(answer.left(answer.indexOf('\n'))).trimmed();
    if (mode != QLatin1String("window") && mode != QLatin1String("headless")) {
        return std::nullopt;
    }
    return mode;
}

std::optional<QString> SingleInstance::claim(const QString& mode, const QString& commandForRunning,
                                             QString* error) {
    QLockFile lock(m_socketPath + QStringLiteral(".lock"));
    // A holder that died leaves a stale lock, which QLockFile takes over.
    lock.setStaleLockTime(5000);
    if (!lock.tryLock(10000)) {
        if (error) {
            *error = QStringLiteral("cannot lock %1").arg(lock.error() == QLockFile::PermissionError
                                                              ? m_socketPath + QStringLiteral(".lock (permission denied)")
                                                              : m_socketPath + QStringLiteral(".lock"));
        }
        return std::nullopt;
    }
    bool listening = false;
    if (const std::optional<QString> running = sendToRunning(commandForRunning, 2000, &listening)) {
        return running;
    }
    if (listening) {
        // Alive but not answering (busy or hung): taking its socket would
        // make two instances record one history.
        if (error) {
            *error = QStringLiteral("another tessik listens on %1 but does not answer; not starting a second one")
                         .arg(m_socketPath);
        }
        return std::nullopt;
    }
    // Nobody answers: whatever is at the path was left by a crash.
    QLocalServer::removeServer(m_socketPath);
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(m_socketPath)) {
        if (error) {
            *error = QStringLiteral("cannot listen on %1: %2").arg(m_socketPath, server->errorString());
        }
        delete server;
        return std::nullopt;
    }
    m_mode = mode;
    m_server = server;
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::serve);
    return std::nullopt;
}

bool SingleInstance::isListening() const {
    return m_server && m_server->isListening();
}

void SingleInstance::serve() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket = QPointer<QLocalSocket>(socket)] {
            if (!socket) {
                return;
            }
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > kMaxLine) {
                    socket->abort();
                }
                return;
            }
            const QString command = QString::fromUtf8(socket->readLine(kMaxLine)).trimmed();
            socket->write(m_mode.toUtf8() + '\n');
            // Out before the command runs: showing a window may keep the
            // event loop busy for a while, and the caller waits.
            socket->flush();
            socket->disconnectFromServer();
            if (command == QLatin1String("show") || command == QLatin1String("toggle")) {
                Q_EMIT commandReceived(command);
            }
        });
        // Gives up on a client that never says anything.
        QTimer* idle = new QTimer(socket);
        idle->setSingleShot(true);
        connect(idle, &QTimer::timeout, socket, &QLocalSocket::abort);
        idle->start(5000);
    }
}

} // namespace tessik
