#pragma once

#include <QString>

#include <memory>
#include <optional>

struct wl_display;
struct wl_registry;
struct wl_seat;
struct zwp_virtual_keyboard_manager_v1;
struct zwp_virtual_keyboard_v1;

namespace tessik {

// Types a key shortcut into the window that has the keyboard focus, through
// the compositor's virtual keyboard (zwp_virtual_keyboard_manager_v1; sway
// and phoc offer it), on a Wayland connection of its own. The keyboard, with
// a US keymap, exists only while a shortcut is typed: a keyboard that stayed
// on the seat could make a phone shell think a hardware keyboard is there
// and keep its on-screen keyboard hidden.
//
// Waits only for the compositor (a bounded round trip when the keyboard is
// added), never for another program. Main thread.
class WaylandVirtualKeyboard {
public:
    enum class Shortcut { CtrlV, ShiftInsert };

    // A keyboard on the compositor at $WAYLAND_DISPLAY, or nothing (with
    // the reason) when it offers no virtual keyboard. Waits for one round
    // trip to the compositor.
    static std::unique_ptr<WaylandVirtualKeyboard> open(QString* problem = nullptr);
    ~WaylandVirtualKeyboard();

    // Adds the keyboard, presses and releases the shortcut's keys and
    // removes the keyboard again; nothing on success.
    std::optional<QString> type(Shortcut shortcut);

    // Adds the keyboard to the seat until detach() (type() does both).
    std::optional<QString> attach();
    void detach();

private:
    WaylandVirtualKeyboard() = default;

    wl_display* m_display = nullptr;
    wl_registry* m_registry = nullptr;
    wl_seat* m_seat = nullptr;
    zwp_virtual_keyboard_manager_v1* m_manager = nullptr;
    zwp_virtual_keyboard_v1* m_keyboard = nullptr;
    uint32_t m_controlMask = 0;
    uint32_t m_shiftMask = 0;
};

} // namespace tessik
