// tessik-ui-tool: fills the standard data folder with the fixture history,
// renders the window's screens into PNG files, and measures the window.
//   tessik-ui-tool fixture [--extra N] [--long N [--long-bytes B]]
//                                        write the fixture history, with N
//                                        more short texts or N texts of B
//                                        bytes (1,000,000) as the newest clips
//   tessik-ui-tool shots DIR [--prefix P] render both layouts into DIR
//   tessik-ui-tool measure [--start-only] print the window's timings and memory
//                                        (only start-up and memory)
// Data and settings follow XDG_DATA_HOME and XDG_CONFIG_HOME.
#include "UiFixture.h"
#include "WindowItems.h"

#include "app/IOSAppState.h"
#include "favorites/FavoriteStoreMigration.h"
#include "platform/AppPaths.h"
#include "platform/IOSAppPreferences.h"
#include "platform/InMemoryPasteboard.h"
#include "platform/NotificationCenter.h"
#include "platform/Uuid.h"
#include "sync/SyncCoordinator.h"
#include "sync/SyncEngine.h"
#include "sync/SyncPeerStore.h"
#include "sync/transport/StaticDiscovery.h"
#include "ui/WindowController.h"
#include "ui/WindowHost.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

Q_IMPORT_QML_PLUGIN(Tessik_UiPlugin)

using namespace tessik;

namespace {

// Runs the event loop for at least `ms` milliseconds so that bindings, layouts and animations can
// finish before a grab or a reading. Each pass handles events for up to 20 ms and then sleeps 5
// ms, so the real wait can run past `ms` by about one pass.
void settle(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        usleep(5000);
    }
}

// Opens the store with the history limit from the preferences and the favorites v2 migration
// registered. This makes the fixture write into the same store, under the same migrations, that
// the app opens.
std::shared_ptr<ClipStore> openStandardStore() {
    QList<Migration> later;
    FavoriteStoreMigration::registerV2(later);
    return ClipStore::makeShared(IOSAppPreferences::historyLimit(), later);
}

// A log file's worth of text, different for every `seed`.
QString longText(int seed, qsizetype bytes) {
    QString text;
    text.reserve(bytes);
    for (int line = 0; text.size() < bytes; ++line) {
        text += QStringLiteral("2026-12-13 02:%1:%2 INFO worker-%3 request %4 handled in %5 ms\n")
                    .arg(line / 60 % 60, 2, 10, QLatin1Char('0'))
                    .arg(line % 60, 2, 10, QLatin1Char('0'))
                    .arg(seed)
                    .arg(seed * 100000 + line)
                    .arg(line % 97);
    }
    // Cuts the last line short so the length is exactly `bytes`. Every character in the template
    // is ASCII, so this QString length equals its UTF-8 byte count.
    text.truncate(bytes);
    return text;
}

// Fills the standard store and then records two paired devices. It returns 1 as soon as one long
// clip fails to save, and 0 after printing the clip count.
int fixture(int extra, int longClips, qsizetype longBytes) {
    if (extra > 0 || longClips > 0) {
        // Runs before openStandardStore, which reads the limit when it creates the store. Without
        // extra or long clips, the stored limit is left as it is.
        IOSAppPreferences::setHistoryLimit(1000);
    }
    auto store = openStandardStore();
    const double now = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    // Writes the fixture clips with times relative to `now` and their attachments into the app's
    // attachments folder; `extra` adds that many more short texts.
    const uifixture::Made made = uifixture::populate(*store, AppPaths::attachmentsDirectory(), now, extra);
    for (int i = 0; i < longClips; ++i) {
        // The times run now-longClips+i, one second apart, ending one second before now. With 3
        // long clips, they get now-3, now-2 and now-1, so the last one written is the newest of
        // them.
        ClipItem item = uifixture::clip(ContentType::plainText, longText(i, longBytes), now - longClips + i);
        // On a failed save, the clips already written stay in the store.
        if (!store->upsertFromSync(item)) {
            return 1;
        }
    }
    // Two paired devices: one also found on the network (shots), one last
    // seen two hours ago.
    SyncPeerStore::shared().upsertPairedDevice(PairedDeviceRecord{
        QStringLiteral("7C1D7E8A-2B1F-4C52-9B0E-3E4F5A6B7C8D"), QStringLiteral("书房的 Mac"),
        uuidText(QUuid::createUuid()), now - 3 * 86400, now - 600, std::nullopt, std::nullopt});
    // now-86400 and now-7200 are one day and two hours before now. uuidText(QUuid::createUuid())
    // gives a fresh value on every run.
    SyncPeerStore::shared().upsertPairedDevice(PairedDeviceRecord{
        QStringLiteral("0B6E4C3A-91D2-4F7B-8A55-6C2D1E0F9A3B"), QStringLiteral("iPhone 15"),
        uuidText(QUuid::createUuid()), now - 86400, now - 7200, std::nullopt, std::nullopt});
    // Adds the long clips to the clips populate reports, so the count covers both.
    std::printf("%lld clips\n", static_cast<long long>(made.clips.size() + longClips));
    return 0;
}

using windowitems::allItems;

// Looks up an item by object name. When it is absent, a note goes to stderr so the output shows a
// missing screen, while the caller simply skips that step.
QObject* find(QQuickWindow* window, const char* name) {
    if (QQuickItem* item = windowitems::named(window, name)) {
        return item;
    }
    std::fprintf(stderr, "tessik-ui-tool: no %s on screen\n", name);
    return nullptr;
}

// The first visible item whose QML type is `type`.
QQuickItem* firstOfType(QQuickWindow* window, const char* type) {
    // Matches on the start of the class name, because a QML-defined type's generated class name
    // begins with its type name. Any type whose name starts with `type` also matches. The
    // visibility check passes over hidden items, such as those of a layout not on screen.
    for (QQuickItem* item : allItems(window->contentItem())) {
        if (QString::fromLatin1(item->metaObject()->className()).startsWith(QLatin1String(type)) && item->isVisible()) {
            return item;
        }
    }
    std::fprintf(stderr, "tessik-ui-tool: no %s on screen\n", type);
    return nullptr;
}

// Waits 700 ms so the change made just before is drawn, then grabs the rendered window. A failed
// write returns false but never stops the run; on success, the path goes to stdout.
bool save(QQuickWindow* window, const QString& path) {
    settle(700);
    const QImage image = window->grabWindow();
    if (!image.save(path)) {
        std::fprintf(stderr, "tessik-ui-tool: cannot write %s\n", qUtf8Printable(path));
        return false;
    }
    std::printf("%s\n", qUtf8Printable(path));
    return true;
}

// Opens the context menu of a row or card, saves the window, closes it.
bool saveWithMenu(QQuickWindow* window, QQuickItem* owner, const QString& path) {
    QVariant menu;
    // showMenu hands back the menu it opened. When it returns nothing that converts to a QObject,
    // the dismiss step is skipped.
    QMetaObject::invokeMethod(owner, "showMenu", Q_RETURN_ARG(QVariant, menu));
    const bool ok = save(window, path);
    if (QObject* popup = menu.value<QObject*>()) {
        QMetaObject::invokeMethod(popup, "dismiss");
    }
    // Gives the closing menu time to leave the screen before the next shot.
    settle(300);
    return ok;
}

// Returns the id of the first clip, in the state's order, of the given type. For images, it also
// requires an image preview whose path ends in .png and is not missing-picture.png. For other
// types, it requires that the clip is not an image preview. An empty result makes the callers skip
// the shots that need it.
QString firstOfKind(const IOSAppState& state, ContentType type) {
    for (const ClipItem& clip : state.clips()) {
        if (clip.contentType == type && clip.isImagePreview() == (type == ContentType::image)) {
            if (type != ContentType::image || clip.imagePath.value_or(QString()).endsWith(QLatin1String(".png"))) {
                if (type != ContentType::image || clip.imagePath != QStringLiteral("missing-picture.png")) {
                    return uuidText(clip.id);
                }
            }
        }
    }
    return {};
}

// Opens a sheet or dialog of the settings by its object name, saves the
// window, closes it.
bool saveWithPopup(QQuickWindow* window, const char* name, const QString& path,
                   const std::function<void(QObject*)>& prepare = {}) {
    // The sheets and dialogs are children of the first visible SyncPairingRows item and are found
    // by object name. `prepare` sets their properties before `open`, so the first frame drawn
    // already shows them.
    QQuickItem* rows = firstOfType(window, "SyncPairingRows");
    QObject* popup = rows ? rows->findChild<QObject*>(QLatin1String(name)) : nullptr;
    if (!popup) {
        std::fprintf(stderr, "tessik-ui-tool: no %s\n", name);
        return false;
    }
    if (prepare) {
        prepare(popup);
    }
    QMetaObject::invokeMethod(popup, "open");
    const bool ok = save(window, path);
    QMetaObject::invokeMethod(popup, "close");
    settle(300);
    return ok;
}

// Builds the app state around a pasteboard held in memory and a sync engine whose discovery always
// reports the two fixed peers. It then shows the window and saves a series of screens. Each save
// result is folded into `ok` with &=, so one failure makes the exit status 1 while the remaining
// shots still run.
int shots(const QString& dir, const QString& prefix) {
    QDir().mkpath(dir);
    InMemoryPasteboard pasteboard;
    IOSAppStateOptions options;
    options.pasteboard = &pasteboard;
    // Sync on, with PIN pairing, and two devices "found" (nothing answers
    // there): the settings show the pairing rows.
    IOSAppPreferences::setSyncEnabled(true);
    IOSAppPreferences::setSyncRequirePIN(true);
    SyncEngine::Options engineOptions;
    engineOptions.discovery = std::make_shared<net::StaticDiscovery>(QList<net::BrowseResult>{
        *net::StaticDiscovery::parsePeer(QStringLiteral("书房的 Mac@127.0.0.1:9")),
        *net::StaticDiscovery::parsePeer(QStringLiteral("客厅的 iPad@127.0.0.1:9"))});
    SyncEngine engine(engineOptions);
    options.syncEngine = &engine;
    // Declared after the pasteboard and the engine, whose addresses the options hold, so it is
    // destroyed before either of them.
    IOSAppState state(nullptr, options);
    WindowHost host(state);
    QString error;
    if (!host.show(&error)) {
        std::fprintf(stderr, "tessik-ui-tool: %s\n", qUtf8Printable(error));
        return 1;
    }
    QQuickWindow* window = host.window();
    const QString photo = firstOfKind(state, ContentType::image);
    const QString text = firstOfKind(state, ContentType::plainText);
    bool ok = true;
    // With dir "out" and prefix "a-", the name "phone-history" becomes out/a-phone-history.png.
    const auto path = [&](const QString& name) { return QDir(dir).filePath(prefix + name + QStringLiteral(".png")); };

    // Phone
    window->resize(390, 780);
    settle(300);
    // The first phone shot shows the history.
    ok &= save(window, path(QStringLiteral("phone-history")));
    if (QObject* phone = find(window, "phoneRoot")) {
        // Tab 1 is saved as favorites and tab 2 as settings; tab 0 returns to the history at the
        // end.
        QMetaObject::invokeMethod(phone, "showTab", Q_ARG(QVariant, 1));
        ok &= save(window, path(QStringLiteral("phone-favorites")));
        QMetaObject::invokeMethod(phone, "showTab", Q_ARG(QVariant, 2));
        ok &= save(window, path(QStringLiteral("phone-settings")));
        // The pairing sheets and the unpair question, at the phone's width
        // and at the narrowest window.
        for (const int width : {390, 340}) {
            window->resize(width, 780);
            settle(300);
            const QString size = QString::number(width);
            // Called again for each width, since the PIN sheet saved at the previous width was
            // closed.
            state.syncCoordinator()->generatePairingPIN();
            // Closing the sheet withdraws the PIN.
            ok &= saveWithPopup(window, "pairingPINSheet", path(QStringLiteral("pairing-pin-") + size));
            ok &= saveWithPopup(window, "pairingEntrySheet", path(QStringLiteral("pairing-entry-") + size),
                                [](QObject* sheet) { sheet->setProperty("deviceName", QStringLiteral("客厅的 iPad")); });
            ok &= saveWithPopup(window, "unpairConfirmation", path(QStringLiteral("pairing-unpair-") + size),
                                [](QObject* dialog) { dialog->setProperty("deviceName", QStringLiteral("iPhone 15")); });
        }
        // Tall enough for the paired devices under the devices found.
        window->resize(390, 1000);
        // No settle after the resize: save's own 700 ms wait covers the new layout.
        ok &= save(window, path(QStringLiteral("phone-settings-pairing")));
        window->resize(390, 780);
        settle(300);
        QMetaObject::invokeMethod(phone, "showTab", Q_ARG(QVariant, 0));
    }
    // The detail opens only when the fixture has a usable image clip.
    if (QObject* history = find(window, "historyScreen"); history && !photo.isEmpty()) {
        QMetaObject::invokeMethod(history, "openDetail", Q_ARG(QString, photo));
        ok &= save(window, path(QStringLiteral("phone-detail-image")));
    }
    window->resize(391, 780);  // a fresh phone layout: back on the list
    settle(100);
    window->resize(390, 780);
    if (QObject* history = find(window, "historyScreen"); history && !text.isEmpty()) {
        QMetaObject::invokeMethod(history, "openDetail", Q_ARG(QString, text));
        ok &= save(window, path(QStringLiteral("phone-detail-text")));
    }

    // A swiped row and a row's menu, on the phone's list (crossing to the
    // tablet and back builds the phone layout afresh, on its list).
    window->resize(1180, 780);
    settle(200);
    window->resize(390, 780);
    settle(300);
    if (QQuickItem* row = firstOfType(window, "PhoneClipRow")) {
        // Moving the row by its full trailing width shows its actions completely. The offset is
        // reset to 0 before the menu shot, so that shot shows an unswiped row.
        row->setProperty("offset", -row->property("trailingWidth").toDouble());
        ok &= save(window, path(QStringLiteral("phone-swiped-row")));
        row->setProperty("offset", 0);
        ok &= saveWithMenu(window, row, path(QStringLiteral("phone-row-menu")));
    }
    // Every width: the phone layout below 700, the tablet's narrow end and
    // a wide window.
    for (const int width : {340, 420, 700, 720, 760, 1200}) {
        // At widths from 700 up, find("phoneRoot") prints its stderr note before the tablet branch
        // is tried. That line is expected output there.
        window->resize(width, 780);
        settle(300);
        const QString size = QString::number(width);
        ok &= save(window, path(QStringLiteral("width-") + size + QStringLiteral("-history")));
        if (QObject* phone = find(window, "phoneRoot")) {
            QMetaObject::invokeMethod(phone, "showTab", Q_ARG(QVariant, 2));
            ok &= save(window, path(QStringLiteral("width-") + size + QStringLiteral("-settings")));
            QMetaObject::invokeMethod(phone, "showTab", Q_ARG(QVariant, 0));
        } else if (QObject* tablet = find(window, "tabletRoot")) {
            // The tablet layout switches screens through its `section` property rather than tabs.
            // It returns to history so the next width starts on the list.
            tablet->setProperty("section", QStringLiteral("settings"));
            ok &= save(window, path(QStringLiteral("width-") + size + QStringLiteral("-settings")));
            tablet->setProperty("section", QStringLiteral("history"));
        }
    }

    // Tablet
    window->resize(1180, 780);
    settle(300);
    if (!photo.isEmpty()) {
        // The tablet history shot is taken with the image clip selected, when there is one.
        host.controller().selectClip(photo);
    }
    ok &= save(window, path(QStringLiteral("tablet-history")));
    if (!text.isEmpty()) {
        host.controller().selectClip(text);
        ok &= save(window, path(QStringLiteral("tablet-detail-text")));
    }
    // A text longer than a list holds (fixture --long), when there is one.
    for (const ClipItem& clip : state.clips()) {
        // Only the first clip that isPreview reports is shown, then the loop stops. With no long
        // clips, this shot is never written.
        if (clip.isPreview()) {
            host.controller().selectClip(uuidText(clip.id));
            ok &= save(window, path(QStringLiteral("tablet-detail-long-text")));
            break;
        }
    }
    if (QObject* tablet = find(window, "tabletRoot")) {
        tablet->setProperty("section", QStringLiteral("favorites"));
        ok &= save(window, path(QStringLiteral("tablet-favorites")));
        tablet->setProperty("section", QStringLiteral("settings"));
        ok &= save(window, path(QStringLiteral("tablet-settings")));
        tablet->setProperty("section", QStringLiteral("history"));
    }
    // Saves a card's context menu in the tablet grid.
    if (QQuickItem* cell = firstOfType(window, "ClipCardCell")) {
        ok &= saveWithMenu(window, cell, path(QStringLiteral("tablet-card-menu")));
    }
    return ok ? 0 : 1;
}

// Seconds since this process started, from /proc.
double secondsSinceProcessStart() {
    // Subtracts this process's start time, in clock ticks since boot, from the system's uptime in
    // seconds. For example, a start of 12000 ticks at 100 ticks per second is 120 s after boot; an
    // uptime of 121.5 then gives 1.5 s. It returns -1 when either file cannot be opened.
    QFile statFile(QStringLiteral("/proc/self/stat"));
    QFile uptimeFile(QStringLiteral("/proc/uptime"));
    if (!statFile.open(QIODevice::ReadOnly) || !uptimeFile.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray stat = statFile.readAll();
    // Splits after the last ')', because the command name in parentheses may hold spaces. The +2
    // skips ") ", so index 0 is the line's third field.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    const double startTicks = fields.value(19).toDouble();  // field 22 of the whole line
    const double uptime = uptimeFile.readAll().split(' ').value(0).toDouble();
    return uptime - startTicks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// CPU seconds this process has used (all threads), less sensitive than the
// wall clock to a busy machine.
double cpuSeconds() {
    // Adds user and system time. For example, 0 s 700000 µs of user time plus 0 s 450000 µs of
    // system time gives 1.15 s.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Reads the resident set size in kilobytes from a line such as "VmRSS:   51200 kB", which gives
// 51200. It returns -1 when the file or the line is missing.
long residentKilobytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLong();
        }
    }
    return -1;
}

// Shows the window over the standard data and prints the time to the first frame and the resident
// memory. Unless startOnly is set, it also prints the worst keystroke-to-list time and the longest
// gap between frames while scrolling. It returns 1 when the window, search field or list is
// missing.
int measure(bool startOnly) {
    IOSAppState state;
    WindowHost host(state);
    QString error;
    bool firstFrame = false;
    double startToFirstFrame = 0;
    double cpuToFirstFrame = 0;
    if (!host.show(&error)) {
        std::fprintf(stderr, "tessik-ui-tool: %s\n", qUtf8Printable(error));
        return 1;
    }
    QQuickWindow* window = host.window();
    // A direct connection runs the handler on the thread that emits frameSwapped, which under a
    // threaded render loop is the render thread. The time is then taken at the swap, not when the
    // main thread next runs. Only the first frame is recorded.
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
        if (!firstFrame) {
            firstFrame = true;
            startToFirstFrame = secondsSinceProcessStart();
            cpuToFirstFrame = cpuSeconds();
        }
    }, Qt::DirectConnection);
    QElapsedTimer wait;
    wait.start();
    // Waits up to 10 s. If no frame comes, both timings print as 0 ms.
    while (!firstFrame && wait.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    std::printf("history clips listed: %lld\n", static_cast<long long>(state.clips().size()));
    std::printf("process start to first frame: %.0f ms\n", startToFirstFrame * 1000);
    std::printf("CPU time to first frame: %.0f ms\n", cpuToFirstFrame * 1000);
    window->resize(1180, 780);
    settle(1500);
    // A -1 from residentKilobytes prints as -0.0 MB.
    std::printf("resident memory with the window shown (tablet layout): %.1f MB\n", residentKilobytes() / 1024.0);
    if (startOnly) {
        return 0;
    }

    // Keystroke in the search field to the updated list on screen.
    window->resize(390, 780);
    // The phone layout is where the search field is looked up by its QML type.
    settle(800);
    QQuickItem* field = nullptr;
    for (QQuickItem* item : allItems(window->contentItem())) {
        if (QString::fromLatin1(item->metaObject()->className()).startsWith(QLatin1String("SearchField")) &&
            item->isVisible()) {
            field = item;
            break;
        }
    }
    if (field == nullptr) {
        std::fprintf(stderr, "tessik-ui-tool: no search field\n");
        return 1;
    }
    field->forceActiveFocus();
    settle(200);
    double worstKey = 0;
    const QString typed = QStringLiteral("记录 12");
    for (const QChar c : typed) {
        bool swapped = false;
        bool changed = false;
        // Fresh connections for each key: `changed` marks a new list, and `swapped` is set only by
        // a frame drawn after that. A frame that still shows the old list therefore does not end
        // the wait.
        auto listChange = QObject::connect(&state, &IOSAppState::clipsChanged, [&] { changed = true; });
        auto frame = QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
            if (changed) {
                swapped = true;
            }
        }, Qt::DirectConnection);
        QElapsedTimer timer;
        timer.start();
        // Key code 0 with only the text set: the focused field takes the character from the
        // event's text. Each character of `typed` is one press and release.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QGuiApplication::sendEvent(window, &press);
        QGuiApplication::sendEvent(window, &release);
        // A key that never changes the list counts as the full 2 s wait toward the worst time.
        while (!swapped && timer.elapsed() < 2000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        worstKey = std::max(worstKey, static_cast<double>(timer.nsecsElapsed()) / 1e6);
        QObject::disconnect(listChange);
        QObject::disconnect(frame);
        settle(100);
    }
    std::printf("keystroke to updated list on screen (worst of %lld keys): %.1f ms\n",
                static_cast<long long>(typed.size()), worstKey);
    // Clears the search in the state, in the field and in the loaded list, so the scroll runs over
    // the full history.
    state.setSearchText(QString());
    state.reload();
    field->setProperty("text", QString());
    settle(500);

    // Scrolling the history list: the longest time between frames.
    QQuickItem* list = nullptr;
    for (QQuickItem* item : allItems(window->contentItem())) {
        if (QString::fromLatin1(item->metaObject()->className()).startsWith(QLatin1String("PhoneClipList")) &&
            item->isVisible()) {
            list = item;
            break;
        }
    }
    if (list == nullptr) {
        std::fprintf(stderr, "tessik-ui-tool: no history list\n");
        return 1;
    }
    QElapsedTimer frameClock;
    frameClock.start();
    qint64 lastFrame = -1;
    qint64 longest = 0;
    int frames = 0;
    // Records the largest gap, in nanoseconds, between consecutive swaps; the first frame only
    // sets lastFrame.
    auto frameWatch = QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
        const qint64 at = frameClock.nsecsElapsed();
        if (lastFrame >= 0) {
            longest = std::max(longest, at - lastFrame);
        }
        lastFrame = at;
        ++frames;
    }, Qt::DirectConnection);
    // Despite its name, this is the scroll range, the content height less the visible height. With
    // 9000 px of content in a 700 px list, it is 8300 px. At 40 px per 16 ms step, that is 208
    // steps, about 3.3 s. A range of 0 or less skips the scroll loop.
    const double contentHeight = list->property("contentHeight").toDouble() - list->height();
    QTimer step;
    double y = 0;
    step.setInterval(16);
    QObject::connect(&step, &QTimer::timeout, [&] {
        y = std::min(contentHeight, y + 40);
        list->setProperty("contentY", y);
    });
    step.start();
    QElapsedTimer scroll;
    scroll.start();
    // Stops when the list reaches the end or after 30 s, whichever comes first.
    while (y < contentHeight && scroll.elapsed() < 30000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }
    step.stop();
    settle(100);
    // Disconnected only after the settle, so the frames drawn for the last steps still count.
    QObject::disconnect(frameWatch);
    std::printf("scrolling the history list: %d frames, longest %.1f ms between frames\n", frames,
                static_cast<double>(longest) / 1e6);
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tessik"));
    NotificationCenter::defaultCenter();
    // The arguments after the program name; index 0 is the command.
    const QStringList args = app.arguments().mid(1);
    const QString command = args.value(0);
    if (command == QLatin1String("fixture")) {
        // Returns the number after the named flag, or `fallback` when the flag is absent. A flag
        // with no number or a non-number after it gives 0. For example, "--long 3 --long-bytes
        // 5000" writes three texts of 5000 bytes.
        const auto option = [&](const char* name, qsizetype fallback) {
            const int at = args.indexOf(QLatin1String(name));
            return at >= 0 ? args.value(at + 1).toLongLong() : fallback;
        };
        return fixture(static_cast<int>(option("--extra", 0)), static_cast<int>(option("--long", 0)),
                       option("--long-bytes", 1'000'000));
    }
    // shots needs a folder argument; without one, the usage line is printed. A --prefix given as
    // the last argument gives an empty prefix.
    if (command == QLatin1String("shots") && args.size() >= 2) {
        const int at = args.indexOf(QStringLiteral("--prefix"));
        return shots(args.at(1), at >= 0 ? args.value(at + 1) : QString());
    }
    if (command == QLatin1String("measure")) {
        return measure(args.contains(QStringLiteral("--start-only")));
    }
    std::fputs("usage: tessik-ui-tool fixture [--extra N] [--long N [--long-bytes B]] | shots DIR [--prefix P] | measure [--start-only]\n", stderr);
    // Exit status 2 marks an unknown command or missing arguments, apart from the 0 and 1 the
    // commands return.
    return 2;
}
