#pragma once

#include "cloud/CloudRecordService.h"

#include <QHash>
#include <QPointer>
#include <QStringList>

#include <deque>
#include <memory>
#include <optional>

namespace tessik {

// The server side of the in-memory cloud: zones of records, each record with
// a version that grows with every write. Several clients
// (InMemoryCloudRecordService) may share one server, like devices sharing an
// account. Main thread.
class InMemoryCloudServer {
public:
    struct Stored {
        CloudRecord record;
        quint64 version = 0;
    };

    bool hasZone(const QString& zone) const { return m_zones.contains(zone); }
    void createZone(const QString& zone) { m_zones[zone]; }
    QList<CloudRecord> records(const QString& zone, const QString& recordType = QString()) const;
    std::optional<Stored> find(const QString& zone, const QString& recordName) const;
    // Writes as another device would: the record's version moves on.
    void put(const QString& zone, const CloudRecord& record);
    void remove(const QString& zone, const QString& recordName);

private:
    quint64 m_nextVersion = 1;
    QHash<QString, QHash<QString, Stored>> m_zones;  // zone -> name -> record
};

// A CloudRecordService over an InMemoryCloudServer, for tests: it behaves as
// the WebDAV client does (versions remembered from queries and saves, the
// "only if unchanged" policy checked against them) and lets a test inject
// failures and hold answers back.
class InMemoryCloudRecordService : public CloudRecordService {
public:
    enum class Operation { saveZone, accountStatus, queryRecords, modifyRecords };

    explicit InMemoryCloudRecordService(std::shared_ptr<InMemoryCloudServer> server =
                                            std::make_shared<InMemoryCloudServer>());
    ~InMemoryCloudRecordService() override;

    InMemoryCloudServer& server() { return *m_server; }
    // For a second client on the same server (another device).
    std::shared_ptr<InMemoryCloudServer> sharedServer() const { return m_server; }

    // Not signed in: accountStatus answers noAccount, every other call fails
    // with CloudError::notAuthenticated.
    void setSignedIn(bool signedIn) { m_signedIn = signedIn; }
    // The next call of `operation` fails with `error` (once).
    void failNext(Operation operation, const CloudError& error);
    // While held, answers wait until releaseHeld() (or releaseOne()).
    void setHoldAnswers(bool hold) { m_hold = hold; }
    int heldCount() const { return static_cast<int>(m_held.size()); }
    void releaseOne();
    void releaseHeld();

    // Every call in order, and the number of records each modify call saved.
    QList<Operation> calls;
    QList<int> savedBatchSizes;
    QList<int> deletedBatchSizes;
    int callCount(Operation operation) const { return static_cast<int>(calls.count(operation)); }

    void saveZone(const QString& zoneName, CloudCancellationPtr cancellation,
                  std::function<void(CloudStatus)> done) override;
    void accountStatus(CloudCancellationPtr cancellation,
                       std::function<void(CloudResult<CloudAccountStatus>)> done) override;
    void queryRecords(const QString& zoneName, const QString& recordType,
                      CloudCancellationPtr cancellation,
                      std::function<void(CloudResult<QList<CloudQueryEntry>>)> done) override;
    void modifyRecords(const QString& zoneName, const QList<CloudRecord>& save,
                       const QList<CloudRecordID>& remove, CloudSavePolicy policy,
                       CloudCancellationPtr cancellation,
                       std::function<void(CloudResult<CloudModifyOutcome>)> done) override;

private:
    // The error this call ends with before touching the server, if any.
    std::optional<CloudError> precheck(Operation operation, const CloudCancellationPtr& cancellation);
    // Delivers `answer` later on the main thread (or holds it).
    void deliver(std::function<void()> answer);

    std::shared_ptr<InMemoryCloudServer> m_server;
    bool m_signedIn = true;
    bool m_hold = false;
    QHash<int, std::deque<CloudError>> m_failures;
    std::deque<std::function<void()>> m_held;
    QHash<QString, quint64> m_seenVersions;  // record name -> version last seen
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tessik
