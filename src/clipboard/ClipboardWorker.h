#pragma once

#include "clipboard/ClipboardContent.h"

#include <QObject>
#include <QString>
#include <QThread>

#include <memory>
#include <optional>

namespace tessik {

class ClipboardBackend;

// The clipboard worker: one thread, "tessik.clipboard", that owns this
// process's own connection to the display server's clipboard and does all
// waiting on other programs, so the main thread never does.
//
// Threads. The ClipboardWorker object itself belongs to the thread that
// created it (the main thread) and its calls are made there. The backend and
// everything it creates live on the worker thread. contentChanged() is
// emitted on the worker thread, in the order the selections were read:
// a receiver on the main thread gets it queued (still in order); a receiver
// that lives on the worker thread (see context()) gets it directly, which
// is how more work (hashing, attachment files, the insert) can run there too.
//
// Lifetime. Destroying the worker ends the thread's event loop; the thread
// then destroys the backend itself (connections and pipes closed) and ends.
// This needs no event, so it works while the application object is already
// being destroyed (the worker may belong to it).
class ClipboardWorker : public QObject {
    Q_OBJECT
public:
    enum class Backend { Wayland, X11 };

    // Starts the thread and opens the backend there; waits for the connect
    // (a local socket and one round trip), not for any other program.
    // Nothing when it cannot connect, with the reason in `problem`.
    static std::unique_ptr<ClipboardWorker> start(Backend backend, QString* problem = nullptr);
    ~ClipboardWorker() override;

    // Makes `content` the clipboard's selection (an empty write clears it),
    // served from the worker thread. Queued: returns at once.
    void write(const tessik::ClipboardWrite& content);

    // An object living on the worker thread, for work that must run there
    // (QMetaObject::invokeMethod(context(), ...)).
    QObject* context() const;
    QThread* thread() const { return m_thread.get(); }
    // Which connection is in use, for logs.
    QString backendName() const { return m_backendName; }

Q_SIGNALS:
    // A new selection (see ClipboardBackend::contentChanged). Worker thread.
    void contentChanged(const tessik::ClipboardContent& content, bool initial);
    // The connection broke; no more changes come. Worker thread.
    void lost(const QString& reason);

private:
    ClipboardWorker() = default;

    std::unique_ptr<QThread> m_thread;
    ClipboardBackend* m_backend = nullptr;  // lives and dies on m_thread
    QString m_backendName;
};

} // namespace tessik
