/*
 * Runs the desktop program. It parses the command line, answers --help and --version, and checks
 * that a display is reachable. It then claims the single-instance slot before the recording state
 * starts. When another instance already holds the history, the command goes to that instance and
 * this process exits. Otherwise the process runs headless, or with the window, tray and paste
 * support, which runWithWindow wires together on its stack and tears down once the event loop
 * ends.
 */
#include "DesktopEntry.h"

#include "app/DisplayProbe.h"
#include "app/IOSAppState.h"
#include "desktop/AutostartFile.h"
#include "desktop/DesktopIntegration.h"
#include "desktop/PreviousWindowPaster.h"
#include "desktop/SingleInstance.h"
#include "desktop/SyncRequests.h"
#include "desktop/TrayIcon.h"
#include "desktop/AppIcon.h"
#include "platform/AppPaths.h"
#include "platform/Logging.h"
#include "platform/NotificationCenter.h"
#include "platform/Version.h"
#include "sync/SyncCoordinator.h"
#include "sync/SyncEngine.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace tessik {

namespace {

int usageError(const QString& problem) {
    std::fprintf(stderr, "tessik: %s\nRun \"tessik --help\" for the options.\n", qUtf8Printable(problem));
    return TessikIOSApp::UsageError;
}

// Looks for a tray a while after start-up: at login the panel may come
// after us.
constexpr int kTrayRetryMs = 2000;
// Fifteen attempts two seconds apart give a late panel about thirty seconds to appear.
constexpr int kTrayRetries = 15;

int runWithWindow(QApplication& app, TessikIOSApp& entry, SingleInstance& instance,
                  const DesktopEntry::Arguments& arguments, const DesktopEntry::WindowFactory& factory) {
    IOSAppState& state = *entry.state;
    // These locals live for the whole of app.exec(); the signal connections and the window
    // factory's lambda refer to them by reference.
    AutostartFile autostart;
    PreviousWindowPaster paster;
    const QString program = QCoreApplication::applicationFilePath();
    DesktopIntegration desktop(state, autostart, paster, program);
    // Declared after everything the window refers to, so it goes first.
    std::unique_ptr<QObject> windowOwner;
    QString windowError;
    if (factory) {
        // DesktopIntegration runs this the first time the window is shown. The lambda keeps the
        // owner in windowOwner and leaves the error text in windowError for the check further
        // down.
        desktop.setWindowFactory([&]() -> QWindow* {
            DesktopEntry::BuiltWindow built = factory(state, &windowError);
            if (!built.window) {
                qCWarning(lcTessik, "tessik: cannot open the window: %s", qUtf8Printable(windowError));
                return nullptr;
            }
            windowOwner = std::move(built.owner);
            // The window's QML reaches the desktop side through this property.
            built.window->setProperty("desktop", QVariant::fromValue<QObject*>(&desktop));
            return built.window;
        });
    }
    TrayIcon tray(state);
    QObject::connect(&tray, &TrayIcon::openWindowRequested, &desktop, &DesktopIntegration::showWindow);
    QObject::connect(&tray, &TrayIcon::activated, &desktop, &DesktopIntegration::toggleWindow);
    // Shows the icon once a system tray exists and tells the desktop side, which then makes
    // closing the window hide it instead of quitting. It returns whether the icon is visible.
    const auto showTray = [&] {
        if (!tray.isVisible() && TrayIcon::isSystemTrayAvailable()) {
            tray.show();
            desktop.setTrayAvailable(true);
        }
        return tray.isVisible();
    };
    int retries = 0;  // outlives the timer that counts with it
    QTimer trayRetry;
    // With no tray at start-up the timer keeps trying. It stops on success or after kTrayRetries
    // failures; closing the window then quits.
    if (!showTray()) {
        QObject::connect(&trayRetry, &QTimer::timeout, &trayRetry, [&] {
            if (showTray() || ++retries >= kTrayRetries) {
                trayRetry.stop();
            }
        });
        trayRetry.start(kTrayRetryMs);
    }
    QObject::connect(&instance, &SingleInstance::commandReceived, &desktop, &DesktopIntegration::handleCommand);
    // Queued, so quit runs from the event loop after the close-event filter that emitted the
    // signal has returned.
    QObject::connect(&desktop, &DesktopIntegration::quitRequested, &app, &QCoreApplication::quit, Qt::QueuedConnection);

    qCInfo(lcTessik, "recording the clipboard%s; history in %s%s%s",
           state.isPaused() ? " (paused)" : "", qUtf8Printable(QDir::toNativeSeparators(AppPaths::appSupportDirectory())),
           tray.isVisible() ? "; in the tray" : "", factory ? "" : "; this build has no window");
    // With --hidden the command is "status" and no window opens at start; any other command opens
    // it now. When a factory exists but cannot build the window, the run ends with a runtime error
    // before the event loop.
    if (arguments.command != QLatin1String("status")) {
        desktop.showWindow();
        if (factory && !desktop.window()) {
            std::fprintf(stderr, "tessik: cannot open the window: %s\n", qUtf8Printable(windowError));
            return TessikIOSApp::RuntimeError;
        }
    }
    const int code = app.exec();
    qCInfo(lcTessik, "stopped");
    windowOwner.reset();
    // Any non-zero code from the event loop becomes RuntimeError.
    return code == 0 ? TessikIOSApp::Success : TessikIOSApp::RuntimeError;
}

} // namespace

const QString& DesktopEntry::usage() {
    static const QString text =
        QStringLiteral("usage: tessik [--show | --toggle | --hidden] [SYNC OPTIONS]\n"
                       "       tessik --headless [SYNC OPTIONS]\n"
                       "       tessik --help | --version\n"
                       "\n"
                       "Records the clipboard into the history and shows it in a window and the\n"
                       "tray. One tessik runs per history: starting it again shows the running one.\n"
                       "  --show                 show and raise the window (the default)\n"
                       "  --toggle               hide the window when it is shown and active, else\n"
                       "                         show it (for a desktop shortcut)\n"
                       "  --hidden               start in the tray without showing the window (as\n"
                       "                         at login)\n"
                       "  --headless             record without a window or tray until SIGINT or\n"
                       "                         SIGTERM; local-network sync runs when it is\n"
                       "                         enabled (tessik-cli sync enable)\n"
                       "\n"
                       "SYNC OPTIONS:\n") +
        QString::fromLatin1(TessikIOSApp::syncUsage());
    return text;
}

// Each argument is first offered, together with its index, to takeSyncOption; a taken option that
// reports a problem ends parsing. A later window option overwrites command, but windowOptions
// counts every one, so "--show --toggle" reaches 2 and is refused after the loop. Any unrecognised
// argument fails at once.
std::variant<DesktopEntry::Arguments, QString> DesktopEntry::parse(const QStringList& args) {
    Arguments result;
    int windowOptions = 0;
    for (int i = 0; i < args.size(); ++i) {
        const QString& argument = args.at(i);
        QString problem;
        if (TessikIOSApp::takeSyncOption(args, i, result.sync, problem)) {
            if (!problem.isEmpty()) {
                return problem;
            }
        } else if (argument == QLatin1String("--headless")) {
            result.mode = Arguments::Mode::Headless;
        } else if (argument == QLatin1String("--show")) {
            result.command = QStringLiteral("show");
            ++windowOptions;
        } else if (argument == QLatin1String("--toggle")) {
            result.command = QStringLiteral("toggle");
            ++windowOptions;
        } else if (argument == QLatin1String("--hidden")) {
            result.command = QStringLiteral("status");
            ++windowOptions;
        } else if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            result.help = true;
        } else if (argument == QLatin1String("--version")) {
            result.version = true;
        } else {
            return QStringLiteral("unknown argument \"%1\"").arg(argument);
        }
    }
    if (windowOptions > 1) {
        return QStringLiteral("--show, --toggle and --hidden go alone");
    }
    if (windowOptions > 0 && result.mode == Arguments::Mode::Headless) {
        return QStringLiteral("--headless has no window to show, toggle or hide");
    }
    // Checks that involve several sync options run only after every argument has been read.
    if (const std::optional<QString> problem = TessikIOSApp::syncOptionsProblem(result.sync)) {
        return *problem;
    }
    return result;
}

// The order matters. The arguments are handled before any Qt object exists. The display probe runs
// before the application is built, and signal watching is installed before it. The single-instance
// claim comes before the state starts recording.
int DesktopEntry::main(int argc, char* argv[], WindowFactory factory) {
    QStringList args;
    // argv[0] is skipped because parse expects the arguments without the program name; each one is
    // decoded from the local 8-bit encoding.
    for (int i = 1; i < argc; ++i) {
        args.append(QString::fromLocal8Bit(argv[i]));
    }
    const auto parsed = parse(args);
    if (const QString* problem = std::get_if<QString>(&parsed)) {
        return usageError(*problem);
    }
    const Arguments& arguments = std::get<Arguments>(parsed);
    if (arguments.help) {
        std::fputs(qUtf8Printable(usage()), stdout);
        return TessikIOSApp::Success;
    }
    if (arguments.version) {
        std::printf("tessik %s\n", kVersion);
        return TessikIOSApp::Success;
    }
    const bool headless = arguments.mode == Arguments::Mode::Headless;

    // Holds its connection to the display until the application has its own.
    DisplayProbe display;
    if (const std::optional<QString> reason = display.check()) {
        std::fprintf(stderr, "tessik: no clipboard can be reached: %s\n", qUtf8Printable(*reason));
        return TessikIOSApp::RuntimeError;
    }
    if (!TessikIOSApp::installQuitSignals()) {
        std::fprintf(stderr, "tessik: cannot watch for SIGINT and SIGTERM: %s\n", std::strerror(errno));
        return TessikIOSApp::RuntimeError;
    }

    // Menus (the tray's) are widgets: the window mode needs a QApplication.
    std::unique_ptr<QGuiApplication> app = headless ? std::make_unique<QGuiApplication>(argc, argv)
                                                    : std::make_unique<QApplication>(argc, argv);
    display.release();
    QCoreApplication::setApplicationName(QStringLiteral("tessik"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(kVersion));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("tessik"));
    QGuiApplication::setDesktopFileName(QStringLiteral("app.tessik.Tessik"));
    // Closing the last window does not end the program; ending goes through quitRequested or the
    // quit signals.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    if (!headless) {
        QGuiApplication::setWindowIcon(AppIcon::icon());
    }
    TessikIOSApp::quitOnSignals(*app);
    // Created on the main thread before anything posts to it.
    NotificationCenter::defaultCenter();

    SingleInstance instance;
    QString listenError;
    // A headless start claims as "headless" and sends "status", so it never makes a running
    // instance show its window; the window mode passes on its parsed command.
    const std::optional<QString> running =
        instance.claim(headless ? QStringLiteral("headless") : QStringLiteral("window"),
                       headless ? QStringLiteral("status") : arguments.command, &listenError);
    // running holds the kind the other instance claimed with. A second headless start always
    // fails. A window start fails only against a headless instance; otherwise the running window
    // instance has received the command.
    if (running) {
        if (headless) {
            std::fprintf(stderr,
                         "tessik: another tessik (%s) is already recording this history; "
                         "not starting a second one\n",
                         *running == QLatin1String("headless") ? "tessik --headless" : "with its window");
            return TessikIOSApp::RuntimeError;
        }
        if (*running == QLatin1String("headless")) {
            std::fputs("tessik: a tessik --headless is recording this history and has no window; "
                       "stop it to start tessik with its window\n",
                       stderr);
            return TessikIOSApp::RuntimeError;
        }
        return TessikIOSApp::Success;  // the running one has shown itself
    }
    // No other instance answered, but listening failed; without a listener, later starts could not
    // reach this one.
    if (!instance.isListening()) {
        std::fprintf(stderr, "tessik: %s\n", qUtf8Printable(listenError));
        return TessikIOSApp::RuntimeError;
    }

    TessikIOSApp entry;
    entry.startState(arguments.sync);
    // tessik-cli sync pin, devices, pair and unpair ask this instance.
    std::optional<SyncRequests> syncRequests;
    if (SyncCoordinator* sync = entry.state->syncCoordinator()) {
        syncRequests.emplace(instance, *sync);
    }
    if (headless) {
        return entry.runHeadless(*app);
    }
    const int code = runWithWindow(static_cast<QApplication&>(*app), entry, instance, arguments, factory);
    // The state and then the sync engine are released while instance and syncRequests still exist.
    entry.state.reset();
    entry.syncEngine.reset();
    return code;
}

} // namespace tessik
