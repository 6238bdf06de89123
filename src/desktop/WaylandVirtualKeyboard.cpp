/*
 * Holds a Wayland connection of its own, with the seat and virtual-keyboard manager bound by
 * open(), and creates the virtual keyboard itself only on demand. attach() compiles a US keymap,
 * hands it to the compositor through a memfd and waits one round trip. type() attaches, presses
 * the modifier and then the key, releases both in reverse order, flushes and detaches. Every other
 * call needs a keyboard from open(), and detach() may run any number of times.
 */
#include "WaylandVirtualKeyboard.h"

#include "clipboard/WaylandConnection.h"
#include "virtual-keyboard-client.h"

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <QElapsedTimer>

#include <cerrno>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace tessik {

namespace {

// evdev key codes (linux/input-event-codes.h); the keymap's are these + 8.
constexpr uint32_t kKeyLeftCtrl = 29;
constexpr uint32_t kKeyLeftShift = 42;
constexpr uint32_t kKeyV = 47;
constexpr uint32_t kKeyInsert = 110;

// Registry names of the two globals; zero means the global was not announced during the first
// round trip.
struct Globals {
    uint32_t seat = 0;
    uint32_t manager = 0;
};

void global(void* data, wl_registry*, uint32_t name, const char* interface, uint32_t) {
    auto* globals = static_cast<Globals*>(data);
    // Only the first seat is kept, while a later manager announcement replaces an earlier one.
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && globals->seat == 0) {
        globals->seat = name;
    } else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0) {
        globals->manager = name;
    }
}
// Removals are ignored because the globals are bound right after the round trip that listed them.
void globalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistryListener{&global, &globalRemove};

uint32_t nowMs() {
    // Timestamps count milliseconds from the first key sent, cut to 32 bits to fit the protocol's
    // time field.
    static QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return static_cast<uint32_t>(clock.elapsed());
}

} // namespace

std::unique_ptr<WaylandVirtualKeyboard> WaylandVirtualKeyboard::open(QString* problem) {
    const auto fail = [problem](const QString& why) {
        if (problem) {
            *problem = why;
        }
        return nullptr;
    };
    // Owned from the start, so each failing return below destroys it, and the destructor
    // disconnects whatever was opened.
    std::unique_ptr<WaylandVirtualKeyboard> keyboard(new WaylandVirtualKeyboard);
    keyboard->m_display = wl_display_connect(nullptr);
    if (!keyboard->m_display) {
        return fail(QStringLiteral("cannot connect to the Wayland display"));
    }
    Globals globals;
    keyboard->m_registry = wl_display_get_registry(keyboard->m_display);
    wl_registry_add_listener(keyboard->m_registry, &kRegistryListener, &globals);
    if (!WaylandConnection::roundtrip(keyboard->m_display)) {
        return fail(QStringLiteral("the Wayland display did not answer"));
    }
    if (globals.manager == 0 || globals.seat == 0) {
        return fail(QStringLiteral("the compositor offers no virtual keyboard"));
    }
    keyboard->m_seat = static_cast<wl_seat*>(wl_registry_bind(keyboard->m_registry, globals.seat, &wl_seat_interface, 1));
    keyboard->m_manager = static_cast<zwp_virtual_keyboard_manager_v1*>(
        wl_registry_bind(keyboard->m_registry, globals.manager, &zwp_virtual_keyboard_manager_v1_interface, 1));
    // The binds are sent without waiting for an answer.
    wl_display_flush(keyboard->m_display);
    return keyboard;
}

WaylandVirtualKeyboard::~WaylandVirtualKeyboard() {
    // The keyboard goes first, while the manager and the connection still exist; the rest follow
    // in reverse order of creation.
    detach();
    if (m_manager) {
        zwp_virtual_keyboard_manager_v1_destroy(m_manager);
    }
    if (m_seat) {
        wl_seat_destroy(m_seat);
    }
    if (m_registry) {
        wl_registry_destroy(m_registry);
    }
    if (m_display) {
        wl_display_flush(m_display);
        wl_display_disconnect(m_display);
    }
}

void WaylandVirtualKeyboard::detach() {
    if (m_keyboard) {
        zwp_virtual_keyboard_v1_destroy(m_keyboard);
        m_keyboard = nullptr;
        // Sends the destroy request now instead of leaving it queued until the next request.
        wl_display_flush(m_display);
    }
}

std::optional<QString> WaylandVirtualKeyboard::attach() {
    // Already attached means nothing to do, so attach() can be called before each use.
    if (m_keyboard) {
        return std::nullopt;
    }
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!context) {
        return QStringLiteral("no keyboard-map context");
    }
    const xkb_rule_names names{"evdev", "pc105", "us", "", ""};
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    xkb_context_unref(context);
    if (!keymap) {
        return QStringLiteral("no US keyboard map (xkb-data)");
    }
    // Each mask is the bit at the modifier's index in this keymap, the form the modifiers request
    // takes.
    m_controlMask = 1u << xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_CTRL);
    m_shiftMask = 1u << xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_SHIFT);
    char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    xkb_keymap_unref(keymap);
    if (!text) {
        return QStringLiteral("the keyboard map cannot be written out");
    }
    // The size counts the trailing NUL, so the compositor maps a terminated string.
    const size_t size = std::strlen(text) + 1;
    const int fd = memfd_create("tessik-keymap", MFD_CLOEXEC);
    const bool written = fd >= 0 && ::write(fd, text, size) == static_cast<ssize_t>(size);
    std::free(text);
    if (!written) {
        if (fd >= 0) {
            ::close(fd);
        }
        return QStringLiteral("the keyboard map cannot be handed over: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    }
    m_keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(m_manager, m_seat);
    // The descriptor travels with the request, so closing this one afterwards leaves the
    // compositor's copy open.
    zwp_virtual_keyboard_v1_keymap(m_keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, static_cast<uint32_t>(size));
    ::close(fd);
    // The compositor has set the keyboard up (and may hand its keymap on to
    // the focused window) before the first key comes.
    if (!WaylandConnection::roundtrip(m_display)) {
        // A refused keyboard is dropped so the next attach() starts over.
        detach();
        return QStringLiteral("the compositor refused the virtual keyboard");
    }
    return std::nullopt;
}

std::optional<QString> WaylandVirtualKeyboard::type(Shortcut shortcut) {
    if (std::optional<QString> problem = attach()) {
        return problem;
    }
    // CtrlV sends Left Ctrl (29) and V (47) with the control mask; ShiftInsert sends Left Shift
    // (42) and Insert (110) with the shift mask.
    const bool ctrlV = shortcut == Shortcut::CtrlV;
    const uint32_t modifierKey = ctrlV ? kKeyLeftCtrl : kKeyLeftShift;
    const uint32_t key = ctrlV ? kKeyV : kKeyInsert;
    const uint32_t mask = ctrlV ? m_controlMask : m_shiftMask;
    zwp_virtual_keyboard_v1_key(m_keyboard, nowMs(), modifierKey, WL_KEYBOARD_KEY_STATE_PRESSED);
    // The held modifier is announced as depressed between the modifier press and the key press, so
    // the window receives the key with the modifier already down.
    zwp_virtual_keyboard_v1_modifiers(m_keyboard, mask, 0, 0, 0);
    zwp_virtual_keyboard_v1_key(m_keyboard, nowMs(), key, WL_KEYBOARD_KEY_STATE_PRESSED);
    zwp_virtual_keyboard_v1_key(m_keyboard, nowMs(), key, WL_KEYBOARD_KEY_STATE_RELEASED);
    zwp_virtual_keyboard_v1_key(m_keyboard, nowMs(), modifierKey, WL_KEYBOARD_KEY_STATE_RELEASED);
    zwp_virtual_keyboard_v1_modifiers(m_keyboard, 0, 0, 0, 0);
    // Requests are handled in order: the keys reach the window before the
    // keyboard goes.
    const bool sent = wl_display_flush(m_display) >= 0 || errno == EAGAIN;
    detach();
    if (!sent) {
        return QStringLiteral("the Wayland connection broke");
    }
    return std::nullopt;
}

} // namespace tessik
