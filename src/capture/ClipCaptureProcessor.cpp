/*
 * Runs one capture on the processor's thread. It checks the offer against CaptureLimits, turns it
 * into a CapturedClip and records that through ClipPersistence. It then answers the service with
 * recorded, skipped or failed, and the service counts each answer against its pending reads.
 */
#include "ClipCaptureProcessor.h"

#include "capture/ClipPersistence.h"
#include "platform/Error.h"
#include "platform/Logging.h"

namespace tessik {

ClipCaptureProcessor::ClipCaptureProcessor(std::shared_ptr<ClipStore> store, QString attachmentsDir,
                                           QObject* parent)
    : QObject(parent), m_store(std::move(store)), m_attachmentsDir(std::move(attachmentsDir)) {}

void ClipCaptureProcessor::process(const PasteboardOffer& offer, double readAt) {
    // The limits are checked before toClip runs, so an offer that is too large is never converted
    // and no attachment is written for it.
    if (const std::optional<QString> tooLarge = CaptureLimits::exceeded(offer)) {
        qCWarning(lcTessik, "ClipCaptureService: not recorded, %s is beyond what capture keeps",
                  qUtf8Printable(*tooLarge));
        Q_EMIT skipped();
        return;
    }
    QString description;
    std::optional<ClipItem> stored;
    try {
        // An offer that toClip turns into no clip, and a clip the store drops as a repeat, both
        // leave stored empty and end in skipped().
        if (const std::optional<CapturedClip> clip = offer.toClip()) {
            stored = ClipPersistence::record(*clip, *m_store, m_attachmentsDir, readAt);
        }
        if (stored) {
            // The receivers (the main thread) get what a list holds: a
            // long text is neither copied to them nor freed there.
            Q_EMIT recorded(stored->preview());
        } else {
            Q_EMIT skipped();
        }
        return;
    } catch (const Error& error) {
        description = error.description();
    } catch (const std::exception& error) {
        description = QString::fromLocal8Bit(error.what());
    }
    Q_EMIT failed(description);
}

} // namespace tessik
