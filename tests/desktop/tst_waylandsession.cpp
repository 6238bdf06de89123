// The real tessik on a Wayland-only session: a headless sway started by this
// test (no X server anywhere), wl-copy and wl-paste as the other programs,
// tessik-cli reading the history back and copying clips out. Every process
// started here is stopped by its PID.
#include "ChildProcesses.h"
#include "WaylandCompositor.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

QString binary(const char* name) {
    return qEnvironmentVariable("TESSIK_BIN_DIR") + QLatin1Char('/') + QString::fromLatin1(name);
}

} // namespace

class TestWaylandSession : public QObject {
    Q_OBJECT

    std::unique_ptr<WaylandCompositor> m_compositor;
    std::unique_ptr<QTemporaryDir> m_home;
    ChildProcesses m_children;

    // Own data and config folders, the compositor, and nothing of X11.
    QProcessEnvironment environment() const {
        QProcessEnvironment env = m_compositor->environment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home->filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home->filePath(QStringLiteral("config")));
        return env;
    }

    QProcess* start(const QString& program, const QStringList& args) {
        return m_children.start(program, args, environment());
    }

    QByteArray run(const QString& program, const QStringList& args, const QByteArray& input = QByteArray()) {
        QProcess* process = start(program, args);
        if (!input.isNull()) {
            process->write(input);
            process->closeWriteChannel();
        }
        if (!process->waitForFinished(15000)) {
            return "<did not finish>";
        }
        return process->readAllStandardOutput();
    }

    QProcess* wlCopy(const QByteArray& bytes, const QString& type = QStringLiteral("text/plain;charset=utf-8")) {
        QProcess* copy = start(QStringLiteral("wl-copy"), {QStringLiteral("--foreground"), QStringLiteral("--type"), type});
        copy->waitForStarted();
        copy->write(bytes);
        copy->waitForBytesWritten(5000);  // the caller may wait on another process next
        copy->closeWriteChannel();
        return copy;
    }

    QJsonArray listed() {
        return QJsonDocument::fromJson(run(binary("tessik-cli"), {QStringLiteral("--json"), QStringLiteral("list")}))
            .array();
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(WaylandCompositor::hasWlClipboard(), "wl-clipboard is not installed (scripts/setup installs it)");
        m_compositor = std::make_unique<WaylandCompositor>(WaylandCompositor::Kind::Sway);
        if (const QString problem = m_compositor->start(); !problem.isEmpty()) {
            QSKIP(qPrintable(QStringLiteral("sway cannot run here: ") + problem));
        }
    }

    void init() { m_home = std::make_unique<QTemporaryDir>(); }

    void cleanup() {
        m_children.stopAll();
        m_home.reset();
    }

    void cleanupTestCase() { m_compositor.reset(); }

    // tessik --headless records every copy of another program, with no
    // window and no focus, and keeps it after the stop.
    void headlessRecordsInTheBackground() {
        QProcess* tessik = start(binary("tessik"), {QStringLiteral("--headless"), QStringLiteral("--discovery"),
                                                    QStringLiteral("none")});
        QString log;
        const auto logged = [&](const QString& text) {
            log += QString::fromUtf8(tessik->readAllStandardError());
            return log.count(text);
        };
        QTRY_VERIFY2_WITH_TIMEOUT(logged(QStringLiteral("recording the clipboard")) == 1, qPrintable(log), 15000);

        const QList<QByteArray> texts{"first copy", "第二 copy", "third\nwith a line break"};
        for (const QByteArray& text : texts) {
            wlCopy(text);
            const int expected = static_cast<int>(texts.indexOf(text)) + 1;
            QTRY_VERIFY2_WITH_TIMEOUT(logged(QStringLiteral("Recorded ")) == expected, qPrintable(log), 10000);
        }
        QImage image(9, 7, QImage::Format_RGB32);
        image.fill(Qt::darkRed);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        wlCopy(png, QStringLiteral("image/png"));
        QTRY_VERIFY2_WITH_TIMEOUT(logged(QStringLiteral("Recorded image clip")) == 1, qPrintable(log), 10000);

        QCOMPARE(::kill(static_cast<pid_t>(tessik->processId()), SIGTERM), 0);
        QVERIFY(tessik->waitForFinished(10000));
        logged(QString());
        QVERIFY2(tessik->exitCode() == 0, qPrintable(log));

        const QJsonArray clips = listed();
        QCOMPARE(clips.size(), texts.size() + 1);
        QCOMPARE(clips.at(0).toObject().value(QStringLiteral("contentType")).toString(), QStringLiteral("image"));
        for (qsizetype i = 0; i < texts.size(); ++i) {
            QCOMPARE(clips.at(texts.size() - i).toObject().value(QStringLiteral("plainText")).toString(),
                     QString::fromUtf8(texts.at(i)));
        }
    }

    // A compositor that lets no program watch the clipboard (here a headless
    // phoc, which has no seat for a clipboard; GNOME has no data control):
    // tessik says so in one line and keeps running.
    void saysWhenTheCompositorAllowsNoBackgroundReads() {
        WaylandCompositor phoc(WaylandCompositor::Kind::Phoc);
        if (const QString problem = phoc.start(); !problem.isEmpty()) {
            QSKIP(qPrintable(QStringLiteral("phoc cannot run here: ") + problem));
        }
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), phoc.socketPath());
        QProcess* tessik = m_children.start(binary("tessik"), {QStringLiteral("--headless"), QStringLiteral("--discovery"),
                                                              QStringLiteral("none")},
                                            env);
        QString log;
        const auto logged = [&](const QString& text) {
            log += QString::fromUtf8(tessik->readAllStandardError());
            return log.count(text);
        };
        QTRY_VERIFY2_WITH_TIMEOUT(logged(QStringLiteral("recording the clipboard")) == 1, qPrintable(log), 15000);
        QCOMPARE(logged(QStringLiteral("lets no program read the clipboard in the background")), 1);
        QTest::qWait(500);
        QCOMPARE(tessik->state(), QProcess::Running);
        QCOMPARE(::kill(static_cast<pid_t>(tessik->processId()), SIGTERM), 0);
        QVERIFY(tessik->waitForFinished(10000));
        QCOMPARE(tessik->exitCode(), 0);
    }

    // tessik-cli copy puts a clip on the Wayland clipboard and serves it
    // until another program copies; wl-paste gets it in full or as text.
    void cliCopyReachesOtherPrograms() {
        const QString id = QString::fromUtf8(
            run(binary("tessik-cli"), {QStringLiteral("add"), QStringLiteral("从 tessik 复制")}).trimmed());
        QCOMPARE(id.size(), 36);
        QProcess* copy = start(binary("tessik-cli"), {QStringLiteral("copy"), id, QStringLiteral("--foreground")});
        QByteArray pasted;
        QTRY_COMPARE_WITH_TIMEOUT((pasted = run(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline")})),
                                  QByteArray("从 tessik 复制"), 10000);
        QCOMPARE(run(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline"), QStringLiteral("--type"),
                                                  QStringLiteral("text/plain;charset=utf-8")}),
                 QByteArray("从 tessik 复制"));
        QVERIFY(copy->state() == QProcess::Running);
        // Another program's copy ends the serving process.
        wlCopy("someone else");
        QVERIFY2(copy->waitForFinished(10000), copy->readAllStandardError().constData());
        QCOMPARE(copy->exitCode(), 0);
        QCOMPARE(run(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline")}), QByteArray("someone else"));
    }
};

QTEST_GUILESS_MAIN(TestWaylandSession)
#include "tst_waylandsession.moc"
