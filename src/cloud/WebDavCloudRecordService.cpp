/*
 * Stores cloud records as JSON files in WebDAV collections nested as container, zone and type
 * under the account's server URL. A local cache keeps each record's ETag and body, so unchanged
 * records are not downloaded again. Each public call resolves the account through withAccount and
 * then opens an Operation whose requests share one cancellation. sendInOperation, later() and
 * inSlices() all add to the operation's count of open work, and its finish callback runs on a
 * later event-loop pass once that count is zero. Writes are conditional on ETags, and before the
 * first write to a server verifyConditionalWrites checks with a probe file that the server honours
 * them.
 */
#include "WebDavCloudRecordService.h"

#include "cloud/WebDavMultistatus.h"
#include "platform/Logging.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <vector>

namespace tessik {

// One service operation: its requests share a cancellation, so the first
// error that ends the operation (a 401, no answer, a redirect) aborts the
// others, and it finishes once when none is left.
struct WebDavCloudRecordService::Operation {
    // Given to every request of the operation; cancelling it aborts every transfer still on the
    // wire.
    CloudCancellationPtr group = std::make_shared<CloudCancellation>();
    // The caller's cancellation, joined to fail(); cut in the destructor, so a freed operation
    // leaves no connection.
    QMetaObject::Connection callerLink;
    // Requests on the wire plus jobs queued by later(); the operation finishes when this returns
    // to zero.
    int pending = 0;
    // Makes finish run once, since both sendInOperation and settleIfIdle can see the count reach
    // zero.
    bool finished = false;
    // Writes waiting for the check of conditional writes this operation runs.
    bool verifying = false;
    std::vector<std::function<void()>> verifiedWaiters;
    // The first error only; later failures leave it as it is.
    std::optional<CloudError> error;
    // Called once with the operation itself when it is over.
    std::function<void(std::shared_ptr<Operation>)> finish;

    ~Operation() { QObject::disconnect(callerLink); }

    // Keeps the first error, drops the waiting writes and cancels the group, so requests in flight
    // come back cancelled. The operation then finishes once its count reaches zero.
    void fail(const CloudError& failure) {
        if (!error) {
            error = failure;
        }
        // Waiting writes hold the operation: they will never run now.
        verifiedWaiters.clear();
        group->cancel();
    }
};

namespace {

const QByteArray kXmlContentType = "application/xml; charset=utf-8";
const QByteArray kJsonContentType = "application/json";

bool isSuccess(int status) {
    return status >= 200 && status < 300;
}

// A weak validator such as W/"x" never matches under If-Match, so a weak ETag is never sent in
// If-Match here.
bool isWeak(const QByteArray& etag) {
    return etag.startsWith("W/");
}

// The cache key: type FavoriteItem and name abc give FavoriteItem/abc. Listing, saving and
// deleting build it the same way.
QString recordKey(const QString& type, const QString& name) {
    return type + QLatin1Char('/') + name;
}

// One cache per server URL and user name, so switching accounts does not mix their records.
QString accountKey(const CloudCredentials& credentials) {
    return credentials.serverUrl.toString() + QLatin1Char('|') + credentials.userName;
}

constexpr qsizetype kMaxShownLocation = 200;

// The error an answer means for the whole operation, if any: no answer, a
// refused password, a redirect.
std::optional<CloudError> operationError(const WebDavReply& reply) {
    if (reply.transportError) {
        return reply.transportError;
    }
    if (reply.status == 401) {
        return CloudError::notAuthenticated();
    }
    if (reply.status >= 300 && reply.status < 400) {
        // The server's text goes into the status line: plain, one line, short.
        QString location = QString::fromUtf8(reply.location.left(kMaxShownLocation));
        // Control characters and line or paragraph separators become spaces. A 300-byte Location
        // shows its first 200 bytes and an ellipsis.
        for (QChar& c : location) {
            if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line ||
                c.category() == QChar::Separator_Paragraph) {
                c = QLatin1Char(' ');
            }
        }
        if (reply.location.size() > kMaxShownLocation) {
            location += QStringLiteral("…");
        }
        return CloudError(CloudError::Code::invalidConfiguration,
                          QStringLiteral("服务器把请求重定向到 %1（HTTP %2）：请把服务器地址改为 WebDAV 文件夹的地址")
                              .arg(location, QString::number(reply.status)));
    }
    return std::nullopt;
}

// Maps a failed status to an error for the user. 404, 409 and 405 point at the configured folder,
// so they are invalidConfiguration; every other status is a serverError naming the step given in
// `what`.
CloudError statusError(int status, const QString& what) {
    switch (status) {
    case 403:
        return CloudError(CloudError::Code::serverError, QStringLiteral("服务器拒绝%1（HTTP 403）").arg(what));
    case 404:
    case 409:
        return CloudError(CloudError::Code::invalidConfiguration,
                          QStringLiteral("服务器上没有这个 WebDAV 文件夹（%1时 HTTP %2）").arg(what).arg(status));
    case 405:
        return CloudError(CloudError::Code::invalidConfiguration,
                          QStringLiteral("这个地址不是 WebDAV 文件夹（%1时 HTTP 405）").arg(what));
    case 507:
        return CloudError(CloudError::Code::serverError, QStringLiteral("服务器空间不足（HTTP 507）"));
    default:
        return CloudError(CloudError::Code::serverError,
                          QStringLiteral("服务器在%1时应答 HTTP %2").arg(what).arg(status));
    }
}

} // namespace

qint64 WebDavCloudRecordService::maxRecordBytes(const QString& recordType) {
    return recordType == QLatin1String("FavoriteItem") ? kMaxItemBytes : kMaxSmallRecordBytes;
}

// Downloads are kept as they arrive: a run that fails part-way does not
// fetch them again. The file is rewritten after every kSaveEveryBytes of
// new records, not after each one, since it holds them all.
void WebDavCloudRecordService::saveProgress(qint64 bytes) {
    // Bytes beyond the threshold are not carried into the next count. A failed save is only
    // logged, and the operation's own save at its end reports any error.
    m_unsavedBytes += bytes;
    if (m_unsavedBytes >= kSaveEveryBytes) {
        m_unsavedBytes = 0;
        if (const auto error = m_cache.save()) {
            qCWarning(lcTessik, "Favorite cloud cache: %s", qUtf8Printable(error->description()));
        }
    }
}

WebDavCloudRecordService::WebDavCloudRecordService(CredentialsProvider credentials, QString cacheFile,
                                                   QObject* parent)
    : QObject(parent),
      m_credentials(std::move(credentials)),
      m_client(new WebDavClient(this)),
      m_cache(std::move(cacheFile)) {
    // runSomeWork is driven by a 0 ms timer that later() starts and runSomeWork stops once m_work
    // is empty.
    connect(&m_workTimer, &QTimer::timeout, this, &WebDavCloudRecordService::runSomeWork);
}

WebDavCloudRecordService::~WebDavCloudRecordService() = default;

// With both emptied, the next operations list, download and make folders again.
void WebDavCloudRecordService::forgetServerState() {
    m_cache.clear();
    m_knownCollections.clear();
}

QUrl WebDavCloudRecordService::containerUrl() const {
    // The trailing slash makes the next relative resolution go below this folder instead of
    // replacing its last segment. A base URL counts as a folder the same way only when it ends in
    // a slash.
    return m_baseUrl.resolved(QUrl(kContainer + QLatin1Char('/')));
}

QUrl WebDavCloudRecordService::zoneUrl(const QString& zone) const {
    // Names are percent-encoded, so a "/" or "?" in a zone, type or record name stays inside one
    // path segment.
    return containerUrl().resolved(QUrl(QString::fromUtf8(QUrl::toPercentEncoding(zone)) + QLatin1Char('/')));
}

QUrl WebDavCloudRecordService::typeUrl(const QString& zone, const QString& type) const {
    return zoneUrl(zone).resolved(QUrl(QString::fromUtf8(QUrl::toPercentEncoding(type)) + QLatin1Char('/')));
}

QUrl WebDavCloudRecordService::recordUrl(const QString& zone, const QString& type, const QString& name) const {
    // A record named "a b" becomes "a%20b.json".
    return typeUrl(zone, type).resolved(
        QUrl(QString::fromUtf8(QUrl::toPercentEncoding(name)) + QStringLiteral(".json")));
}

// Asks the credentials provider and calls next once with (error, false), with (nullopt, false)
// when no account is set up, or with (nullopt, true) after taking the account's URL, credentials
// and cache.
void WebDavCloudRecordService::withAccount(CloudCancellationPtr cancellation,
                                           std::function<void(std::optional<CloudError>, bool)> next) {
    QPointer<WebDavCloudRecordService> self(this);
    m_credentials([self, cancellation, next = std::move(next)](
                      CloudResult<std::optional<CloudCredentials>> credentials) {
        // The provider may answer after the service is gone; next is then not called at all.
        if (!self) {
            return;
        }
        if (cancellation && cancellation->isCancelled()) {
            next(CloudError::cancelled(), false);
        } else if (!credentials.ok()) {
            next(credentials.error(), false);
        } else if (!credentials.value()) {
            self->m_client->clearCredentials();
            next(std::nullopt, false);
        } else {
            const CloudCredentials& account = *credentials.value();
            // A different server empties m_knownCollections, since those folders were made on the
            // old one.
            if (account.serverUrl != self->m_baseUrl) {
                self->m_knownCollections.clear();
            }
            self->m_baseUrl = account.serverUrl;
            self->m_client->setCredentials(account.userName, account.password);
            self->m_cache.open(accountKey(account));
            next(std::nullopt, true);
        }
    });
}

// Sends one request of an operation. Answers that end the operation (no
// answer, 401, 3xx) are handled here; every other answer goes to `onReply`,
// unless the operation already ended.
// With `oneRecord`, an answer that did not arrive whole (cut short, too
// long, too slow) concerns that record only and goes to `onReply` too.
static void sendInOperation(WebDavClient& client, const std::shared_ptr<WebDavCloudRecordService::Operation>& op,
                            WebDavRequest request, std::function<void(const WebDavReply&)> onReply,
                            bool oneRecord = false);

void sendInOperation(WebDavClient& client, const std::shared_ptr<WebDavCloudRecordService::Operation>& op,
                     WebDavRequest request, std::function<void(const WebDavReply&)> onReply, bool oneRecord) {
    // Counted before sending, so the operation cannot finish while this request is out.
    ++op->pending;
    client.send(std::move(request), op->group, [op, onReply = std::move(onReply), oneRecord](const WebDavReply& reply) {
        --op->pending;
        // After the operation failed, later answers, mostly cancelled ones, are only counted down,
        // not handled.
        if (!op->error) {
            // A cancelled reply comes from the group, so even with oneRecord it still goes through
            // operationError.
            const bool recordsOwn = oneRecord && reply.transportError &&
                                    reply.transportError->code() != CloudError::Code::cancelled;
            if (recordsOwn) {
                onReply(reply);
            } else if (const auto error = operationError(reply)) {
                op->fail(*error);
            } else {
                onReply(reply);
            }
        }
        if (op->pending == 0 && !op->finished) {
            op->finished = true;
            op->finish(op);
        }
    });
}

namespace {

// Starts an operation whose end calls `done` later on the main thread.
std::shared_ptr<WebDavCloudRecordService::Operation> startOperation(
    QObject* context, const CloudCancellationPtr& cancellation, std::function<void(std::shared_ptr<WebDavCloudRecordService::Operation>)> done) {
    auto op = std::make_shared<WebDavCloudRecordService::Operation>();
    std::weak_ptr<WebDavCloudRecordService::Operation> weak = op;
    // A cancel from the caller fails the operation, which cancels the group and so every request
    // of it.
    if (cancellation) {
        op->callerLink = QObject::connect(cancellation.get(), &CloudCancellation::cancelled, context, [weak] {
            if (auto alive = weak.lock()) {
                alive->fail(CloudError::cancelled());
            }
        });
        // Already cancelled: the operation starts failed, and pump answers its requests as
        // cancelled before any goes out.
        if (cancellation->isCancelled()) {
            op->fail(CloudError::cancelled());
        }
    }
    QPointer<QObject> guard(context);
    // finish posts done to a later event-loop pass, so done never runs inside a reply handler;
    // once the context is gone, done is not called.
    op->finish = [guard, done = std::move(done)](std::shared_ptr<WebDavCloudRecordService::Operation> self) {
        if (guard) {
            QTimer::singleShot(0, guard, [self = std::move(self), done] { done(self); });
        }
    };
    return op;
}

// An operation with nothing (more) to send ends now.
void settleIfIdle(const std::shared_ptr<WebDavCloudRecordService::Operation>& op) {
    if (op->pending == 0 && !op->finished) {
        op->finished = true;
        op->finish(op);
    }
}

} // namespace

void WebDavCloudRecordService::later(const std::shared_ptr<Operation>& op, std::function<void()> job) {
    ++op->pending;  // the operation stays open until the job ran
    m_work.push_back([op, job = std::move(job)] {
        // Skipped once the operation failed, but still counted down, so the operation can finish.
        if (!op->error) {
            job();
        }
        --op->pending;
        settleIfIdle(op);
    });
    if (!m_workTimer.isActive()) {
        m_workTimer.start(0);
    }
}

void WebDavCloudRecordService::inSlices(std::shared_ptr<Operation> op, qsizetype count,
                                        std::function<void(qsizetype)> step) {
    for (qsizetype index = 0; index < count; ++index) {
        later(op, [step, index] { step(index); });
    }
}

// One pass of the event loop does at most kSliceMs of record work: answers
// that arrive together no longer add up to a frozen window.
void WebDavCloudRecordService::runSomeWork() {
    QElapsedTimer clock;
    clock.start();
    while (!m_work.empty() && clock.elapsed() < kSliceMs) {
        // Moved out and popped before it runs, since the job may call later() and push onto
        // m_work.
        const std::function<void()> job = std::move(m_work.front());
        m_work.pop_front();
        job();
    }
    // Otherwise the 0 ms timer fires again on the next pass, after other events have been handled.
    if (m_work.empty()) {
        m_workTimer.stop();
    }
}

// Checks credentials without storing them: a throw-away client parented to `context`, one PROPFIND
// of Depth 0, and the client deleted after its answer. A 207 whose body parses means a WebDAV
// folder; any other 2xx is refused as invalidConfiguration.
void WebDavCloudRecordService::checkAccount(const CloudCredentials& credentials, QObject* context,
                                            std::function<void(CloudStatus)> done) {
    auto* client = new WebDavClient(context);
    client->setCredentials(credentials.userName, credentials.password);
    WebDavRequest request{"PROPFIND", credentials.serverUrl,
                          {{"Depth", "0"}, {"Content-Type", kXmlContentType}},
                          WebDavMultistatus::propfindBody()};
    client->send(std::move(request), nullptr, [client, done = std::move(done)](const WebDavReply& reply) {
        client->deleteLater();
        if (const auto error = operationError(reply)) {
            done(*error);
        } else if (reply.status == 207 && WebDavMultistatus::parse(reply.body)) {
            done(std::nullopt);
        } else if (isSuccess(reply.status)) {
            done(CloudError(CloudError::Code::invalidConfiguration,
                            QStringLiteral("这个地址不是 WebDAV 文件夹（HTTP %1）").arg(reply.status)));
        } else {
            done(statusError(reply.status, QStringLiteral("检查账户")));
        }
    });
}

void WebDavCloudRecordService::saveZone(const QString& zoneName, CloudCancellationPtr cancellation,
                                        std::function<void(CloudStatus)> done) {
    withAccount(cancellation, [this, zoneName, cancellation, done = std::move(done)](
                                  std::optional<CloudError> error, bool signedIn) mutable {
        // Failures are also posted to the event loop, so done is never called from inside
        // saveZone.
        if (error || !signedIn) {
            const CloudError failure = error ? *error : CloudError::notAuthenticated();
            QTimer::singleShot(0, this, [done, failure] { done(failure); });
            return;
        }
        // On success the cache is saved, so the verified flag set by the probe is written too; a
        // failing save turns success into its error.
        auto op = startOperation(this, cancellation, [this, done](std::shared_ptr<Operation> finished) {
            if (!finished->error) {
                if (auto saved = m_cache.save()) {
                    finished->error = saved;
                }
            }
            done(finished->error);
        });
        // Each run makes sure again: the folders may have been removed on
        // the server since.
        m_knownCollections.clear();
        makeCollections({containerUrl(), zoneUrl(zoneName)}, op, [this, zoneName, op] {
            if (!m_cache.conditionalWritesVerified()) {
                verifyConditionalWrites(zoneName, op, [] {});
            }
        });
        settleIfIdle(op);
    });
}

// Sends MKCOL for one URL at a time, each after the previous answered, because a collection can
// only be made inside an existing parent. next runs once all of them exist, and any status but 201
// or 405 fails the operation.
void WebDavCloudRecordService::makeCollections(QList<QUrl> urls, std::shared_ptr<Operation> op,
                                               std::function<void()> next) {
    // Made one level after the other; known ones are skipped.
    while (!urls.isEmpty() && m_knownCollections.contains(urls.first().toString())) {
        urls.removeFirst();
    }
    if (urls.isEmpty()) {
        next();
        return;
    }
    const QUrl url = urls.takeFirst();
    sendInOperation(*m_client, op, WebDavRequest{"MKCOL", url, {}, {}},
                    [this, url, urls, op, next = std::move(next)](const WebDavReply& reply) mutable {
                        // 201: made; 405: it exists already.
                        if (reply.status == 201 || reply.status == 405) {
                            m_knownCollections.insert(url.toString());
                            makeCollections(std::move(urls), op, std::move(next));
                        } else {
                            op->fail(statusError(reply.status, QStringLiteral("创建文件夹 %1 ").arg(url.path())));
                        }
                    });
}

// A server that ignores If-Match / If-None-Match would let one device
// overwrite another's favourites unseen; it is refused before the first
// write. The probe file lives in the zone, beside the record collections.
void WebDavCloudRecordService::verifyConditionalWrites(const QString& zone, std::shared_ptr<Operation> op,
                                                       std::function<void()> next) {
    // A fresh UUID name, so a probe left behind by an earlier run does not already exist when the
    // first If-None-Match PUT is sent.
    const QUrl probe = zoneUrl(zone).resolved(
        QUrl(QStringLiteral(".probe-%1").arg(QUuid::createUuid().toString(QUuid::WithoutBraces))));
    const auto unsupported = [] {
        return CloudError(CloudError::Code::unsupportedServer,
                          QStringLiteral("服务器不支持条件写入（If-Match / If-None-Match），同步会丢失收藏"));
    };
    // The DELETE's status is ignored: then runs whatever the answer, unless the answer ended the
    // operation.
    const auto removeProbe = [this, probe, op](std::function<void()> then) {
        sendInOperation(*m_client, op, WebDavRequest{"DELETE", probe, {}, {}},
                        [then](const WebDavReply&) { then(); });
    };
    // Three PUTs in sequence. The first, with If-None-Match: *, must create the file. The second,
    // with the same header, must get 412 because the file now exists. The third, with an If-Match
    // that cannot match, must also get 412. Only when both refusals come does the cache record the
    // check as passed.
    sendInOperation(
        *m_client, op, WebDavRequest{"PUT", probe, {{"If-None-Match", "*"}, {"Content-Type", "text/plain"}}, "1"},
        [=, this](const WebDavReply& created) {
            // Nothing was created, so there is no probe to remove.
            if (!isSuccess(created.status)) {
                op->fail(statusError(created.status, QStringLiteral("写入测试文件")));
                return;
            }
            sendInOperation(
                *m_client, op,
                WebDavRequest{"PUT", probe, {{"If-None-Match", "*"}, {"Content-Type", "text/plain"}}, "2"},
                [=, this](const WebDavReply& again) {
                    if (again.status != 412) {
                        // The probe is deleted before failing, because fail() cancels the group
                        // and would abort the DELETE.
                        removeProbe([op, unsupported] { op->fail(unsupported()); });
                        return;
                    }
                    sendInOperation(
                        *m_client, op,
                        WebDavRequest{"PUT",
                                      probe,
                                      {{"If-Match", "\"tessik-probe-mismatch\""}, {"Content-Type", "text/plain"}},
                                      "3"},
                        [=, this](const WebDavReply& mismatch) {
                            const bool honoured = mismatch.status == 412;
                            removeProbe([=, this] {
                                if (!honoured) {
                                    op->fail(unsupported());
                                    return;
                                }
                                // Kept in the cache, so later operations on this account skip the
                                // probe.
                                m_cache.setConditionalWritesVerified(true);
                                next();
                            });
                        });
                });
        });
}

void WebDavCloudRecordService::accountStatus(CloudCancellationPtr cancellation,
                                             std::function<void(CloudResult<CloudAccountStatus>)> done) {
    withAccount(cancellation, [this, cancellation, done = std::move(done)](std::optional<CloudError> error,
                                                                           bool signedIn) mutable {
        if (error || !signedIn) {
            // No account is a result, noAccount, not an error.
            QTimer::singleShot(0, this, [done, error] {
                if (error) {
                    done(*error);
                } else {
                    done(CloudAccountStatus::noAccount);
                }
            });
            return;
        }
        // Carries a non-207 answer's error out of the reply handler, since finished->error only
        // gets the errors that end an operation.
        auto status = std::make_shared<std::optional<CloudError>>();
        auto op = startOperation(this, cancellation, [done, status](std::shared_ptr<Operation> finished) {
            const auto error = finished->error ? finished->error : *status;
            if (error) {
                done(*error);
            } else {
                done(CloudAccountStatus::available);
            }
        });
        sendInOperation(*m_client, op,
                        WebDavRequest{"PROPFIND", m_baseUrl, {{"Depth", "0"}, {"Content-Type", kXmlContentType}},
                                      WebDavMultistatus::propfindBody()},
                        [status](const WebDavReply& reply) {
                            if (reply.status != 207) {
                                *status = statusError(reply.status, QStringLiteral("检查账户"));
                            }
                        });
    });
}

void WebDavCloudRecordService::queryRecords(const QString& zoneName, const QString& recordType,
                                            CloudCancellationPtr cancellation,
                                            std::function<void(CloudResult<QList<CloudQueryEntry>>)> done) {
    withAccount(cancellation, [this, zoneName, recordType, cancellation, done = std::move(done)](
                                  std::optional<CloudError> error, bool signedIn) mutable {
        if (error || !signedIn) {
            const CloudError failure = error ? *error : CloudError::notAuthenticated();
            QTimer::singleShot(0, this, [done, failure] { done(failure); });
            return;
        }
        auto result = std::make_shared<QList<CloudQueryEntry>>();
        // On success the cache is saved with what the listing taught; a failing save replaces the
        // result with its error.
        auto op = startOperation(this, cancellation, [this, done, result](std::shared_ptr<Operation> finished) {
            if (!finished->error) {
                if (auto saved = m_cache.save()) {
                    finished->error = saved;
                }
            }
            if (finished->error) {
                done(*finished->error);
            } else {
                done(*result);
            }
        });
        listType(zoneName, recordType, op, [result](QList<CloudQueryEntry> entries) { *result = std::move(entries); });
        // Ends the operation when listType sent nothing.
        settleIfIdle(op);
    });
}

// Lists the type's collection, then reads each record from the cache when
// its ETag is the one read before, or downloads it. `next` gets the entries
// in name order once every download has answered.
void WebDavCloudRecordService::listType(const QString& zone, const QString& type, std::shared_ptr<Operation> op,
                                        std::function<void(QList<CloudQueryEntry>)> next) {
    const QUrl collection = typeUrl(zone, type);
    // The listing is read as it arrives: only its entries are held.
    auto parser = std::make_shared<WebDavMultistatus::Parser>(kMaxListedRecords + 1);
    WebDavRequest propfind{"PROPFIND", collection, {{"Depth", "1"}, {"Content-Type", kXmlContentType}},
                           WebDavMultistatus::propfindBody()};
    // A listing can be far larger than the default bound, so it gets its own. Each piece goes to
    // the parser, and a parse failure aborts the transfer.
    propfind.maxBodyBytes = kMaxListingBytes;
    propfind.bodySink = [parser](const QByteArray& piece) -> std::optional<CloudError> {
        if (parser->feed(piece)) {
            return std::nullopt;
        }
        return CloudError(CloudError::Code::serverError, parser->error());
    };
    sendInOperation(
        *m_client, op, std::move(propfind),
        [this, zone, type, collection, op, parser, next = std::move(next)](const WebDavReply& reply) {
            const QString prefix = type + QLatin1Char('/');
            if (reply.status == 404) {
                // Not made yet: nobody saved a record of this type. It is
                // made now, so every installation finds both collections.
                for (const QString& key : m_cache.keys(prefix)) {
                    m_cache.remove(key);
                }
                makeCollections({containerUrl(), zoneUrl(zone), collection}, op, [next] { next({}); });
                return;
            }
            // A 207 that the parser cannot finish is a serverError; any other status goes through
            // statusError.
            const auto listing = reply.status == 207 ? parser->finish() : std::nullopt;
            if (!listing) {
                op->fail(reply.status == 207 ? CloudError(CloudError::Code::serverError,
                                                          QStringLiteral("服务器的文件列表无法读取"))
                                             : statusError(reply.status, QStringLiteral("列出记录")));
                return;
            }
            // The collection and so its parents exist.
            m_knownCollections.insert(collection.toString());
            m_knownCollections.insert(zoneUrl(zone).toString());
            m_knownCollections.insert(containerUrl().toString());
            QList<WebDavMultistatus::Entry> files;
            for (const auto& entry : *listing) {
                // Only files ending in .json with a name before it count: a file called just
                // .json, subfolders and entries not found are skipped.
                if (!entry.isCollection && entry.found && entry.name.endsWith(QLatin1String(".json")) &&
                    entry.name.size() > 5) {
                    files.append(entry);
                }
            }
            // The indexes into `entries` follow this order, so the result comes out in name order
            // whatever order the answers arrive in.
            std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
            // Records gone from the server are forgotten, so a later save
            // creates them again instead of expecting an old version.
            QSet<QString> listed;
            for (const auto& file : files) {
                listed.insert(recordKey(type, file.name.chopped(5)));
            }
            for (const QString& key : m_cache.keys(prefix)) {
                if (!listed.contains(key)) {
                    m_cache.remove(key);
                }
            }
            // One slot per file, filled in any order. remaining counts down and the last to finish
            // calls deliver. Slots left empty, for records deleted since the listing, are dropped.
            auto entries = std::make_shared<QList<std::optional<CloudQueryEntry>>>(files.size());
            auto remaining = std::make_shared<int>(static_cast<int>(files.size()));
            auto deliver = [entries, next] {
                QList<CloudQueryEntry> result;
                for (const auto& entry : *entries) {
                    if (entry) {
                        result.append(*entry);
                    }
                }
                next(result);
            };
            // A file that does not parse, or names another record or type, becomes an
            // unreadableRecord entry for that name instead of failing the query.
            const auto readRecord = [type](const QString& name, const QByteArray& body) -> CloudQueryEntry {
                const auto record = CloudRecord::fromFileData(body);
                if (!record || record->recordName != name || record->recordType != type) {
                    return {name, CloudError(CloudError::Code::unreadableRecord,
                                             QStringLiteral("记录文件 %1/%2.json 无法读取").arg(type, name))};
                }
                return {name, *record};
            };
            // Without files no slice is queued, so deliver runs now.
            if (files.isEmpty()) {
                deliver();
                return;
            }
            // Cached records are read in slices: hundreds of large ones at
            // once would hold the main thread for seconds.
            inSlices(op, files.size(), [=, this](qsizetype index) {
                const auto& file = files.at(index);
                const QString name = file.name.chopped(5);
                const QString key = recordKey(type, name);
                const auto cachedEtag = m_cache.etag(key);
                // The cache is used only when the listing gave an ETag equal to the cached one; an
                // empty listed ETag always means a download.
                const auto cached = cachedEtag && !file.etag.isEmpty() && *cachedEtag == file.etag
                                        ? m_cache.entry(key)
                                        : std::nullopt;
                if (cached) {
                    // Unchanged since it was last read: the same record.
                    (*entries)[index] = readRecord(name, cached->body);
                    if (--*remaining == 0) {
                        deliver();
                    }
                    return;
                }
                const QByteArray listedEtag = file.etag;
                WebDavRequest get{"GET", recordUrl(zone, type, name), {}, {}};
                get.maxBodyBytes = maxRecordBytes(type);
                sendInOperation(
                    *m_client, op, std::move(get),
                    [this, op, entries, remaining, deliver, index, name, key, listedEtag,
                     readRecord](const WebDavReply& got) {
                        // With oneRecord set, a body cut short, too long or too slow arrives here
                        // and becomes this record's error while the others carry on.
                        if (got.transportError) {
                            (*entries)[index] = CloudQueryEntry{name, *got.transportError};
                        } else if (isSuccess(got.status)) {
                            // Reading and keeping a large record takes a
                            // while: it waits its turn in the work queue.
                            later(op, [=, this] {
                                // Only a whole record is kept: a body that
                                // does not read is fetched again next time.
                                CloudQueryEntry read = readRecord(name, got.body);
                                if (std::holds_alternative<CloudRecord>(read.result)) {
                                    // When the GET answer carries no ETag, the one from the
                                    // listing is kept instead.
                                    m_cache.set(key, {got.etag.isEmpty() ? listedEtag : got.etag, got.body});
                                    saveProgress(got.body.size());
                                } else {
                                    m_cache.remove(key);
                                }
                                (*entries)[index] = std::move(read);
                                if (--*remaining == 0) {
                                    deliver();
                                }
                            });
                            return;
                        } else if (got.status == 404) {
                            m_cache.remove(key);  // deleted since the listing
                        } else {
                            (*entries)[index] =
                                CloudQueryEntry{name, statusError(got.status, QStringLiteral("读取记录"))};
                        }
                        if (--*remaining == 0) {
                            deliver();
                        }
                    },
                    true);
            });
        });
}

void WebDavCloudRecordService::modifyRecords(const QString& zoneName, const QList<CloudRecord>& save,
                                             const QList<CloudRecordID>& remove, CloudSavePolicy,
                                             CloudCancellationPtr cancellation,
                                             std::function<void(CloudResult<CloudModifyOutcome>)> done) {
    withAccount(cancellation, [this, zoneName, save, remove, cancellation, done = std::move(done)](
                                  std::optional<CloudError> error, bool signedIn) mutable {
        if (error || !signedIn) {
            const CloudError failure = error ? *error : CloudError::notAuthenticated();
            QTimer::singleShot(0, this, [done, failure] { done(failure); });
            return;
        }
        auto outcome = std::make_shared<CloudModifyOutcome>();
        auto op = startOperation(this, cancellation, [this, done, outcome](std::shared_ptr<Operation> finished) {
            // What was learnt is kept even when the call failed part-way.
            const auto saved = m_cache.save();
            if (!finished->error && saved) {
                finished->error = saved;
            }
            if (finished->error) {
                done(*finished->error);
            } else {
                done(*outcome);
            }
        });
        // The collections a save needs exist first (a new account's server
        // is empty); deletes need none.
        QList<QUrl> collections;
        // One type folder per distinct record type: two FavoriteItem records and one of another
        // type add two URLs. Container and zone go in front, so parents are made first.
        for (const CloudRecord& record : save) {
            const QUrl url = typeUrl(zoneName, record.recordType);
            if (!collections.contains(url)) {
                collections.append(url);
            }
        }
        if (!collections.isEmpty()) {
            collections.prepend(zoneUrl(zoneName));
            collections.prepend(containerUrl());
        }
        // With nothing to save the list is empty and this runs at once, so deletes go out without
        // waiting.
        makeCollections(collections, op, [this, zoneName, save, remove, op, outcome] {
            // Each record is serialised and compared with the cache: in
            // slices, for the same reason as the reading of a listing.
            inSlices(op, save.size(), [=, this](qsizetype index) { saveRecord(zoneName, save.at(index), op, outcome); });
            for (const CloudRecordID& id : remove) {
                deleteRecord(zoneName, id, op, outcome);
            }
        });
        settleIfIdle(op);
    });
}

// Decides how to write one record from the cache. With no cached ETag, it creates with
// If-None-Match: *. With the cache already holding this body, it counts as saved without a
// request. With a strong ETag, it sends If-Match. With a weak or empty one, it reads the record
// again first and decides anew.
void WebDavCloudRecordService::saveRecord(const QString& zone, const CloudRecord& record,
                                          std::shared_ptr<Operation> op, std::shared_ptr<CloudModifyOutcome> outcome) {
    const QString key = recordKey(record.recordType, record.recordName);
    const QByteArray body = record.toFileData();
    const auto cachedEtag = m_cache.etag(key);
    if (!cachedEtag) {
        putRecord(zone, record, body, std::nullopt, op, outcome);
        return;
    }
    if (m_cache.holds(key, body)) {
        outcome->saved.append(record.recordName);  // the server holds exactly this
        return;
    }
    // Decides again after a refresh, which may have changed or removed the cache entry: a 404
    // there removes it, so the write becomes a create.
    const auto withKnownVersion = [this, zone, record, body, key, op, outcome] {
        const auto current = m_cache.etag(key);
        if (!current) {
            putRecord(zone, record, body, std::nullopt, op, outcome);
        } else if (m_cache.holds(key, body)) {
            outcome->saved.append(record.recordName);
        } else if (current->isEmpty() || isWeak(*current)) {
            // Without a strong ETag the write cannot be conditional.
            outcome->failed.append(record.recordName);
        } else {
            putRecord(zone, record, body, *current, op, outcome);
        }
    };
    if (cachedEtag->isEmpty() || isWeak(*cachedEtag)) {
        // A weak or unknown version is never sent: read the record again.
        refreshRecord(zone, record.recordType, record.recordName, op,
                      [withKnownVersion](bool) { withKnownVersion(); });
    } else {
        withKnownVersion();
    }
}

// Reads one record and stores its body and ETag in the cache, even an empty or weak ETag;
// next(true) on success. A 404 removes the entry, and other failures leave it as it was.
void WebDavCloudRecordService::refreshRecord(const QString& zone, const QString& type, const QString& name,
                                             std::shared_ptr<Operation> op, std::function<void(bool)> next) {
    const QString key = recordKey(type, name);
    WebDavRequest get{"GET", recordUrl(zone, type, name), {}, {}};
    get.maxBodyBytes = maxRecordBytes(type);
    sendInOperation(
        *m_client, op, std::move(get),
        [this, key, next](const WebDavReply& got) {
            if (!got.transportError && isSuccess(got.status)) {
                m_cache.set(key, {got.etag, got.body});
                next(true);
            } else {
                if (got.status == 404) {
                    m_cache.remove(key);
                }
                next(false);
            }
        },
        true);
}

void WebDavCloudRecordService::putRecord(const QString& zone, const CloudRecord& record, const QByteArray& body,
                                         const std::optional<QByteArray>& ifMatch, std::shared_ptr<Operation> op,
                                         std::shared_ptr<CloudModifyOutcome> outcome) {
    const QString key = recordKey(record.recordType, record.recordName);
    WebDavRequest request{"PUT", recordUrl(zone, record.recordType, record.recordName),
                          {{"Content-Type", kJsonContentType}}, body};
    // With ifMatch, only that exact version is replaced; without it, the file is written only if
    // none exists. A 412 for either is a conflict.
    if (ifMatch) {
        request.headers.append(qMakePair(QByteArray("If-Match"), *ifMatch));
    } else {
        request.headers.append(qMakePair(QByteArray("If-None-Match"), QByteArray("*")));
    }
    // The first write to an account's server (a favourite added from the
    // command line before any full run, too) waits for the check.
    whenVerified(zone, op, [this, zone, record, body, key, op, outcome, request = std::move(request)]() mutable {
        sendInOperation(*m_client, op, std::move(request),
                        [this, zone, record, body, key, op, outcome](const WebDavReply& reply) {
                            if (reply.status == 412) {
                                outcome->conflicted.append(record.recordName);
                            } else if (!isSuccess(reply.status)) {
                                outcome->failed.append(record.recordName);
                            } else {
                                outcome->saved.append(record.recordName);
                                if (!reply.etag.isEmpty() && !isWeak(reply.etag)) {
                                    m_cache.set(key, {reply.etag, body});
                                } else {
                                    // Some servers (Apache) send no ETag for a
                                    // PUT: read the version back rather than
                                    // assume one.
                                    m_cache.set(key, {QByteArray(), body});
                                    refreshRecord(zone, record.recordType, record.recordName, op, [](bool) {});
                                }
                            }
                        });
    });
}

void WebDavCloudRecordService::whenVerified(const QString& zone, std::shared_ptr<Operation> op,
                                            std::function<void()> then) {
    // Once the cache records a passed check, every write goes straight out.
    if (m_cache.conditionalWritesVerified()) {
        then();
        return;
    }
    op->verifiedWaiters.push_back(std::move(then));
    if (op->verifying) {
        return;
    }
    op->verifying = true;
    verifyConditionalWrites(zone, op, [op] {
        // Moved out before running; with the flag now set, any later whenVerified runs its job
        // directly.
        const auto waiters = std::move(op->verifiedWaiters);
        for (const auto& waiter : waiters) {
            waiter();
        }
    });
}

void WebDavCloudRecordService::deleteRecord(const QString& zone, const CloudRecordID& id,
                                            std::shared_ptr<Operation> op,
                                            std::shared_ptr<CloudModifyOutcome> outcome) {
    const QString key = recordKey(id.recordType, id.recordName);
    // The DELETE carries no If-Match, so it removes whatever version the server holds.
    sendInOperation(*m_client, op, WebDavRequest{"DELETE", recordUrl(zone, id.recordType, id.recordName), {}, {}},
                    [this, key, id, outcome](const WebDavReply& reply) {
                        // 404: gone already, which is what was asked.
                        if (isSuccess(reply.status) || reply.status == 404) {
                            m_cache.remove(key);
                            outcome->deleted.append(id.recordName);
                        } else {
                            outcome->failed.append(id.recordName);
                        }
                    });
}

} // namespace tessik
