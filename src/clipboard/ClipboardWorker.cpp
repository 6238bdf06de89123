#include "ClipboardWorker.h"

#include "clipboard/ClipboardBackend.h"
#include "clipboard/ClipboardLog.h"
#include "clipboard/WaylandClipboard.h"
#include "clipboard/X11Clipboard.h"

#include <csignal>
#include <pthread.h>

namespace tessik {

std::unique_ptr<ClipboardWorker> ClipboardWorker::start(Backend backend, QString* problem) {
    qRegisterMetaType<ClipboardContent>();
    qRegisterMetaType<ClipboardWrite>();
    std::unique_ptr<ClipboardWorker> worker(new ClipboardWorker);
    worker->m_thread = std::make_unique<QThread>();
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
    if (m_backend) {
        ClipboardBackend* backend = m_backend;
        m_backend = nullptr;
        QMetaObject::invokeMethod(backend, [backend] { delete backend; }, Qt::BlockingQueuedConnection);
    }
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
