#pragma once

#include "app/TessikIOSApp.h"

#include <QString>
#include <QStringList>

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

class QWindow;

namespace tessik {

class DesktopIntegration;
class IOSAppState;

// The process entry of tessik on the desktop: the command line, one instance
// per history, and the two ways of running, with the window (and tray, and
// paste into the previous window) or headless. Main thread.
class DesktopEntry {
public:
    using ExitCode = TessikIOSApp::ExitCode;
    // Builds (and shows) the window over the controller when it is first
    // asked for: `owner` keeps it alive and goes before the controller;
    // `window` null with `error` set when it cannot be built.
    struct BuiltWindow {
        std::unique_ptr<QObject> owner;
        QWindow* window = nullptr;
    };
    using WindowFactory = std::function<BuiltWindow(IOSAppState&, QString* error)>;

    struct Arguments {
        enum class Mode { Window, Headless };
        Mode mode = Mode::Window;
        // What to tell an instance already running: "show", "toggle", or
        // "status" (start hidden: leave the running one alone).
        QString command = QStringLiteral("show");
        bool help = false;
        bool version = false;
        TessikIOSApp::SyncOptions sync;
    };

    // Parses the arguments (without the program name); a problem is one line.
    static std::variant<Arguments, QString> parse(const QStringList& args);
    static const QString& usage();

    static int main(int argc, char* argv[], WindowFactory factory = {});
};

} // namespace tessik
