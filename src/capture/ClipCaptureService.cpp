/*
 * Connects the pasteboard monitor to a ClipCaptureProcessor and turns the processor's answers into
 * clipRecorded and captureDone. Each offer the monitor reads goes through handOver. handOver adds
 * one to m_pending, then either calls process directly or queues the call to the processor's
 * thread. Each answer (recorded, failed or skipped) takes one off the count again. The processor
 * is this service's child when the two share a thread; otherwise the destructor deletes it on its
 * own thread.
 */
#include "ClipCaptureService.h"

#include "capture/ClipCaptureProcessor.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/Logging.h"

#include <QThread>

namespace tessik {

ClipCaptureService::ClipCaptureService(std::shared_ptr<ClipStore> store, Pasteboard& pasteboard,
                                       double interval, QString attachmentsDir, QObject* parent,
                                       QThread* processingThread)
    : QObject(parent),
      m_store(std::move(store)),
      m_attachmentsDir(attachmentsDir.isEmpty() ? AppPaths::attachmentsDirectory()
                                                : std::move(attachmentsDir)),
      m_monitor(pasteboard, interval) {
    // Registered so these types can travel in queued signals between the processor's thread and
    // this one.
    qRegisterMetaType<PasteboardOffer>();
    qRegisterMetaType<ClipItem>();
    m_processor = new ClipCaptureProcessor(m_store, m_attachmentsDir);
    // A thread equal to this object's own counts as no thread: the processor stays a child and
    // runs synchronously.
    if (processingThread && processingThread != thread()) {
        m_processor->moveToThread(processingThread);
        m_processorElsewhere = true;
    } else {
        m_processor->setParent(this);
    }
    // Queued back from another thread, in the order the processor answers.
    connect(m_processor, &ClipCaptureProcessor::recorded, this, [this](const ClipItem& item) {
        --m_pending;
        Q_EMIT clipRecorded(item);
        Q_EMIT captureDone();
    });
    connect(m_processor, &ClipCaptureProcessor::failed, this, [this](const QString& description) {
        --m_pending;
        qCWarning(lcTessik, "%s",
                  qUtf8Printable(QStringLiteral("ClipCaptureService insert error: ") + description));
        Q_EMIT captureDone();
    });
    connect(m_processor, &ClipCaptureProcessor::skipped, this, [this] {
        --m_pending;
        Q_EMIT captureDone();
    });
    m_monitor.onOffer = [this](PasteboardOffer offer) { handOver(std::move(offer)); };
}

ClipCaptureService::~ClipCaptureService() {
    m_monitor.stop();
    // A processor parented to this service is deleted with it by QObject. A null QPointer means
    // the processor is already gone.
    if (!m_processorElsewhere || !m_processor) {
        return;
    }
    // The processor goes on its own thread, after the reads already handed
    // to it (it may be storing one now).
    ClipCaptureProcessor* processor = m_processor;
    QThread* worker = processor->thread();
    if (worker && worker->isRunning()) {
        // Blocks until the worker has run the deletion. Queued process calls ahead of it run
        // first, so none of them reaches a deleted processor.
        QMetaObject::invokeMethod(processor, [processor] { delete processor; },
                                  Qt::BlockingQueuedConnection);
    } else {
        // A worker that is not running never drains its queue, so the processor is deleted here
        // directly.
        delete processor;
    }
}

void ClipCaptureService::handOver(PasteboardOffer offer) {
    ++m_pending;
    // The time is taken here at hand-over, so the entry carries the time of the read rather than
    // the time a busy worker reaches it.
    const double readAt = now();
    if (!m_processorElsewhere) {
        // Synchronous: the answer signals fire, and m_pending drops again, before this returns.
        m_processor->process(offer, readAt);
        return;
    }
    // The offer is moved into the functor. Queued calls to one receiver run in the order they were
    // posted, which keeps captures in order.
    QMetaObject::invokeMethod(
        m_processor, [processor = m_processor.data(), offer = std::move(offer), readAt] {
            processor->process(offer, readAt);
        },
        Qt::QueuedConnection);
}

} // namespace tessik
