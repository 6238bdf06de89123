// Capture and copy-back on a real Wayland compositor started by this test
// (headless sway, as "nobody" when we are root), through our own
// data-control connection on the clipboard worker. wl-copy and wl-paste are
// the other programs; wayland_offer (ours) offers several types at once, the
// password manager's marker, or a source that never writes its pipe.
#include "../capture/ImageFixtures.h"
#include "ChildProcesses.h"
#include "TestEnvironment.h"
#include "WaylandCompositor.h"
#include "capture/PasteboardMonitor.h"
#include "clipboard/ClipboardWorker.h"
#include "clipboard/OfferReadPlan.h"
#include "clipboard/WaylandConnection.h"
#include "platform/WorkerPasteboard.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <memory>

using namespace tessik;
using namespace ImageFixtures;

// Shares one sway compositor, clipboard worker, pasteboard and monitor across all tests, set up in
// initTestCase. init empties the capture list before each test, and cleanup stops the programs the
// test started.
class TestWaylandClipboard : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<WaylandCompositor> m_compositor;
    std::unique_ptr<WorkerPasteboard> m_pasteboard;
    std::unique_ptr<PasteboardMonitor> m_monitor;
    // Every clip the monitor reported, in arrival order; tests compare its size with the number of
    // captures they expect.
    QList<CapturedClip> m_captured;
    // Keeps the programs each test starts so they can be stopped; a program serving in the
    // foreground keeps offering its clipboard content until it is stopped.
    ChildProcesses m_programs;
    // Counter that gives each fixture file a new number within the run.
    int m_files = 0;

    // The helper program's path, in the folder given by TESSIK_BIN_DIR.
    QString helper() const { return qEnvironmentVariable("TESSIK_BIN_DIR") + QStringLiteral("/wayland_offer"); }

    // Writes bytes to a new numbered file under the test root and returns its path even if opening
    // failed. Image fixtures reach the helper as @path arguments this way.
    QString file(const QByteArray& bytes) {
        const QString path = m_env->root() + QStringLiteral("/offer-%1").arg(++m_files);
        QFile out(path);
        if (out.open(QIODevice::WriteOnly)) {
            out.write(bytes);
        }
        return path;
    }

    // Another program takes the clipboard and serves it in the foreground.
    QProcess* offer(const QString& program, const QStringList& args) {
        // The compositor's environment points the program at this test's Wayland display; its
        // standard error is forwarded so its failures show in the test log.
        QProcess* process = m_programs.start(program, args, m_compositor->environment());
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        return process;
    }
    // An empty type passes no --type option; -- keeps text that starts with a dash from being read
    // as an option.
    QProcess* wlCopy(const QString& text, const QString& type = QString()) {
        QStringList args = {QStringLiteral("--foreground")};
        if (!type.isEmpty()) {
            args << QStringLiteral("--type") << type;
        }
        args << QStringLiteral("--") << text;
        return offer(QStringLiteral("wl-copy"), args);
    }
    // --no-newline keeps the output byte-exact for comparison. A hang over five seconds returns a
    // marker that never equals expected data, so QTRY loops retry and finally fail.
    QByteArray wlPaste(const QStringList& args) {
        QProcess paste;
        paste.setProcessEnvironment(m_compositor->environment());
        paste.start(QStringLiteral("wl-paste"), QStringList{QStringLiteral("--no-newline")} + args);
        if (!paste.waitForFinished(5000)) {
            paste.kill();
            paste.waitForFinished();
            return "<wl-paste hung>";
        }
        return paste.readAllStandardOutput();
    }

private Q_SLOTS:
    // Missing wl-clipboard fails the test, while a compositor that cannot start skips the whole
    // case.
    void initTestCase() {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY2(WaylandCompositor::hasWlClipboard(), "wl-clipboard is not installed (scripts/setup installs it)");
        m_compositor = std::make_unique<WaylandCompositor>(WaylandCompositor::Kind::Sway);
        if (const QString problem = m_compositor->start(); !problem.isEmpty()) {
            QSKIP(qPrintable(QStringLiteral("sway cannot run here: ") + problem));
        }
        // enter must come before ClipboardWorker::start, which takes its display from the
        // environment when it starts, as the phoc test shows by swapping WAYLAND_DISPLAY around
        // that call.
        m_compositor->enter();
        QString problem;
        std::unique_ptr<ClipboardWorker> worker = ClipboardWorker::start(ClipboardWorker::Backend::Wayland, &problem);
        // On failure, the compositor's log is appended to the message.
        QVERIFY2(worker, qPrintable(problem + QStringLiteral("\n") + QString::fromLocal8Bit(m_compositor->logText())));
        m_pasteboard = std::make_unique<WorkerPasteboard>(std::move(worker));
        m_monitor = std::make_unique<PasteboardMonitor>(*m_pasteboard);
        // The callback only appends; tests read m_captured with QTRY, which processes events while
        // it waits.
        m_monitor->onCapture = [this](const CapturedClip& clip) { m_captured.append(clip); };
        m_monitor->start();
    }

    void init() {
        m_captured.clear();
        // suppress(0) is called before every test, after copy-back tests have called suppress().
        PasteboardMonitor::suppress(0);
    }

    void cleanup() { m_programs.stopAll(); }

    // The monitor is destroyed before the pasteboard it was built on, and both before the
    // compositor.
    void cleanupTestCase() {
        m_monitor.reset();
        m_pasteboard.reset();
        m_programs.stopAll();
        m_compositor.reset();
    }

    // Every kind of clip, copied by another program while tessik has no
    // window at all, is captured once, as its kind.
    void recordsEachKindWithoutFocus_data() {
        // program is wl-copy or ours, meaning the helper. args may contain @PNG and @GIF, which
        // are replaced by fixture paths. An empty text skips the text comparison.
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<ContentType>("kind");
        QTest::addColumn<QString>("text");

        QTest::newRow("text (wl-copy)") << "wl-copy" << QStringList{"--foreground", "--", "héllo 世界"}
                                       << ContentType::plainText << "héllo 世界";
        QTest::newRow("web address (wl-copy)") << "wl-copy" << QStringList{"--foreground", "--", "https://example.org/a?b=1"}
                                              << ContentType::url << "https://example.org/a?b=1";
        // wl-copy takes binary data on its standard input.
        QTest::newRow("image (wl-copy)") << "wl-copy" << QStringList{} << ContentType::image << QString();
        QTest::newRow("html with text") << "ours"
                                        << QStringList{"text/html=<b>bold</b>", "text/plain=bold"}
                                        << ContentType::richText << "bold";
        QTest::newRow("rtf only") << "ours" << QStringList{"text/rtf={\\rtf1 hi}"} << ContentType::richText
                                  << QString();
        QTest::newRow("files before text") << "ours"
                                           << QStringList{"text/plain=/tmp/a b", "text/uri-list=file:///tmp/a%20b\r\n"}
                                           << ContentType::file << "/tmp/a b";
        QTest::newRow("png before text") << "ours" << QStringList{"text/plain=caption", "image/png=@PNG"}
                                         << ContentType::image << QString();
        QTest::newRow("gif before png") << "ours" << QStringList{"image/png=@PNG", "image/gif=@GIF"}
                                        << ContentType::image << QString();
        QTest::newRow("marker that is not secret") << "ours"
                                                   << QStringList{"x-kde-passwordManagerHint=public", "text/plain=open"}
                                                   << ContentType::plainText << "open";
    }

    void recordsEachKindWithoutFocus() {
        QFETCH(QString, program);
        QFETCH(QStringList, args);
        QFETCH(ContentType, kind);
        QFETCH(QString, text);
        // Fixture files are written for every row, whether or not its args use them.
        const QString pngFile = file(png());
        const QString gifFile = file(twoFrameGif());
        for (QString& arg : args) {
            arg.replace(QLatin1String("@PNG"), QLatin1Char('@') + pngFile);
            arg.replace(QLatin1String("@GIF"), QLatin1Char('@') + gifFile);
        }
        // This row pipes the PNG bytes into wl-copy's standard input, declared as image/png.
        if (program == QLatin1String("wl-copy") && kind == ContentType::image) {
            QProcess* copy = m_programs.start(QStringLiteral("wl-copy"),
                                              {QStringLiteral("--foreground"), QStringLiteral("--type"),
                                               QStringLiteral("image/png")},
                                              m_compositor->environment());
            QVERIFY(copy->waitForStarted());
            copy->write(png());
            copy->closeWriteChannel();
        } else {
            offer(program == QLatin1String("ours") ? helper() : program, args);
        }
        // Waits up to five seconds for the first capture, then another 400 ms before checking the
        // count is still 1.
        QTRY_COMPARE_WITH_TIMEOUT(m_captured.size(), 1, 5000);
        QTest::qWait(400);  // nothing more arrives for one copy
        QCOMPARE(m_captured.size(), 1);
        const CapturedClip& clip = m_captured.first();
        QCOMPARE(clip.contentType, kind);
        if (!text.isEmpty()) {
            QCOMPARE(clip.plainText.value_or(QString()), text);
        }
        // Only this row's image bytes are checked, to show the gif was taken rather than the png.
        if (QTest::currentDataTag() == QByteArray("gif before png")) {
            QCOMPARE(clip.imageData.value_or(QByteArray()), twoFrameGif());
        }
    }

    // Content a password manager marks secret is not read, and capture
    // goes on with the next copy.
    void secretMarkedOfferNotRecorded() {
        // A fixed 1.2 s wait; afterwards nothing may be captured, and the pasteboard content must
        // hold no utf-8 text.
        offer(helper(), {QStringLiteral("x-kde-passwordManagerHint=secret"), QStringLiteral("text/plain=hunter2")});
        QTest::qWait(1200);
        QVERIFY(m_captured.isEmpty());
        QVERIFY(!m_pasteboard->content().find(QStringLiteral("text/plain;charset=utf-8")));
        // A later ordinary copy is still captured.
        wlCopy(QStringLiteral("after the secret"));
        QTRY_COMPARE_WITH_TIMEOUT(m_captured.size(), 1, 5000);
        QCOMPARE(m_captured.first().plainText.value_or(QString()), QStringLiteral("after the secret"));
    }

    // Quick successive copies each get their own capture, in order.
    void copiesQuarterSecondApartEachRecorded() {
        // Each copy replaces the previous owner 250 ms later; all five must be captured, in order.
        const QStringList texts = {"one", "two", "three", "four", "five"};
        for (const QString& text : texts) {
            wlCopy(text);
            QTest::qWait(250);
        }
        QTRY_COMPARE_WITH_TIMEOUT(m_captured.size(), texts.size(), 5000);
        for (qsizetype i = 0; i < texts.size(); ++i) {
            QCOMPARE(m_captured.at(i).plainText.value_or(QString()), texts.at(i));
        }
    }

    // An owner that never writes its pipe holds up nothing: the next copy
    // is captured long before the stalled read's deadline.
    void stalledSourceDoesNotDelayNextCopy() {
        // Waiting for the helper's first output makes sure the stalled offer exists before the
        // clock starts.
        QProcess* stalled = offer(helper(), {QStringLiteral("--stall"), QStringLiteral("text/plain;charset=utf-8")});
        QVERIFY(stalled->waitForReadyRead(5000));
        QTest::qWait(300);
        QElapsedTimer clock;
        clock.start();
        wlCopy(QStringLiteral("next"));
        QTRY_COMPARE_WITH_TIMEOUT(m_captured.size(), 1, 5000);
        // The next copy must be captured before ClipboardLimits::readDeadline, so it did not wait
        // for the stalled read.
        QVERIFY2(clock.elapsed() < ClipboardLimits::readDeadline.count(),
                 qPrintable(QStringLiteral("took %1 ms").arg(clock.elapsed())));
        QCOMPARE(m_captured.first().plainText.value_or(QString()), QStringLiteral("next"));
    }

    // Our writes reach other programs under the types they ask for, and
    // are not recorded as copies of another program.
    void copyBackReachesOtherPrograms_data() {
        QTest::addColumn<QList<PasteboardItem>>("items");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QByteArray>("expected");
        // One item offering rtf and utf-8 text together; two rows each ask for one of the types.
        const PasteboardItem rich{{PasteboardType::rtf, "{\\rtf1 x}"}, {PasteboardType::utf8PlainText, "x 字"}};
        QTest::newRow("text, default type") << QList<PasteboardItem>{{{PasteboardType::utf8PlainText, "copy 字"}}}
                                            << QString() << QByteArray("copy 字");
        QTest::newRow("text for GTK") << QList<PasteboardItem>{{{PasteboardType::utf8PlainText, "gtk"}}}
                                      << "text/plain;charset=utf-8" << QByteArray("gtk");
        QTest::newRow("text as UTF8_STRING") << QList<PasteboardItem>{{{PasteboardType::utf8PlainText, "x11"}}}
                                             << "UTF8_STRING" << QByteArray("x11");
        QTest::newRow("rich text, rtf") << QList<PasteboardItem>{rich} << "text/rtf" << QByteArray("{\\rtf1 x}");
        QTest::newRow("rich text, plain") << QList<PasteboardItem>{rich} << "text/plain" << QByteArray("x 字");
        // 3 << 20 is 3 MiB of text, much more than one pipe buffer holds, so it must be written
        // while wl-paste reads.
        QTest::newRow("large text") << QList<PasteboardItem>{{{PasteboardType::utf8PlainText, QByteArray(3 << 20, 'q')}}}
                                    << "text/plain" << QByteArray(3 << 20, 'q');
    }

    void copyBackReachesOtherPrograms() {
        QFETCH(QList<PasteboardItem>, items);
        QFETCH(QString, type);
        QFETCH(QByteArray, expected);
        // suppress() without an argument comes before our own write, which must then not appear in
        // m_captured.
        PasteboardMonitor::suppress();
        m_pasteboard->setItems(items);
        QStringList args;
        if (!type.isEmpty()) {
            args << QStringLiteral("--type") << type;
        }
        // The worker serves the write while this thread waits for wl-paste.
        QByteArray pasted;
        // The paste is retried until the expected bytes come back.
        QTRY_VERIFY_WITH_TIMEOUT((pasted = wlPaste(args)) == expected, 5000);
        // A 900 ms wait gives a late capture time to arrive before checking that there is none.
        QTest::qWait(900);
        QVERIFY(m_captured.isEmpty());
    }

    // Another program's copy replaces ours: our source ends, and the new
    // content is captured.
    void otherProgramTakesOver() {
        // Suppression before our write, and then our text must be pasteable before the other
        // program copies.
        PasteboardMonitor::suppress();
        m_pasteboard->setString(QStringLiteral("ours"));
        QTRY_COMPARE_WITH_TIMEOUT(wlPaste({}), QByteArray("ours"), 5000);
        QTest::qWait(900);
        wlCopy(QStringLiteral("theirs"));
        QTRY_COMPARE_WITH_TIMEOUT(m_captured.size(), 1, 5000);
        QCOMPARE(m_captured.first().plainText.value_or(QString()), QStringLiteral("theirs"));
        // The pasteboard's own string now reads the other program's text.
        QCOMPARE(m_pasteboard->string().value_or(QString()), QStringLiteral("theirs"));
    }

    // phoc, the compositor of a phone shell: the same capture, when it has
    // a seat. A headless phoc creates its seat only for an input device, so
    // without one no program can have a clipboard there.
    void phocRecordsWithoutFocus() {
        // A second compositor local to this test, with its own worker, pasteboard and monitor,
        // separate from the shared sway ones.
        WaylandCompositor phoc(WaylandCompositor::Kind::Phoc);
        if (const QString problem = phoc.start(); !problem.isEmpty()) {
            QSKIP(qPrintable(QStringLiteral("phoc cannot run here: ") + problem));
        }
        const QByteArray swayDisplay = qgetenv("WAYLAND_DISPLAY");
        // WAYLAND_DISPLAY points at phoc only around ClipboardWorker::start and is restored right
        // after.
        qputenv("WAYLAND_DISPLAY", QFile::encodeName(phoc.socketPath()));
        QString problem;
        std::unique_ptr<ClipboardWorker> worker = ClipboardWorker::start(ClipboardWorker::Backend::Wayland, &problem);
        qputenv("WAYLAND_DISPLAY", swayDisplay);
        // A missing seat is recognised from the worker's problem text and becomes a skip; any
        // other failure fails the test.
        if (!worker && problem.contains(QLatin1String("no seat"))) {
            QSKIP("this headless phoc has no seat (it makes one only for an input device)");
        }
        QVERIFY2(worker, qPrintable(problem));
        WorkerPasteboard pasteboard(std::move(worker));
        PasteboardMonitor monitor(pasteboard);
        QList<CapturedClip> captured;
        monitor.onCapture = [&](const CapturedClip& clip) { captured.append(clip); };
        monitor.start();
        // wl-copy gets phoc's environment, so it copies on phoc rather than on the shared sway.
        m_programs.start(QStringLiteral("wl-copy"), {QStringLiteral("--foreground"), QStringLiteral("--"),
                                                     QStringLiteral("on phoc")},
                         phoc.environment());
        QTRY_COMPARE_WITH_TIMEOUT(captured.size(), 1, 5000);
        QCOMPARE(captured.first().plainText.value_or(QString()), QStringLiteral("on phoc"));
    }
};

QTEST_GUILESS_MAIN(TestWaylandClipboard)
#include "tst_waylandclipboard.moc"
