#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QString>

#include <memory>
#include <optional>

struct wl_display;
struct wl_registry;
struct wl_seat;
struct wl_proxy;
struct wl_interface;

namespace tessik {

// Which data-control protocol a compositor offers: the ext protocol when it
// is there (newer compositors may offer only it), else wlroots' one.
enum class DataControlProtocol { None, Ext, Wlr };

// The interfaces of one data-control protocol. Both protocols have the same
// requests and events in the same order, so one client code drives either.
struct DataControlInterfaces {
    const wl_interface* manager;
    const wl_interface* device;
    const wl_interface* source;
    const wl_interface* offer;
    static const DataControlInterfaces& of(DataControlProtocol protocol);
};

// This process's own connection to the Wayland compositor, for the
// clipboard: the first seat and the data-control manager. Its events are
// dispatched by the event loop of the thread that opened it (the clipboard
// worker), through a socket notifier; requests are flushed at once.
class WaylandConnection : public QObject {
    Q_OBJECT
public:
    explicit WaylandConnection(QObject* parent = nullptr);
    ~WaylandConnection() override;

    // Connects to $WAYLAND_DISPLAY and binds the seat and the manager; on
    // failure says why and holds nothing.
    std::optional<QString> open();

    // Without connecting for longer than the check: which data-control
    // protocol the compositor at $WAYLAND_DISPLAY offers (None also when
    // it does not answer).
    static DataControlProtocol probe();

    wl_display* display() const { return m_display; }
    wl_seat* seat() const { return m_seat; }
    wl_proxy* manager() const { return m_manager; }
    DataControlProtocol protocol() const { return m_protocol; }
    const DataControlInterfaces& interfaces() const { return DataControlInterfaces::of(m_protocol); }

    // Sends queued requests now.
    void flush();

    // wl_display_roundtrip with a time limit: a compositor that accepts the
    // connection and then never answers must not hold the caller. False on
    // error or timeout. For set-up only (it dispatches events itself).
    static bool roundtrip(wl_display* display, int timeoutMs = kSetupTimeoutMs);
    static constexpr int kSetupTimeoutMs = 3000;

Q_SIGNALS:
    // The compositor closed the connection or a protocol error occurred.
    void broken(const QString& reason);

private:
    void dispatch();
    void close();

    wl_display* m_display = nullptr;
    wl_registry* m_registry = nullptr;
    wl_seat* m_seat = nullptr;
    wl_proxy* m_manager = nullptr;
    DataControlProtocol m_protocol = DataControlProtocol::None;
    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_broken = false;

    friend struct RegistryGlobals;
};

} // namespace tessik
