#pragma once

#include "clipboard/ClipboardBackend.h"
#include "clipboard/WaylandConnection.h"

#include <QHash>
#include <QPointer>

struct wl_proxy;

namespace tessik {

class OfferReader;

// The Wayland clipboard through a data-control manager (ext, else wlroots'):
// sees every selection of the seat without keyboard focus, reads it with an
// OfferReader, and sets our writes through a data-control source whose
// requests are served by PipeWriters. Only the regular selection is used;
// the primary selection's offers are dropped at once.
//
// A newer selection abandons the read of the one before (its owner may
// never write). A selection that arrives while our own source is the
// selection is ours: the compositor cancels our source before it announces
// another program's selection.
//
// Clipboard worker thread only.
class WaylandClipboard : public ClipboardBackend {
    Q_OBJECT
public:
    explicit WaylandClipboard(QObject* parent = nullptr);
    ~WaylandClipboard() override;

    std::optional<QString> open() override;
    void write(const tessik::ClipboardWrite& content) override;
    QString name() const override;

    // Handlers of the protocol's events (called from the listeners).
    void offerAnnounced(wl_proxy* offer);
    void offerType(wl_proxy* offer, const char* mimeType);
    void selectionChanged(wl_proxy* offer);
    void primarySelectionChanged(wl_proxy* offer);
    void deviceFinished();
    void sourceSend(wl_proxy* source, const char* mimeType, int fd);
    void sourceCancelled(wl_proxy* source);

private:
    void destroyOffer(wl_proxy* offer);
    void destroySource(wl_proxy* source);
    void startReading(wl_proxy* offer);
    void report(const ClipboardContent& content);

    WaylandConnection m_connection;
    wl_proxy* m_device = nullptr;
    // Offers announced and not yet destroyed, with their types.
    QHash<wl_proxy*, QStringList> m_offers;
    // Our sources that are still alive, with what each serves.
    QHash<wl_proxy*, ClipboardWrite> m_sources;
    // The source that is (or is about to be) the selection.
    wl_proxy* m_currentSource = nullptr;
    // The offer being read, and its reader.
    wl_proxy* m_readingOffer = nullptr;
    QPointer<OfferReader> m_reader;
    bool m_initialPending = true;
    bool m_expectOwnClear = false;
};

} // namespace tessik
