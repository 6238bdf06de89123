/*
 * Shows the tray icon with a menu built from TrayMenuModel's entries for the current clips and
 * pause state. History or pause changes call rebuild(), which replaces m_entries and the menu's
 * actions together. trigger() then carries out an entry by its index.
 */
#include "TrayIcon.h"

#include "app/IOSAppState.h"
#include "desktop/AppIcon.h"
#include "store/ClipStore.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>

namespace tessik {

TrayIcon::TrayIcon(IOSAppState& state, QObject* parent)
    : QObject(parent), m_state(state), m_menu(std::make_unique<QMenu>()) {
    m_icon = new QSystemTrayIcon(AppIcon::icon(), this);
    m_icon->setToolTip(QStringLiteral("tessik"));
    m_icon->setContextMenu(m_menu.get());
    // Only a single or double click emits activated(); other activation reasons emit nothing here.
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
            Q_EMIT activated();
        }
    });
    connect(&m_state, &IOSAppState::clipsChanged, this, &TrayIcon::rebuild);
    connect(&m_state, &IOSAppState::isPausedChanged, this, &TrayIcon::rebuild);
    // The first build runs now so the menu is filled before any change signal arrives.
    rebuild();
}

TrayIcon::~TrayIcon() {
    // The icon lets go of the menu before the menu goes.
    m_icon->setContextMenu(nullptr);
}

bool TrayIcon::isSystemTrayAvailable() {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayIcon::show() {
    m_icon->show();
}

bool TrayIcon::isVisible() const {
    return m_icon->isVisible();
}

void TrayIcon::rebuild() {
    // The newest clips whatever the window searches for.
    QList<ClipItem> clips = m_state.searchText().isEmpty() ? m_state.clips() : QList<ClipItem>();
    if (!m_state.searchText().isEmpty()) {
        try {
            clips = m_state.store()->fetchRecentPreviews(IOSAppState::kListLimit);
        } catch (const std::exception&) {
            // The menu keeps no clips; the controller logs store trouble.
        }
    }
    m_entries = TrayMenuModel::build(clips, m_state.isPaused());
    m_menu->clear();
    for (int i = 0; i < m_entries.size(); ++i) {
        const TrayMenuModel::Entry& entry = m_entries.at(i);
        if (entry.action == TrayMenuModel::Action::Separator) {
            m_menu->addSeparator();
            continue;
        }
        QAction* action = m_menu->addAction(entry.text);
        // The NoClips line is shown greyed out, so it cannot be chosen.
        action->setEnabled(entry.action != TrayMenuModel::Action::NoClips);
        // The index is captured, not the entry. It stays valid because the menu is cleared each
        // time m_entries is replaced.
        connect(action, &QAction::triggered, this, [this, i] { trigger(i); });
    }
}

void TrayIcon::trigger(int index) {
    if (index < 0 || index >= m_entries.size()) {
        return;
    }
    // A copy, not a reference: togglePause() emits isPausedChanged, which rebuilds and replaces
    // m_entries while this switch runs.
    const TrayMenuModel::Entry entry = m_entries.at(index);
    switch (entry.action) {
    case TrayMenuModel::Action::CopyClip:
        if (entry.clipId) {
            try {
                // The clip is fetched again by id. One deleted since the menu was built yields no
                // value and nothing is copied, and store errors are dropped.
                if (const std::optional<ClipItem> clip = m_state.store()->clip(*entry.clipId)) {
                    m_state.copy(*clip, false);
                }
            } catch (const std::exception&) {
            }
        }
        break;
    case TrayMenuModel::Action::TogglePause:
        m_state.togglePause();
        break;
    case TrayMenuModel::Action::OpenWindow:
        Q_EMIT openWindowRequested();
        break;
    case TrayMenuModel::Action::Quit:
        QCoreApplication::quit();
        break;
    case TrayMenuModel::Action::Separator:
    case TrayMenuModel::Action::NoClips:
        break;
    }
}

} // namespace tessik
