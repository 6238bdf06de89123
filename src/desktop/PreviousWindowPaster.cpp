/*
 * Pastes into the window that had the focus before ours by faking the paste shortcut. On X11 it
 * opens its own display connection and needs the XTest extension. rememberFocusedWindow notes the
 * focused window as ours is about to show. paste then waits until no modifier key is held,
 * activates that window, and sends Ctrl+V, or Shift+Insert for terminals. On Wayland it types
 * Ctrl+V through a virtual keyboard after a delay. An attempt ends with a pasted signal whose text
 * is empty on success.
 */
#include "PreviousWindowPaster.h"

#include "desktop/WaylandVirtualKeyboard.h"
#include "platform/Logging.h"

#include <QGuiApplication>
#include <QList>

// After Qt: Xlib defines macros (None, Bool, Status, KeyPress...) that clash
// with Qt's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace tessik {

namespace {

// Keeps Xlib's default handler from ending the process on an error such as a
// window that went away between two requests; only around our own requests,
// the handler being process-wide.
int ignoreXErrors(Display*, XErrorEvent*) {
    return 0;
}

class IgnoringXErrors {
public:
    // The handler is swapped in on construction. The destructor syncs first, so errors from
    // requests made under the guard arrive while it is still installed, and then restores the
    // previous handler.
    explicit IgnoringXErrors(Display* display) : m_display(display), m_previous(XSetErrorHandler(&ignoreXErrors)) {}
    ~IgnoringXErrors() {
        XSync(m_display, False);
        XSetErrorHandler(m_previous);
    }
    IgnoringXErrors(const IgnoringXErrors&) = delete;
    IgnoringXErrors& operator=(const IgnoringXErrors&) = delete;

private:
    Display* m_display;
    XErrorHandler m_previous;
};

std::optional<Window> windowProperty(Display* display, Window window, const char* name) {
    const Atom atom = XInternAtom(display, name, False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::optional<Window> result;
    // Reads at most one 32-bit item of type WINDOW; a missing property or any other type or format
    // gives no value.
    if (XGetWindowProperty(display, window, atom, 0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                           &data) == Success &&
        data && type == XA_WINDOW && format == 32 && count == 1) {
        result = *reinterpret_cast<Window*>(data);
    }
    if (data) {
        XFree(data);
    }
    return result;
}

} // namespace

PreviousWindowPaster::PreviousWindowPaster(QObject* parent) : QObject(parent) {
    // Only the xcb platform gets an X connection; other platforms use Wayland or have no paste at
    // all.
    const bool x11 = QGuiApplication::platformName() == QLatin1String("xcb");
    if (x11) {
        m_display = XOpenDisplay(nullptr);
    } else if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        QString problem;
        m_wayland = WaylandVirtualKeyboard::open(&problem);
        if (!m_wayland) {
            qCInfo(lcTessik, "Paste: %s; choosing a clip only copies it", qUtf8Printable(problem));
        }
    }
    if (m_display) {
        int event = 0, error = 0, major = 0, minor = 0;
        // Without XTest no keys can be faked, so the connection is dropped and paste later reports
        // the problem.
        if (!XTestQueryExtension(m_display, &event, &error, &major, &minor)) {
            XCloseDisplay(m_display);
            m_display = nullptr;
        }
    }
    m_wait.setInterval(kPollMs);
    // Polls every kPollMs while a modifier is still down, so that the user's own Ctrl or Shift is
    // not mixed into the faked keys. After kReleaseWaitMs the keys are sent anyway.
    connect(&m_wait, &QTimer::timeout, this, [this] {
        m_waited += kPollMs;
        if (!modifiersHeld() || m_waited >= kReleaseWaitMs) {
            m_wait.stop();
            sendKeys();
        }
    });
}

PreviousWindowPaster::~PreviousWindowPaster() {
    if (m_display) {
        XCloseDisplay(m_display);
    }
}

unsigned long PreviousWindowPaster::focusedWindow() const {
    const Window root = DefaultRootWindow(m_display);
    // A window manager names the active top-level window; without one the
    // input focus is all there is.
    if (const std::optional<Window> active = windowProperty(m_display, root, "_NET_ACTIVE_WINDOW");
        active && *active != 0) {
        return *active;
    }
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(m_display, &focus, &revert);
    // PointerRoot or the root window means no client window has the focus.
    if (focus == PointerRoot || focus == root) {
        return 0;
    }
    return focus;
}

bool PreviousWindowPaster::isInside(unsigned long window, unsigned long ancestor) const {
    Window current = window;
    // Climbs the parent chain at most 32 levels; reaching the root, or a failed query, means
    // window is not inside ancestor.
    for (int depth = 0; current != 0 && depth < 32; ++depth) {
        if (current == ancestor) {
            return true;
        }
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(m_display, current, &root, &parent, &children, &count)) {
            return false;
        }
        if (children) {
            XFree(children);
        }
        if (current == root) {
            return false;
        }
        current = parent;
    }
    return false;
}

void PreviousWindowPaster::rememberFocusedWindow(unsigned long ownWindow) {
    if (!m_display) {
        return;
    }
    IgnoringXErrors guard(m_display);
    const unsigned long focus = focusedWindow();
    // A focus inside our own window, or one containing it, is not recorded; m_previous then keeps
    // the window focused before ours.
    if (focus == 0 || (ownWindow != 0 && (isInside(focus, ownWindow) || isInside(ownWindow, focus)))) {
        return;
    }
    m_previous = focus;
}

QByteArray PreviousWindowPaster::classOf(unsigned long window) const {
    // The focus may rest on a child of the top-level window that carries
    // WM_CLASS: look upwards.
    Window current = window;
    for (int depth = 0; current != 0 && depth < 32; ++depth) {
        XClassHint hint{};
        if (XGetClassHint(m_display, current, &hint)) {
            // Name and class are each followed by a NUL byte, for example "xterm\0XTerm\0", which
            // is the form isTerminalClass splits.
            QByteArray result = QByteArray(hint.res_name ? hint.res_name : "") + '\0' +
                                QByteArray(hint.res_class ? hint.res_class : "") + '\0';
            if (hint.res_name) {
                XFree(hint.res_name);
            }
            if (hint.res_class) {
                XFree(hint.res_class);
            }
            return result;
        }
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(m_display, current, &root, &parent, &children, &count)) {
            break;
        }
        if (children) {
            XFree(children);
        }
        // Stops at a top-level window, whose parent is the root.
        if (parent == root) {
            break;
        }
        current = parent;
    }
    return QByteArray();
}

bool PreviousWindowPaster::isTerminalClass(const QByteArray& wmClass) {
    static const QList<QByteArray> terminals{
        "konsole", "kitty", "alacritty", "tilix", "foot", "footclient", "wezterm", "st", "st-256color",
        "sakura", "yakuake", "guake", "terminator", "terminology", "cool-retro-term", "urxvt", "rxvt"};
    for (const QByteArray& part : wmClass.split('\0')) {
        const QByteArray name = part.toLower();
        if (name.isEmpty()) {
            continue;
        }
        // xterm, uxterm, gnome-terminal, xfce4-terminal, mate-terminal,
        // lxterminal, qterminal...
        if (name.contains("term") || terminals.contains(name)) {
            return true;
        }
    }
    return false;
}

bool PreviousWindowPaster::modifiersHeld() const {
    char keys[32];
    XQueryKeymap(m_display, keys);
    static const KeySym modifiers[] = {XK_Shift_L,   XK_Shift_R, XK_Control_L, XK_Control_R, XK_Alt_L,
                                       XK_Alt_R,     XK_Meta_L,  XK_Meta_R,    XK_Super_L,   XK_Super_R,
                                       XK_ISO_Level3_Shift};
    for (const KeySym symbol : modifiers) {
        const KeyCode code = XKeysymToKeycode(m_display, symbol);
        // XQueryKeymap fills 256 bits, one per keycode; keycode 37, for example, is bit 5 of byte
        // 4.
        if (code != 0 && (keys[code / 8] & (1 << (code % 8)))) {
            return true;
        }
    }
    return false;
}

void PreviousWindowPaster::activate(unsigned long window) {
    const Window root = DefaultRootWindow(m_display);
    // A window manager announces itself through _NET_SUPPORTING_WM_CHECK on the root and then
    // decides about the focus, so the request goes to it as a client message. Without one, the
    // focus is set directly.
    if (windowProperty(m_display, root, "_NET_SUPPORTING_WM_CHECK")) {
        // Ask the window manager, as a pager would (source 2).
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(m_display, "_NET_ACTIVE_WINDOW", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2;
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(m_display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    } else {
        XSetInputFocus(m_display, window, RevertToParent, CurrentTime);
    }
    XFlush(m_display);
}

void PreviousWindowPaster::paste() {
    if (m_wayland) {
        // The compositor gives the focus back once our window is hidden.
        QTimer::singleShot(kFocusSettleMs, this, &PreviousWindowPaster::typeOnWayland);
        return;
    }
    if (!m_display) {
        Q_EMIT pasted(QStringLiteral("pasting into another window needs X11 with the XTest extension "
                                     "or a compositor with a virtual keyboard"));
        return;
    }
    // m_previous is empty when rememberFocusedWindow found no usable window.
    if (!m_previous) {
        Q_EMIT pasted(QStringLiteral("no window had the focus before ours"));
        return;
    }
    m_waited = 0;
    // With no modifier held, the keys go out at once; otherwise the wait timer polls.
    if (!modifiersHeld()) {
        sendKeys();
        return;
    }
    m_wait.start();
}

void PreviousWindowPaster::sendKeys() {
    const Window target = *m_previous;
    bool terminal = false;
    {
        IgnoringXErrors guard(m_display);
        activate(target);
        // Both calls run under one error guard, so a target that has gone away does not end the
        // process.
        terminal = isTerminalClass(classOf(target));
    }
    // After kFocusSettleMs, giving the target time to get the focus, the shortcut is pressed and
    // released: Shift+Insert for a terminal, Ctrl+V otherwise. The modifier goes down first and
    // comes up last.
    QTimer::singleShot(kFocusSettleMs, this, [this, terminal] {
        IgnoringXErrors guard(m_display);
        const KeyCode modifier = XKeysymToKeycode(m_display, terminal ? XK_Shift_L : XK_Control_L);
        const KeyCode key = XKeysymToKeycode(m_display, terminal ? XK_Insert : XK_v);
        if (modifier == 0 || key == 0) {
            Q_EMIT pasted(QStringLiteral("the keyboard map has no key for the paste shortcut"));
            return;
        }
        XTestFakeKeyEvent(m_display, modifier, True, CurrentTime);
        XTestFakeKeyEvent(m_display, key, True, CurrentTime);
        XTestFakeKeyEvent(m_display, key, False, CurrentTime);
        XTestFakeKeyEvent(m_display, modifier, False, CurrentTime);
        XFlush(m_display);
        Q_EMIT pasted(QString());
    });
}

void PreviousWindowPaster::typeOnWayland() {
    // The problem returned by the typing, or an empty text when none was returned, becomes the
    // signal's argument.
    const std::optional<QString> problem = m_wayland->type(WaylandVirtualKeyboard::Shortcut::CtrlV);
    Q_EMIT pasted(problem.value_or(QString()));
}

} // namespace tessik
