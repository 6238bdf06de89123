#pragma once

#include "capture/ClipItem.h"
#include "capture/PasteboardOffer.h"
#include "platform/Clock.h"

#include <QObject>
#include <QString>

#include <memory>

namespace tessik {

class ClipStore;

// The heavy half of capture: turns a pasteboard offer into a history entry
// (hash, image encoding and attachment files, the store's duplicate check
// and insert, "tessik.clipStoreDidChange").
//
// Threads. It lives on the thread it was moved to (a capture worker, or the
// clipboard worker that read the offer) and process() runs there; offers
// queued to it are handled one at a time in the order they were handed over,
// so captures keep their order. Its signals reach receivers on other threads
// queued, in that same order. Offers beyond CaptureLimits are dropped with
// one log line.
class ClipCaptureProcessor : public QObject {
    Q_OBJECT
public:
    ClipCaptureProcessor(std::shared_ptr<ClipStore> store, QString attachmentsDir,
                         QObject* parent = nullptr);

    // The offer read at `readAt`: recorded (recorded()), dropped as a repeat
    // or as too large, or failed (failed()). The processor's thread.
    void process(const tessik::PasteboardOffer& offer, double readAt);

Q_SIGNALS:
    // A new history entry was stored; `item` is its preview
    // (ClipItem::preview): the store has the whole text.
    void recorded(const tessik::ClipItem& item);
    // The store failed; the offer is dropped.
    void failed(const QString& description);
    // Nothing new was stored: a repeat, content beyond the limits, or an
    // image that cannot be encoded.
    void skipped();

private:
    std::shared_ptr<ClipStore> m_store;
    QString m_attachmentsDir;
};

} // namespace tessik
