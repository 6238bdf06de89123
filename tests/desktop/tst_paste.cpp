// Pasting into the previous window on a private Xvfb (no window manager):
// a small program's text field has the focus, a window of ours takes it,
// and the paster gives it back and types the shortcut through XTest.
#include "TestEnvironment.h"
#include "XvfbTestMain.h"
#include "desktop/PreviousWindowPaster.h"
#include "platform/Pasteboard.h"

#include <QApplication>
#include <QLineEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace tessik;

namespace {

// Stays null when no private Xvfb is running, and initTestCase then skips the whole test case;
// main hands it to runWithPrivateXvfb.
XvfbServer* g_server = nullptr;

} // namespace

class TestPaste : public QObject {
    Q_OBJECT

    std::unique_ptr<QProcess> m_target;
    // Trimmed standard output lines of the target program; the tests wait in it for "ready", for
    // "text " plus the pasted text and for the name of the shortcut it received.
    QStringList m_lines;

    // Starts the text field program and waits until its field has the focus.
    bool startTarget(const QStringList& args) {
        // Cleared first so that a "ready" left over from an earlier row cannot satisfy the wait
        // below.
        m_lines.clear();
        m_target = std::make_unique<QProcess>();
        // Standard error goes straight to the test's own, so only standard output lands in
        // m_lines.
        m_target->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        connect(m_target.get(), &QProcess::readyReadStandardOutput, this, [this] {
            // readLine runs only while a whole line is buffered, so a line split across two reads
            // is appended once, complete.
            while (m_target->canReadLine()) {
                m_lines.append(QString::fromUtf8(m_target->readLine()).trimmed());
            }
        });
        m_target->start(qEnvironmentVariable("TESSIK_BIN_DIR") + QStringLiteral("/paste_target"), args);
        // qWaitFor pumps the event loop so that the slot above runs; this returns false after 15 s
        // without "ready".
        return QTest::qWaitFor([&] { return m_lines.contains(QStringLiteral("ready")); }, 15000);
    }

    void stopTarget() {
        if (m_target && m_target->state() != QProcess::NotRunning) {
            m_target->kill();  // by its PID
            // Waiting after the kill lets the process end before m_target destroys the QProcess.
            m_target->waitForFinished();
        }
        m_target.reset();
    }

    // Our window takes the focus away from the target.
    void takeFocus(QLineEdit& ours) {
        ours.show();
        ours.activateWindow();
        ours.setFocus();
        // The focus change comes back through the X server, so the check is retried for up to 10
        // s.
        QTRY_VERIFY_WITH_TIMEOUT(ours.hasFocus() && ours.isActiveWindow(), 10000);
    }

private Q_SLOTS:
    void initTestCase() {
        if (!g_server) {
            QSKIP("Xvfb is not installed (scripts/setup installs it)");
        }
    }

    // Runs after every test function, including failed ones, so no target outlives its row.
    void cleanup() { stopTarget(); }

    void pastesIntoTheWindowFocusedBefore_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("shortcut");
        QTest::newRow("text field: Ctrl+V") << QStringList() << "key ctrl+v";
        // With -name xterm the target's window class starts with "xterm", which isTerminalClass
        // accepts in the terminalClasses rows, so Shift+Insert is typed instead of Ctrl+V.
        QTest::newRow("terminal: Shift+Insert") << QStringList({"-name", "xterm"}) << "key shift+insert";
    }

    void pastesIntoTheWindowFocusedBefore() {
        QFETCH(QStringList, args);
        QFETCH(QString, shortcut);
        PreviousWindowPaster paster;
        QVERIFY(paster.isAvailable());
        // The non-Latin text and the data tag make each row's expected "text ..." line distinct
        // and check that UTF-8 survives the paste.
        const QString text = QStringLiteral("粘贴 pasted %1").arg(QTest::currentDataTag());
        Pasteboard::general().setString(text);

        QVERIFY(startTarget(args));
        QLineEdit ours;
        ours.setWindowTitle(QStringLiteral("ours"));
        // Remembered while the target still has the focus, before our window is shown.
        paster.rememberFocusedWindow(ours.winId());
        QVERIFY(paster.rememberedWindow());
        takeFocus(ours);
        // Our own window is never taken for the previous one.
        paster.rememberFocusedWindow(ours.winId());
        // Hidden so that the paster has to hand the focus back to the target's window.
        ours.hide();

        QSignalSpy pasted(&paster, &PreviousWindowPaster::pasted);
        paster.paste();
        QTRY_COMPARE_WITH_TIMEOUT(pasted.count(), 1, 5000);
        // An empty string in pasted means success; failures carry a message, as in
        // nothingRememberedIsReported.
        QCOMPARE(pasted.first().first().toString(), QString());
        QTRY_VERIFY_WITH_TIMEOUT(m_lines.contains(QStringLiteral("text ") + text), 5000);
        QVERIFY2(m_lines.contains(shortcut), qPrintable(m_lines.join(QLatin1Char('|'))));
        // Our field stays empty, so the shortcut reached the target and not the window that held
        // the focus last.
        QCOMPARE(ours.text(), QString());
    }

    // A modifier the user still holds would turn the paste into another
    // shortcut: nothing is typed until it is released.
    void waitsForModifiersToBeReleased() {
        PreviousWindowPaster paster;
        Pasteboard::general().setString(QStringLiteral("after release"));
        QVERIFY(startTarget({}));
        paster.rememberFocusedWindow();

        Display* display = XOpenDisplay(nullptr);
        QVERIFY(display);
        const KeyCode alt = XKeysymToKeycode(display, XK_Alt_L);
        // Alt_L is pressed through XTest on a separate display connection, so the paster sees it
        // as a key the user holds.
        XTestFakeKeyEvent(display, alt, True, CurrentTime);
        XSync(display, False);  // pressed before the paster looks
        QSignalSpy pasted(&paster, &PreviousWindowPaster::pasted);
        paster.paste();
        QTest::qWait(300);
        // After 300 ms with Alt held, no pasted signal has come.
        QCOMPARE(pasted.count(), 0);
        XTestFakeKeyEvent(display, alt, False, CurrentTime);
        XSync(display, False);
        QTRY_COMPARE_WITH_TIMEOUT(pasted.count(), 1, 3000);
        XCloseDisplay(display);
        QTRY_VERIFY_WITH_TIMEOUT(m_lines.contains(QStringLiteral("text after release")), 5000);
    }

    void terminalClasses_data() {
        QTest::addColumn<QByteArray>("wmClass");
        QTest::addColumn<bool>("terminal");
        // The property is two NUL-terminated strings, instance then class; the explicit length
        // keeps the inner NULs, e.g. "xterm\0XTerm\0" is 6 + 6 = 12 bytes.
        QTest::newRow("xterm") << QByteArray("xterm\0XTerm\0", 12) << true;
        QTest::newRow("gnome-terminal") << QByteArray("gnome-terminal-server\0Gnome-terminal\0", 37) << true;
        QTest::newRow("konsole") << QByteArray("konsole\0konsole\0", 16) << true;
        QTest::newRow("kitty") << QByteArray("kitty\0kitty\0", 12) << true;
        QTest::newRow("firefox") << QByteArray("Navigator\0firefox-esr\0", 22) << false;
        QTest::newRow("gedit") << QByteArray("gedit\0Gedit\0", 12) << false;
        // Starts with "st" but must not count as a terminal.
        QTest::newRow("stellarium is no st") << QByteArray("stellarium\0Stellarium\0", 22) << false;
        QTest::newRow("none") << QByteArray() << false;
    }

    void terminalClasses() {
        QFETCH(QByteArray, wmClass);
        QFETCH(bool, terminal);
        QCOMPARE(PreviousWindowPaster::isTerminalClass(wmClass), terminal);
    }

    void nothingRememberedIsReported() {
        PreviousWindowPaster paster;
        QSignalSpy pasted(&paster, &PreviousWindowPaster::pasted);
        paster.paste();
        // Checked without waiting: with nothing remembered, pasted comes at once with a message
        // about no window.
        QCOMPARE(pasted.count(), 1);
        QVERIFY(pasted.first().first().toString().contains(QStringLiteral("no window")));
    }
};

int main(int argc, char* argv[]) {
    TestEnvironment env;
    // QApplication rather than QCoreApplication because the tests create QLineEdit windows.
    return runWithPrivateXvfb<QApplication, TestPaste>(argc, argv, g_server);
}

#include "tst_paste.moc"
