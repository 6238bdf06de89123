#pragma once

#include <QObject>
#include <QString>

#include <QList>

#include <memory>
#include <optional>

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

private:
    bool listen(QString* error);
    void acceptWaiting();
    void adopt(int descriptor);
    void answer(QLocalSocket* socket);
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
