#pragma once

#include "cloud/CloudAccount.h"
#include "cloud/CloudRecordCache.h"
#include "cloud/CloudRecordService.h"
#include "cloud/WebDavClient.h"

#include <QObject>
#include <QSet>
#include <QTimer>
#include <QUrl>

#include <deque>
#include <functional>
#include <memory>

namespace tessik {

// The cloud record service on the user's WebDAV server (Nextcloud, ownCloud,
// Apache mod_dav, lighttpd mod_webdav, any WebDAV host). The layout is shared
// with other installations:
//
//   <server URL>/tessik/                     the container
//   <server URL>/tessik/<zone>/              the zone
//   <server URL>/tessik/<zone>/<type>/<NAME>.json   one record per file
//
// Records are JSON files (CloudRecord::toFileData). Saves are conditional:
// a record this client saw is written with If-Match and the ETag it last
// saw, one it never saw with If-None-Match: * (412 is that record's
// conflict, never a weak ETag is sent), so nothing another device wrote is
// overwritten unseen. A query lists a type's collection (PROPFIND Depth 1)
// and downloads only the files whose ETag changed since it last read them;
// the cache of ETags and bytes survives the process (CloudRecordCache). The
// first use of an account checks that the server honours conditional
// writes and refuses one that does not. A 401 ends the operation at once:
// retrying a refused password trips servers' throttles.
//
// Main thread.
class WebDavCloudRecordService : public QObject, public CloudRecordService {
    Q_OBJECT
public:
    using CredentialsProvider =
        std::function<void(std::function<void(CloudResult<std::optional<CloudCredentials>>)>)>;

    static inline const QString kContainer = QStringLiteral("tessik");
    // Bounds on what a server may send, checked before it is held: a
    // favourite's record carries its clip (text and attachments), every
    // other record a few fields.
    static constexpr qint64 kMaxItemBytes = 64ll * 1024 * 1024;
    static constexpr qint64 kMaxSmallRecordBytes = 64 * 1024;
    static constexpr qint64 kMaxListingBytes = 32ll * 1024 * 1024;
    static constexpr qsizetype kMaxListedRecords = 20'000;
    static constexpr qint64 kSaveEveryBytes = 16ll * 1024 * 1024;
    static constexpr qint64 kSliceMs = 20;

    static qint64 maxRecordBytes(const QString& recordType);

    // The requests of one operation (internal).
    struct Operation;

    // `credentials` is asked before each operation (the account may change
    // between them); `cacheFile` keeps what was seen of the server.
    WebDavCloudRecordService(CredentialsProvider credentials, QString cacheFile, QObject* parent = nullptr);
    ~WebDavCloudRecordService() override;

    // Checks credentials against the server: its folder must answer a
    // PROPFIND as WebDAV. A refused password is CloudError::notAuthenticated.
    static void checkAccount(const CloudCredentials& credentials, QObject* context,
                             std::function<void(CloudStatus)> done);

    // Forgets what was seen of the server (another account, signed out).
    void forgetServerState();

    WebDavClient& client() { return *m_client; }

    void saveZone(const QString& zoneName, CloudCancellationPtr cancellation,
                  std::function<void(CloudStatus)> done) override;
    void accountStatus(CloudCancellationPtr cancellation,
                       std::function<void(CloudResult<CloudAccountStatus>)> done) override;
    void queryRecords(const QString& zoneName, const QString& recordType, CloudCancellationPtr cancellation,
                      std::function<void(CloudResult<QList<CloudQueryEntry>>)> done) override;
    void modifyRecords(const QString& zoneName, const QList<CloudRecord>& save, const QList<CloudRecordID>& remove,
                       CloudSavePolicy policy, CloudCancellationPtr cancellation,
                       std::function<void(CloudResult<CloudModifyOutcome>)> done) override;

private:
    // Loads the credentials; without an account the error is
    // notAuthenticated (or, with `allowMissing`, none is passed on).
    void withAccount(CloudCancellationPtr cancellation,
                     std::function<void(std::optional<CloudError>, bool signedIn)> next);
    QUrl containerUrl() const;
    QUrl zoneUrl(const QString& zone) const;
    QUrl typeUrl(const QString& zone, const QString& type) const;
    QUrl recordUrl(const QString& zone, const QString& type, const QString& name) const;

    void makeCollections(QList<QUrl> urls, std::shared_ptr<Operation> op, std::function<void()> next);
    // Runs `then` once the server is known to honour conditional writes
    // (checking it first if needed); a server that does not fails `op`.
    void whenVerified(const QString& zone, std::shared_ptr<Operation> op, std::function<void()> then);
    void verifyConditionalWrites(const QString& zone, std::shared_ptr<Operation> op, std::function<void()> next);
    void listType(const QString& zone, const QString& type, std::shared_ptr<Operation> op,
                  std::function<void(QList<CloudQueryEntry>)> next);
    void saveRecord(const QString& zone, const CloudRecord& record, std::shared_ptr<Operation> op,
                    std::shared_ptr<CloudModifyOutcome> outcome);
    void putRecord(const QString& zone, const CloudRecord& record, const QByteArray& body,
                   const std::optional<QByteArray>& ifMatch, std::shared_ptr<Operation> op,
                   std::shared_ptr<CloudModifyOutcome> outcome);
    void refreshRecord(const QString& zone, const QString& type, const QString& name,
                       std::shared_ptr<Operation> op, std::function<void(bool found)> next);
    void deleteRecord(const QString& zone, const CloudRecordID& id, std::shared_ptr<Operation> op,
                      std::shared_ptr<CloudModifyOutcome> outcome);

    void saveProgress(qint64 bytes);
    // Queues record work (reading, hashing, serialising large records) for
    // the main thread, done kSliceMs at a time between other events; `op`
    // stays open until its jobs ran.
    void later(const std::shared_ptr<Operation>& op, std::function<void()> job);
    void inSlices(std::shared_ptr<Operation> op, qsizetype count, std::function<void(qsizetype)> step);
    void runSomeWork();

    CredentialsProvider m_credentials;
    WebDavClient* m_client;
    CloudRecordCache m_cache;
    QUrl m_baseUrl;
    QSet<QString> m_knownCollections;  // collections made or seen in this session
    qint64 m_unsavedBytes = 0;
    std::deque<std::function<void()>> m_work;
    QTimer m_workTimer;
};

} // namespace tessik
