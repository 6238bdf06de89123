/*
 * Provides a fake server holding zones of records under one shared, growing version counter, and a
 * client that copies the WebDAV client's "only if unchanged" checks using the versions it last
 * saw. Each operation first runs precheck, which logs the call and checks cancellation, injected
 * failures and sign-in. It then acts on the shared server at once and passes its completion to
 * deliver, which queues it on the event loop or holds it until the test releases it. Clients
 * sharing one server each keep their own seen versions, so one client's writes show up as
 * conflicts for the other.
 */
#include "InMemoryCloudRecordService.h"

#include <QTimer>

namespace tessik {

QList<CloudRecord> InMemoryCloudServer::records(const QString& zone, const QString& recordType) const {
    QList<CloudRecord> result;
    const auto found = m_zones.constFind(zone);
    if (found == m_zones.cend()) {
        return result;
    }
    for (const Stored& stored : *found) {
        if (recordType.isEmpty() || stored.record.recordType == recordType) {
            result.append(stored.record);
        }
    }
    // Sorting by name gives tests a stable order despite QHash.
    std::sort(result.begin(), result.end(),
              [](const CloudRecord& a, const CloudRecord& b) { return a.recordName < b.recordName; });
    return result;
}

std::optional<InMemoryCloudServer::Stored> InMemoryCloudServer::find(const QString& zone,
                                                                     const QString& recordName) const {
    const auto found = m_zones.constFind(zone);
    if (found == m_zones.cend() || !found->contains(recordName)) {
        return std::nullopt;
    }
    return found->value(recordName);
}

void InMemoryCloudServer::put(const QString& zone, const CloudRecord& record) {
    // One counter serves every zone and record, so each write gets a higher version: the first put
    // gets 1, and overwriting that record later gets 2 or more. operator[] also creates a missing
    // zone.
    m_zones[zone][record.recordName] = Stored{record, m_nextVersion++};
}

void InMemoryCloudServer::remove(const QString& zone, const QString& recordName) {
    // operator[] creates the zone if it is absent.
    m_zones[zone].remove(recordName);
}

InMemoryCloudRecordService::InMemoryCloudRecordService(std::shared_ptr<InMemoryCloudServer> server)
    : m_server(std::move(server)) {}

// Answers still queued hold only a weak pointer to this flag, and they do nothing once it is false
// or freed.
InMemoryCloudRecordService::~InMemoryCloudRecordService() {
    *m_alive = false;
}

void InMemoryCloudRecordService::failNext(Operation operation, const CloudError& error) {
    m_failures[static_cast<int>(operation)].push_back(error);
}

void InMemoryCloudRecordService::releaseOne() {
    if (m_held.empty()) {
        return;
    }
    // The answer is taken off the queue before it runs, so an answer that queues another one does
    // not disturb the queue.
    auto answer = std::move(m_held.front());
    m_held.pop_front();
    answer();
}

void InMemoryCloudRecordService::releaseHeld() {
    // Hold is cleared first, so answers given during the release go straight to the event loop.
    m_hold = false;
    while (!m_held.empty()) {
        releaseOne();
    }
}

std::optional<CloudError> InMemoryCloudRecordService::precheck(Operation operation,
                                                               const CloudCancellationPtr& cancellation) {
    // Every call is logged, including those that fail here.
    calls.append(operation);
    // Cancellation is checked before injected failures, so a cancelled call does not use up a
    // failure queued with failNext.
    if (cancellation && cancellation->isCancelled()) {
        return CloudError::cancelled();
    }
    auto& failures = m_failures[static_cast<int>(operation)];
    if (!failures.empty()) {
        CloudError error = failures.front();
        failures.pop_front();
        return error;
    }
    // accountStatus is exempt, so it can answer noAccount when not signed in.
    if (!m_signedIn && operation != Operation::accountStatus) {
        return CloudError::notAuthenticated();
    }
    return std::nullopt;
}

void InMemoryCloudRecordService::deliver(std::function<void()> answer) {
    // Answers come later on the main thread, as a network answer would; the
    // guard drops them once this service is gone.
    std::weak_ptr<bool> alive = m_alive;
    auto guarded = [alive, answer = std::move(answer)] {
        if (auto still = alive.lock(); still && *still) {
            answer();
        }
    };
    if (m_hold) {
        m_held.push_back(std::move(guarded));
        return;
    }
    // A zero-delay timer makes sure the completion never runs inside the call itself.
    QTimer::singleShot(0, std::move(guarded));
}

void InMemoryCloudRecordService::saveZone(const QString& zoneName, CloudCancellationPtr cancellation,
                                          std::function<void(CloudStatus)> done) {
    std::optional<CloudError> error = precheck(Operation::saveZone, cancellation);
    if (!error) {
        // The zone is created at call time, so it exists even if the answer is held or dropped.
        m_server->createZone(zoneName);
    }
    deliver([done = std::move(done), error] { done(error); });
}

void InMemoryCloudRecordService::accountStatus(
    CloudCancellationPtr cancellation, std::function<void(CloudResult<CloudAccountStatus>)> done) {
    std::optional<CloudError> error = precheck(Operation::accountStatus, cancellation);
    // The status is taken at call time, not when the answer is delivered.
    const CloudAccountStatus status = m_signedIn ? CloudAccountStatus::available : CloudAccountStatus::noAccount;
    deliver([done = std::move(done), error, status] {
        if (error) {
            done(*error);
        } else {
            done(status);
        }
    });
}

void InMemoryCloudRecordService::queryRecords(
    const QString& zoneName, const QString& recordType, CloudCancellationPtr cancellation,
    std::function<void(CloudResult<QList<CloudQueryEntry>>)> done) {
    std::optional<CloudError> error = precheck(Operation::queryRecords, cancellation);
    if (!error && !m_server->hasZone(zoneName)) {
        error = CloudError(CloudError::Code::serverError,
                           QStringLiteral("区域 %1 不存在").arg(zoneName));
    }
    QList<CloudQueryEntry> entries;
    if (!error) {
        for (const CloudRecord& record : m_server->records(zoneName, recordType)) {
            // Each queried record's version is remembered by name (not by zone), so a later save
            // over it passes the check below.
            m_seenVersions.insert(record.recordName, m_server->find(zoneName, record.recordName)->version);
            entries.append({record.recordName, record});
        }
    }
    deliver([done = std::move(done), error, entries] {
        if (error) {
            done(*error);
        } else {
            done(entries);
        }
    });
}

// The policy is not read; the only policy there is, "only if unchanged", is always applied.
void InMemoryCloudRecordService::modifyRecords(
    const QString& zoneName, const QList<CloudRecord>& save, const QList<CloudRecordID>& remove,
    CloudSavePolicy, CloudCancellationPtr cancellation,
    std::function<void(CloudResult<CloudModifyOutcome>)> done) {
    std::optional<CloudError> error = precheck(Operation::modifyRecords, cancellation);
    if (!error && !m_server->hasZone(zoneName)) {
        error = CloudError(CloudError::Code::serverError,
                           QStringLiteral("区域 %1 不存在").arg(zoneName));
    }
    CloudModifyOutcome outcome;
    if (!error) {
        // Batch sizes are logged only for calls that pass the checks.
        savedBatchSizes.append(static_cast<int>(save.size()));
        deletedBatchSizes.append(static_cast<int>(remove.size()));
        for (const CloudRecord& record : save) {
            // Saved only over the version this client saw, or where there
            // is none when it saw none.
            const auto current = m_server->find(zoneName, record.recordName);
            const auto seen = m_seenVersions.constFind(record.recordName);
            // Suppose this client saw version 3 and another client then wrote version 5: the
            // versions differ, so the save is conflicted. A record this client never saw passes
            // only while the server has no copy of it.
            const bool unchanged = current ? (seen != m_seenVersions.cend() && *seen == current->version)
                                           : seen == m_seenVersions.cend();
            if (!unchanged) {
                outcome.conflicted.append(record.recordName);
                continue;
            }
            m_server->put(zoneName, record);
            // Storing the new version lets this client save the same record again without a
            // conflict.
            m_seenVersions.insert(record.recordName, m_server->find(zoneName, record.recordName)->version);
            outcome.saved.append(record.recordName);
        }
        // Deletions are unconditional and report names that never existed. Forgetting the seen
        // version means a later save of that name succeeds only if nobody has recreated it.
        for (const CloudRecordID& id : remove) {
            m_server->remove(zoneName, id.recordName);
            m_seenVersions.remove(id.recordName);
            outcome.deleted.append(id.recordName);
        }
    }
    deliver([done = std::move(done), error, outcome] {
        if (error) {
            done(*error);
        } else {
            done(outcome);
        }
    });
}

} // namespace tessik
