// build/bin/tessik --headless end to end: a private Xvfb, xclip as the
// program that copies, tessik-cli reading the history back, and the stop by
// SIGTERM or SIGINT. Every process started here is stopped by its PID.
#include "ChildProcesses.h"
#include "XvfbTestMain.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QLocalServer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

// Handed to runWithPrivateXvfb in main; the X11 cases skip while it stays null and otherwise take
// the private display from it.
XvfbServer* g_server = nullptr;

QString binary(const char* name) {
    // Joins TESSIK_BIN_DIR and the program name, so each run starts the binary from that folder by
    // its full path.
    return qEnvironmentVariable("TESSIK_BIN_DIR") + QLatin1Char('/') + QString::fromLatin1(name);
}

QByteArray pngBytes() {
    // A 12 by 8 image of one colour encoded as PNG in memory; the bytes are kept so the recorded
    // attachment can be compared with them byte for byte.
    QImage image(12, 8, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

class TestHeadless : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_home;
    // Every process goes through it, so cleanup can stop each one by its PID, xclip instances
    // still serving the clipboard included.
    ChildProcesses m_children;

    // Own data, config and runtime folders, and no display unless given.
    QProcessEnvironment environment(const QString& display = QString()) const {
        // Starts from the test's own environment and drops the three display variables, so a child
        // reaches a clipboard only through the display passed here. The XDG folders point into the
        // per-test home, which lets tessik and tessik-cli share one history that is discarded with
        // m_home.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
            env.remove(QString::fromLatin1(name));
        }
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home->filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home->filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home->filePath(QStringLiteral("runtime")));
        // A display also forces the xcb platform, so Qt does not choose another one from the host.
        if (!display.isEmpty()) {
            env.insert(QStringLiteral("DISPLAY"), display);
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        }
        return env;
    }

    QProcess* start(const QString& program, const QStringList& args, const QProcessEnvironment& env) {
        return m_children.start(program, args, env);
    }

    // xclip takes the clipboard over and serves `bytes` until the next copy.
    void copyWithXclip(const QByteArray& bytes, const QString& type = QString()) {
        // With -quiet xclip stays in the foreground, reads the bytes from standard input and then
        // keeps serving the selection until another program takes it over; its process stays
        // running until cleanup stops it.
        QStringList args{QStringLiteral("-quiet"), QStringLiteral("-selection"),
                         QStringLiteral("clipboard")};
        // With a type, xclip offers the bytes under that target, as for image/png below; without
        // one it offers text.
        if (!type.isEmpty()) {
            args << QStringLiteral("-t") << type;
        }
        QProcess* xclip = start(QStringLiteral("xclip"), args, environment(g_server->display()));
        xclip->setStandardOutputFile(QProcess::nullDevice());
        QVERIFY(xclip->waitForStarted());
        xclip->write(bytes);
        // Closing the write channel ends standard input, which lets xclip stop reading and take
        // the selection.
        xclip->closeWriteChannel();
    }

    // (exit code, standard error) of a run that ends by itself.
    std::pair<int, QString> runToEnd(const QString& program, const QStringList& args,
                                     const QProcessEnvironment& env, QByteArray* output = nullptr) {
        QProcess* process = start(program, args, env);
        // Waits up to 30 seconds; a timeout and a crash both give -1 so neither is mistaken for a
        // real exit code.
        if (!process->waitForFinished(30000)) {
            return {-1, QStringLiteral("did not finish")};
        }
        // Standard output is read only when the caller asks for it.
        if (output) {
            *output = process->readAllStandardOutput();
        }
        return {process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1,
                QString::fromUtf8(process->readAllStandardError())};
    }

private Q_SLOTS:
    void init() {
        // A fresh home for each test function and each data row, since init runs before every one
        // of them.
        m_home = std::make_unique<QTemporaryDir>();
        QDir(m_home->path()).mkpath(QStringLiteral("runtime"));
        // The runtime folder is made owner-only, the mode the XDG base directory rules require and
        // Qt checks before using it.
        QFile::setPermissions(m_home->filePath(QStringLiteral("runtime")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void cleanup() {
        // Children are stopped before the home is removed, so none of them still writes into
        // folders being deleted.
        m_children.stopAll();
        m_home.reset();
    }

    void usage_data() {
        // code is the expected exit code, 2 for argument errors and 0 for help and version; says
        // is a piece of standard error, and an empty says matches any output.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("says");
        QTest::newRow("unknown argument") << QStringList({"--window"}) << 2 << "unknown argument \"--window\"";
        QTest::newRow("bad port") << QStringList({"--headless", "--sync-port", "0"}) << 2 << "--sync-port needs";
        QTest::newRow("two window options") << QStringList({"--show", "--toggle"}) << 2 << "go alone";
        QTest::newRow("headless has no window") << QStringList({"--headless", "--toggle"}) << 2
                                                << "--headless has no window";
        QTest::newRow("help") << QStringList({"--help"}) << 0 << "";
        QTest::newRow("version") << QStringList({"--version"}) << 0 << "";
    }

    void usage() {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, says);
        QByteArray output;
        const auto [exitCode, error] = runToEnd(binary("tessik"), args, environment(), &output);
        QCOMPARE(exitCode, code);
        QVERIFY2(error.contains(says), qPrintable(error));
        if (code != 0) {
            // One line and a hint, not the whole help.
            QCOMPARE(error.count(QLatin1Char('\n')), 2);
            QVERIFY2(error.endsWith(QStringLiteral("Run \"tessik --help\" for the options.\n")), qPrintable(error));
        } else if (args.contains(QStringLiteral("--version"))) {
            // The version line goes to standard output and must match the TESSIK_VERSION the build
            // defines.
            QCOMPARE(output, QByteArray("tessik " TESSIK_VERSION "\n"));
        } else {
            QVERIFY(output.startsWith("usage: tessik"));
        }
    }

    void refusesWithoutAClipboard_data() {
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("says");
        // Each row names one variable to add to the display-free environment; this first row adds
        // none.
        QTest::newRow("no display named") << "" << "" << "neither DISPLAY nor WAYLAND_DISPLAY";
        QTest::newRow("an X11 display nobody serves") << "DISPLAY" << ":4711" << "does not answer";
        QTest::newRow("xcb without a display") << "QT_QPA_PLATFORM" << "xcb" << "DISPLAY is not set";
        QTest::newRow("a Wayland socket that is not there")
            << "WAYLAND_DISPLAY" << "wayland-none" << "does not answer";
    }

    void refusesWithoutAClipboard() {
        QFETCH(QString, variable);
        QFETCH(QString, value);
        QFETCH(QString, says);
        QProcessEnvironment env = environment();
        if (!variable.isEmpty()) {
            env.insert(variable, value);
        }
        const auto [exitCode, error] = runToEnd(binary("tessik"), {QStringLiteral("--headless")}, env);
        // Exit code 1, a single line with a fixed prefix, and no clips.sqlite in the data folder:
        // tessik gives up before it opens the history.
        QCOMPARE(exitCode, 1);
        QVERIFY2(error.startsWith(QStringLiteral("tessik: no clipboard can be reached: ")), qPrintable(error));
        QVERIFY2(error.contains(says), qPrintable(error));
        QCOMPARE(error.count(QLatin1Char('\n')), 1);
        QVERIFY(!QDir(m_home->filePath(QStringLiteral("data/tessik"))).exists(QStringLiteral("clips.sqlite")));
    }

    // A compositor that answers, with no X11 server beside it: Qt would try
    // X11 and abort unless its Wayland plugin is there.
    void waylandOnlyNeedsQtsWaylandPlugin() {
        const QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms"));
        // With the Wayland plugin installed tessik would really talk Wayland over the bare socket,
        // so the case only holds without it.
        if (!platforms.entryList({QStringLiteral("libqwayland*")}, QDir::Files).isEmpty()) {
            QSKIP("Qt's Wayland plugin is installed: tessik would speak Wayland to the test's socket");
        }
        QLocalServer compositor;
        // A bare local socket where XDG_RUNTIME_DIR and WAYLAND_DISPLAY below lead; it accepts
        // connections without speaking the protocol.
        QVERIFY(compositor.listen(m_home->filePath(QStringLiteral("runtime/wayland-test"))));
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-test"));
        const auto [exitCode, error] = runToEnd(binary("tessik"), {QStringLiteral("--headless")}, env);
        QCOMPARE(exitCode, 1);
        QVERIFY2(error.contains(QStringLiteral("Wayland platform plugin is not installed")), qPrintable(error));
    }

    // Everything copied while it runs is in the history after the stop, and
    // the process ends cleanly.
    void recordsUntilStopped_data() {
        QTest::addColumn<int>("signal");
        // Both signals must lead to the same clean stop.
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
    }

    void recordsUntilStopped() {
        QFETCH(int, signal);
        if (!g_server) {
            QSKIP("Xvfb is not installed (scripts/setup installs it)");
        }
        if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty()) {
            QSKIP("xclip is not installed (scripts/setup installs it)");
        }
        const QProcessEnvironment env = environment(g_server->display());
        QProcess* tessik = start(binary("tessik"), {QStringLiteral("--headless")}, env);
        QString log;
        // Appends whatever standard error has arrived and counts text in the whole log so far; the
        // QTRY macros call it repeatedly while polling.
        const auto logged = [&](const QString& text) {
            log += QString::fromUtf8(tessik->readAllStandardError());
            return log.count(text);
        };
        // Copying waits for this line, since a copy made before tessik watches the clipboard would
        // be missed.
        QTRY_VERIFY2_WITH_TIMEOUT(logged(QStringLiteral("recording the clipboard")) == 1, qPrintable(log),
                                  15000);

        const QStringList texts{QStringLiteral("first copy"), QStringLiteral("第二 copy"),
                                QStringLiteral("third\nwith a line break"), QStringLiteral("fourth")};
        for (const QString& text : texts) {
            copyWithXclip(text.toUtf8());
            // indexOf gives the loop position because the four texts differ: after copy n, exactly
            // n Recorded lines must be there. The wait matters because the next xclip takes the
            // selection away from the previous one.
            const int expected = static_cast<int>(texts.indexOf(text)) + 1;
            QTRY_VERIFY2_WITH_TIMEOUT(logged(QStringLiteral("Recorded ")) == expected, qPrintable(log), 10000);
        }
        const QByteArray png = pngBytes();
        copyWithXclip(png, QStringLiteral("image/png"));
        // The image line also starts with Recorded, so it is counted by its own text once the text
        // loop is done.
        QTRY_VERIFY2_WITH_TIMEOUT(logged(QStringLiteral("Recorded image clip")) == 1, qPrintable(log), 10000);
        QVERIFY2(!log.contains(QStringLiteral("first copy")), "clip contents stay out of the log");

        // kill sends the chosen signal directly, as QProcess::terminate could only send SIGTERM.
        QCOMPARE(::kill(static_cast<pid_t>(tessik->processId()), signal), 0);
        QVERIFY(tessik->waitForFinished(10000));
        // Drains what tessik wrote before exiting, so the stopped check sees its last lines.
        logged(QString());
        QCOMPARE(tessik->exitStatus(), QProcess::NormalExit);
        // A normal exit with code 0 shows the signal was handled rather than left to end the
        // process.
        QVERIFY2(tessik->exitCode() == 0, qPrintable(log));
        QVERIFY2(log.contains(QStringLiteral("stopped")), qPrintable(log));

        QByteArray listed;
        // tessik-cli runs without a display and reads the same history through the shared
        // XDG_DATA_HOME.
        const auto [exitCode, error] =
            runToEnd(binary("tessik-cli"), {QStringLiteral("--json"), QStringLiteral("list")}, environment(),
                     &listed);
        QVERIFY2(exitCode == 0, qPrintable(error));
        const QJsonArray clips = QJsonDocument::fromJson(listed).array();
        // Newest first: the image is at index 0 and text i at texts.size() - i, so with four texts
        // first copy sits at 4 and fourth at 1.
        QCOMPARE(clips.size(), texts.size() + 1);
        const QJsonObject image = clips.at(0).toObject();
        QCOMPARE(image.value(QStringLiteral("contentType")).toString(), QStringLiteral("image"));
        // imagePath is relative to the attachments folder, and the file must hold exactly the PNG
        // bytes that were copied.
        QFile imageFile(m_home->filePath(QStringLiteral("data/tessik/attachments/")) +
                        image.value(QStringLiteral("imagePath")).toString());
        QVERIFY(imageFile.open(QIODevice::ReadOnly));
        QCOMPARE(imageFile.readAll(), png);
        for (qsizetype i = 0; i < texts.size(); ++i) {
            QCOMPARE(clips.at(texts.size() - i).toObject().value(QStringLiteral("plainText")).toString(),
                     texts.at(i));
        }
    }

    // The history is private: an installation whose folders and files an
    // earlier version made readable by everyone is corrected at start-up, and
    // everything written afterwards (database, journal, attachments) is the
    // owner's only.
    void dataFolderIsPrivate() {
        if (!g_server) {
            QSKIP("Xvfb is not installed (scripts/setup installs it)");
        }
        if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty()) {
            QSKIP("xclip is not installed (scripts/setup installs it)");
        }
        const QString data = m_home->filePath(QStringLiteral("data/tessik"));
        // tessik-cli add creates the history before tessik starts, so there is a database to
        // loosen.
        const auto [added, addError] =
            runToEnd(binary("tessik-cli"), {QStringLiteral("add"), QStringLiteral("from before")}, environment());
        QVERIFY2(added == 0, qPrintable(addError));
        // An extra folder and an empty file under attachments stand for what an earlier install
        // left; they must be corrected too, not only what tessik writes itself.
        QDir(data).mkpath(QStringLiteral("attachments/old"));
        QFile old(data + QStringLiteral("/attachments/old.png"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.close();
        // 0644 for files and 0755 for folders, readable by group and others.
        const auto open = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                          QFileDevice::ReadOther;
        const auto openFolder = open | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
        QStringList everything{data};
        // Hidden entries are included, so files beside the database are loosened here and checked
        // afterwards as well.
        QDirIterator entries(data, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (entries.hasNext()) {
            everything.append(entries.next());
        }
        for (const QString& path : everything) {
            QVERIFY(QFile::setPermissions(path, QFileInfo(path).isDir() ? openFolder : open));
        }

        QProcess* tessik = start(binary("tessik"), {QStringLiteral("--headless")}, environment(g_server->display()));
        QString log;
        const auto logged = [&](const QString& text) {
            log += QString::fromUtf8(tessik->readAllStandardError());
            return log.count(text);
        };
        QTRY_VERIFY2_WITH_TIMEOUT(logged(QStringLiteral("recording the clipboard")) == 1, qPrintable(log), 15000);
        // One image clip makes tessik write an attachment while it runs after the correction.
        copyWithXclip(pngBytes(), QStringLiteral("image/png"));
        QTRY_VERIFY2_WITH_TIMEOUT(logged(QStringLiteral("Recorded image clip")) == 1, qPrintable(log), 10000);
        QCOMPARE(::kill(static_cast<pid_t>(tessik->processId()), SIGTERM), 0);
        QVERIFY(tessik->waitForFinished(10000));

        const auto privateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                                 QFileDevice::WriteUser;
        const auto privateFolder = privateFile | QFileDevice::ExeOwner | QFileDevice::ExeUser;
        int files = 0;
        QStringList checked{data};
        QDirIterator after(data, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (after.hasNext()) {
            checked.append(after.next());
        }
        for (const QString& path : checked) {
            const QFileInfo info(path);
            // Folders are checked but not counted.
            files += info.isFile() ? 1 : 0;
            QVERIFY2(QFile::permissions(path) == (info.isDir() ? privateFolder : privateFile), qPrintable(path));
        }
        QVERIFY2(files >= 4, qPrintable(checked.join(QLatin1Char(' '))));  // database, old file, image, thumbnail
    }
};

int main(int argc, char* argv[]) {
    // Runs TestHeadless under QCoreApplication, passing g_server so the X11 cases can tell whether
    // a private Xvfb is there.
    return runWithPrivateXvfb<QCoreApplication, TestHeadless>(argc, argv, g_server);
}

#include "tst_headless.moc"
