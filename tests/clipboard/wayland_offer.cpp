// Takes the Wayland clipboard with several MIME types at once, through our
// own data-control code, and serves it until another program takes the
// clipboard (or it is killed). Prints "ready" once the selection is set.
//
//   wayland_offer TYPE=VALUE...        VALUE "@path" stands for the file's bytes
//   wayland_offer --stall TYPE...      offers the types and never writes a byte
#include "clipboard/ClipboardWorker.h"
#include "clipboard/WaylandConnection.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include <wayland-client.h>

#include <cstdio>
#include <vector>

using namespace tessik;

namespace {

// A source that takes every request's descriptor and never writes to it.
struct StallingSource {
    // Descriptors from every send request are kept and never closed or written, so the reading
    // side never gets its data or its end.
    std::vector<int> held;
    // Set by stallCancelled just before the event loop is told to quit.
    bool cancelled = false;
};

void stallSend(void* data, wl_proxy*, const char*, int32_t fd) {
    static_cast<StallingSource*>(data)->held.push_back(fd);
}
// The compositor sends cancelled when another selection replaces this source, and that ends the
// process.
void stallCancelled(void* data, wl_proxy*) {
    static_cast<StallingSource*>(data)->cancelled = true;
    QCoreApplication::quit();
}
// Function-pointer table for wl_proxy_add_listener. The library calls its entries by event index,
// so they must keep the source interface's event order: send first, then cancelled.
struct SourceListener {
    void (*send)(void*, wl_proxy*, const char*, int32_t);
    void (*cancelled)(void*, wl_proxy*);
};
const SourceListener kStallListener{&stallSend, &stallCancelled};

int stall(const QStringList& types, QCoreApplication& app) {
    WaylandConnection connection;
    if (auto problem = connection.open()) {
        std::fprintf(stderr, "wayland_offer: %s\n", qUtf8Printable(*problem));
        return 1;
    }
    wl_proxy* manager = connection.manager();
    const auto& ifaces = connection.interfaces();
    // Request 1 on the manager creates the device for the seat, and request 0 creates the source.
    // Both are made at the manager's version.
    wl_proxy* device = wl_proxy_marshal_flags(manager, 1, ifaces.device, wl_proxy_get_version(manager), 0,
                                              nullptr, connection.seat());
    wl_proxy* source =
        wl_proxy_marshal_flags(manager, 0, ifaces.source, wl_proxy_get_version(manager), 0, nullptr);
    StallingSource state;
    wl_proxy_add_listener(source, reinterpret_cast<void (**)(void)>(const_cast<SourceListener*>(&kStallListener)),
                          &state);
    // Each type is announced with the source's request 0 before the source becomes the selection
    // through the device's request 0.
    for (const QString& type : types) {
        wl_proxy_marshal_flags(source, 0, nullptr, wl_proxy_get_version(source), 0, type.toUtf8().constData());
    }
    wl_proxy_marshal_flags(device, 0, nullptr, wl_proxy_get_version(device), 0, source);
    // The roundtrip waits until the compositor has handled every request above, so "ready" comes
    // after the selection is set.
    wl_display_roundtrip(connection.display());
    std::puts("ready");
    std::fflush(stdout);
    return app.exec();
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    // --stall is recognised only as the first argument, and the arguments after it are bare types.
    if (!args.isEmpty() && args.first() == QLatin1String("--stall")) {
        return stall(args.mid(1), app);
    }
    ClipboardWrite write;
    for (const QString& arg : args) {
        // Splits at the first '=': "text/plain=a=b" offers "a=b" as text/plain. Both -1 (no '=')
        // and 0 (empty type) are refused with exit code 2.
        const qsizetype eq = arg.indexOf(QLatin1Char('='));
        if (eq <= 0) {
            std::fprintf(stderr, "wayland_offer: TYPE=VALUE expected, got %s\n", qUtf8Printable(arg));
            return 2;
        }
        QString value = arg.mid(eq + 1);
        QByteArray bytes = value.toUtf8();
        // A value starting with '@' is always read as a file name, so a literal value beginning
        // with '@' cannot be offered.
        if (value.startsWith(QLatin1Char('@'))) {
            QFile file(value.mid(1));
            if (!file.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "wayland_offer: cannot read %s\n", qUtf8Printable(value.mid(1)));
                return 2;
            }
            bytes = file.readAll();
        }
        write.append({arg.left(eq), bytes});
    }
    QString problem;
    std::unique_ptr<ClipboardWorker> worker = ClipboardWorker::start(ClipboardWorker::Backend::Wayland, &problem);
    if (!worker) {
        std::fprintf(stderr, "wayland_offer: %s\n", qUtf8Printable(problem));
        return 1;
    }
    // Another program's selection ends the offer.
    QObject::connect(worker.get(), &ClipboardWorker::contentChanged, &app,
                     [](const ClipboardContent& content, bool initial) {
                         // Neither the first report at start-up nor the report of this process's
                         // own write ends the offer. Any later report of someone else's content
                         // does.
                         if (!initial && !content.ours) {
                             QCoreApplication::quit();
                         }
                     }, Qt::QueuedConnection);
    worker->write(write);
    // Unlike stall, this prints "ready" after a fixed 200 ms rather than on confirmation from the
    // worker.
    QTimer::singleShot(200, &app, [] {
        std::puts("ready");
        std::fflush(stdout);
    });
    return app.exec();
}
