#include "WaylandConnection.h"

#include "ext-data-control-client.h"
#include "wlr-data-control-client.h"

#include <wayland-client.h>

#include <QElapsedTimer>

#include <algorithm>
#include <poll.h>
#include <cerrno>
#include <cstring>

namespace tessik {

const DataControlInterfaces& DataControlInterfaces::of(DataControlProtocol protocol) {
    static const DataControlInterfaces ext{&ext_data_control_manager_v1_interface,
                                           &ext_data_control_device_v1_interface,
                                           &ext_data_control_source_v1_interface,
                                           &ext_data_control_offer_v1_interface};
    static const DataControlInterfaces wlr{&zwlr_data_control_manager_v1_interface,
                                           &zwlr_data_control_device_v1_interface,
                                           &zwlr_data_control_source_v1_interface,
                                           &zwlr_data_control_offer_v1_interface};
    return protocol == DataControlProtocol::Ext ? ext : wlr;
}

// The globals a registry announced that the clipboard needs.
struct RegistryGlobals {
    uint32_t seat = 0;
    uint32_t seatVersion = 0;
    uint32_t ext = 0;
    uint32_t wlr = 0;
    uint32_t wlrVersion = 0;

    static void global(void* data, wl_registry*, uint32_t name, const char* interface, uint32_t version) {
        auto* globals = static_cast<RegistryGlobals*>(data);
        if (std::strcmp(interface, wl_seat_interface.name) == 0 && globals->seat == 0) {
            globals->seat = name;
            globals->seatVersion = version;
        } else if (std::strcmp(interface, ext_data_control_manager_v1_interface.name) == 0) {
            globals->ext = name;
        } else if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0) {
            globals->wlr = name;
            globals->wlrVersion = version;
        }
    }
    static void globalRemove(void*, wl_registry*, uint32_t) {}

    DataControlProtocol protocol() const {
        if (ext != 0) {
            return DataControlProtocol::Ext;
        }
        return wlr != 0 ? DataControlProtocol::Wlr : DataControlProtocol::None;
    }
};

namespace {

const wl_registry_listener kRegistryListener{&RegistryGlobals::global, &RegistryGlobals::globalRemove};

} // namespace

WaylandConnection::WaylandConnection(QObject* parent) : QObject(parent) {}

bool WaylandConnection::roundtrip(wl_display* display, int timeoutMs) {
    bool done = false;
    wl_callback* callback = wl_display_sync(display);
    static const wl_callback_listener listener{
        [](void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; }};
    wl_callback_add_listener(callback, &listener, &done);
    QElapsedTimer clock;
    clock.start();
    bool ok = true;
    while (!done && ok) {
        while (wl_display_prepare_read(display) != 0) {
            if (wl_display_dispatch_pending(display) < 0) {
                ok = false;
                break;
            }
        }
        if (!ok || done) {
            if (ok) {
                wl_display_cancel_read(display);
            }
            break;
        }
        if (wl_display_flush(display) < 0 && errno != EAGAIN) {
            wl_display_cancel_read(display);
            ok = false;
            break;
        }
        const qint64 left = timeoutMs - clock.elapsed();
        pollfd fd{wl_display_get_fd(display), POLLIN, 0};
        if (left <= 0 || ::poll(&fd, 1, static_cast<int>(left)) <= 0) {
            wl_display_cancel_read(display);
            ok = false;
            break;
        }
        if (wl_display_read_events(display) < 0 || wl_display_dispatch_pending(display) < 0) {
            ok = false;
        }
    }
    if (!done) {
        // The listener must not outlive `done`.
        wl_callback_destroy(callback);
        return false;
    }
    wl_callback_destroy(callback);
    return ok;
}

WaylandConnection::~WaylandConnection() {
    close();
}

DataControlProtocol WaylandConnection::probe() {
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        return DataControlProtocol::None;
    }
    RegistryGlobals globals;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistryListener, &globals);
    const bool ok = roundtrip(display);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    if (!ok || globals.seat == 0) {
        return DataControlProtocol::None;
    }
    return globals.protocol();
}

std::optional<QString> WaylandConnection::open() {
    close();
    m_display = wl_display_connect(nullptr);
    if (!m_display) {
        return QStringLiteral("cannot connect to the Wayland display: %1")
            .arg(QString::fromLocal8Bit(std::strerror(errno)));
    }
    RegistryGlobals globals;
    m_registry = wl_display_get_registry(m_display);
    wl_registry_add_listener(m_registry, &kRegistryListener, &globals);
    if (!roundtrip(m_display)) {
        close();
        return QStringLiteral("the Wayland display did not answer");
    }
    m_protocol = globals.protocol();
    if (m_protocol == DataControlProtocol::None) {
        close();
        return QStringLiteral("the compositor offers no data-control manager");
    }
    if (globals.seat == 0) {
        close();
        return QStringLiteral("the compositor offers no seat");
    }
    m_seat = static_cast<wl_seat*>(
        wl_registry_bind(m_registry, globals.seat, &wl_seat_interface, std::min<uint32_t>(globals.seatVersion, 2)));
    const DataControlInterfaces& ifaces = interfaces();
    const uint32_t managerName = m_protocol == DataControlProtocol::Ext ? globals.ext : globals.wlr;
    const uint32_t managerVersion = m_protocol == DataControlProtocol::Ext ? 1 : std::min<uint32_t>(globals.wlrVersion, 2);
    m_manager = static_cast<wl_proxy*>(wl_registry_bind(m_registry, managerName, ifaces.manager, managerVersion));

    m_notifier = std::make_unique<QSocketNotifier>(wl_display_get_fd(m_display), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &WaylandConnection::dispatch);
    flush();
    return std::nullopt;
}

void WaylandConnection::flush() {
    if (!m_display || m_broken) {
        return;
    }
    // A full socket (EAGAIN) is retried at the next flush.
    if (wl_display_flush(m_display) < 0 && errno != EAGAIN) {
        dispatch();
    }
}

void WaylandConnection::dispatch() {
    if (!m_display || m_broken) {
        return;
    }
    // The notifier said readable, so this read does not wait.
    if (wl_display_dispatch(m_display) < 0 || wl_display_get_error(m_display) != 0) {
        m_broken = true;
        m_notifier->setEnabled(false);
        const int error = wl_display_get_error(m_display);
        Q_EMIT broken(QStringLiteral("the Wayland connection broke: %1")
                          .arg(QString::fromLocal8Bit(std::strerror(error ? error : EPIPE))));
        return;
    }
    wl_display_flush(m_display);
}

void WaylandConnection::close() {
    m_notifier.reset();
    if (m_manager) {
        // Opcode 2 is "destroy" in both protocols.
        wl_proxy_marshal_flags(m_manager, 2, nullptr, wl_proxy_get_version(m_manager), WL_MARSHAL_FLAG_DESTROY);
        m_manager = nullptr;
    }
    if (m_seat) {
        wl_seat_destroy(m_seat);
        m_seat = nullptr;
    }
    if (m_registry) {
        wl_registry_destroy(m_registry);
        m_registry = nullptr;
    }
    if (m_display) {
        wl_display_flush(m_display);
        wl_display_disconnect(m_display);
        m_display = nullptr;
    }
    m_protocol = DataControlProtocol::None;
    m_broken = false;
}

} // namespace tessik
