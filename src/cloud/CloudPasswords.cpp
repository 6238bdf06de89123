/*
 * Keeps the account password either in the keyring or in a JSON file. Both places use the same
 * "user@URL" key, which the file stores as its "account". load prefers a file that names this
 * account and otherwise asks the keyring. A successful keyring store deletes the file. remove
 * deletes the file only when it names this account, then deletes the keyring entry. Keyring jobs
 * delete themselves once finished. load and the keyring calls answer through the event loop, after
 * they have returned, while storeInFile answers inside the call.
 */
#include "CloudPasswords.h"

#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSaveFile>
#include <QTimer>

#include <qt6keychain/keychain.h>

namespace tessik::CloudPasswords {

namespace {

// User name u and URL text s give "u@s", so each server and user pair has its own entry.
QString entryKey(const QUrl& serverUrl, const QString& userName) {
    return userName + QLatin1Char('@') + serverUrl.toString();
}

void later(QObject* context, std::function<void()> work) {
    // A zero-delay single shot queues the work on the context's thread; if the context is
    // destroyed first, the work never runs.
    QTimer::singleShot(0, context, std::move(work));
}

// The file names the account it belongs to, so a file left from another
// account is never sent to this one's server.
std::optional<QString> passwordFromFile(const QUrl& serverUrl, const QString& userName) {
    QFile file(passwordFilePath());
    // A missing file means no password here; malformed JSON gives an empty object whose account
    // does not match, so that is none too.
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    if (object.value(QStringLiteral("account")).toString() != entryKey(serverUrl, userName)) {
        return std::nullopt;
    }
    const QJsonValue password = object.value(QStringLiteral("password"));
    // A non-string password counts as none rather than as an empty password.
    return password.isString() ? std::optional(password.toString()) : std::nullopt;
}

} // namespace

QString passwordFilePath() {
    const QString settings = UserDefaults::open()->fileName();
    // The password file sits in the same folder as the preferences file.
    return QFileInfo(settings).absolutePath() + QStringLiteral("/cloud-password");
}

void storeInKeyring(const CloudCredentials& credentials, QObject* context, std::function<void(CloudStatus)> done) {
    auto* job = new QKeychain::WritePasswordJob(kKeyringService);
    // The job deletes itself after emitting finished; the insecure fallback is off, so QtKeychain
    // never keeps the password in plain text.
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(entryKey(credentials.serverUrl, credentials.userName));
    job->setTextData(credentials.password);
    // Connected with context, so done is dropped unrun if the context dies before the job
    // finishes.
    QObject::connect(job, &QKeychain::Job::finished, context, [done = std::move(done)](QKeychain::Job* finished) {
        if (finished->error() == QKeychain::NoError) {
            // load checks the file first, so a stale file would otherwise shadow the password just
            // put in the keyring.
            QFile::remove(passwordFilePath());
            done(std::nullopt);
            return;
        }
        // Mostly: no Secret Service answers (no desktop session, no keyring
        // daemon). The password is then kept nowhere unless the user asks
        // for the file.
        done(CloudError(CloudError::Code::storageFailure,
                        QStringLiteral("无法把密码存入密钥环（%1）。没有可用的密钥环时，可以用 "
                                       "tessik-cli cloud account --password-file 把密码存进只有你能读的文件")
                            .arg(finished->errorString())));
    });
    job->start();
}

void storeInFile(const CloudCredentials& credentials, std::function<void(CloudStatus)> done) {
    const QString path = passwordFilePath();
    // The folder is created first. QSaveFile writes a temporary file and only commit() replaces
    // the old one, so any failing step leaves the previous file intact and reports storageFailure.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    const QJsonObject object{{QStringLiteral("account"), entryKey(credentials.serverUrl, credentials.userName)},
                             {QStringLiteral("password"), credentials.password}};
    // Owner-only before the password is written.
    if (!file.open(QIODevice::WriteOnly) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(QJsonDocument(object).toJson(QJsonDocument::Compact)) < 0 || !file.commit()) {
        done(CloudError(CloudError::Code::storageFailure,
                        QStringLiteral("无法写入密码文件 %1（%2）").arg(path, file.errorString())));
        return;
    }
    done(std::nullopt);
}

void load(const QUrl& serverUrl, const QString& userName, QObject* context,
          std::function<void(CloudResult<std::optional<QString>>)> done) {
    if (auto password = passwordFromFile(serverUrl, userName)) {
        // A password from the file is still handed over through the event loop, so callers see the
        // same order as with the keyring.
        later(context, [done = std::move(done), password] { done(password); });
        return;
    }
    auto* job = new QKeychain::ReadPasswordJob(kKeyringService);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(entryKey(serverUrl, userName));
    QObject::connect(job, &QKeychain::Job::finished, context, [done = std::move(done)](QKeychain::Job* finished) {
        auto* read = static_cast<QKeychain::ReadPasswordJob*>(finished);
        // Three outcomes: the password; none when the keyring has no such entry; any other keyring
        // failure becomes a storageFailure error.
        if (read->error() == QKeychain::NoError) {
            done(std::optional(read->textData()));
        } else if (read->error() == QKeychain::EntryNotFound) {
            done(std::optional<QString>());
        } else {
            done(CloudError(CloudError::Code::storageFailure,
                            QStringLiteral("无法从密钥环读取密码：%1").arg(read->errorString())));
        }
    });
    job->start();
}

void remove(const QUrl& serverUrl, const QString& userName, QObject* context, std::function<void()> done) {
    // The file may hold the password of the account signed in since.
    if (passwordFromFile(serverUrl, userName)) {
        QFile::remove(passwordFilePath());
    }
    auto* job = new QKeychain::DeletePasswordJob(kKeyringService);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(entryKey(serverUrl, userName));
    // done runs whatever the job's result, including when there was no entry to delete.
    QObject::connect(job, &QKeychain::Job::finished, context, [done = std::move(done)](QKeychain::Job*) { done(); });
    job->start();
}

} // namespace tessik::CloudPasswords
