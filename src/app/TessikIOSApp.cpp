/*
 * Turns SIGINT and SIGTERM into an ordinary event-loop quit, reads the sync options from the
 * command line, builds the sync engine and the controller, and runs them without a window. A
 * signal handler writes one byte into a socket pair, and a QSocketNotifier on the other end calls
 * quit on the main thread, so no Qt code runs inside the handler. startState must come before
 * runHeadless, which releases the controller and then the engine once the loop returns.
 */
#include "TessikIOSApp.h"

#include "app/IOSAppState.h"
#include "capture/ClipCaptureService.h"
#include "platform/AppPaths.h"
#include "platform/Logging.h"
#include "platform/NotificationCenter.h"
#include "platform/Uuid.h"
#include "sync/SyncCoordinator.h"
#include "sync/SyncEngine.h"
#include "sync/transport/AvahiDiscovery.h"
#include "sync/transport/StaticDiscovery.h"

#include <QDir>
#include <QGuiApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tessik {

namespace {

const char kSyncUsage[] =
    "  --sync-port N          listen for other devices on port N instead of any free one\n"
    "  --discovery KIND       find other devices over mDNS (avahi, the default), only\n"
    "                         from --peer (static), or not at all (none)\n"
    "  --peer NAME@HOST:PORT  another device to sync with, for networks without\n"
    "                         multicast; repeatable, implies --discovery static\n";

// Written by the signal handler, read by the event loop: the handler does
// nothing but write one byte.
int g_signalPipe[2] = {-1, -1};

// errno is saved and restored because write may change it while the interrupted code still depends
// on its value; the write's result is dropped, so a full buffer loses a byte rather than blocking
// the handler.
extern "C" void onQuitSignal(int) {
    const int saved = errno;
    const char byte = 1;
    (void)!::write(g_signalPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

bool TessikIOSApp::installQuitSignals() {
    // Both ends are non-blocking: the handler's write cannot stall, and the drain loop's read
    // stops when the socket is empty instead of waiting.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_signalPipe) != 0) {
        return false;
    }
    struct sigaction action {};
    action.sa_handler = &onQuitSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets system calls the signal interrupted resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    // Short-circuits: when SIGINT cannot be installed, SIGTERM is not tried.
    return ::sigaction(SIGINT, &action, nullptr) == 0 && ::sigaction(SIGTERM, &action, nullptr) == 0;
}

void TessikIOSApp::quitOnSignals(QCoreApplication& app) {
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char bytes[16];
        // Reads every pending byte, so several quick signals lead to one quit and leave nothing
        // behind to wake the notifier again.
        while (::read(g_signalPipe[0], bytes, sizeof bytes) > 0) {
        }
        QCoreApplication::quit();
    });
}

void TessikIOSApp::refreshWhenActive(QGuiApplication& app, IOSAppState& state) {
    // The state is the connection's context, so the connection ends when the controller is
    // destroyed.
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, &state,
                     [&state](Qt::ApplicationState applicationState) {
                         if (applicationState == Qt::ApplicationActive) {
                             state.refreshFromPasteboard();
                         }
                     });
}

const char* TessikIOSApp::syncUsage() {
    return kSyncUsage;
}

// For example, with args "--sync-port 8080" and i at 0, i moves to 1 and port becomes 8080; a
// trailing "--sync-port" with no value leaves i alone and sets problem. A recognised option
// returns true even when it is malformed.
bool TessikIOSApp::takeSyncOption(const QStringList& args, int& i, SyncOptions& sync, QString& problem) {
    const QString& argument = args.at(i);
    const bool hasValue = i + 1 < args.size();
    if (argument == QLatin1String("--sync-port")) {
        bool ok = false;
        // A non-numeric value leaves ok false, so "abc" is reported like a missing port.
        const uint port = hasValue ? args.at(++i).toUInt(&ok) : 0;
        if (!ok || port == 0 || port > 65535) {
            problem = QStringLiteral("--sync-port needs a port number from 1 to 65535");
        } else {
            sync.port = static_cast<quint16>(port);
        }
        return true;
    }
    if (argument == QLatin1String("--discovery")) {
        const QString kind = hasValue ? args.at(++i) : QString();
        if (kind != QLatin1String("avahi") && kind != QLatin1String("static") && kind != QLatin1String("none")) {
            problem = QStringLiteral("--discovery needs avahi, static or none");
        } else {
            sync.discovery = kind;
        }
        return true;
    }
    if (argument == QLatin1String("--peer")) {
        const QString text = hasValue ? args.at(++i) : QString();
        const std::optional<net::BrowseResult> peer = net::StaticDiscovery::parsePeer(text);
        if (!peer) {
            problem = QStringLiteral("--peer needs NAME@HOST:PORT, not \"%1\"").arg(text);
        } else {
            sync.peers.append(*peer);
        }
        return true;
    }
    return false;
}

std::optional<QString> TessikIOSApp::syncOptionsProblem(const SyncOptions& sync) {
    // Peers with no --discovery pass, since makeSyncEngine then picks static discovery; only an
    // explicit avahi or none conflicts.
    if (!sync.peers.isEmpty() && sync.discovery != QLatin1String("static") && !sync.discovery.isEmpty()) {
        return QStringLiteral("--peer goes with --discovery static");
    }
    return std::nullopt;
}

std::unique_ptr<SyncEngine> TessikIOSApp::makeSyncEngine(const SyncOptions& sync) {
    SyncEngine::Options options;
    options.port = sync.port;
    // Peers, "static" or "none" each give StaticDiscovery over the listed peers, so "none" with no
    // peers finds nobody; everything else, the empty default included, uses Avahi.
    if (!sync.peers.isEmpty() || sync.discovery == QLatin1String("static") ||
        sync.discovery == QLatin1String("none")) {
        options.discovery = std::make_shared<net::StaticDiscovery>(sync.peers);
    } else {
        options.discovery = std::make_shared<net::AvahiDiscovery>();
    }
    // Without an identity the engine speaks the plain protocol only, as
    // devices that never made one do.
    try {
        // A failure here is only logged, and the engine is still built without the identity.
        options.identity = net::DeviceIdentity::loadOrCreate(AppPaths::appSupportDirectory());
    } catch (const Error& error) {
        qCWarning(lcTessik, "Sync: no TLS identity: %s", qUtf8Printable(error.description()));
    }
    options.certificatePinsPath = QDir(AppPaths::appSupportDirectory()).filePath(QStringLiteral("known-devices.json"));
    return std::make_unique<SyncEngine>(options);
}

void TessikIOSApp::startState(const SyncOptions& sync) {
    // Folders and files an earlier version created readable by others.
    AppPaths::restrictDataFolder();
    syncEngine = makeSyncEngine(sync);
    IOSAppStateOptions options;
    options.syncEngine = syncEngine.get();
    // A null store makes the controller open the standard store.
    state = std::make_unique<IOSAppState>(nullptr, options);
    QObject::connect(state->captureService(), &ClipCaptureService::clipRecorded, state.get(),
                     [](const ClipItem& item) {
                         // Kind, id and size only: clipboard contents stay out of logs.
                         qCInfo(lcTessik, "Recorded %s clip %s (%lld bytes)",
                                qUtf8Printable(ContentTypes::rawValue(item.contentType)),
                                qUtf8Printable(uuidText(item.id)), static_cast<long long>(item.byteSize));
                     });
}

int TessikIOSApp::runHeadless(QGuiApplication& app) {
    // The window's root view does this itself when there is one.
    refreshWhenActive(app, *state);
    qCInfo(lcTessik, "recording the clipboard without a window%s; history in %s",
           state->isPaused() ? " (paused)" : "", qUtf8Printable(QDir::toNativeSeparators(AppPaths::appSupportDirectory())));

    const int code = app.exec();
    qCInfo(lcTessik, "stopped");
    // The controller is released before the engine it drives, keeping the engine alive for the
    // controller's whole lifetime.
    state.reset();
    syncEngine.reset();
    // Any non-zero code from the event loop is reported as RuntimeError.
    return code == 0 ? Success : RuntimeError;
}

} // namespace tessik
