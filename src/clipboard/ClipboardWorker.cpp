#include "ClipboardWorker.h"

#include "clipboard/ClipboardBackend.h"
#include "clipboard/ClipboardLog.h"
#include "clipboard/WaylandClipboard.h"
#include "clipboard/X11Clipboard.h"

#include <csignal>
#include <pthread.h>

namespace tessik {

namespace {

// Deletes the backend on its own thread once the event loop has ended: a
// queued delete would be dropped when the application object is already
// gone (Qt delivers no events then), and the backend's notifiers and timers
// must go on the thread they belong to.
class BackendThread : public QThread {
public:
    ClipboardBackend* backend = nullptr;

protected:
    void run() override {
        exec();
        delete backend;
        backend = nullptr;
    }
};

} // namespace

std::unique_ptr<ClipboardWorker> ClipboardWorker::start(Backend backend, QString* problem) {
    qRegisterMetaType<ClipboardContent>();
    qRegisterMetaType<ClipboardWrite>();
    std::unique_ptr<ClipboardWorker> worker(new ClipboardWorker);
    auto* thread = new BackendThread;
    worker->m_thread.reset(thread);
    worker->m_thread->setObjectName(QStringLiteral("tessik.clipboard"));
    worker->m_thread->start();

    std::optional<QString> failure;
    ClipboardWorker* handle = worker.get();
    QObject anchor;
    anchor.moveToThread(worker->m_thread.get());
    QMetaObject::invokeMethod(
        &anchor,
        [&] {
            // Writes into pipes of programs that went away must fail with
            // EPIPE on this thread, not end the process.
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

            ClipboardBackend* created = nullptr;
            switch (backend) {
            case Backend::Wayland:
                created = new WaylandClipboard;
                break;
            case Backend::X11:
                created = new X11Clipboard;
                break;
            }
            connect(created, &ClipboardBackend::contentChanged, handle, &ClipboardWorker::contentChanged,
                    Qt::DirectConnection);
            connect(created, &ClipboardBackend::lost, handle, &ClipboardWorker::lost, Qt::DirectConnection);
            failure = created->open();
            if (failure) {
                delete created;
                return;
            }
            handle->m_backend = created;
            handle->m_backendName = created->name();
            thread->backend = created;
        },
        Qt::BlockingQueuedConnection);
    if (failure) {
        if (problem) {
            *problem = *failure;
        }
        return nullptr;
    }
    return worker;
}

ClipboardWorker::~ClipboardWorker() {
    // The thread deletes the backend after its event loop (BackendThread).
    m_backend = nullptr;
    m_thread->quit();
    m_thread->wait();
}

void ClipboardWorker::write(const ClipboardWrite& content) {
    if (!m_backend) {
        return;
    }
    QMetaObject::invokeMethod(m_backend, [backend = m_backend, content] { backend->write(content); },
                              Qt::QueuedConnection);
}

QObject* ClipboardWorker::context() const {
    return m_backend;
}

} // namespace tessik
