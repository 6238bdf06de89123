// Pasting into the previously focused window on Wayland: a headless sway
// started by this test, paste_target (a Qt text field, on Wayland) focused by
// the compositor, wl-copy holding the clipboard, and PreviousWindowPaster
// typing Ctrl+V through a virtual keyboard it adds for the shortcut only.
#include "ChildProcesses.h"
#include "WaylandCompositor.h"
#include "desktop/PreviousWindowPaster.h"
#include "desktop/WaylandVirtualKeyboard.h"

#include <QGuiApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

using namespace tessik;

namespace {
WaylandCompositor* g_sway = nullptr;
QString g_problem;
}

class TestWaylandPaste : public QObject {
    Q_OBJECT
    ChildProcesses m_programs;

private Q_SLOTS:
    void initTestCase() {
        if (!g_sway) {
            QSKIP(qPrintable(QStringLiteral("sway cannot run here: ") + g_problem));
        }
    }
    void cleanup() { m_programs.stopAll(); }

    void pastesIntoTheFocusedWindow() {
        PreviousWindowPaster paster;
        QVERIFY(paster.isAvailable());
        // The user's own keyboard: without one on the seat no window gets
        // the keyboard focus (the headless sway has no input devices).
        QString problem;
        std::unique_ptr<WaylandVirtualKeyboard> userKeyboard = WaylandVirtualKeyboard::open(&problem);
        QVERIFY2(userKeyboard, qPrintable(problem));
        QCOMPARE(userKeyboard->attach(), std::optional<QString>());
        QProcessEnvironment env = g_sway->environment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        m_programs.start(QStringLiteral("wl-copy"),
                         {QStringLiteral("--foreground"), QStringLiteral("--"), QStringLiteral("typed by tessik")}, env);
        QProcess* target = m_programs.start(qEnvironmentVariable("TESSIK_BIN_DIR") + QStringLiteral("/paste_target"),
                                            {}, env);
        QByteArray said;
        const auto saw = [&](const QByteArray& line) {
            said += target->readAllStandardOutput();
            return said.split('\n').contains(line);
        };
        QTRY_VERIFY2_WITH_TIMEOUT(saw("ready"), said.constData(), 15000);
        QSignalSpy pasted(&paster, &PreviousWindowPaster::pasted);
        paster.paste();
        QTRY_COMPARE_WITH_TIMEOUT(pasted.size(), 1, 5000);
        QCOMPARE(pasted.first().first().toString(), QString());
        QTRY_VERIFY2_WITH_TIMEOUT(saw("key ctrl+v"), said.constData(), 5000);
        QTRY_VERIFY2_WITH_TIMEOUT(saw("text typed by tessik"), said.constData(), 5000);
    }
};

int main(int argc, char* argv[]) {
    WaylandCompositor sway(WaylandCompositor::Kind::Sway);
    g_problem = sway.start();
    if (g_problem.isEmpty()) {
        g_sway = &sway;
        sway.enter();
        qputenv("QT_QPA_PLATFORM", "wayland");
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    int result = 0;
    {
        QGuiApplication app(argc, argv);
        TestWaylandPaste test;
        result = QTest::qExec(&test, argc, argv);
    }
    sway.stop();
    return result;
}
#include "tst_waylandpaste.moc"
