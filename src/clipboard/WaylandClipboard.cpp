#include "WaylandClipboard.h"

#include "clipboard/ClipboardLog.h"
#include "clipboard/OfferReader.h"
#include "clipboard/PipeWriter.h"

#include <wayland-client.h>

#include <unistd.h>

namespace tessik {

namespace {

// Request opcodes, the same in the ext and the wlroots protocol.
constexpr uint32_t kManagerCreateSource = 0;
constexpr uint32_t kManagerGetDevice = 1;
constexpr uint32_t kDeviceSetSelection = 0;
constexpr uint32_t kDeviceDestroy = 1;
constexpr uint32_t kSourceOffer = 0;
constexpr uint32_t kSourceDestroy = 1;
constexpr uint32_t kOfferReceive = 0;
constexpr uint32_t kOfferDestroy = 1;

WaylandClipboard* self(void* data) {
    return static_cast<WaylandClipboard*>(data);
}

// Listener tables laid out as the protocols' events; libwayland calls them
// by the protocol's signature, so generic proxy types serve both protocols.
struct DeviceListener {
    void (*dataOffer)(void*, wl_proxy*, wl_proxy*);
    void (*selection)(void*, wl_proxy*, wl_proxy*);
    void (*finished)(void*, wl_proxy*);
    void (*primarySelection)(void*, wl_proxy*, wl_proxy*);
};
struct OfferListener {
    void (*offer)(void*, wl_proxy*, const char*);
};
struct SourceListener {
    void (*send)(void*, wl_proxy*, const char*, int32_t);
    void (*cancelled)(void*, wl_proxy*);
};

const DeviceListener kDeviceListener{
    [](void* data, wl_proxy*, wl_proxy* offer) { self(data)->offerAnnounced(offer); },
    [](void* data, wl_proxy*, wl_proxy* offer) { self(data)->selectionChanged(offer); },
    [](void* data, wl_proxy*) { self(data)->deviceFinished(); },
    [](void* data, wl_proxy*, wl_proxy* offer) { self(data)->primarySelectionChanged(offer); },
};
const OfferListener kOfferListener{
    [](void* data, wl_proxy* offer, const char* type) { self(data)->offerType(offer, type); },
};
const SourceListener kSourceListener{
    [](void* data, wl_proxy* source, const char* type, int32_t fd) { self(data)->sourceSend(source, type, fd); },
    [](void* data, wl_proxy* source) { self(data)->sourceCancelled(source); },
};

template <typename Listener>
void listen(wl_proxy* proxy, const Listener& listener, void* data) {
    wl_proxy_add_listener(proxy, reinterpret_cast<void (**)(void)>(const_cast<Listener*>(&listener)), data);
}

} // namespace

WaylandClipboard::WaylandClipboard(QObject* parent) : ClipboardBackend(parent) {
    connect(&m_connection, &WaylandConnection::broken, this, [this](const QString& reason) {
        delete m_reader;
        Q_EMIT lost(reason);
    });
}

WaylandClipboard::~WaylandClipboard() {
    delete m_reader;
    for (wl_proxy* offer : m_offers.keys()) {
        destroyOffer(offer);
    }
    for (wl_proxy* source : m_sources.keys()) {
        destroySource(source);
    }
    if (m_device) {
        wl_proxy_marshal_flags(m_device, kDeviceDestroy, nullptr, wl_proxy_get_version(m_device),
                               WL_MARSHAL_FLAG_DESTROY);
    }
}

QString WaylandClipboard::name() const {
    return m_connection.protocol() == DataControlProtocol::Ext ? QStringLiteral("Wayland ext data control")
                                                               : QStringLiteral("Wayland wlroots data control");
}

std::optional<QString> WaylandClipboard::open() {
    if (std::optional<QString> problem = m_connection.open()) {
        return problem;
    }
    wl_proxy* manager = m_connection.manager();
    m_device = wl_proxy_marshal_flags(manager, kManagerGetDevice, m_connection.interfaces().device,
                                      wl_proxy_get_version(manager), 0, nullptr, m_connection.seat());
    listen(m_device, kDeviceListener, this);
    // The compositor answers with the current selection: that one is
    // reported as the initial content.
    if (!WaylandConnection::roundtrip(m_connection.display())) {
        return QStringLiteral("the Wayland display did not answer");
    }
    if (!m_reader && m_initialPending) {
        // No selection: an empty clipboard.
        report(ClipboardContent{});
    }
    return std::nullopt;
}

void WaylandClipboard::offerAnnounced(wl_proxy* offer) {
    m_offers.insert(offer, {});
    listen(offer, kOfferListener, this);
}

void WaylandClipboard::offerType(wl_proxy* offer, const char* mimeType) {
    auto it = m_offers.find(offer);
    // A program could announce types without end; a few hundred is plenty.
    if (it != m_offers.end() && it->size() < 512) {
        it->append(QString::fromUtf8(mimeType));
    }
}

void WaylandClipboard::destroyOffer(wl_proxy* offer) {
    if (!offer || !m_offers.remove(offer)) {
        return;
    }
    wl_proxy_marshal_flags(offer, kOfferDestroy, nullptr, wl_proxy_get_version(offer), WL_MARSHAL_FLAG_DESTROY);
}

void WaylandClipboard::destroySource(wl_proxy* source) {
    if (!source || !m_sources.remove(source)) {
        return;
    }
    if (m_currentSource == source) {
        m_currentSource = nullptr;
    }
    wl_proxy_marshal_flags(source, kSourceDestroy, nullptr, wl_proxy_get_version(source), WL_MARSHAL_FLAG_DESTROY);
}

void WaylandClipboard::report(const ClipboardContent& content) {
    const bool initial = m_initialPending;
    m_initialPending = false;
    Q_EMIT contentChanged(content, initial);
}

void WaylandClipboard::selectionChanged(wl_proxy* offer) {
    // Whatever was being read is stale now. When that was the content
    // found at start, this selection is a change.
    if (m_reader) {
        delete m_reader;
        m_initialPending = false;
    }
    if (m_readingOffer) {
        destroyOffer(m_readingOffer);
        m_readingOffer = nullptr;
    }
    if (!offer) {
        if (m_expectOwnClear) {
            m_expectOwnClear = false;
        } else {
            report(ClipboardContent{});
        }
        m_connection.flush();
        return;
    }
    m_expectOwnClear = false;
    if (m_currentSource) {
        // Our own write coming back: the other side already knows it.
        destroyOffer(offer);
        m_connection.flush();
        return;
    }
    startReading(offer);
}

void WaylandClipboard::startReading(wl_proxy* offer) {
    m_readingOffer = offer;
    auto request = [this, offer](const QString& mimeType, int writeFd) {
        if (!m_offers.contains(offer)) {
            return false;
        }
        wl_proxy_marshal_flags(offer, kOfferReceive, nullptr, wl_proxy_get_version(offer), 0,
                               mimeType.toUtf8().constData(), writeFd);
        m_connection.flush();
        return true;
    };
    m_reader = new OfferReader(m_offers.value(offer), request, this);
    connect(m_reader, &OfferReader::finished, this, [this, offer](const ClipboardContent& content) {
        m_reader->deleteLater();
        m_reader = nullptr;
        destroyOffer(offer);
        if (m_readingOffer == offer) {
            m_readingOffer = nullptr;
        }
        m_connection.flush();
        report(content);
    });
    m_reader->start();
}

void WaylandClipboard::primarySelectionChanged(wl_proxy* offer) {
    destroyOffer(offer);
}

void WaylandClipboard::deviceFinished() {
    qCWarning(lcClipboard, "Clipboard error: the compositor ended our data-control device");
    Q_EMIT lost(QStringLiteral("the compositor ended the data-control device"));
}

void WaylandClipboard::write(const ClipboardWrite& content) {
    if (!m_device) {
        return;
    }
    wl_proxy* manager = m_connection.manager();
    if (content.isEmpty()) {
        m_currentSource = nullptr;
        m_expectOwnClear = true;
        wl_proxy_marshal_flags(m_device, kDeviceSetSelection, nullptr, wl_proxy_get_version(m_device), 0, nullptr);
        m_connection.flush();
        return;
    }
    wl_proxy* source = wl_proxy_marshal_flags(manager, kManagerCreateSource, m_connection.interfaces().source,
                                              wl_proxy_get_version(manager), 0, nullptr);
    listen(source, kSourceListener, this);
    for (const auto& entry : content) {
        wl_proxy_marshal_flags(source, kSourceOffer, nullptr, wl_proxy_get_version(source), 0,
                               entry.first.toUtf8().constData());
    }
    m_sources.insert(source, content);
    m_currentSource = source;
    wl_proxy_marshal_flags(m_device, kDeviceSetSelection, nullptr, wl_proxy_get_version(m_device), 0, source);
    m_connection.flush();
}

void WaylandClipboard::sourceSend(wl_proxy* source, const char* mimeType, int fd) {
    const auto it = m_sources.constFind(source);
    if (it == m_sources.constEnd()) {
        ::close(fd);
        return;
    }
    if (findChildren<PipeWriter*>(QString(), Qt::FindDirectChildrenOnly).size() >=
        ClipboardLimits::maxConcurrentWrites) {
        ::close(fd);
        return;
    }
    const QString wanted = QString::fromUtf8(mimeType);
    for (const auto& entry : *it) {
        if (entry.first == wanted) {
            PipeWriter::start(fd, entry.second, ClipboardLimits::writeDeadline, this);
            return;
        }
    }
    ::close(fd);
}

void WaylandClipboard::sourceCancelled(wl_proxy* source) {
    // Another program took the selection; requests already being served
    // finish on their own.
    destroySource(source);
    m_connection.flush();
}

} // namespace tessik
