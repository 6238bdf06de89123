/*
 * Carries out the window's desktop-side requests. It builds the window on demand through the
 * factory and watches it for close events. It keeps the paste-after-copy preference and switches
 * the autostart entry. On choosing a clip it copies the clip and leaves pasting to
 * PreviousWindowPaster, whose result it passes on as pasteFinished.
 */
#include "DesktopIntegration.h"

#include "app/IOSAppState.h"
#include "desktop/AutostartFile.h"
#include "desktop/PreviousWindowPaster.h"
#include "platform/Logging.h"
#include "platform/UserDefaults.h"
#include "store/ClipStore.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>

namespace tessik {

DesktopIntegration::DesktopIntegration(IOSAppState& state, AutostartFile& autostart,
                                       PreviousWindowPaster& paster, QString program, QObject* parent)
    : QObject(parent), m_state(state), m_autostart(autostart), m_paster(paster), m_program(std::move(program)) {
    // Every paste result is passed on; only failures are logged.
    connect(&m_paster, &PreviousWindowPaster::pasted, this, [this](const QString& problem) {
        if (!problem.isEmpty()) {
            qCWarning(lcTessik, "Paste: %s", qUtf8Printable(problem));
        }
        Q_EMIT pasteFinished(problem);
    });
}

DesktopIntegration::~DesktopIntegration() {
    if (m_window) {
        m_window->removeEventFilter(this);
    }
}

bool DesktopIntegration::pasteAfterCopy() const {
    return UserDefaults::open()->value(QLatin1String(kPasteAfterCopyKey), false).toBool();
}

void DesktopIntegration::setPasteAfterCopy(bool on) {
    if (on == pasteAfterCopy()) {
        return;
    }
    UserDefaults::open()->setValue(QLatin1String(kPasteAfterCopyKey), on);
    Q_EMIT pasteAfterCopyChanged();
}

bool DesktopIntegration::launchAtLogin() const {
    return m_autostart.isEnabled();
}

void DesktopIntegration::setLaunchAtLogin(bool on) {
    // launchAtLogin reads the file each time, so the comparison is against the entry as it is on
    // disk.
    if (on == launchAtLogin()) {
        return;
    }
    QString error;
    if (!m_autostart.setEnabled(on, m_program, &error)) {
        qCWarning(lcTessik, "Autostart: %s", qUtf8Printable(error));
        m_state.showToast(on ? QStringLiteral("无法设置登录时启动") : QStringLiteral("无法取消登录时启动"));
    }
    // Tells the switch either way: it shows the file's state again.
    Q_EMIT launchAtLoginChanged();
}

void DesktopIntegration::setTrayAvailable(bool available) {
    if (available != m_trayAvailable) {
        m_trayAvailable = available;
        Q_EMIT trayAvailableChanged();
    }
}

bool DesktopIntegration::canPaste() const {
    return m_paster.isAvailable();
}

bool DesktopIntegration::ensureWindow() {
    if (m_window) {
        return true;
    }
    if (!m_factory) {
        return false;
    }
    // The factory may return null. m_window then stays empty, and a later call tries the factory
    // again.
    m_window = m_factory();
    if (!m_window) {
        return false;
    }
    m_window->installEventFilter(this);
    return true;
}

void DesktopIntegration::showWindow() {
    const bool existed = m_window != nullptr;
    if (!existed && !m_factory) {
        return;
    }
    // Before ours takes the focus: the window to paste into later.
    m_paster.rememberFocusedWindow(existed ? static_cast<unsigned long>(m_window->winId()) : 0);
    if (!ensureWindow()) {
        return;
    }
    if (m_window->visibility() == QWindow::Minimized) {
        m_window->showNormal();
    } else {
        m_window->show();
    }
    m_window->raise();
    m_window->requestActivate();
}

void DesktopIntegration::hideWindow() {
    if (m_window) {
        m_window->hide();
    }
}

void DesktopIntegration::toggleWindow() {
    // A window that is visible but not active, for example one behind another window, is brought
    // forward rather than hidden.
    if (m_window && m_window->isVisible() && m_window->isActive()) {
        hideWindow();
    } else {
        showWindow();
    }
}

void DesktopIntegration::handleCommand(const QString& command) {
    // Any other command, "status" included, does nothing.
    if (command == QLatin1String("toggle")) {
        toggleWindow();
    } else if (command == QLatin1String("show")) {
        showWindow();
    }
}

void DesktopIntegration::chooseClip(const ClipItem& item) {
    m_state.copy(item, false);
    if (!pasteAfterCopy()) {
        return;
    }
    // Hiding first lets the focus return to the previous window before the paster sends keys.
    hideWindow();
    m_paster.paste();
}

void DesktopIntegration::chooseClipById(const QString& id) {
    // An id that does not parse gives a null QUuid, and nothing happens. The history is searched
    // before the favorites, and the first match wins.
    const QUuid uuid = QUuid::fromString(id);
    if (uuid.isNull()) {
        return;
    }
    for (const QList<ClipItem>* list : {&m_state.clips(), &m_state.favoriteClips()}) {
        for (const ClipItem& clip : *list) {
            if (clip.id == uuid) {
                chooseClip(clip);
                return;
            }
        }
    }
}

bool DesktopIntegration::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window && event->type() == QEvent::Close) {
        // With a tray, the close is refused and the window only hidden. Without one, quitRequested
        // goes out and the event carries on to the default handling.
        if (m_trayAvailable) {
            // The tray stays: the window only goes out of sight.
            event->ignore();
            m_window->hide();
            return true;
        }
        Q_EMIT quitRequested();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tessik
