#pragma once

#include "desktop/TrayMenuModel.h"

#include <QObject>

#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace tessik {

class IOSAppState;

// The status-notifier tray icon (QSystemTrayIcon speaks StatusNotifierItem on
// Debian's Qt, with the XEmbed tray as its fallback) and its menu, rebuilt
// from TrayMenuModel whenever the history or the pause state changes.
// Choosing a clip copies it; pause/resume and quit act on the controller and
// the application; "open the window" is left to whoever shows it. Needs a
// QApplication (menus are widgets). Main thread.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    explicit TrayIcon(IOSAppState& state, QObject* parent = nullptr);
    ~TrayIcon() override;

    // Whether the session offers a tray at all.
    static bool isSystemTrayAvailable();
    void show();
    bool isVisible() const;

    // The entries now in the menu, as built.
    const QList<TrayMenuModel::Entry>& entries() const { return m_entries; }
    // Carries out the entry at `index` as a click on it would.
    void trigger(int index);
    QMenu* menu() const { return m_menu.get(); }

Q_SIGNALS:
    void openWindowRequested();
    // A click on the icon itself (not the menu).
    void activated();

private:
    void rebuild();

    IOSAppState& m_state;
    std::unique_ptr<QMenu> m_menu;
    QSystemTrayIcon* m_icon = nullptr;  // a child
    QList<TrayMenuModel::Entry> m_entries;
};

} // namespace tessik
