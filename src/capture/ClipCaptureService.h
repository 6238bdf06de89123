#pragma once

#include "capture/ClipItem.h"
#include "capture/PasteboardMonitor.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QThread;

namespace tessik {

class ClipCaptureProcessor;
class ClipStore;

// Pasteboard capture: owns a monitor, which reads each change of the
// pasteboard on this object's thread, and a ClipCaptureProcessor, which
// turns what was read into a history entry with the shared store. A store
// error drops that clip and is logged as "ClipCaptureService insert error: "
// and its description; capture goes on with the next change.
//
// Threads. The service and its monitor belong to the main thread (reads,
// the suppression window and pausing are decided there). Without a
// `processingThread` the processor runs on that thread too, synchronously
// within the poll. With one, hashing, attachment files and the insert run on
// it: reads are handed over queued in order and their results come back
// queued in the same order, so the main thread stays free while a large copy
// is stored. The thread must run an event loop and outlive the service.
class ClipCaptureService : public QObject {
    Q_OBJECT
public:
    // The monitor starts stopped. `attachmentsDir` defaults to the
    // application's attachments folder.
    explicit ClipCaptureService(std::shared_ptr<ClipStore> store,
                                Pasteboard& pasteboard = Pasteboard::general(),
                                double interval = PasteboardMonitor::kDefaultInterval,
                                QString attachmentsDir = QString(), QObject* parent = nullptr,
                                QThread* processingThread = nullptr);
    ~ClipCaptureService() override;

    void start() { m_monitor.start(); }
    void stop() { m_monitor.stop(); }
    // Reads the pasteboard now (a forced poll).
    void refreshFromPasteboard() { m_monitor.refresh(); }

    PasteboardMonitor& monitor() { return m_monitor; }
    const std::shared_ptr<ClipStore>& store() const { return m_store; }
    // Reads handed to the processor whose result has not come back yet.
    int pendingCaptures() const { return m_pending; }

Q_SIGNALS:
    // A captured clip became a new history entry (after
    // "tessik.clipStoreDidChange" was posted), given as a list holds it
    // (ClipItem::preview): whoever needs a long text whole reads it from the
    // store. Repeats the store dropped as duplicates are not reported.
    void clipRecorded(const tessik::ClipItem& item);
    // A read handed to the processor was dealt with (recorded or not).
    void captureDone();

private:
    void handOver(PasteboardOffer offer);

    std::shared_ptr<ClipStore> m_store;
    QString m_attachmentsDir;
    PasteboardMonitor m_monitor;
    QPointer<ClipCaptureProcessor> m_processor;
    bool m_processorElsewhere = false;
    int m_pending = 0;
};

} // namespace tessik
