// Reading the X11 clipboard on the clipboard worker's own xcb connection,
// against a private Xvfb: an owner that never answers (x11_silent_owner,
// ours) delays neither the next copy's capture nor the main thread, and a
// large copy arrives whole through INCR.
#include "ChildProcesses.h"
#include "XvfbTestMain.h"
#include "capture/PasteboardMonitor.h"
#include "clipboard/ClipboardWorker.h"
#include "clipboard/OfferReadPlan.h"
#include "platform/WorkerPasteboard.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

using namespace tessik;

namespace {
XvfbServer* g_server = nullptr;
}

class TestX11Clipboard : public QObject {
    Q_OBJECT

    std::unique_ptr<WorkerPasteboard> m_pasteboard;
    std::unique_ptr<PasteboardMonitor> m_monitor;
    QList<CapturedClip> m_captured;
    ChildProcesses m_programs;

    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), g_server->display());
        return env;
    }

    void xclip(const QByteArray& bytes) {
        QProcess* copy = m_programs.start(QStringLiteral("xclip"), {QStringLiteral("-quiet"), QStringLiteral("-selection"),
                                                                    QStringLiteral("clipboard")},
                                          environment());
        copy->setStandardOutputFile(QProcess::nullDevice());
        copy->setStandardErrorFile(QProcess::nullDevice());
        QVERIFY(copy->waitForStarted());
        copy->write(bytes);
        copy->waitForBytesWritten(5000);
        copy->closeWriteChannel();
    }

    QProcess* silentOwner(const QStringList& args) {
        QProcess* owner = m_programs.start(qEnvironmentVariable("TESSIK_BIN_DIR") + QStringLiteral("/x11_silent_owner"),
                                           args, environment());
        owner->waitForReadyRead(5000);
        return owner;
    }

private Q_SLOTS:
    void initTestCase() {
        if (!g_server) {
            QSKIP("Xvfb is not installed (scripts/setup installs it)");
        }
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty(), "xclip is not installed");
        QString problem;
        std::unique_ptr<ClipboardWorker> worker = ClipboardWorker::start(ClipboardWorker::Backend::X11, &problem);
        QVERIFY2(worker, qPrintable(problem));
        m_pasteboard = std::make_unique<WorkerPasteboard>(std::move(worker));
        m_monitor = std::make_unique<PasteboardMonitor>(*m_pasteboard);
        m_monitor->onCapture = [this](const CapturedClip& clip) { m_captured.append(clip); };
        m_monitor->start();
    }

    void init() { m_captured.clear(); }
    void cleanup() { m_programs.stopAll(); }
    void cleanupTestCase() {
        m_monitor.reset();
        m_pasteboard.reset();
    }

    // An owner that takes the clipboard and never answers: the next copy is
    // captured long before the stalled read's deadline, and the main thread
    // keeps turning its event loop all the while (it never waits for the
    // owner). With --retake the owner takes the clipboard again and again.
    void silentOwnerDelaysNothing_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("takes the clipboard once") << QStringList{};
        QTest::newRow("takes it again and again") << QStringList{QStringLiteral("--retake")};
    }

    void silentOwnerDelaysNothing() {
        QFETCH(QStringList, args);
        qint64 longestGap = 0;
        QElapsedTimer sinceTick;
        sinceTick.start();
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&] {
            longestGap = std::max(longestGap, sinceTick.restart());
        });
        ticker.start(10);

        QProcess* owner = silentOwner(args);
        QTest::qWait(1000);
        QVERIFY(m_captured.isEmpty());
        if (!args.isEmpty()) {
            owner->kill();  // a retaking owner would take the next copy's place
            owner->waitForFinished();
        }
        QElapsedTimer clock;
        clock.start();
        xclip("after the silent owner");
        QTRY_VERIFY_WITH_TIMEOUT(!m_captured.isEmpty(), 5000);
        QVERIFY2(clock.elapsed() < ClipboardLimits::readDeadline.count(),
                 qPrintable(QStringLiteral("took %1 ms").arg(clock.elapsed())));
        QCOMPARE(m_captured.last().plainText.value_or(QString()), QStringLiteral("after the silent owner"));
        QVERIFY2(longestGap < 250, qPrintable(QStringLiteral("the main thread stood still %1 ms").arg(longestGap)));
    }

    // xclip hands large data over in pieces (INCR): it arrives whole.
    void largeCopyArrivesWhole() {
        QByteArray text(6 * 1024 * 1024, 'x');
        for (qsizetype i = 0; i < text.size(); i += 4099) {
            text[i] = char('a' + (i / 4099) % 26);
        }
        xclip(text);
        QTRY_VERIFY_WITH_TIMEOUT(!m_captured.isEmpty(), 10000);
        // A text this long is kept as the bytes read, with a preview.
        QCOMPARE(m_captured.last().utf8Text, std::optional(text));
        QVERIFY(text.startsWith(m_captured.last().plainText.value_or(QString()).toUtf8()));
    }
};

int main(int argc, char* argv[]) {
    return runWithPrivateXvfb<QCoreApplication, TestX11Clipboard>(argc, argv, g_server);
}
#include "tst_x11clipboard.moc"
