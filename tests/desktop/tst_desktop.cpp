// The desktop pieces that need no display: the tray menu's model and the
// tray over a controller, the autostart entry, one instance per history,
// and what closing the window does.
#include "AppTestSupport.h"
#include "TestEnvironment.h"
#include "app/IOSAppState.h"
#include "desktop/AutostartFile.h"
#include "desktop/DesktopIntegration.h"
#include "desktop/PreviousWindowPaster.h"
#include "desktop/SingleInstance.h"
#include "desktop/TrayIcon.h"
#include "desktop/TrayMenuModel.h"
#include "platform/InMemoryPasteboard.h"

#include <QApplication>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QMenu>
#include <QThread>
#include <QWindow>

#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace tessik;
using Action = TrayMenuModel::Action;

// Registers QList<ClipItem> as a metatype so trayMenu_data can use it as a QTest data column.
Q_DECLARE_METATYPE(QList<tessik::ClipItem>)

namespace {

// Each clip gets a fresh id. The time `at` decides its place in the tray, newest first. A null
// text leaves plainText unset, as the image clip in the "titles" row needs.
ClipItem clip(const QString& text, TimePoint at, bool pinned = false,
              ContentType type = ContentType::plainText) {
    ClipItem item;
    item.id = QUuid::createUuid();
    item.createdAt = at;
    item.contentType = type;
    if (!text.isNull()) {
        item.plainText = text;
    }
    item.isPinned = pinned;
    return item;
}

// Separators come out as null strings, matching the QString() in trayMenu_data's tail.
QStringList texts(const QList<TrayMenuModel::Entry>& entries) {
    QStringList result;
    for (const auto& entry : entries) {
        result.append(entry.text);
    }
    return result;
}

// Leaves a socket file at `path` whose listener is gone, as a crash does.
bool makeStaleSocket(const QString& path) {
    // Binds and listens on a Unix socket, then closes the descriptor without unlinking. The socket
    // file stays on disk with no listener behind it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = QFile::encodeName(path);
    // sun_path was zeroed by address{}, so the copied path stays terminated as long as it is
    // shorter than sun_path.
    std::memcpy(address.sun_path, bytes.constData(), static_cast<size_t>(bytes.size()));
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       ::listen(fd, 1) == 0;
    ::close(fd);
    // True only when bind and listen both succeeded and the socket file is still there.
    return bound && QFile::exists(path);
}

} // namespace

// Declared inside the .cpp, so the moc output is included at the end of the file.
class TestDesktop : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnvironment> m_env;

private Q_SLOTS:
    // One environment for every test. autostartEntry and socketPathFollowsTheDataFolder compare
    // the defaults against its config and data folders.
    void initTestCase() { m_env = std::make_unique<TestEnvironment>(); }

    void trayMenu_data() {
        QTest::addColumn<QList<ClipItem>>("clips");
        QTest::addColumn<bool>("paused");
        QTest::addColumn<QStringList>("expected");
        // The tail every row ends with: a separator, the pause entry, the open-window entry and
        // the quit entry.
        const QStringList tail{QString(), QStringLiteral("暂停记录"), QStringLiteral("打开窗口"), QStringLiteral("退出")};
        QTest::newRow("empty history") << QList<ClipItem>{} << false
                                       << (QStringList{QStringLiteral("暂无记录")} + tail);
        // When paused, the pause entry in the tail is replaced by the resume entry.
        QTest::newRow("paused offers resume")
            << QList<ClipItem>{clip(QStringLiteral("a"), 1)} << true
            << QStringList{QStringLiteral("a"), QString(), QStringLiteral("继续记录"), QStringLiteral("打开窗口"),
                           QStringLiteral("退出")};
        // A pinned old clip stays below newer ones: the tray lists what was
        // just copied.
        QTest::newRow("newest first, pinned not lifted")
            << QList<ClipItem>{clip(QStringLiteral("old pinned"), 1, true), clip(QStringLiteral("new"), 3),
                               clip(QStringLiteral("middle"), 2)}
            << false << (QStringList{QStringLiteral("new"), QStringLiteral("middle"), QStringLiteral("old pinned")} + tail);
        QList<ClipItem> many;
        QStringList newestTen;
        // Fifteen clips at times 0 to 14. The tray shows the ten newest, so the expected list runs
        // from clip 14 down to clip 5.
        for (int i = 0; i < 15; ++i) {
            many.append(clip(QStringLiteral("clip %1").arg(i), i));
        }
        for (int i = 14; i >= 5; --i) {
            newestTen.append(QStringLiteral("clip %1").arg(i));
        }
        QTest::newRow("ten newest of fifteen") << many << false << (newestTen + tail);
        // Titles are trimmed with inner whitespace collapsed, "&" doubles to "&&", and the image
        // clip shows the image label. 55 x's cut to 40 plus an ellipsis. The emoji is a surrogate
        // pair at positions 39–40, so a 40-unit cut would split it, and the expected title is 39
        // y's plus the ellipsis.
        QTest::newRow("titles")
            << QList<ClipItem>{clip(QStringLiteral("  two\n\tlines  "), 6), clip(QString(), 5, false, ContentType::image),
                               clip(QStringLiteral("a & b"), 4), clip(QString(55, QLatin1Char('x')), 3),
                               clip(QString(39, QLatin1Char('y')) + QStringLiteral("😀z"), 2)}
            << false
            << (QStringList{QStringLiteral("two lines"), QStringLiteral("图片"), QStringLiteral("a && b"),
                            QString(40, QLatin1Char('x')) + QStringLiteral("…"),
                            QString(39, QLatin1Char('y')) + QStringLiteral("…")} + tail);
    }

    void trayMenu() {
        QFETCH(QList<ClipItem>, clips);
        QFETCH(bool, paused);
        QFETCH(QStringList, expected);
        // build takes the clips in any order, plus the pause state.
        const QList<TrayMenuModel::Entry> entries = TrayMenuModel::build(clips, paused);
        QCOMPARE(texts(entries), expected);
        for (const auto& entry : entries) {
            // An entry carries a clip id exactly when its action copies a clip.
            QCOMPARE(entry.clipId.has_value(), entry.action == Action::CopyClip);
        }
    }

    // The tray over a real controller: its menu follows the history and the
    // pause state, and its entries act.
    void trayActsOnTheController() {
        StoreFixture fixture;
        InMemoryPasteboard pasteboard;
        IOSAppState::Options options;
        options.pasteboard = &pasteboard;
        options.attachmentsDir = fixture.attachments();
        const ClipItem first = fixture.add(QStringLiteral("first"));
        fixture.add(QStringLiteral("second"));
        // A real app state over the fixture's store, with an in-memory pasteboard so copies can be
        // read back.
        IOSAppState state(fixture.store, options);
        TrayIcon tray(state);
        // "second" was added last, so it heads the menu.
        QCOMPARE(tray.entries().first().text, QStringLiteral("second"));

        // The menu itself holds the same entries.
        QStringList actions;
        // Separators are taken as null strings so the list lines up with texts().
        for (QAction* action : tray.menu()->actions()) {
            actions.append(action->isSeparator() ? QString() : action->text());
        }
        QCOMPARE(actions, texts(tray.entries()));

        // Index 0 is "second", so index 1 copies "first".
        tray.trigger(1);  // "first"
        QCOMPARE(pasteboard.string(), QStringLiteral("first"));
        QCOMPARE(state.toastMessageText(), QStringLiteral("已复制到剪贴板"));

        const int pauseIndex = texts(tray.entries()).indexOf(QStringLiteral("暂停记录"));
        tray.trigger(pauseIndex);
        QVERIFY(state.isPaused());
        QVERIFY(texts(tray.entries()).contains(QStringLiteral("继续记录")));
        // Resumes recording for the steps that follow.
        state.togglePause();

        QSignalSpy open(&tray, &TrayIcon::openWindowRequested);
        tray.trigger(texts(tray.entries()).indexOf(QStringLiteral("打开窗口")));
        QCOMPARE(open.count(), 1);

        // A new clip heads the menu after the reload; a search in the window
        // does not narrow the tray.
        fixture.add(QStringLiteral("third"));
        // The clip was added straight to the store, so state.reload() runs before the tray is
        // checked.
        state.reload();
        QCOMPARE(tray.entries().first().text, QStringLiteral("third"));
        state.setSearchText(QStringLiteral("first"));
        // The first three entries are still all three clips, although the window's search text
        // matches only "first".
        QCOMPARE(texts(tray.entries()).mid(0, 3),
                 (QStringList{QStringLiteral("third"), QStringLiteral("second"), QStringLiteral("first")}));
        Q_UNUSED(first);
    }

    void autostartEntry() {
        const QString path = m_env->configHome() + QStringLiteral("/autostart/tessik.desktop");
        QCOMPARE(AutostartFile::defaultPath(), path);
        AutostartFile autostart;
        QVERIFY(!autostart.isEnabled());
        const QString program = QStringLiteral("/opt/my apps/tessik$1\"%");
        QString error;
        QVERIFY2(autostart.setEnabled(true, program, &error), qPrintable(error));
        QVERIFY(autostart.isEnabled());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY2(text.contains("Exec=\"/opt/my apps/tessik\\\\$1\\\\\"%%\" --hidden\n"), text.constData());
        file.close();

        // Validation runs only where desktop-file-validate is installed.
        const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
        if (!validator.isEmpty()) {
            QProcess validate;
            validate.start(validator, {path});
            QVERIFY(validate.waitForFinished(30000));
            QVERIFY2(validate.exitCode() == 0, validate.readAllStandardOutput().constData());
        }

        // Switched off by a session settings tool inside the file.
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Rewrites the file with its enabled key set to false. isEnabled() reads the file, so it
        // now reports off.
        file.write(AutostartFile::contents(QStringLiteral("tessik")).replace("enabled=true", "enabled=false"));
        file.close();
        QVERIFY(!autostart.isEnabled());

        QVERIFY(autostart.setEnabled(false, program));
        QVERIFY(!QFile::exists(path));
        // Disabling with no file present still succeeds.
        QVERIFY(autostart.setEnabled(false, program));  // nothing to remove is fine

        // A folder that cannot be made: an error, nothing written.
        AutostartFile blocked(m_env->root() + QStringLiteral("/file/autostart/tessik.desktop"));
        QFile blocker(m_env->root() + QStringLiteral("/file"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QVERIFY(!blocked.setEnabled(true, program, &error));
        QVERIFY(error.contains(QStringLiteral("cannot make the folder")));
    }

    void singleInstance() {
        const QString path = m_env->root() + QStringLiteral("/instance-test");
        SingleInstance first(path);
        // No instance runs yet, so there is nobody to answer.
        QCOMPARE(first.sendToRunning(QStringLiteral("status"), 200), std::nullopt);
        // claim answers std::nullopt when it becomes the listening instance. A later claim gets
        // back the running instance's first argument, here "window".
        QCOMPARE(first.claim(QStringLiteral("window"), QStringLiteral("show")), std::nullopt);
        QVERIFY(first.isListening());
        QSignalSpy commands(&first, &SingleInstance::commandReceived);

        // A later start is answered from the event loop; a client blocks, so
        // it runs on another thread here.
        const auto ask = [&](const QString& command) -> std::optional<QString> {
            std::optional<QString> answer;
            std::unique_ptr<QThread> thread(QThread::create([&] {
                answer = SingleInstance(path).claim(QStringLiteral("headless"), command);
            }));
            thread->start();
            if (!QTest::qWaitFor([&] { return thread->isFinished(); }, 10000)) {
                thread->wait();
            }
            return answer;
        };
        QCOMPARE(ask(QStringLiteral("toggle")), QStringLiteral("window"));
        QCOMPARE(ask(QStringLiteral("status")), QStringLiteral("window"));
        // Only "toggle" was emitted as a command; "status" was answered without commandReceived.
        QCOMPARE(commands.count(), 1);
        QCOMPARE(commands.first().first().toString(), QStringLiteral("toggle"));

        // Junk and silence do not disturb it.
        QLocalSocket junk;
        junk.connectToServer(path);
        QVERIFY(junk.waitForConnected(1000));
        // 4096 bytes of junk. The instance drops that connection, and the next claim below is
        // still answered.
        junk.write(QByteArray(4096, 'x'));
        QTRY_COMPARE_WITH_TIMEOUT(junk.state(), QLocalSocket::UnconnectedState, 5000);
        QCOMPARE(ask(QStringLiteral("show")), QStringLiteral("window"));
        QCOMPARE(commands.count(), 2);
    }

    void staleSocketIsTakenOver() {
        const QString path = m_env->root() + QStringLiteral("/instance-stale");
        QVERIFY(makeStaleSocket(path));
        SingleInstance instance(path);
        QString error;
        // The leftover socket has no listener, so this instance takes over the path and listens.
        QCOMPARE(instance.claim(QStringLiteral("headless"), QStringLiteral("status"), &error), std::nullopt);
        QVERIFY2(instance.isListening(), qPrintable(error));
    }

    // An instance that accepts but never answers (hung) keeps its socket:
    // no second instance starts beside it.
    void silentInstanceIsNotReplaced() {
        const QString path = m_env->root() + QStringLiteral("/instance-silent");
        // Listens on the path but never answers a client.
        QLocalServer silent;
        QVERIFY(silent.listen(path));
        std::optional<QString> answer;
        QString error;
        std::unique_ptr<QThread> thread(QThread::create([&] {
            SingleInstance second(path);
            answer = second.claim(QStringLiteral("window"), QStringLiteral("show"), &error);
            if (second.isListening()) {
                error = QStringLiteral("listening");
            }
        }));
        thread->start();
        // The claim waits for an answer, gives up with a "does not answer" error, and does not
        // start listening; the thread gets up to 15 s.
        QVERIFY(QTest::qWaitFor([&] { return thread->isFinished(); }, 15000));
        QCOMPARE(answer, std::nullopt);
        QVERIFY2(error.contains(QStringLiteral("does not answer")), qPrintable(error));
        QVERIFY(silent.isListening());
        // The silent instance keeps both its listener and its socket file.
        QVERIFY(QFile::exists(path));
    }

    // One socket per data folder, inside the runtime folder.
    void socketPathFollowsTheDataFolder() {
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        // The default path comes from XDG_RUNTIME_DIR and the data folder, so different data
        // folders get different sockets.
        QCOMPARE(SingleInstance::defaultSocketPath(),
                 SingleInstance::socketPathFor(runtime, m_env->dataHome() + QStringLiteral("/tessik")));
        QVERIFY(SingleInstance::defaultSocketPath().startsWith(runtime + QStringLiteral("/tessik-")));
        QVERIFY(SingleInstance::socketPathFor(runtime, QStringLiteral("/a/tessik")) !=
                SingleInstance::socketPathFor(runtime, QStringLiteral("/b/tessik")));
        // Short enough for a socket address (108 bytes) under a usual runtime folder.
        QVERIFY(SingleInstance::socketPathFor(QStringLiteral("/run/user/1000"), QStringLiteral("/x")).size() < 60);
    }

    // Closing hides while a tray shows, else quits; the paste preference is
    // off until switched on.
    void windowClosingAndPreferences() {
        StoreFixture fixture;
        InMemoryPasteboard pasteboard;
        IOSAppState::Options options;
        options.pasteboard = &pasteboard;
        options.attachmentsDir = fixture.attachments();
        IOSAppState state(fixture.store, options);
        AutostartFile autostart(m_env->root() + QStringLiteral("/close/tessik.desktop"));
        // Offscreen, the paster cannot paste, so canPaste() is false and pasting reports a reason.
        PreviousWindowPaster paster;  // offscreen: not available
        DesktopIntegration desktop(state, autostart, paster, QStringLiteral("/usr/bin/tessik"));
        QVERIFY(!desktop.canPaste());
        QWindow* window = nullptr;
        int built = 0;
        // The window is built lazily on first show. built staying 1 after the later toggle shows
        // it is reused.
        desktop.setWindowFactory([&] {
            ++built;
            window = new QWindow;
            window->resize(200, 100);
            return window;
        });

        QVERIFY(!desktop.pasteAfterCopy());
        QSignalSpy pasteChanged(&desktop, &DesktopIntegration::pasteAfterCopyChanged);
        desktop.setPasteAfterCopy(true);
        QVERIFY(desktop.pasteAfterCopy());
        QCOMPARE(pasteChanged.count(), 1);

        QSignalSpy loginChanged(&desktop, &DesktopIntegration::launchAtLoginChanged);
        // Turning this on writes the autostart file at the given path, and turning it off removes
        // it. Each change is signalled, so the count is 2.
        desktop.setLaunchAtLogin(true);
        QVERIFY(desktop.launchAtLogin());
        QVERIFY(QFile::exists(autostart.path()));
        desktop.setLaunchAtLogin(false);
        QVERIFY(!QFile::exists(autostart.path()));
        QCOMPARE(loginChanged.count(), 2);

        desktop.handleCommand(QStringLiteral("show"));
        QCOMPARE(built, 1);
        QVERIFY(window->isVisible());
        desktop.setTrayAvailable(true);
        QSignalSpy quit(&desktop, &DesktopIntegration::quitRequested);
        // With a tray available, closing only hides the window, and no quit is requested.
        window->close();
        QVERIFY(!window->isVisible());
        QCOMPARE(quit.count(), 0);
        desktop.handleCommand(QStringLiteral("toggle"));
        QVERIFY(window->isVisible());
        QCOMPARE(built, 1);

        // Choosing a clip with paste on: copied, the window hidden, and the
        // paste reports why it cannot go on here.
        const ClipItem chosen = fixture.add(QStringLiteral("chosen"));
        state.reload();
        QSignalSpy pasted(&desktop, &DesktopIntegration::pasteFinished);
        // The lower-case id text still finds the clip.
        desktop.chooseClipById(uuidText(chosen.id).toLower());
        QCOMPARE(pasteboard.string(), QStringLiteral("chosen"));
        QVERIFY(!window->isVisible());
        QCOMPARE(pasted.count(), 1);
        // The paste cannot go on offscreen, so pasteFinished carries a non-empty reason.
        QVERIFY(!pasted.first().first().toString().isEmpty());

        // Without a tray, closing ends the application.
        desktop.setTrayAvailable(false);
        desktop.showWindow();
        window->close();
        // With no tray, the same close now requests quitting.
        QCOMPARE(quit.count(), 1);
        // The test deletes the factory's window itself.
        delete window;
    }
};

int main(int argc, char* argv[]) {
    // A full QApplication runs the tests, since TrayIcon builds a QMenu, which is a widget.
    QApplication app(argc, argv);
    TestDesktop test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_desktop.moc"
