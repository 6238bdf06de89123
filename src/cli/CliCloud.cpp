// tessik-cli cloud: the cloud account, the favourite sync switch, a full
// sync run, and the mirror of favourite changes made from the command line.
#include "Cli.h"

#include "cli/CliCloud.h"
#include "cli/CliSupport.h"
#include "cloud/CloudDefaults.h"
#include "cloud/CloudPasswords.h"
#include "favorites/FavoriteCloudSync.h"
#include "favorites/FavoriteStore.h"
#include "platform/IOSAppPreferences.h"
#include "platform/Logging.h"
#include "store/ClipStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

namespace tessik {

using namespace cli;

namespace {

// Runs the event loop until `done` says so (checked after each event), at
// most `seconds`.
bool waitUntil(const std::function<bool()>& done, int seconds) {
    // The clock bounds the wait. The timer below is what actually runs the checks.
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer tick;
    // The check runs on each tick of the 5 ms timer, not on every event. With seconds = 5, the
    // loop quits on the first tick after 5000 ms, even if the condition is still false.
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (done() || clock.elapsed() > seconds * 1000) {
            loop.quit();
        }
    });
    tick.start(5);
    // If the condition already holds, the loop is never entered, so an immediate success costs no
    // tick.
    if (!done()) {
        loop.exec();
    }
    // The result is the condition's state at return, so a caller can tell a timeout (false) from
    // completion.
    return done();
}

QString yesNo(bool value) {
    return value ? QStringLiteral("yes") : QStringLiteral("no");
}

bool accountSet() {
    return IOSAppPreferences::cloudServerURL() && IOSAppPreferences::cloudUserName();
}

} // namespace

// CloudMirror stays empty unless the favourite sync preference is on and both a server URL and a
// user name are stored. In that case sync() returns null, and finish() returns at once.
CloudMirror::CloudMirror() {
    if (!IOSAppPreferences::favoriteCloudSyncEnabled() || !accountSet()) {
        return;
    }
    // The account is created first because the service is given its raw pointer. m_account is
    // declared before m_sync, so m_sync is destroyed first and never outlives the account.
    m_account = std::make_unique<CloudAccount>(CloudDefaults::completeBackend({}));
    m_sync = std::make_unique<FavoriteCloudSync>(CloudDefaults::makeService(m_account.get()));
}

CloudMirror::~CloudMirror() {
    finish();
}

// When nothing is pending, no event loop runs at all. Otherwise it waits up to kWaitSeconds (5 s)
// for the count to reach zero.
void CloudMirror::finish() {
    if (m_sync && m_sync->pendingChanges() > 0 &&
        !waitUntil([this] { return m_sync->pendingChanges() == 0; }, kWaitSeconds)) {
        // A slow server does not hold the command: the next full run
        // uploads what is still local.
        qCWarning(lcTessik, "Favorite cloud change: not sent within %d s, left for the next full sync",
                  kWaitSeconds);
    }
}

int Cli::cloud(const QStringList& args) {
    // The enable and disable entries are lambdas that bind the bool, because Subcommand takes only
    // the Cli and the remaining arguments.
    return dispatch(*this, QStringLiteral("cloud"), args,
                    {{QStringLiteral("account"), &Cli::cloudAccount},
                     {QStringLiteral("logout"), &Cli::cloudLogout},
                     {QStringLiteral("enable"), [](Cli& cli, const QStringList& a) { return cli.cloudEnable(a, true); }},
                     {QStringLiteral("disable"), [](Cli& cli, const QStringList& a) { return cli.cloudEnable(a, false); }},
                     {QStringLiteral("sync"), &Cli::cloudSync},
                     {QStringLiteral("status"), &Cli::cloudStatus}});
}

int Cli::cloudAccount(const QStringList& arguments) {
    QStringList args = arguments;
    // The flag is removed before counting, so it may appear anywhere and any number of times. Only
    // URL and USER are left to count.
    const bool passwordFile = args.removeAll(QStringLiteral("--password-file")) > 0;
    expectCount(args, 2, "cloud account needs a URL and a USER (and the password on standard input)");
    // One line: the password, without its line break.
    char buffer[4096];
    QByteArray line;
    // Only the first line of standard input is read. If there is no input, line stays empty and
    // the password check below fails.
    if (std::fgets(buffer, sizeof buffer, m_in)) {
        line = buffer;
    }
    // Both line-break characters are stripped repeatedly, so "secret\r\n" becomes "secret".
    while (line.endsWith('\n') || line.endsWith('\r')) {
        line.chop(1);
    }
    const QString password = QString::fromUtf8(line);
    if (password.isEmpty()) {
        return failure(QStringLiteral("no password: give it as one line on standard input"));
    }
    CloudAccountBackend backend;
    // With --password-file, only the password storage is replaced. The rest of the backend comes
    // from CloudDefaults::completeBackend.
    if (passwordFile) {
        backend.storePassword = [](const CloudCredentials& credentials, std::function<void(CloudStatus)> done) {
            CloudPasswords::storeInFile(credentials, std::move(done));
        };
    }
    CloudAccount account(CloudDefaults::completeBackend(backend));
    account.signIn(args.at(0), args.at(1), password);
    // Sign-in gets up to 120 s. After a timeout the account can still be busy, which the second
    // check catches.
    waitUntil([&] { return !account.isBusy(); }, 120);
    // The account's own error text is reported first, so a message from the server takes
    // precedence over the generic no-answer failure.
    if (!account.errorText().isEmpty()) {
        return failure(account.errorText());
    }
    if (!account.isSignedIn() || account.isBusy()) {
        return failure(QStringLiteral("the server did not answer"));
    }
    print(QStringLiteral("signed in as %1 at %2\n").arg(account.userName(), account.serverUrl()));
    return Success;
}

int Cli::cloudLogout(const QStringList& args) {
    expectCount(args, 0, "cloud logout takes no arguments");
    // A fresh account over the default backend signs out whatever the preferences hold.
    CloudAccount account(CloudDefaults::completeBackend({}));
    bool done = false;
    // Logging out waits up to 30 s for the callback but returns Success whether or not it arrived.
    account.signOut([&done] { done = true; });
    waitUntil([&] { return done; }, 30);
    return Success;
}

int Cli::cloudEnable(const QStringList& args, bool enabled) {
    expectCount(args, 0, enabled ? "cloud enable takes no arguments" : "cloud disable takes no arguments");
    // Only the preference changes. Each later command that builds a CloudMirror or
    // FavoriteCloudSync reads it.
    IOSAppPreferences::setFavoriteCloudSyncEnabled(enabled);
    return Success;
}

int Cli::cloudSync(const QStringList& args) {
    expectCount(args, 0, "cloud sync takes no arguments");
    // The shared_ptr keeps the store alive for the sync, which receives it in configure.
    std::shared_ptr<ClipStore> store = openStore();
    CloudAccount account(CloudDefaults::completeBackend({}));
    FavoriteCloudSync sync(CloudDefaults::makeService(&account));
    bool finished = false;
    // The flag is set by the runFinished signal, which fires for any outcome. The status text
    // below tells success from failure.
    QObject::connect(&sync, &FavoriteCloudSync::runFinished, [&finished] { finished = true; });
    // With the preference on, handing over the stores starts the run.
    sync.configure(&store->favorites(), store);
    // syncNow is called only when configure did not already start a run, so the run is not started
    // twice.
    if (!sync.isRunning()) {
        sync.syncNow();
    }
    // A full run may take up to 600 s before the status is read anyway.
    waitUntil([&] { return finished; }, 600);
    print(sync.statusText() + QLatin1Char('\n'));
    // Exit 0 only for the synced or nothing-to-sync status. Any other status text gives
    // RuntimeError (1).
    const bool ok = sync.statusText() == FavoriteCloudSync::kStatusSynced ||
                    sync.statusText() == FavoriteCloudSync::kStatusNothingToSync;
    return ok ? Success : RuntimeError;
}

int Cli::cloudStatus(const QStringList& args) {
    expectCount(args, 0, "cloud status takes no arguments");
    const bool enabled = IOSAppPreferences::favoriteCloudSyncEnabled();
    // Unset preferences print as empty values rather than failing.
    const QString server = IOSAppPreferences::cloudServerURL().value_or(QString());
    const QString user = IOSAppPreferences::cloudUserName().value_or(QString());
    const QString last = IOSAppPreferences::favoriteCloudSyncLastStatus().value_or(QString());
    if (m_json) {
        const QJsonObject status{{QStringLiteral("favoriteCloudSyncEnabled"), enabled},
                                 {QStringLiteral("serverURL"), server},
                                 {QStringLiteral("userName"), user},
                                 {QStringLiteral("lastStatus"), last}};
        print(QString::fromUtf8(QJsonDocument(status).toJson(QJsonDocument::Compact)) + QLatin1Char('\n'));
        return Success;
    }
    // Text output is one tab-separated key and value per line. The stored values pass through
    // column so that a tab or line break in them cannot split a line.
    print(QStringLiteral("enabled\t%1\nserver\t%2\nuser\t%3\nlast-status\t%4\n")
              .arg(yesNo(enabled), column(server), column(user), column(last)));
    return Success;
}

} // namespace tessik
