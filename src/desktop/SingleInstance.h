#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <QList>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

class QLocalSocket;
class QLockFile;
class QSocketNotifier;

namespace tessik {

// One running tessik per history. The running instance holds a lock file
// beside its socket for as long as it lives: the lock, not the socket,
// decides who runs (a lock whose holder died is taken over). It listens on a
// local socket in the runtime folder ($XDG_RUNTIME_DIR), named after the data
// folder, so a test or a second user profile with its own XDG_DATA_HOME
// gets its own instance. A later start connects, sends one command line
// ("show", "toggle" or "status") and reads one answer line: "window" or
// "headless", the running instance's mode.
//
// A request is a line holding one JSON object with a "request" key (at most
// kMaxRequestBytes); its answer is one JSON object line, sent when the
// handler has it (a pairing waits for the other device), at most
// kRequestLifetimeMs later, after which the connection is dropped. An
// instance that predates requests answers such a line with its mode and
// hangs up, which request() reports as TooOld.
//
// The socket serves few clients at once, each for a short time: a newcomer
// beyond kMaxClients displaces the oldest, and one that has not said its line
// within kClientLifetimeMs is dropped, so a flood of local connections cannot
// use up the process's descriptors. An accept that fails (the descriptor
// table is full after all) pauses accepting for a moment; it never closes or
// removes the socket.
//
// Main thread; the server answers from the event loop.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxClients = 8;
    static constexpr int kClientLifetimeMs = 2000;
    static constexpr int kRequestLifetimeMs = 60000;
    static constexpr qint64 kMaxRequestBytes = 4096;
    static constexpr qint64 kMaxAnswerBytes = 1024 * 1024;

    // Sends the answer to a request; calls after the first, or after the
    // connection went away, do nothing.
    using Reply = std::function<void(const QJsonObject& answer)>;

    enum class RequestFailure {
        NotRunning,  // nothing accepted the connection
        TooOld,      // the running instance answered with its mode only
        NoAnswer,    // no whole answer line in time, or one that is no JSON object
    };

    // `socketPath` empty: defaultSocketPath().
    explicit SingleInstance(QString socketPath = QString(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // socketPathFor() the runtime folder ($XDG_RUNTIME_DIR, or the one Qt
    // makes when the session has none) and the application's data folder.
    static QString defaultSocketPath();
    // <runtime>/tessik-<16 hex digits of the data folder's SHA-256>.
    static QString socketPathFor(const QString& runtimeFolder, const QString& dataFolder);

    // Asks a running instance to carry out `command` and returns its mode
    // ("window" or "headless"), or none when no instance answers within
    // `timeoutMs`. `listening`, when given, tells whether something accepted
    // the connection at all (an instance that hangs does; a socket left by a
    // crash does not). Needs no event loop.
    std::optional<QString> sendToRunning(const QString& command, int timeoutMs = 2000,
                                         bool* listening = nullptr) const;

    // Sends a request to the running instance and waits at most `timeoutMs`
    // for its answer line (of at most kMaxAnswerBytes). Needs no event loop.
    std::variant<QJsonObject, RequestFailure> request(const QJsonObject& request, int timeoutMs) const;

    // Becomes the running instance in `mode` unless another one holds the
    // lock or answers (then returns that one's mode and listens not). With
    // the lock taken, whatever is at the socket path was left by an instance
    // that died and is replaced. When another instance holds the lock but
    // does not answer within a few seconds (hung, or flooded), `error` says
    // so and nothing listens: never a second instance on one history. On a
    // failure to listen `error` describes it and the result is none with
    // isListening() false.
    std::optional<QString> claim(const QString& mode, const QString& commandForRunning,
                                 QString* error = nullptr);
    bool isListening() const;
    const QString& socketPath() const { return m_socketPath; }

Q_SIGNALS:
    // A later start asked for `command` ("show", "toggle"; "status" asks
    // only for the mode and is not reported).
    void commandReceived(const QString& command);
    // A request line; `reply` answers it, now or later (with no handler
    // connected the socket is dropped at kRequestLifetimeMs).
    void requestReceived(const QJsonObject& request, const tessik::SingleInstance::Reply& reply);

private:
    bool listen(QString* error);
    void acceptWaiting();
    void adopt(int descriptor);
    void answer(QLocalSocket* socket);
    void answerRequest(QLocalSocket* socket, const QByteArray& line);
    void drop(QLocalSocket* socket);

    QString m_socketPath;
    QString m_mode;
    std::unique_ptr<QLockFile> m_lock;  // held while this instance runs
    int m_listener = -1;
    QSocketNotifier* m_acceptable = nullptr;
    QList<QLocalSocket*> m_clients;  // oldest first
    bool m_acceptFailureLogged = false;
};

} // namespace tessik
