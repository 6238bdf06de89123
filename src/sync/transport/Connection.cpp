#include "Connection.h"

#include "sync/transport/DeviceIdentity.h"

#include <QSslCipher>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>

namespace tessik::net {

namespace {

QSslConfiguration tlsConfiguration(const DeviceIdentity& identity) {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setProtocol(QSsl::TlsV1_3OrLater);
    config.setLocalCertificate(identity.certificate);
    config.setPrivateKey(identity.key);
    // Certificates are self-signed and pinned by fingerprint (the peer
    // check): ask for the peer's, never judge it by authorities, and never
    // load the system's authority list for it.
    config.setPeerVerifyMode(QSslSocket::QueryPeer);
    config.setCaCertificates({});
    return config;
}

} // namespace

Connection::Connection(const QString& host, quint16 port, QObject* parent)
    : Connection(host, port, Security::plain, nullptr, parent) {}

Connection::Connection(const QString& host, quint16 port, Security security,
                       std::shared_ptr<const DeviceIdentity> identity, QObject* parent)
    : QObject(parent), m_host(host), m_port(port), m_accepted(false) {
    m_security = identity ? security : Security::plain;
    m_identity = std::move(identity);
    if (m_security == Security::plain) {
        m_socket = new QTcpSocket(this);
    } else {
        m_ssl = new QSslSocket(this);
        m_socket = m_ssl;
    }
    m_lastArrival.start();
}

Connection::Connection(QTcpSocket* accepted, QObject* parent)
    : QObject(parent), m_socket(accepted), m_accepted(true) {
    m_socket->setParent(this);
    m_lastArrival.start();
}

Connection::~Connection() {
    // Handlers must not run for an object that is going away.
    m_stateHandler = nullptr;
    m_receive = nullptr;
    m_sends.clear();
    if (m_ssl && m_state == State::cancelled) {
        // A graceful close of TLS: the last records (a reply, the
        // close_notify) still wait in the socket's buffer; hand them to the
        // kernel before the descriptor goes.
        m_ssl->flush();
    }
    m_socket->abort();
}

void Connection::setServerIdentity(std::shared_ptr<const DeviceIdentity> identity) {
    m_ssl = qobject_cast<QSslSocket*>(m_socket);
    m_identity = m_ssl ? std::move(identity) : nullptr;
    m_sniffing = m_identity != nullptr;
}

void Connection::attachSocket() {
    connect(m_socket, &QTcpSocket::readyRead, this, &Connection::onReadyRead);
    connect(m_socket, &QTcpSocket::bytesWritten, this, &Connection::onBytesWritten);
    connect(m_socket, &QTcpSocket::disconnected, this, &Connection::onDisconnected);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &Connection::onError);
    if (m_ssl) {
        connect(m_ssl, &QSslSocket::encrypted, this, &Connection::onEncrypted);
        connect(m_ssl, &QSslSocket::encryptedBytesWritten, this, [this] { completeSends(); });
        // The peer check judges the certificate; errors of the authority
        // chain mean nothing for self-signed devices.
        connect(m_ssl, &QSslSocket::sslErrors, m_ssl, [ssl = m_ssl] { ssl->ignoreSslErrors(); });
    } else {
        connect(m_socket, &QTcpSocket::connected, this, [this] { setState(State::ready); });
    }
}

void Connection::connectOut() {
    if (m_ssl) {
        m_handshaking = true;
        m_ssl->setSslConfiguration(tlsConfiguration(*m_identity));
        m_ssl->connectToHostEncrypted(m_host, m_port);
    } else {
        m_socket->connectToHost(m_host, m_port);
    }
}

void Connection::start() {
    attachSocket();
    connect(&m_idle, &QTimer::timeout, this,
            [this] { fail(NetworkError(QStringLiteral("connection idle for too long"))); });
    m_receiveDeadline.setSingleShot(true);
    connect(&m_receiveDeadline, &QTimer::timeout, this,
            [this] { fail(NetworkError(QStringLiteral("the message was not complete in time"))); });
    m_lastArrival.start();
    touch();
    if (m_connectTimeoutMs > 0) {
        m_connectDeadline.setSingleShot(true);
        connect(&m_connectDeadline, &QTimer::timeout, this, [this] {
            if (m_state == State::preparing) {
                fail(NetworkError(QStringLiteral("the connection was not ready in time")));
            }
        });
        m_connectDeadline.start(m_connectTimeoutMs);
    }
    setState(State::preparing);
    if (!m_accepted) {
        connectOut();
    } else if (m_sniffing) {
        // Ready once the first byte tells TLS from plain (or the handshake
        // is done); the connect deadline bounds both.
        QMetaObject::invokeMethod(this, [this] { sniff(); }, Qt::QueuedConnection);
    } else {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_state == State::preparing) {
                    setState(State::ready);
                }
            },
            Qt::QueuedConnection);
    }
}

void Connection::sniff() {
    if (!m_sniffing || m_state != State::preparing) {
        return;
    }
    char first = 0;
    if (m_socket->peek(&first, 1) != 1) {
        return;  // nothing yet: readyRead brings us back
    }
    m_sniffing = false;
    noteArrival();
    if (first == 0x16) {  // a TLS handshake record
        m_handshaking = true;
        if (m_handshakeTimeoutMs > 0) {
            m_connectDeadline.start(m_handshakeTimeoutMs);
        }
        m_ssl->setSslConfiguration(tlsConfiguration(*m_identity));
        m_ssl->startServerEncryption();
        return;
    }
    // A plain frame: its bytes wait in the socket for the first receive.
    setState(State::ready);
}

void Connection::onEncrypted() {
    if (m_state != State::preparing) {
        return;
    }
    m_handshaking = false;
    m_encrypted = true;
    const QSslCertificate peer = m_ssl->peerCertificate();
    m_peerFingerprint = peer.isNull() ? QString() : DeviceIdentity::fingerprintOf(peer);
    if (m_peerCheck) {
        if (const std::optional<QString> refusal = m_peerCheck(m_peerFingerprint)) {
            fail(NetworkError(*refusal));
            return;
        }
    }
    setState(State::ready);
}

// An outgoing handshake that the peer did not take: a peer that speaks only
// the plain protocol closes on a TLS record (it reads it as an oversized
// frame). With tlsOrPlain the exchange starts over in plain on a new socket;
// the caller's peer policy decides whether plain is acceptable.
void Connection::onHandshakeFailed(const NetworkError& error) {
    if (m_accepted || m_security != Security::tlsOrPlain) {
        fail(error);
        return;
    }
    m_handshaking = false;
    m_security = Security::plain;
    m_ssl->disconnect(this);
    m_ssl->abort();
    m_ssl->deleteLater();
    m_ssl = nullptr;
    m_socket = new QTcpSocket(this);
    attachSocket();
    connectOut();
}

QString Connection::cipherDescription() const {
    if (!m_encrypted || !m_ssl) {
        return {};
    }
    const QSslCipher cipher = m_ssl->sessionCipher();
    return cipher.protocolString() + QLatin1Char(' ') + cipher.name();
}

void Connection::setIdleTimeout(int milliseconds) {
    m_idle.setSingleShot(true);
    if (milliseconds <= 0) {
        m_idle.stop();
    }
    m_idle.setInterval(std::max(milliseconds, 0));
    touch();
}

void Connection::setNoDelay(bool noDelay) {
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, noDelay ? 1 : 0);
}

void Connection::setReadLimit(qint64 bytes) {
    m_socket->setReadBufferSize(bytes);
}

void Connection::armDeadlineAtNextByte(int milliseconds) {
    m_receiveDeadline.stop();
    m_pendingDeadlineMs = milliseconds;
    if (m_socket->bytesAvailable() > 0 || !m_received.isEmpty()) {
        noteArrival();
    }
}

void Connection::restartDeadline(int milliseconds) {
    m_pendingDeadlineMs = 0;
    if (m_state != State::failed && m_state != State::cancelled) {
        m_receiveDeadline.start(milliseconds);
    }
}

void Connection::clearDeadline() {
    m_pendingDeadlineMs = 0;
    m_receiveDeadline.stop();
}

void Connection::noteArrival() {
    m_lastArrival.restart();
    if (m_pendingDeadlineMs > 0) {
        restartDeadline(m_pendingDeadlineMs);
    }
}

void Connection::touch() {
    if (m_idle.interval() > 0 && m_state != State::failed && m_state != State::cancelled) {
        m_idle.start();
    }
}

QString Connection::peerDescription() const {
    if (!m_accepted) {
        return QStringLiteral("%1:%2").arg(m_host).arg(m_port);
    }
    return QStringLiteral("%1:%2").arg(m_socket->peerAddress().toString()).arg(m_socket->peerPort());
}

void Connection::setState(State state, const std::optional<NetworkError>& error) {
    m_state = state;
    if (state != State::preparing) {
        m_connectDeadline.stop();
    }
    if (m_stateHandler) {
        // A copy: the handler may replace itself or end the connection.
        const StateHandler handler = m_stateHandler;
        handler(state, error);
    }
}

void Connection::send(const QByteArray& bytes, SendCompletion completion) {
    if (m_state == State::failed || m_state == State::cancelled) {
        if (completion) {
            completion(NetworkError(QStringLiteral("the connection is closed")));
        }
        return;
    }
    m_queued += bytes.size();
    m_sends.push_back({m_queued, std::move(completion)});
    m_socket->write(bytes);
}

void Connection::onBytesWritten(qint64 bytes) {
    touch();
    m_written += bytes;
    completeSends();
}

// A send is done once its bytes are in the kernel. TLS reports plaintext as
// written when it is encrypted, still in this process: those sends complete
// only once the encrypted bytes left too, so that closing right after a send
// (a reply, then cancel) cannot cut it off.
void Connection::completeSends() {
    if (m_ssl && m_encrypted && m_ssl->encryptedBytesToWrite() > 0) {
        return;
    }
    while (!m_sends.empty() && m_sends.front().end <= m_written) {
        SendCompletion completion = std::move(m_sends.front().completion);
        m_sends.pop_front();
        if (completion) {
            completion(std::nullopt);
        }
    }
}

void Connection::receive(qint64 count, ReceiveCompletion completion) {
    m_wanted = count;
    m_received.clear();
    if (count > 65'536) {
        m_received.reserve(count);  // one allocation, filled as the bytes come
    }
    m_receive = std::move(completion);
    if (m_state == State::failed || m_state == State::cancelled) {
        finishReceive(NetworkError(QStringLiteral("the connection is closed")));
        return;
    }
    onReadyRead();
}

void Connection::onReadyRead() {
    if (m_sniffing) {
        sniff();
        return;
    }
    touch();
    if (m_socket->bytesAvailable() > 0) {
        noteArrival();
    }
    if (!m_wanted) {
        return;  // the bytes wait in the socket for the next receive
    }
    const qint64 missing = *m_wanted - m_received.size();
    if (missing > 0 && m_socket->bytesAvailable() > 0) {
        m_received.append(m_socket->read(std::min(missing, m_socket->bytesAvailable())));
    }
    if (m_received.size() == *m_wanted) {
        finishReceive(std::nullopt);
    } else if (m_ended && m_socket->bytesAvailable() == 0) {
        finishReceive(std::nullopt);  // fewer bytes: the stream ended
    }
}

void Connection::finishReceive(const std::optional<NetworkError>& error) {
    ReceiveCompletion completion = std::move(m_receive);
    m_receive = nullptr;
    m_wanted.reset();
    const QByteArray data = std::exchange(m_received, QByteArray());
    if (completion) {
        completion(data, error);
    }
}

void Connection::onDisconnected() {
    if (m_handshaking) {
        onHandshakeFailed(NetworkError(QStringLiteral("the peer closed the connection during the TLS handshake")));
        return;
    }
    m_ended = true;
    failSends(NetworkError(QStringLiteral("the peer closed the connection")));
    if (m_wanted) {
        onReadyRead();
    }
}

void Connection::onError() {
    if (m_handshaking && m_state == State::preparing) {
        const QAbstractSocket::SocketError error = m_socket->error();
        if (error != QAbstractSocket::ConnectionRefusedError && error != QAbstractSocket::HostNotFoundError) {
            onHandshakeFailed(NetworkError(m_socket->errorString()));
            return;
        }
    }
    if (m_socket->error() == QAbstractSocket::RemoteHostClosedError) {
        onDisconnected();  // an orderly end of the stream, not a failure
        return;
    }
    fail(NetworkError(m_socket->errorString()));
}

void Connection::fail(const NetworkError& error) {
    if (m_state == State::failed || m_state == State::cancelled) {
        return;
    }
    m_idle.stop();
    m_receiveDeadline.stop();
    m_socket->abort();
    failSends(error);
    if (m_wanted) {
        finishReceive(error);
    }
    setState(State::failed, error);
}

void Connection::failSends(const NetworkError& error) {
    std::deque<PendingSend> sends = std::exchange(m_sends, {});
    for (PendingSend& send : sends) {
        if (send.completion) {
            send.completion(error);
        }
    }
}

void Connection::cancel() {
    if (m_state == State::cancelled) {
        return;
    }
    m_idle.stop();
    m_receiveDeadline.stop();
    m_state = State::cancelled;
    // Graceful: what was written still reaches the peer before the FIN.
    m_socket->disconnectFromHost();
    const NetworkError cancelled(QStringLiteral("the connection was cancelled"));
    failSends(cancelled);
    if (m_wanted) {
        finishReceive(cancelled);
    }
    setState(State::cancelled);
}

} // namespace tessik::net
