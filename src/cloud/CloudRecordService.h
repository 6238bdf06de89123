#pragma once

#include "cloud/CloudError.h"
#include "cloud/CloudRecord.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <variant>

namespace tessik {

// Lets the caller of a service operation give up on it. Cancelling makes
// every operation that was given this object end with CloudError::cancelled
// (at once, or at its next step); it cannot be undone. Main thread.
class CloudCancellation : public QObject {
    Q_OBJECT
public:
    void cancel() {
        if (!m_cancelled) {
            m_cancelled = true;
            Q_EMIT cancelled();
        }
    }
    bool isCancelled() const { return m_cancelled; }

Q_SIGNALS:
    void cancelled();

private:
    bool m_cancelled = false;
};

using CloudCancellationPtr = std::shared_ptr<CloudCancellation>;

enum class CloudAccountStatus { available, noAccount };

// How a save treats a record the server already holds.
enum class CloudSavePolicy {
    // Save only if the server's copy is still the one this client last saw
    // (or, for a record this client has never seen, only if there is none).
    // The client keeps track of the versions it saw; callers build records
    // afresh and need not know them.
    ifServerRecordUnchanged = 0,
};

// One record's answer in a query: the record, or why it could not be read.
struct CloudQueryEntry {
    QString recordName;
    std::variant<CloudRecord, CloudError> result;
};

// The per-record outcomes of a modify call. A record whose server copy
// changed since this client saw it is `conflicted`, not an error of the call.
struct CloudModifyOutcome {
    QList<QString> saved;       // record names written (or already identical)
    QList<QString> conflicted;  // the "only if unchanged" condition failed
    QList<QString> deleted;     // gone afterwards (also when they never existed)
    QList<QString> failed;      // any other per-record failure
};

// The cloud record service the favourite sync works against: one private
// zone of records, reached asynchronously.
//
// Main thread. Every operation returns at once and calls its completion
// later on the main thread, exactly once (never from inside the call), unless
// the service object is destroyed first. An account that is missing or whose
// credentials the server refuses gives CloudError::notAuthenticated
// (code 9), distinct from every other failure.
class CloudRecordService {
public:
    virtual ~CloudRecordService() = default;

    // Makes sure the zone exists; one that exists already is success.
    virtual void saveZone(const QString& zoneName, CloudCancellationPtr cancellation,
                          std::function<void(CloudStatus)> done) = 0;
    // Whether an account is set up and accepted by the server.
    virtual void accountStatus(CloudCancellationPtr cancellation,
                               std::function<void(CloudResult<CloudAccountStatus>)> done) = 0;
    // Every record of one type in the zone (there are no further pages).
    virtual void queryRecords(const QString& zoneName, const QString& recordType,
                              CloudCancellationPtr cancellation,
                              std::function<void(CloudResult<QList<CloudQueryEntry>>)> done) = 0;
    // Saves `save` and deletes `remove` in the zone. An error of the whole
    // call (not signed in, no answer) comes as the error; anything that
    // concerns one record comes in the outcome.
    virtual void modifyRecords(const QString& zoneName, const QList<CloudRecord>& save,
                               const QList<CloudRecordID>& remove, CloudSavePolicy policy,
                               CloudCancellationPtr cancellation,
                               std::function<void(CloudResult<CloudModifyOutcome>)> done) = 0;
};

} // namespace tessik
