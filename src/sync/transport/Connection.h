#pragma once

#include "sync/transport/NetworkError.h"

#include <memory>

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <deque>
#include <functional>
#include <optional>

class QSslSocket;
class QTcpSocket;

namespace tessik::net {

struct DeviceIdentity;

// One TCP connection, outgoing or accepted, with the operations the sync
// code relies on: a state handler, whole sends with a completion, and
// receives of an exact number of bytes.
//
// Either end may speak TLS 1.3 with this device's identity. An outgoing
// connection is plain, TLS, or TLS when the peer accepts a handshake and
// plain otherwise. An accepted connection given the identity looks at the
// first byte: a TLS record (0x16) starts the server side of a handshake,
// anything else is a plain frame and stays unread. Certificates are
// self-signed; the peer check decides on the fingerprint before the
// connection is reported ready, so nothing is sent to or read from a peer
// that the check refuses.
//
// Lives on the thread that created it (the sync engine's); every handler and
// completion runs there. Never blocks.
class Connection : public QObject {
    Q_OBJECT
public:
    enum class State { setup, preparing, ready, failed, cancelled };
    using StateHandler = std::function<void(State, const std::optional<NetworkError>&)>;
    using SendCompletion = std::function<void(const std::optional<NetworkError>&)>;
    // Exactly the bytes asked for, or fewer (possibly none) when the stream
    // ended first, or an error.
    using ReceiveCompletion =
        std::function<void(const QByteArray&, const std::optional<NetworkError>&)>;

    enum class Security { plain, tls, tlsOrPlain };
    // Told the peer certificate's fingerprint (empty when the peer showed
    // none) once a handshake completed; a text refuses the peer with it.
    using PeerCheck = std::function<std::optional<QString>(const QString& fingerprint)>;

    // An outgoing connection to host:port; it connects on start().
    Connection(const QString& host, quint16 port, QObject* parent = nullptr);
    Connection(const QString& host, quint16 port, Security security,
               std::shared_ptr<const DeviceIdentity> identity, QObject* parent = nullptr);
    // An accepted connection; it is ready as soon as it starts.
    explicit Connection(QTcpSocket* accepted, QObject* parent = nullptr);
    ~Connection() override;

    void setStateHandler(StateHandler handler) { m_stateHandler = std::move(handler); }
    // An accepted connection tells TLS from plain by the first byte and
    // serves TLS with this identity. Call before start().
    void setServerIdentity(std::shared_ptr<const DeviceIdentity> identity);
    void setPeerCheck(PeerCheck check) { m_peerCheck = std::move(check); }
    // Connects (outgoing) or reports ready (accepted) from the event loop.
    void start();
    // Queues the bytes; the completion runs once they are written to the
    // socket, or with the error that stopped them.
    void send(const QByteArray& bytes, SendCompletion completion = {});
    // Completes once `count` bytes arrived, the stream ended or it failed.
    // One receive at a time; bytes beyond `count` stay for the next one.
    void receive(qint64 count, ReceiveCompletion completion);
    // Closes the connection; pending completions run with an error.
    void cancel();

    // Closes the connection, reported as failed, when no byte moved in
    // either direction for this long (0 = never).
    void setIdleTimeout(int milliseconds);
    // Fails the connection when it is not ready this long after start()
    // (0 = never). Call before start().
    void setConnectTimeout(int milliseconds) { m_connectTimeoutMs = milliseconds; }
    // An accepted connection: once its first byte opened a TLS handshake,
    // the handshake must be done within this time (0 = the connect time
    // limit alone). Call before start().
    void setHandshakeTimeout(int milliseconds) { m_handshakeTimeoutMs = milliseconds; }

    // Sends each write at once (TCP_NODELAY) instead of holding a short
    // last segment until the peer acknowledges the ones before (up to its
    // delayed-ACK time): for replies written in pieces.
    void setNoDelay(bool noDelay);

    // Holds at most this many received bytes that no receive asked for yet
    // (0 = no bound); beyond them the socket is not read, and TCP makes the
    // peer wait.
    void setReadLimit(qint64 bytes);

    // Receive deadlines, failing the connection when they pass.
    // armDeadlineAtNextByte: the deadline starts with the next byte that
    // arrives (at once when unread bytes are already waiting), so a peer may
    // stay silent between frames but must finish what it starts.
    // restartDeadline: starts (or restarts) it now. clearDeadline: none.
    void armDeadlineAtNextByte(int milliseconds);
    void restartDeadline(int milliseconds);
    void clearDeadline();

    // Milliseconds since a byte last arrived from the peer (or since start()).
    qint64 msSinceLastArrival() const { return m_lastArrival.elapsed(); }

    State state() const { return m_state; }
    // Whether the exchange runs over TLS; meaningful once ready.
    bool isEncrypted() const { return m_encrypted; }
    // The peer certificate's fingerprint, empty without TLS or certificate.
    const QString& peerFingerprint() const { return m_peerFingerprint; }
    // The protocol and cipher suite, e.g. "TLSv1.3 TLS_AES_256_GCM_SHA384";
    // empty without TLS.
    QString cipherDescription() const;
    QString peerDescription() const;

private:
    void attachSocket();
    void connectOut();
    void sniff();
    void onEncrypted();
    void onHandshakeFailed(const NetworkError& error);
    void setState(State state, const std::optional<NetworkError>& error = std::nullopt);
    void onReadyRead();
    void onBytesWritten(qint64 bytes);
    void completeSends();
    void onDisconnected();
    void onError();
    void fail(const NetworkError& error);
    void finishReceive(const std::optional<NetworkError>& error);
    void failSends(const NetworkError& error);
    void touch();
    void noteArrival();

    QTcpSocket* m_socket;
    QSslSocket* m_ssl = nullptr;  // m_socket when TLS may run on it
    Security m_security = Security::plain;
    std::shared_ptr<const DeviceIdentity> m_identity;
    PeerCheck m_peerCheck;
    bool m_sniffing = false;
    bool m_handshaking = false;
    bool m_encrypted = false;
    QString m_peerFingerprint;
    QString m_host;
    quint16 m_port = 0;
    bool m_accepted;
    State m_state = State::setup;
    StateHandler m_stateHandler;

    struct PendingSend {
        qint64 end;  // total bytes written once this one is done
        SendCompletion completion;
    };
    std::deque<PendingSend> m_sends;
    qint64 m_queued = 0;
    qint64 m_written = 0;

    std::optional<qint64> m_wanted;
    QByteArray m_received;
    ReceiveCompletion m_receive;
    bool m_ended = false;

    QTimer m_idle;
    QTimer m_connectDeadline;
    QTimer m_receiveDeadline;
    int m_pendingDeadlineMs = 0;  // armed at the next byte when > 0
    QElapsedTimer m_lastArrival;
    int m_connectTimeoutMs = 0;
    int m_handshakeTimeoutMs = 0;
};

} // namespace tessik::net
