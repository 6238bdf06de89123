/*
 * Drives the tessik-cli binary end to end as separate processes, each simulated device getting its
 * own temporary XDG tree, against two WebDAV test servers that initTestCase starts once and every
 * test shares. newDevice builds a device's folder tree, Device::environment points a child process
 * at that tree and cuts it off from the desktop session, and run starts the binary, feeds its
 * standard input and collects the exit code and output. runOnBus puts a wrapper command in front
 * of the same run. The tests then check exit codes, messages, and the files left in the device's
 * config folder and on the server.
 */
#include "tst_cloudcli.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTest>

namespace {

// Shared credentials: initTestCase starts every server with them, and the tests search outputs and
// files for the password bytes to show it never leaks. The password holds non-ASCII characters, so
// it is kept as UTF-8 bytes, and QString::fromUtf8 converts it wherever text is needed.
const QString kUser = QStringLiteral("alice");
const QByteArray kPassword = "s3cret-Pässword";

// Folder holding the keyring session configuration and scripts, fixed at build time by the
// TESSIK_FIXTURES_DIR macro.
QString fixtures() {
    return QStringLiteral(TESSIK_FIXTURES_DIR);
}

// Returns an empty array when the file cannot be opened. A missing config file therefore passes
// the "does not contain" checks and fails the "contains" checks.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Starts from the test's own environment so ordinary settings carry over, then redirects the three
// XDG folders into the device's temporary root. Two devices made by newDevice therefore never see
// each other's configuration or data.
QProcessEnvironment TestCloudCli::Device::environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), root.path() + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root.path() + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.path() + QStringLiteral("/runtime"));
    // No session bus unless a test gives one: the machine's keyring is
    // never touched.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unix:path=") + root.path() + QStringLiteral("/no-bus"));
    // With both display variables removed, the child cannot reach any graphical session of the
    // machine running the test.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return env;
}

// Device owns a QTemporaryDir, so the device's whole tree is deleted when the returned pointer is
// destroyed at the end of a test.
std::unique_ptr<TestCloudCli::Device> TestCloudCli::newDevice() {
    auto device = std::make_unique<Device>();
    // These three subfolders are the ones the XDG variables in Device::environment point at.
    for (const char* sub : {"data", "config", "runtime"}) {
        QDir(device->root.path()).mkpath(QLatin1String(sub));
    }
    // The runtime folder is made owner-only (0700).
    QFile::setPermissions(device->root.path() + QStringLiteral("/runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return device;
}

// With an empty wrapper the binary runs directly. Otherwise wrapper's first entry is the program,
// followed by the rest of the wrapper, the binary path and args. Example: wrapper
// {dbus-run-session, --config-file=X, --} with args {cloud, sync} runs dbus-run-session
// --config-file=X -- <bin>/tessik-cli cloud sync.
TestCloudCli::Result TestCloudCli::run(const Device& device, const QStringList& args, const QByteArray& input,
                                       const QStringList& wrapper) {
    // The binary's folder comes from TESSIK_BIN_DIR in the test's environment.
    const QString cli = qEnvironmentVariable("TESSIK_BIN_DIR") + QStringLiteral("/tessik-cli");
    QProcess process;
    process.setProcessEnvironment(device.environment());
    if (wrapper.isEmpty()) {
        process.setProgram(cli);
        process.setArguments(args);
    } else {
        process.setProgram(wrapper.first());
        process.setArguments(wrapper.mid(1) + QStringList{cli} + args);
    }
    process.start();
    // All input is written and the write channel closed before waiting, so a command reading a
    // password line from standard input then sees end of file.
    process.write(input);
    process.closeWriteChannel();
    Result result;
    // A run over two minutes or a crash returns a Result with exitCode -1 and empty output, which
    // fails any comparison against 0, 1 or 2. The process is killed and reaped first so it does
    // not outlive the test.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.exitCode = process.exitCode();
    // Output is decoded as UTF-8 so it can be compared with the binary's non-ASCII messages.
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

// The wrapper is dbus-run-session with the fixture bus configuration and a -- separator. When
// keyring is set, the fixture keyring script follows, and it in turn receives the binary and its
// arguments.
TestCloudCli::Result TestCloudCli::runOnBus(const Device& device, const QStringList& args, const QByteArray& input,
                                            bool keyring) {
    QStringList wrapper{QStringLiteral("dbus-run-session"),
                        QStringLiteral("--config-file=") + fixtures() + QStringLiteral("/keyring/session.conf"),
                        QStringLiteral("--")};
    if (keyring) {
        wrapper.append(fixtures() + QStringLiteral("/keyring/with-keyring.sh"));
    }
    return run(device, args, input, wrapper);
}

// Both servers must be available: a missing one fails the whole test case rather than skipping it,
// with WebDavTestServer::missing's text as the message. Each started server is then moved into the
// member matching its kind.
void TestCloudCli::initTestCase() {
    for (auto kind : {WebDavTestServer::Kind::apache, WebDavTestServer::Kind::lighttpd}) {
        const QString missing = WebDavTestServer::missing(kind);
        if (!missing.isEmpty()) {
            QFAIL(qPrintable(missing));
        }
        auto server = std::make_unique<WebDavTestServer>(kind);
        QString error;
        QVERIFY2(server->start(kUser, QString::fromUtf8(kPassword), &error), qPrintable(error));
        (kind == WebDavTestServer::Kind::apache ? m_apache : m_lighttpd) = std::move(server);
    }
}

// Both servers are stopped by destroying them, after the last test.
void TestCloudCli::cleanupTestCase() {
    m_apache.reset();
    m_lighttpd.reset();
}

// One device goes through sign-in, status, sync and sign-out. Each step is a new process, so every
// later step relies only on what the earlier ones left on disk.
void TestCloudCli::signInWithAPasswordFile() {
    const auto device = newDevice();
    const QString url = m_apache->url().toString();
    // The password arrives on standard input as one newline-terminated line.
    const Result signedIn = run(*device, {"cloud", "account", url, kUser, "--password-file"}, kPassword + "\n");
    QCOMPARE(signedIn.exitCode, 0);
    QVERIFY2(signedIn.out.contains(kUser), qPrintable(signedIn.out));
    // The password is in the owner-only file and nowhere else.
    QFileInfo file(device->passwordFile());
    QVERIFY(file.exists());
    // The mask must leave no bit set besides owner and user read and write. Qt reports the user
    // bits for the current user, so both pairs are allowed.
    QCOMPARE(file.permissions() & ~(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                                    QFileDevice::WriteUser),
             QFileDevice::Permissions());
    QVERIFY(!readFile(device->configFile()).contains(kPassword));
    QVERIFY(readFile(device->configFile()).contains("cloudServerURL"));
    QVERIFY(!signedIn.out.toUtf8().contains(kPassword) && !signedIn.err.toUtf8().contains(kPassword));

    // --json placed before the subcommand makes status print a JSON object, whose keys are checked
    // next.
    const Result status = run(*device, {"--json", "cloud", "status"});
    QCOMPARE(status.exitCode, 0);
    const QJsonObject object = QJsonDocument::fromJson(status.out.toUtf8()).object();
    QCOMPARE(object.value("serverURL").toString(), url);
    QCOMPARE(object.value("userName").toString(), kUser);
    // Signing in alone leaves favourite sync off; twoDevicesShareOneAccount turns it on with cloud
    // enable.
    QCOMPARE(object.value("favoriteCloudSyncEnabled").toBool(), false);

    // A sync run works with the kept password; then signing out forgets it.
    const Result synced = run(*device, {"cloud", "sync"});
    QCOMPARE(synced.exitCode, 0);
    QCOMPARE(synced.out.trimmed(), QStringLiteral("已同步"));
    QVERIFY(!synced.err.toUtf8().contains(kPassword));
    QCOMPARE(run(*device, {"cloud", "logout"}).exitCode, 0);
    QVERIFY(!QFile::exists(device->passwordFile()));
    QVERIFY(!readFile(device->configFile()).contains("cloudServerURL"));
    const Result signedOut = run(*device, {"cloud", "sync"});
    // After logout, sync fails with exit code 1 and reports on standard output, not standard
    // error.
    QCOMPARE(signedOut.exitCode, 1);
    QCOMPARE(signedOut.out.trimmed(), QStringLiteral("请登录云端账户"));
    QVERIFY(run(*device, {"cloud", "status"}).out.contains(QStringLiteral("last-status\t请登录云端账户")));
}

// Every case runs on the same fresh device; after all of them, the device must still hold no
// account.
void TestCloudCli::signInFailures() {
    const auto device = newDevice();
    // Binds an ephemeral loopback port and closes the listener when the block ends, so the port
    // very likely has no listener and a connection to it fails.
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        closedPort = probe.serverPort();
    }
    // says is searched for in standard error, and exit is the expected status: 2 only for the call
    // that lacks a user argument, 1 for the others.
    struct Case {
        QStringList args;
        QByteArray input;
        QString says;
        int exit;
    };
    // Cases in order: a wrong password, the closed port, an ftp address, no --password-file with
    // empty input, and no user argument.
    const QList<Case> cases{
        {{"cloud", "account", m_apache->url().toString(), kUser, "--password-file"}, "wrong\n", "用户名或密码错误", 1},
        {{"cloud", "account", QStringLiteral("http://127.0.0.1:%1/").arg(closedPort), kUser, "--password-file"},
         kPassword + "\n", "无法连接服务器", 1},
        {{"cloud", "account", "ftp://example.invalid/", kUser, "--password-file"}, kPassword + "\n", "服务器地址无效", 1},
        {{"cloud", "account", m_apache->url().toString(), kUser}, "", "no password", 1},
        {{"cloud", "account", m_apache->url().toString()}, kPassword + "\n", "URL and a USER", 2},
    };
    for (const Case& c : cases) {
        const Result result = run(*device, c.args, c.input);
        QCOMPARE(result.exitCode, c.exit);
        QVERIFY2(result.err.contains(c.says), qPrintable(result.err));
        QVERIFY(!result.err.toUtf8().contains(kPassword));
    }
    // Nothing was kept by any of them.
    QVERIFY(!readFile(device->configFile()).contains("cloudServerURL"));
    QVERIFY(!QFile::exists(device->passwordFile()));
}

// Without a Secret Service the password is not stored anywhere unless the
// user asks for the file; the line says how.
void TestCloudCli::refusedWithoutASecretService() {
    const auto device = newDevice();
    // runOnBus with keyring false gives the command a session bus with no keyring on it.
    const Result refused =
        runOnBus(*device, {"cloud", "account", m_apache->url().toString(), kUser}, kPassword + "\n", false);
    QCOMPARE(refused.exitCode, 1);
    QVERIFY2(refused.err.contains(QStringLiteral("--password-file")), qPrintable(refused.err));
    QVERIFY(!readFile(device->configFile()).contains("cloudServerURL"));
    QVERIFY(!QFile::exists(device->passwordFile()));
}

void TestCloudCli::theKeyringKeepsThePassword() {
    const auto device = newDevice();
    // One session: sign in (the keyring keeps the password), then a sync
    // run reads it back from the keyring.
    const QString script = QStringLiteral(
        "printf '%s\\n' \"$PASSWORD\" | \"$CLI\" cloud account \"$URL\" alice || exit 10; "
        "\"$CLI\" cloud enable || exit 11; \"$CLI\" cloud sync");
    // Values reach the script through environment variables rather than being pasted into its
    // text, so the non-ASCII password and the paths need no shell quoting. The exit codes 10 and
    // 11 show which step failed.
    QProcess process;
    QProcessEnvironment env = device->environment();
    env.insert(QStringLiteral("PASSWORD"), QString::fromUtf8(kPassword));
    env.insert(QStringLiteral("URL"), m_apache->url().toString());
    env.insert(QStringLiteral("CLI"), qEnvironmentVariable("TESSIK_BIN_DIR") + QStringLiteral("/tessik-cli"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral("dbus-run-session"),
                  {QStringLiteral("--config-file=") + fixtures() + QStringLiteral("/keyring/session.conf"),
                   QStringLiteral("--"), fixtures() + QStringLiteral("/keyring/with-keyring.sh"), QStringLiteral("sh"),
                   QStringLiteral("-c"), script});
    // A timeout fails the test here; the exit code is only checked after a finished run.
    QVERIFY(process.waitForFinished(120000));
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    const QString err = QString::fromUtf8(process.readAllStandardError());
    QVERIFY2(process.exitCode() == 0, qPrintable(out + err));
    QVERIFY(out.contains(QStringLiteral("已同步")));
    // With the keyring in use, neither the password file nor the config holds the password.
    QVERIFY(!QFile::exists(device->passwordFile()));
    QVERIFY(!readFile(device->configFile()).contains(kPassword));
    QVERIFY(!(out + err).toUtf8().contains(kPassword));
    // At least one file under the device's XDG data folder shows that the keyring stored its data
    // inside the device tree.
    QVERIFY(QDir(device->root.path() + QStringLiteral("/data/keyrings")).entryList(QDir::Files).size() >= 1);
    // Outside that session the keyring is gone with its daemon: the next
    // run cannot read the password and says so.
    const Result later = run(*device, {"cloud", "sync"});
    QCOMPARE(later.exitCode, 1);
    // Either of two messages is accepted, as long as the exit code is 1.
    QVERIFY(later.out.startsWith(QStringLiteral("同步失败: ")) || later.out.startsWith(QStringLiteral("请登录")));
}

// Runs the test once per server; the tag string selects m_apache or m_lighttpd.
void TestCloudCli::twoDevicesShareOneAccount_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("apache") << QStringLiteral("apache");
    QTest::newRow("lighttpd") << QStringLiteral("lighttpd");
}

// A favourite made on one device appears with its clip on the other after
// a run; a favourite removed with sync on leaves the server at once.
void TestCloudCli::twoDevicesShareOneAccount() {
    QFETCH(QString, kind);
    // Any kind other than apache picks lighttpd.
    WebDavTestServer& server = kind == QLatin1String("apache") ? *m_apache : *m_lighttpd;
    const auto a = newDevice();
    const auto b = newDevice();
    // Both devices sign in to the same account and turn favourite sync on, which the later
    // commands rely on to push their changes to the server at once.
    for (const Device* device : {a.get(), b.get()}) {
        QCOMPARE(run(*device, {"cloud", "account", server.url().toString(), kUser, "--password-file"}, kPassword + "\n")
                     .exitCode,
                 0);
        QCOMPARE(run(*device, {"cloud", "enable"}).exitCode, 0);
    }
    const QString text = QStringLiteral("分享的文字 %1").arg(kind);
    // add prints the new clip's id and category add prints the new category's id; trimmed drops
    // the trailing newline.
    const QString clipId = run(*a, {"add", text}).out.trimmed();
    const QString categoryId = run(*a, {"category", "add", "共享"}).out.trimmed();
    QCOMPARE(run(*a, {"favorite", "add", clipId, categoryId}).exitCode, 0);
    // The category and the favourite went to the server with the commands.
    const QString zone = server.userFolder() + QStringLiteral("tessik/tessik_favorites/");
    QVERIFY(QFile::exists(zone + QStringLiteral("FavoriteCategory/") + categoryId + QStringLiteral(".json")));
    QCOMPARE(QDir(zone + QStringLiteral("FavoriteItem")).entryList(QDir::Files).size(), 1);

    const Result synced = run(*a, {"cloud", "sync"});
    QCOMPARE(synced.out.trimmed(), QStringLiteral("已同步"));
    QCOMPARE(synced.exitCode, 0);
    // b never had the clip locally; after its sync, the category, the favourite and the clip text
    // are read back through b's own commands.
    const Result received = run(*b, {"cloud", "sync"});
    QCOMPARE(received.out.trimmed(), QStringLiteral("已同步"));
    QVERIFY(run(*b, {"categories"}).out.contains(categoryId + QStringLiteral("\t共享")));
    QVERIFY(run(*b, {"favorites", categoryId}).out.contains(text));
    // show's output is compared untrimmed, so it must be exactly the text with no trailing
    // newline.
    QCOMPARE(run(*b, {"show", clipId}).out, text);

    // Removing it on b deletes its record on the server.
    QCOMPARE(run(*b, {"favorite", "remove", clipId, categoryId}).exitCode, 0);
    // With sync enabled, the server file is already gone when the remove command returns, before
    // any sync run.
    QCOMPARE(QDir(zone + QStringLiteral("FavoriteItem")).entryList(QDir::Files).size(), 0);
}

// No GUI application object is created: the tests only drive child processes and servers.
QTEST_GUILESS_MAIN(TestCloudCli)
