// The capture service and the paste service on a real X11 clipboard: a
// private Xvfb (started and stopped by this program, by its PID), the Qt
// pasteboard, and xclip and a helper as the other programs.
#include "ImageFixtures.h"
#include "TestEnvironment.h"
#include "XvfbTestMain.h"
#include "capture/ClipCaptureService.h"
#include "capture/ContentHasher.h"
#include "capture/PasteService.h"
#include "platform/AppPaths.h"
#include "platform/QtPasteboard.h"
#include "platform/Uuid.h"
#include "store/ClipStore.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>


#include <memory>

using namespace tessik;

namespace {

// Both offer() and readBack() run xclip, so initTestCase skips the whole case when no xclip
// executable is found on PATH.
bool xclipMissing() {
    return QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty();
}

// main hands this to runWithPrivateXvfb; initTestCase treats null as no Xvfb and skips every test.
// g_env points at main's TestEnvironment and lives for the whole run.
XvfbServer* g_server = nullptr;
TestEnvironment* g_env = nullptr;

} // namespace

class TestRealClipboard : public QObject {
    Q_OBJECT

    std::shared_ptr<ClipStore> m_store;
    // Started in initTestCase with a 0.05 s timer. changeSignalRecordsEveryCopy stops it for its
    // own 60 s service and then restarts it.
    std::unique_ptr<ClipCaptureService> m_service;
    // Owned by this object and killed and deleted in cleanup() after each test function.
    QList<QProcess*> m_programs;  // other programs holding the clipboard
    // This counter is never reset, so every offered file gets a new name (offer-1, offer-2, ...).
    // A file an earlier owner may still be serving is never overwritten.
    int m_files = 0;

    // This is the same instance the service was built on, so its changeCount() can be compared
    // with the monitor's lastChangeCount().
    Pasteboard& pasteboard() { return Pasteboard::general(); }

    // Points child programs at the private Xvfb display on the xcb platform, so they share one
    // clipboard with this process. initTestCase checks that this process also runs on xcb.
    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), g_server->display());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        return env;
    }

    // Writes the bytes to a numbered file under the test root and returns its path, for a program
    // to offer with xclip -i or as type=path.
    QString file(const QByteArray& bytes) {
        const QString path = g_env->root() + QStringLiteral("/offer-%1").arg(++m_files);
        QFile out(path);
        if (out.open(QIODevice::WriteOnly)) {
            out.write(bytes);
        }
        return path;
    }

    // Starts a program that takes the clipboard over and serves it in the
    // foreground; it is stopped (by PID) in cleanup() if still running.
    QProcess* offer(const QString& program, const QStringList& args) {
        // Parenting to this object is a fallback. cleanup() kills and deletes each process
        // explicitly.
        auto* process = new QProcess(this);
        process->setProcessEnvironment(environment());
        process->setStandardOutputFile(QProcess::nullDevice());
        // Only xclip's stderr is thrown away. The helper and tessik-cli forward theirs, so their
        // errors show in the test log.
        if (program == QLatin1String("xclip")) {
            process->setStandardErrorFile(QProcess::nullDevice());  // its -quiet chatter
        } else {
            process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        }
        // The start is not awaited; callers wait for the clipboard change through handledAfter()
        // or QTRY instead.
        process->start(program, args);
        // The program keeps running while it owns the clipboard, so it must be recorded for
        // cleanup() to stop it.
        m_programs.append(process);
        return process;
    }

    QProcess* xclip(const QByteArray& bytes, const QString& target = QString()) {
        QStringList args{QStringLiteral("-quiet"), QStringLiteral("-selection"), QStringLiteral("clipboard")};
        if (!target.isEmpty()) {
            args << QStringLiteral("-t") << target;
        }
        return offer(QStringLiteral("xclip"), args << QStringLiteral("-i") << file(bytes));
    }

    // Passes each format as type=path to the clipboard_offer helper, so one owner offers several
    // types at once, as xclip cannot. For example, text/html=.../offer-4 and
    // text/plain=.../offer-5.
    QProcess* offerTogether(const QList<std::pair<QString, QByteArray>>& formats) {
        QStringList args;
        for (const auto& [type, bytes] : formats) {
            args.append(type + QLatin1Char('=') + file(bytes));
        }
        return offer(qEnvironmentVariable("TESSIK_BIN_DIR") + QStringLiteral("/clipboard_offer"), args);
    }

    // Reads the clipboard through xclip -o. An empty target reads the default text, and "TARGETS"
    // lists the offered types.
    QByteArray readBack(const QString& target = QString()) {
        QProcess process;
        process.setProcessEnvironment(environment());
        QStringList args{QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")};
        if (!target.isEmpty()) {
            args << QStringLiteral("-t") << target;
        }
        process.start(QStringLiteral("xclip"), args);
        // This process may be the clipboard's owner: keep its event loop
        // running so it can answer xclip's request.
        if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 10000)) {
            process.kill();
            process.waitForFinished();
            // A marker in place of the bytes, so a failed QCOMPARE shows the timeout rather than
            // an empty value.
            return "<xclip -o timed out>";
        }
        return process.readAllStandardOutput();
    }

    // Waits until the clipboard changed after `before` and the monitor has
    // handled the newest change.
    bool handledAfter(qint64 before) {
        // Both conditions are needed. The first waits for the new owner's change to reach this
        // process; without it, the second would already hold before the copy and pass at once.
        const auto handled = [&] {
            return pasteboard().changeCount() > before &&
                   m_service->monitor().lastChangeCount() == pasteboard().changeCount();
        };
        return QTest::qWaitFor(handled, 10000);
    }

    // 100 is more than the clips these tests record, so this is the whole history, newest first.
    QList<ClipItem> history() { return m_store->fetchRecent(100); }

    // Sorted by name, so two listings compare equal whenever they hold the same files.
    QStringList attachments() {
        return QDir(AppPaths::attachmentsDirectory()).entryList(QDir::Files, QDir::Name);
    }

    QByteArray attachment(const QString& name) {
        QFile in(AppPaths::attachmentsDirectory() + QLatin1Char('/') + name);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }

private Q_SLOTS:
    void initTestCase() {
        if (!g_server) {
            QSKIP("Xvfb is not installed (scripts/setup installs it)");
        }
        if (xclipMissing()) {
            QSKIP("xclip is not installed (scripts/setup installs it)");
        }
        // The capture must run against the real X11 clipboard of the private server, not another
        // Qt platform.
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        m_store = ClipStore::makeShared(500);
        // The third argument is the timer interval in seconds: 0.05 here, against 60.0 in
        // changeSignalRecordsEveryCopy.
        m_service = std::make_unique<ClipCaptureService>(m_store, Pasteboard::general(), 0.05);
        m_service->start();
    }

    // Runs after every test function, so no owner from one test serves the clipboard into the
    // next.
    void cleanup() {
        for (QProcess* process : std::as_const(m_programs)) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();  // by its PID
                process->waitForFinished();
            }
            delete process;
        }
        m_programs.clear();
    }

    // The service is released before the store it holds a share of.
    void cleanupTestCase() {
        m_service.reset();
        m_store.reset();
    }

    void capturesWhatOtherProgramsCopy() {
        const QString text = QStringLiteral("plain from xclip 你好");
        qint64 before = pasteboard().changeCount();
        xclip(text.toUtf8());
        QVERIFY(handledAfter(before));
        // Exactly one clip, so the store is empty when the case begins.
        QCOMPARE(history().size(), 1);
        QCOMPARE(history().first().contentType, ContentType::plainText);
        QCOMPARE(history().first().plainText, text);
        QCOMPARE(history().first().contentHash, ContentHasher::hash(text));

        // HTML alone (xclip offers one type per run): rich data without text.
        const QByteArray html = "<b>bold</b> only";
        before = pasteboard().changeCount();
        xclip(html, QStringLiteral("text/html"));
        QVERIFY(handledAfter(before));
        ClipItem newest = history().first();
        // HTML with no text is hashed as rich data alone, has no plainText, and is kept in an
        // attachment file.
        QCOMPARE(newest.contentHash, CapturedClip::fromRichDataOnly(html).contentHash);
        QCOMPARE(newest.plainText, std::nullopt);
        QVERIFY(newest.richTextPath);
        QCOMPARE(attachment(*newest.richTextPath), html);

        // HTML together with text, as browsers offer it.
        const QByteArray both = "<i>both</i>";
        before = pasteboard().changeCount();
        offerTogether({{QStringLiteral("text/html"), both}, {QStringLiteral("text/plain"), "both"}});
        QVERIFY(handledAfter(before));
        newest = history().first();
        QCOMPARE(newest.contentType, ContentType::richText);
        QCOMPARE(newest.plainText, QStringLiteral("both"));
        // The hash covers the text together with its HTML, as fromText(text, html) gives it.
        QCOMPARE(newest.contentHash, CapturedClip::fromText(QStringLiteral("both"), both).contentHash);
        QCOMPARE(attachment(*newest.richTextPath), both);

        const QByteArray png = ImageFixtures::png({9, 7}, Qt::yellow);
        before = pasteboard().changeCount();
        xclip(png, QStringLiteral("image/png"));
        QVERIFY(handledAfter(before));
        newest = history().first();
        QCOMPARE(newest.contentType, ContentType::image);
        QCOMPARE(newest.contentHash, ContentHasher::hash(png));
        QCOMPARE(newest.byteSize, png.size());
        QCOMPARE(attachment(*newest.imagePath), png);
        // A 9×7 image keeps its size in the thumbnail.
        QCOMPARE(QImage::fromData(attachment(*newest.thumbnailPath)).size(), QSize(9, 7));

        const QString dir = g_env->root();
        before = pasteboard().changeCount();
        // Two file URLs separated by CRLF. The space in "b c.txt" is percent-encoded here and must
        // come back decoded in filePaths().
        xclip((QUrl::fromLocalFile(dir + QStringLiteral("/a.txt")).toEncoded() + "\r\n" +
               QUrl::fromLocalFile(dir + QStringLiteral("/b c.txt")).toEncoded() + "\r\n"),
              QStringLiteral("text/uri-list"));
        QVERIFY(handledAfter(before));
        newest = history().first();
        QCOMPARE(newest.contentType, ContentType::file);
        QCOMPARE(newest.filePaths(), QStringList({dir + QStringLiteral("/a.txt"), dir + QStringLiteral("/b c.txt")}));

        // A password manager's secret: absorbed, no clip, no file.
        const QStringList filesBefore = attachments();
        before = pasteboard().changeCount();
        offerTogether({{QStringLiteral("text/plain"), "hunter2"},
                       {QStringLiteral("text/html"), "<p>hunter2</p>"},
                       {QStringLiteral("x-kde-passwordManagerHint"), "secret"}});
        QVERIFY(handledAfter(before));
        // A second, forced read after the change was handled must also record nothing. The five
        // clips are text, HTML, both, PNG and files, and no attachment is added.
        m_service->refreshFromPasteboard();
        QCOMPARE(history().size(), 5);
        QCOMPARE(attachments(), filesBefore);

        // The same text twice: the second copy is seen and dropped by the store.
        before = pasteboard().changeCount();
        xclip("twice");
        QVERIFY(handledAfter(before));
        before = pasteboard().changeCount();
        xclip("twice");
        QVERIFY(handledAfter(before));
        // 5 earlier clips plus one "twice". The second copy bumps changeCount and is handled, but
        // the store drops it.
        QCOMPARE(history().size(), 6);
        QCOMPARE(history().first().plainText, QStringLiteral("twice"));
    }

    void pastesBackWithoutRecordingItself() {
        // Test functions run in declaration order, so these are the clips left by
        // capturesWhatOtherProgramsCopy.
        const QList<ClipItem> stored = history();
        QVERIFY(stored.size() >= 6);
        const auto find = [&](auto predicate) {
            return *std::find_if(stored.begin(), stored.end(), predicate);
        };
        const ClipItem rich = find([](const ClipItem& c) { return c.plainText == QStringLiteral("both"); });
        const ClipItem image = find([](const ClipItem& c) { return c.contentType == ContentType::image; });

        qint64 before = pasteboard().changeCount();
        // This process becomes the clipboard owner. readBack() keeps its event loop running so it
        // can answer xclip.
        PasteService::copyToPasteboard(rich);
        QCOMPARE(readBack(), QByteArray("both"));
        const QByteArray targets = readBack(QStringLiteral("TARGETS"));
        // UTF8_STRING is the X11 text target offered for the plain text, next to text/html.
        QVERIFY2(targets.contains("text/html") && targets.contains("UTF8_STRING"), targets.constData());
        QCOMPARE(readBack(QStringLiteral("text/html")), QByteArray("<i>both</i>"));

        PasteService::copyToPasteboard(image);
        const QImage back = QImage::fromData(readBack(QStringLiteral("image/png")));
        QCOMPARE(back.size(), QSize(9, 7));

        // The plain copy offers the text alone, so text/html must vanish from TARGETS.
        PasteService::copyPlainToPasteboard(rich);
        QCOMPARE(readBack(QStringLiteral("TARGETS")).contains("text/html"), false);
        QCOMPARE(readBack(), QByteArray("both"));

        // The monitor sees the paste service's own changes. After about 20 further 50 ms polls,
        // the history is still exactly what it was.
        QVERIFY(handledAfter(before));
        QTest::qWait(1000);  // past the window, several polls later
        QCOMPARE(history(), stored);
        QCOMPARE(m_service->monitor().lastChangeCount(), pasteboard().changeCount());
    }

    void cliServesTheClipboardUntilTakenOver() {
        const ClipItem twice = history().first();
        QCOMPARE(twice.plainText, QStringLiteral("twice"));
        // With --plain --foreground, tessik-cli serves the clip's text until another program takes
        // the clipboard.
        QProcess* cli = offer(qEnvironmentVariable("TESSIK_BIN_DIR") + QStringLiteral("/tessik-cli"),
                              {QStringLiteral("copy"), uuidText(twice.id), QStringLiteral("--plain"),
                               QStringLiteral("--foreground")});
        // Retried until the CLI has become the owner, since offer() does not wait for it.
        QTRY_COMPARE_WITH_TIMEOUT(readBack(), QByteArray("twice"), 10000);
        QCOMPARE(cli->state(), QProcess::Running);  // still serving

        xclip("taken over");
        // Losing the clipboard to xclip must end the CLI cleanly, with exit code 0.
        QVERIFY(cli->waitForFinished(10000));
        QCOMPARE(cli->exitStatus(), QProcess::NormalExit);
        QCOMPARE(cli->exitCode(), 0);
        QTRY_COMPARE(readBack(), QByteArray("taken over"));
    }

    // XFixes tells of every new owner at once: copies 200 ms apart are each
    // recorded though the timer (a minute here) never fires.
    void changeSignalRecordsEveryCopy() {
        // The regular service is stopped so only the 60 s service records into the shared store.
        m_service->stop();
        // With a minute's interval, no timer poll can run during the test. Each recorded copy must
        // come from the change signal.
        ClipCaptureService signalled(m_store, Pasteboard::general(), 60.0);
        signalled.start();
        QStringList expected;
        for (int i = 0; i < 5; ++i) {
            const QString text = QStringLiteral("copy %1 of five, 200 ms apart").arg(i);
            // fetchRecent() returns newest first, so after the loop this is copy 4, copy 3, down
            // to copy 0.
            expected.prepend(text);
            // Each xclip takes the clipboard from the previous one.
            xclip(text.toUtf8());
            QTest::qWait(200);
        }
        const auto newestTexts = [&] {
            QStringList texts;
            for (const ClipItem& clip : m_store->fetchRecent(5)) {
                // A clip without text becomes an empty entry, which fails the comparison instead
                // of being skipped.
                texts.append(clip.plainText.value_or(QString()));
            }
            return texts;
        };
        // Well inside the minute of the timer; a loaded machine under the
        // sanitizers may first wait out the read deadline (3 s) of the owner
        // the previous case ended.
        QTRY_COMPARE_WITH_TIMEOUT(newestTexts(), expected, 20000);
        // The temporary service is stopped before the regular one resumes for cleanupTestCase.
        signalled.stop();
        m_service->start();
    }
};

int main(int argc, char* argv[]) {
    // The TestEnvironment is made first and reached through g_env. g_server is handed to the
    // runner, and initTestCase skips when it is still null.
    TestEnvironment env;
    g_env = &env;
    return runWithPrivateXvfb<QGuiApplication, TestRealClipboard>(argc, argv, g_server);
}

#include "tst_realclipboard.moc"
