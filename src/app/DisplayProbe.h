#pragma once

#include <QString>

#include <optional>

namespace tessik {

// Finds out, before QGuiApplication is built (which aborts instead), whether
// a clipboard can be reached with this environment: a display must be named,
// and the named X11 or Wayland socket must accept a connection.
//
// The X11 connection that answered is kept open until release() (or the
// probe's end), which comes after the application has connected. An X server
// with no other client resets itself when its last connection closes, even
// one that never finished its setup, and drops a connection made during the
// reset: on a bare server (Xvfb, a kiosk, a container) closing the probe
// first made the application's own connection fail about half of the time.
//
// Main thread, before and while the application is built.
class DisplayProbe {
public:
    DisplayProbe() = default;
    ~DisplayProbe();
    DisplayProbe(const DisplayProbe&) = delete;
    DisplayProbe& operator=(const DisplayProbe&) = delete;

    // Why no clipboard can be reached, or none when the platform can be
    // started. When Qt was left to choose, it sets QT_QPA_PLATFORM: to
    // "wayland" when the compositor offers a data-control manager (the
    // clipboard can be watched in the background) or only Wayland answers,
    // to "xcb" when an X server answers beside a compositor without one.
    std::optional<QString> check();

    // Closes the held connection, if any. Call once the application has
    // made its own.
    void release();

    // True while an X11 connection is held.
    bool holdsConnection() const { return m_heldSocket >= 0; }

private:
    std::optional<QString> x11Unreachable();

    int m_heldSocket = -1;
};

} // namespace tessik
