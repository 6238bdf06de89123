#include "SingleInstance.h"

#include "platform/AppPaths.h"
#include "platform/Logging.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QMetaMethod>
#include <QPointer>
#include <QLocalSocket>
#include <QLockFile>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tessik {

namespace {

// A command or an answer is one short line; anything longer is not ours.
constexpr qint64 kMaxLine = 64;
// How long a start asks an instance that holds the lock before giving up.
constexpr int kAskRunningForMs = 6000;
constexpr int kAcceptRetryMs = 200;

} // namespace

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent), m_socketPath(socketPath.isEmpty() ? defaultSocketPath() : std::move(socketPath)) {}

SingleInstance::~SingleInstance() {
    if (m_listener >= 0) {
        // Gone before the lock is released, so the next instance never finds
        // this one's socket.
        ::close(m_listener);
        ::unlink(QFile::encodeName(m_socketPath).constData());
    }
}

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

std::variant<QJsonObject, SingleInstance::RequestFailure>
SingleInstance::request(const QJsonObject& request, int timeoutMs) const {
    const QDeadlineTimer deadline(timeoutMs);
    const auto left = [&] { return int(qMax<qint64>(0, deadline.remainingTime())); };
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(left())) {
        return RequestFailure::NotRunning;
    }
    socket.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    if (!socket.waitForBytesWritten(left())) {
        return RequestFailure::NoAnswer;
    }
    QByteArray answer;
    while (!answer.contains('\n')) {
        if (answer.size() > kMaxAnswerBytes) {
            return RequestFailure::NoAnswer;
        }
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(left())) {
            // Hung up or out of time: only what already came counts.
            answer += socket.read(kMaxAnswerBytes + 1 - answer.size());
            break;
        }
        answer += socket.read(kMaxAnswerBytes + 1 - answer.size());
    }
    const qsizetype end = answer.indexOf('\n');
    if (end < 0) {
        return RequestFailure::NoAnswer;
    }
    const QByteArray line = answer.left(end).trimmed();
    if (line == "window" || line == "headless") {
        return RequestFailure::TooOld;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return RequestFailure::NoAnswer;
    }
    return document.object();
}

std::optional<QString> SingleInstance::claim(const QString& mode, const QString& commandForRunning,
                                             QString* error) {
    auto lock = std::make_unique<QLockFile>(m_socketPath + QStringLiteral(".lock"));
    // Held for the instance's whole life: stale only when its holder is gone,
    // never by age.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        if (lock->error() != QLockFile::LockFailedError) {
            if (error) {
                *error = QStringLiteral("cannot lock %1%2")
                             .arg(lock->fileName(), lock->error() == QLockFile::PermissionError
                                                        ? QStringLiteral(" (permission denied)")
                                                        : QString());
            }
            return std::nullopt;
        }
        // Another instance runs; it may still be starting, or busy with a
        // flood of connections, so it is asked for a while.
        QDeadlineTimer deadline(kAskRunningForMs);
        do {
            if (const std::optional<QString> running = sendToRunning(commandForRunning, 2000)) {
                return running;
            }
            QThread::msleep(100);
        } while (!deadline.hasExpired());
        if (error) {
            *error = QStringLiteral("another tessik holds %1 but does not answer; not starting a second one")
                         .arg(lock->fileName());
        }
        return std::nullopt;
    }
    // An earlier version listened without holding the lock: it still answers,
    // or, hung, accepts without answering; either way it keeps its socket.
    bool listening = false;
    if (const std::optional<QString> running = sendToRunning(commandForRunning, 2000, &listening)) {
        return running;
    }
    if (listening) {
        if (error) {
            *error = QStringLiteral("another tessik listens on %1 but does not answer; not starting a second one")
                         .arg(m_socketPath);
        }
        return std::nullopt;
    }
    if (!listen(error)) {
        return std::nullopt;
    }
    m_lock = std::move(lock);
    m_mode = mode;
    return std::nullopt;
}

bool SingleInstance::listen(QString* error) {
    const auto failed = [&](const char* step) {
        if (error) {
            *error = QStringLiteral("cannot listen on %1: %2 failed: %3")
                         .arg(m_socketPath, QString::fromLatin1(step), QString::fromLocal8Bit(std::strerror(errno)));
        }
        return false;
    };
    const QByteArray path = QFile::encodeName(m_socketPath);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= qsizetype(sizeof(address.sun_path))) {
        errno = ENAMETOOLONG;
        return failed("bind");
    }
    std::memcpy(address.sun_path, path.constData(), path.size());
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listener < 0) {
        return failed("socket");
    }
    // This process holds the lock: whatever is at the path was left by an
    // instance that died.
    ::unlink(path.constData());
    // Before listen() nobody can connect, so the mode is set in time.
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        const int saved = errno;
        ::close(listener);
        errno = saved;
        return failed("bind");
    }
    if (::chmod(path.constData(), S_IRUSR | S_IWUSR) != 0 || ::listen(listener, kMaxClients * 2) != 0) {
        const int saved = errno;
        ::close(listener);
        ::unlink(path.constData());
        errno = saved;
        return failed("listen");
    }
    m_listener = listener;
    m_acceptable = new QSocketNotifier(listener, QSocketNotifier::Read, this);
    connect(m_acceptable, &QSocketNotifier::activated, this, &SingleInstance::acceptWaiting);
    return true;
}

bool SingleInstance::isListening() const {
    return m_listener >= 0;
}

void SingleInstance::acceptWaiting() {
    // A bounded number per wake-up, so a steady flood cannot hold the event
    // loop here.
    for (int accepted = 0; accepted < 4 * kMaxClients; ++accepted) {
        const int descriptor = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (descriptor >= 0) {
            adopt(descriptor);
            continue;
        }
        if (errno == EINTR || errno == ECONNABORTED) {
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return;
        }
        // Out of descriptors or memory: the connection waits in the backlog
        // and accepting resumes shortly. The socket stays where it is.
        if (!std::exchange(m_acceptFailureLogged, true)) {
            qCWarning(lcTessik, "SingleInstance: accept failed: %s", std::strerror(errno));
        }
        m_acceptable->setEnabled(false);
        QTimer::singleShot(kAcceptRetryMs, this, [this] { m_acceptable->setEnabled(true); });
        return;
    }
}

void SingleInstance::adopt(int descriptor) {
    if (m_clients.size() >= kMaxClients) {
        drop(m_clients.first());  // the oldest has had its time
    }
    auto* socket = new QLocalSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        ::close(descriptor);
        delete socket;
        return;
    }
    m_clients.append(socket);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { answer(socket); });
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] { drop(socket); });
    // A whole exchange is one short line each way.
    auto* lifetime = new QTimer(socket);
    lifetime->setSingleShot(true);
    connect(lifetime, &QTimer::timeout, this, [this, socket] { drop(socket); });
    lifetime->start(kClientLifetimeMs);
}

void SingleInstance::drop(QLocalSocket* socket) {
    if (!m_clients.removeOne(socket)) {
        return;
    }
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void SingleInstance::answer(QLocalSocket* socket) {
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kMaxRequestBytes) {
            drop(socket);
        }
        return;
    }
    const QByteArray line = socket->readLine(kMaxRequestBytes + 1);
    if (line.trimmed().startsWith('{')) {
        answerRequest(socket, line);
        return;
    }
    const QString command = QString::fromUtf8(line.left(kMaxLine - 1)).trimmed();
    socket->write(m_mode.toUtf8() + '\n');
    // Out before the command runs: showing a window may keep the event loop
    // busy for a while, and the caller waits.
    socket->flush();
    socket->disconnectFromServer();
    if (command == QLatin1String("show") || command == QLatin1String("toggle")) {
        Q_EMIT commandReceived(command);
    }
}

void SingleInstance::answerRequest(QLocalSocket* socket, const QByteArray& line) {
    // One request per connection: whatever follows it is not read.
    QObject::disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
    // The answer may take a while (a pairing waits for the other device),
    // but not for ever.
    if (auto* lifetime = socket->findChild<QTimer*>()) {
        lifetime->start(kRequestLifetimeMs);
    }
    QPointer<QLocalSocket> target(socket);
    auto answered = std::make_shared<bool>(false);
    const Reply reply = [this, target, answered](const QJsonObject& answer) {
        // The socket is this object's child: while it exists, so does this.
        if (!target || std::exchange(*answered, true) || !m_clients.contains(target.data())) {
            return;
        }
        target->write(QJsonDocument(answer).toJson(QJsonDocument::Compact) + '\n');
        target->flush();
        target->disconnectFromServer();
    };
    const auto refuse = [&](const QString& why) {
        reply(QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), why}});
    };
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject() ||
        !document.object().value(QStringLiteral("request")).isString()) {
        refuse(QStringLiteral("malformed request"));
        return;
    }
    if (!isSignalConnected(QMetaMethod::fromSignal(&SingleInstance::requestReceived))) {
        refuse(QStringLiteral("this tessik takes no requests"));
        return;
    }
    Q_EMIT requestReceived(document.object(), reply);
}

} // namespace tessik
