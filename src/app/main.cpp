#include "app/TessikIOSApp.h"
#include "ui/WindowHost.h"

#include <QtQml/qqmlextensionplugin.h>

// The window's QML module is linked in statically.
Q_IMPORT_QML_PLUGIN(Tessik_UiPlugin)

int main(int argc, char* argv[]) {
    return tessik::TessikIOSApp::main(argc, argv, &tessik::WindowHost::open);
}
