/*
 * Wires the application's default cloud services. makeService builds a WebDAV record service that
 * asks the account for credentials whenever it needs them. completeBackend fills each empty
 * backend function with the WebDAV check, the keyring password calls, or clearing the cache. Both
 * use cacheFilePath, so forgetting server state clears the same cache file the service reads and
 * writes.
 */
#include "CloudDefaults.h"

#include "cloud/CloudPasswords.h"
#include "cloud/CloudRecordCache.h"
#include "cloud/WebDavCloudRecordService.h"
#include "platform/AppPaths.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>

namespace tessik::CloudDefaults {

QString cacheFilePath() {
    return AppPaths::appSupportDirectory() + QStringLiteral("/cloud-cache.json");
}

std::shared_ptr<CloudRecordService> makeService(CloudAccount* account) {
    // If the account is destroyed before the service asks, the request is answered as signed out
    // instead of going through a dangling pointer.
    QPointer<CloudAccount> guarded(account);
    return std::make_shared<WebDavCloudRecordService>(
        [guarded](std::function<void(CloudResult<std::optional<CloudCredentials>>)> done) {
            if (!guarded) {
                done(std::optional<CloudCredentials>());
                return;
            }
            guarded->credentials(std::move(done));
        },
        cacheFilePath());
}

CloudAccountBackend completeBackend(CloudAccountBackend backend) {
    // The application object is the context the password functions attach their completions to, so
    // those completions run on its thread.
    QObject* context = QCoreApplication::instance();
    // Only empty functions are filled, so functions a caller supplied, such as a test's, are kept.
    if (!backend.check) {
        backend.check = [context](const CloudCredentials& credentials, std::function<void(CloudStatus)> done) {
            WebDavCloudRecordService::checkAccount(credentials, context, std::move(done));
        };
    }
    if (!backend.storePassword) {
        backend.storePassword = [context](const CloudCredentials& credentials, std::function<void(CloudStatus)> done) {
            CloudPasswords::storeInKeyring(credentials, context, std::move(done));
        };
    }
    if (!backend.loadPassword) {
        backend.loadPassword = [context](const QUrl& url, const QString& user,
                                         std::function<void(CloudResult<std::optional<QString>>)> done) {
            CloudPasswords::load(url, user, context, std::move(done));
        };
    }
    if (!backend.removePassword) {
        backend.removePassword = [context](const QUrl& url, const QString& user, std::function<void()> done) {
            CloudPasswords::remove(url, user, context, std::move(done));
        };
    }
    if (!backend.forgetServerState) {
        // A cache object built on the same path clears the file the service's cache uses.
        backend.forgetServerState = [] { CloudRecordCache(cacheFilePath()).clear(); };  // index and bodies
    }
    return backend;
}

} // namespace tessik::CloudDefaults
