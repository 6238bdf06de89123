#include "DisplayProbe.h"

#include "clipboard/WaylandConnection.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QStringList>

#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tessik {

namespace {

// A connected stream socket to `path`, or -1 when nothing accepts there;
// `abstract` uses Linux's abstract namespace (where X servers also listen).
int connectTo(const QByteArray& path, bool abstract) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const size_t offset = abstract ? 1 : 0;
    if (static_cast<size_t>(path.size()) + offset >= sizeof(address.sun_path)) {
        return -1;
    }
    std::memcpy(address.sun_path + offset, path.constData(), static_cast<size_t>(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    const socklen_t length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + static_cast<size_t>(path.size()));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::optional<QString> waylandUnreachable() {
    const QString name = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (name.isEmpty()) {
        return QStringLiteral("no Wayland display: WAYLAND_DISPLAY is not set");
    }
    const QString path = name.startsWith(QLatin1Char('/'))
                             ? name
                             : qEnvironmentVariable("XDG_RUNTIME_DIR") + QLatin1Char('/') + name;
    // A compositor does not reset when a client leaves: nothing to hold.
    const int fd = connectTo(QFile::encodeName(path), false);
    if (fd >= 0) {
        ::close(fd);
        return std::nullopt;
    }
    return QStringLiteral("the Wayland display %1 does not answer").arg(path);
}

bool waylandPluginInstalled() {
    const QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms"));
    return !platforms.entryList({QStringLiteral("libqwayland*")}, QDir::Files).isEmpty();
}

} // namespace

DisplayProbe::~DisplayProbe() {
    release();
}

void DisplayProbe::release() {
    if (m_heldSocket >= 0) {
        ::close(m_heldSocket);
        m_heldSocket = -1;
    }
}

std::optional<QString> DisplayProbe::x11Unreachable() {
    const QString display = qEnvironmentVariable("DISPLAY");
    if (display.isEmpty()) {
        return QStringLiteral("no X11 display: DISPLAY is not set");
    }
    // ":N", ":N.S" and "unix:N" are local sockets; a display on another host
    // is left for the platform to reach.
    QString local = display;
    if (local.startsWith(QLatin1String("unix:"))) {
        local = local.mid(4);
    }
    if (!local.startsWith(QLatin1Char(':'))) {
        return std::nullopt;
    }
    const QString number = local.mid(1).section(QLatin1Char('.'), 0, 0);
    bool isNumber = false;
    number.toUInt(&isNumber);
    if (!isNumber) {
        return QStringLiteral("DISPLAY \"%1\" is not a display name").arg(display);
    }
    const QByteArray socket = "/tmp/.X11-unix/X" + number.toLatin1();
    int fd = connectTo(socket, true);
    if (fd < 0) {
        fd = connectTo(socket, false);
    }
    if (fd < 0) {
        return QStringLiteral("the X11 display %1 does not answer").arg(display);
    }
    release();
    m_heldSocket = fd;
    return std::nullopt;
}

std::optional<QString> DisplayProbe::check() {
    const QString platform =
        qEnvironmentVariable("QT_QPA_PLATFORM").section(QLatin1Char(';'), 0, 0).section(QLatin1Char(':'), 0, 0);
    if (platform == QLatin1String("xcb")) {
        return x11Unreachable();
    }
    if (platform.startsWith(QLatin1String("wayland"))) {
        return waylandUnreachable();
    }
    if (!platform.isEmpty()) {
        return std::nullopt;  // a platform chosen on purpose
    }
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && qEnvironmentVariableIsEmpty("DISPLAY")) {
        return QStringLiteral("no display: neither DISPLAY nor WAYLAND_DISPLAY is set");
    }
    // A compositor with a data-control manager lets us record in the
    // background: speak Wayland to it, even where an X server (XWayland)
    // answers too. Without one, XWayland's clipboard is the only one we can
    // watch without focus, so X11 is preferred wherever it answers.
    const bool waylandAnswers = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && !waylandUnreachable();
    if (waylandAnswers && waylandPluginInstalled() &&
        WaylandConnection::probe() != DataControlProtocol::None) {
        qputenv("QT_QPA_PLATFORM", "wayland");
        return std::nullopt;
    }
    // Qt's own choice works whenever the X11 display answers (directly or
    // through the compositor's X11 server).
    const std::optional<QString> x11 = x11Unreachable();
    if (!x11) {
        if (waylandAnswers) {
            qputenv("QT_QPA_PLATFORM", "xcb");
        }
        return std::nullopt;
    }
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        return x11;
    }
    if (const std::optional<QString> wayland = waylandUnreachable()) {
        return *wayland + QStringLiteral("; ") + *x11;
    }
    // Only the Wayland display answers: Qt must not try X11 first, which
    // would abort.
    if (!waylandPluginInstalled()) {
        return QStringLiteral("only the Wayland display answers and Qt's Wayland platform plugin "
                              "is not installed (package qt6-wayland); ") + *x11;
    }
    qputenv("QT_QPA_PLATFORM", "wayland");
    return std::nullopt;
}

} // namespace tessik
