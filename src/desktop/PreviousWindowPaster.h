#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>

struct _XDisplay;

namespace tessik {

class WaylandVirtualKeyboard;

// Pastes into the window that had the keyboard focus before ours, on X11:
// remember that window when ours is about to be shown, and after a clip was
// copied and our window hidden, give it the focus back and type the paste
// shortcut through XTest (Ctrl+V; Shift+Insert for terminals, where Ctrl+V
// means something else). Keys the user still holds (the Return or a
// modifier of a shortcut) would combine with ours, so it first waits, at most
// kReleaseWait, until no modifier is held.
//
// It opens its own connection to $DISPLAY. On Wayland it types the shortcut
// through the compositor's virtual keyboard instead, into whichever window
// the compositor focuses once ours is hidden (the one focused before, on
// every common compositor); which program that is cannot be known there, so
// it is always Ctrl+V. Without XTest or a virtual keyboard isAvailable() is
// false and paste() reports that. Main thread.
class PreviousWindowPaster : public QObject {
    Q_OBJECT
public:
    static constexpr int kReleaseWaitMs = 1500;
    static constexpr int kPollMs = 10;
    // Time for the window manager to move the focus before the keys go.
    static constexpr int kFocusSettleMs = 60;

    explicit PreviousWindowPaster(QObject* parent = nullptr);
    ~PreviousWindowPaster() override;

    bool isAvailable() const { return m_display != nullptr || m_wayland != nullptr; }

    // Notes the window focused now, unless it is `ownWindow` (or inside it):
    // then the one noted earlier stays.
    void rememberFocusedWindow(unsigned long ownWindow = 0);
    std::optional<unsigned long> rememberedWindow() const { return m_previous; }
    void setRememberedWindow(unsigned long window) { m_previous = window; }

    // Starts pasting into the remembered window; pasted() tells how it went.
    // A paste already under way is replaced.
    void paste();

    // Whether a window of this WM_CLASS (instance and class, as X11 keeps
    // them: "xterm\0XTerm\0") is a terminal.
    static bool isTerminalClass(const QByteArray& wmClass);

Q_SIGNALS:
    // `problem` empty on success.
    void pasted(const QString& problem);

private:
    bool modifiersHeld() const;
    void sendKeys();
    unsigned long focusedWindow() const;
    bool isInside(unsigned long window, unsigned long ancestor) const;
    QByteArray classOf(unsigned long window) const;
    void activate(unsigned long window);

    void typeOnWayland();

    _XDisplay* m_display = nullptr;
    std::unique_ptr<WaylandVirtualKeyboard> m_wayland;
    std::optional<unsigned long> m_previous;
    QTimer m_wait;
    int m_waited = 0;
};

} // namespace tessik
