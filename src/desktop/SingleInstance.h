#pragma once

#include <QObject>
#include <QString>

#include <optional>

class QLocalServer;
class QLockFile;

namespace tessik {

// One running tessik per history. The first instance listens on a local
// socket in the runtime folder ($XDG_RUNTIME_DIR), named after the data
// folder, so a test or a second user profile with its own XDG_DATA_HOME
// gets its own instance. A later start connects, sends one command line
// ("show", "toggle" or "status") and reads one answer line: "window" or
// "headless", the running instance's mode. A socket left by an instance
// that crashed does not answer and is taken over.
//
// Main thread; the server answers from the event loop.
class SingleInstance : public QObject {
    Q_OBJECT
public:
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

    // Becomes the running instance in `mode` unless another one answers
    // (then returns that one's mode and listens not). A stale socket is
    // removed first; a socket whose instance accepts but does not answer is
    // left alone (`error` says so, and nothing listens). The check and the listen happen under a lock file, so
    // of two instances started at once exactly one listens. On a failure to
    // listen `error` describes it and the result is none with isListening()
    // false.
    std::optional<QString> claim(const QString& mode, const QString& commandForRunning,
                                 QString* error = nullptr);
    bool isListening() const;
    const QString& socketPath() const { return m_socketPath; }

Q_SIGNALS:
    // A later start asked for `command` ("show", "toggle"; "status" asks
    // only for the mode and is not reported).
    void commandReceived(const QString& command);

private:
    void serve();

    QString m_socketPath;
    QString m_mode;
    QLocalServer* m_server = nullptr;
};

} // namespace tessik
