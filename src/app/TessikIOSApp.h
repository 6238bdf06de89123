#pragma once

#include <QString>
#include <QStringList>

#include "sync/transport/Discovery.h"

#include <memory>
#include <optional>

class QCoreApplication;
class QGuiApplication;

namespace tessik {

class IOSAppState;
class SyncEngine;

// The application core's part of the entry: owns the one IOSAppState (and
// the sync engine it drives) for the life of the process, and runs it
// headless (`tessik --headless`): capture with no window, one log line per
// recorded clip, until SIGINT or SIGTERM. The desktop entry (src/desktop)
// parses the command line and adds the window, tray and single instance.
class TessikIOSApp {
public:
    enum ExitCode { Success = 0, RuntimeError = 1, UsageError = 2 };

    // How this run finds other devices, from the command line.
    struct SyncOptions {
        quint16 port = 0;
        QString discovery;  // "avahi" (also when empty), "static" or "none"
        QList<net::BrowseResult> peers;
    };
    // The sync options' lines of the usage text.
    static const char* syncUsage();
    // Reads the sync option at args[i] ("--sync-port N", "--discovery KIND",
    // "--peer NAME@HOST:PORT"), moving i onto its value. False when args[i]
    // is no sync option; a malformed one sets `problem`.
    static bool takeSyncOption(const QStringList& args, int& i, SyncOptions& sync, QString& problem);
    // A problem with the sync options taken together, if any.
    static std::optional<QString> syncOptionsProblem(const SyncOptions& sync);

    // Makes SIGINT and SIGTERM end the event loop: install before the
    // application is built, then quitOnSignals() once it exists. False with
    // errno set when it cannot.
    static bool installQuitSignals();
    static void quitOnSignals(QCoreApplication& app);

    // Reads the pasteboard whenever the application becomes active, as the
    // window's root view asks once it exists.
    static void refreshWhenActive(QGuiApplication& app, IOSAppState& state);

    // Builds the sync engine and the controller (opening the history) and
    // logs each recorded clip. Needs the application.
    void startState(const SyncOptions& sync);
    // Records without a window until SIGINT or SIGTERM (startState first).
    int runHeadless(QGuiApplication& app);

    // The local-network sync engine outlives the controller that drives it.
    std::unique_ptr<SyncEngine> syncEngine;
    std::unique_ptr<IOSAppState> state;

private:
    static std::unique_ptr<SyncEngine> makeSyncEngine(const SyncOptions& sync);
};

} // namespace tessik
