#pragma once

#include "capture/ClipItem.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWindow>

#include <functional>

namespace tessik {

class AutostartFile;
class IOSAppState;
class PreviousWindowPaster;

// What the window binds to for its desktop side: showing, hiding and raising
// it (for the tray, a shortcut or a second start), what closing it does,
// the two settings switches "复制后粘贴" (pasteAfterCopy) and "登录时启动"
// (launchAtLogin), and choosing a clip (Return or a double click), which
// copies it and, with pasteAfterCopy on, hides the window and pastes into
// the window that had the focus before. Main thread.
class DesktopIntegration : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool pasteAfterCopy READ pasteAfterCopy WRITE setPasteAfterCopy NOTIFY pasteAfterCopyChanged)
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin WRITE setLaunchAtLogin NOTIFY launchAtLoginChanged)
    // Closing the window hides it while a tray icon shows; without one it quits.
    Q_PROPERTY(bool trayAvailable READ trayAvailable NOTIFY trayAvailableChanged)
    // Whether pasting into the previous window can work here (X11 with XTest).
    Q_PROPERTY(bool canPaste READ canPaste CONSTANT)

public:
    // The saved preference behind pasteAfterCopy; off by default.
    static constexpr const char* kPasteAfterCopyKey = "pasteAfterCopy";

    // `program` is what the autostart entry starts (this executable).
    DesktopIntegration(IOSAppState& state, AutostartFile& autostart, PreviousWindowPaster& paster,
                       QString program, QObject* parent = nullptr);
    ~DesktopIntegration() override;

    // Builds the window when it is first asked for; may return null (no
    // window in this build), and then show requests do nothing.
    void setWindowFactory(std::function<QWindow*()> factory) { m_factory = std::move(factory); }
    QWindow* window() const { return m_window; }

    bool pasteAfterCopy() const;
    void setPasteAfterCopy(bool on);
    bool launchAtLogin() const;
    // Writes or removes the autostart entry; a failure is logged and shown
    // as a toast, and the switch stays as it was.
    void setLaunchAtLogin(bool on);
    bool trayAvailable() const { return m_trayAvailable; }
    void setTrayAvailable(bool available);
    bool canPaste() const;

    // Shows the window (building it first if needed), raises it and asks for
    // the focus; notes the window focused before, for the paste.
    Q_INVOKABLE void showWindow();
    Q_INVOKABLE void hideWindow();
    // Hides a window that is shown and active; shows it otherwise.
    Q_INVOKABLE void toggleWindow();
    // Carries out "show" or "toggle" from a second start.
    void handleCommand(const QString& command);

    // Copies the clip; with pasteAfterCopy on, hides the window and pastes
    // into the window focused before it was shown.
    Q_INVOKABLE void chooseClip(const tessik::ClipItem& item);
    // The same for the clip with this id (upper- or lower-case text), as
    // list delegates hold it.
    Q_INVOKABLE void chooseClipById(const QString& id);

Q_SIGNALS:
    void pasteAfterCopyChanged();
    void launchAtLoginChanged();
    void trayAvailableChanged();
    // A paste was attempted; `problem` empty when the keys went out.
    void pasteFinished(const QString& problem);
    // The window was closed with no tray to fall back to: the application
    // should end.
    void quitRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool ensureWindow();

    IOSAppState& m_state;
    AutostartFile& m_autostart;
    PreviousWindowPaster& m_paster;
    QString m_program;
    std::function<QWindow*()> m_factory;
    QPointer<QWindow> m_window;
    bool m_trayAvailable = false;
};

} // namespace tessik
