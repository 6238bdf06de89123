/*
 * Starts the desktop application through DesktopEntry, which calls back here to build the QML
 * window over the app state.
 */
#include "desktop/DesktopEntry.h"
#include "ui/WindowHost.h"

#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

// The window's QML module is linked in statically.
Q_IMPORT_QML_PLUGIN(Tessik_UiPlugin)

int main(int argc, char* argv[]) {
    // When show() fails the host is destroyed and an empty BuiltWindow goes back; the error
    // pointer is passed to show().
    return tessik::DesktopEntry::main(argc, argv, [](tessik::IOSAppState& state, QString* error) {
        auto host = std::make_unique<tessik::WindowHost>(state);
        tessik::DesktopEntry::BuiltWindow built;
        if (host->show(error)) {
            built.window = host->window();
            built.owner = std::move(host);
        }
        return built;
    });
}
