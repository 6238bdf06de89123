/*
 * Runs WebDAV HTTP requests on a QNetworkAccessManager with a cap on concurrent transfers, an idle
 * timeout and an overall deadline per request, a bound on every answer's body and a few retries
 * for busy answers. send() wraps each request in a Pending and queues it. pump() starts queued
 * requests while fewer than kMaxInFlight are on the wire. attempt() builds the QNetworkRequest,
 * connects the reply's signals to a shared Transfer and arms its deadline timer. finishAttempt()
 * turns the finished reply into a WebDavReply, then either requeues the Pending after a pause or
 * calls its done callback, and pumps again. m_inFlight, m_queue and m_traffic are shared by all of
 * these, and done runs at most once per send.
 */
#include "WebDavClient.h"

#include <QElapsedTimer>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

namespace tessik {

// One request from send() until `done`, across its retries.
struct WebDavClient::Pending {
    WebDavRequest request;
    CloudCancellationPtr cancellation;
    std::function<void(const WebDavReply&)> done;
    // How many 423/429/503 retries have been scheduled; compared with kMaxRetries and used as the
    // shift of the 250 ms backoff.
    int retry = 0;
    // Not restarted on a retry, so earlier attempts and the pauses between them all count against
    // m_deadlineMs.
    QElapsedTimer clock;  // started when the request first goes on the wire
};

// One attempt on the wire.
struct WebDavClient::Transfer {
    // Shared with the retry timer, so finishAttempt can either requeue this Pending or answer it.
    std::shared_ptr<Pending> pending;
    // A QPointer, so the lambdas see null once the reply object is destroyed.
    QPointer<QNetworkReply> reply;
    // Filled only when the request has no bodySink.
    QByteArray body;
    // Counts every body byte read, whether it went to the sink or not, for the size bound and the
    // Content-Length comparison.
    qint64 received = 0;
    std::optional<CloudError> error;  // why this side gave up on the transfer
    QTimer deadline;
    // Joins the caller's cancellation to giveUp; finishAttempt cuts it so a later cancel does not
    // reach a finished transfer.
    QMetaObject::Connection cancelLink;
    // Set on the first finishAttempt; a second finished is then ignored and readyRead drops any
    // further data.
    bool settled = false;
};

namespace {

// Builds the serverError used for every over-limit body, showing the limit in 1024-based units
// with no decimals, in the C locale.
CloudError tooLarge(qint64 limit) {
    return CloudError(CloudError::Code::serverError,
                      QStringLiteral("服务器的应答过大（超过 %1）")
                          .arg(QLocale::c().formattedDataSize(limit, 0, QLocale::DataSizeTraditionalFormat)));
}

// Errors of the connection itself, as opposed to an HTTP status the server
// sent: the answer, whatever its status line said, did not arrive whole.
bool isTransportFailure(QNetworkReply::NetworkError error) {
    // Qt numbers connection errors from 1 to 99 and proxy errors from 101 to 199, so the range
    // catches both; ProtocolFailure is added because it also means the answer did not arrive
    // intact.
    const int code = static_cast<int>(error);
    return (code >= 1 && code < 200) || error == QNetworkReply::ProtocolFailure;
}

} // namespace

WebDavClient::WebDavClient(QObject* parent)
    : QObject(parent), m_manager(new QNetworkAccessManager(this)) {
    // Nothing is ever followed: every 3xx comes back to the service.
    m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

WebDavClient::~WebDavClient() = default;

void WebDavClient::setCredentials(const QString& userName, const QString& password) {
    // The value is built once: "user:password" in UTF-8, base64-encoded. attempt() sends it on
    // every request instead of waiting for a challenge.
    m_authorization = "Basic " + (userName + QLatin1Char(':') + password).toUtf8().toBase64();
}

void WebDavClient::clearCredentials() {
    m_authorization.clear();
}

// Read by each later attempt: the idle value goes to setTransferTimeout per attempt, the deadline
// spans all attempts of a request.
void WebDavClient::setTimeouts(int idleMs, int deadlineMs) {
    m_idleMs = idleMs;
    m_deadlineMs = deadlineMs;
}

void WebDavClient::send(WebDavRequest request, CloudCancellationPtr cancellation,
                        std::function<void(const WebDavReply&)> done) {
    auto pending = std::make_shared<Pending>();
    pending->request = std::move(request);
    pending->cancellation = std::move(cancellation);
    pending->done = std::move(done);
    m_queue.push_back(std::move(pending));
    // Never from inside the call: the caller finishes its own step first.
    QTimer::singleShot(0, this, [this] { pump(); });
}

// Starts queued requests in order until kMaxInFlight are on the wire. A request cancelled while it
// waited is answered here with a cancelled transportError, never reaches the network and takes no
// slot.
void WebDavClient::pump() {
    while (m_inFlight < kMaxInFlight && !m_queue.empty()) {
        std::shared_ptr<Pending> pending = std::move(m_queue.front());
        m_queue.pop_front();
        if (pending->cancellation && pending->cancellation->isCancelled()) {
            WebDavReply reply;
            reply.transportError = CloudError::cancelled();
            pending->done(reply);
            continue;
        }
        attempt(std::move(pending));
    }
}

void WebDavClient::attempt(std::shared_ptr<Pending> pending) {
    // Only the first attempt starts the clock, so time spent queued before it is not counted.
    if (!pending->clock.isValid()) {
        pending->clock.start();
    }
    // Can be zero or below when a retried request waited in the queue; it is clamped at 178, so
    // the deadline then fires on the next pass.
    const qint64 remaining = m_deadlineMs - pending->clock.elapsed();
    const WebDavRequest& request = pending->request;
    QNetworkRequest networkRequest(request.url);
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // The cache attributes make every answer come from the server and store nothing, so an ETag or
    // body is never a cached copy.
    networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    networkRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Qt aborts the reply when no data moves for m_idleMs; finishAttempt sees this as
    // OperationCanceledError or TimeoutError.
    networkRequest.setTransferTimeout(m_idleMs);
    if (!m_authorization.isEmpty()) {
        networkRequest.setRawHeader("Authorization", m_authorization);
    }
    // Wire-size estimates: 12 covers the request line's two spaces, " HTTP/1.1" and CRLF, each
    // header adds 4 for ": " and CRLF, and 40 is a flat allowance. "GET /a" counts 3 + 2 + 12 =
    // 17.
    qint64 sent = request.method.size() + request.url.toEncoded().size() + 12;
    for (const auto& [name, value] : request.headers) {
        networkRequest.setRawHeader(name, value);
        sent += name.size() + value.size() + 4;
    }
    sent += m_authorization.size() + request.body.size() + 40;
    m_traffic.requests += 1;
    m_traffic.bytesSent += sent;

    QNetworkReply* reply = nullptr;
    // GET, HEAD and PUT use their own calls; PROPFIND, MKCOL, DELETE and any other method go
    // through sendCustomRequest with the body.
    if (request.method == "GET") {
        reply = m_manager->get(networkRequest);
    } else if (request.method == "HEAD") {
        reply = m_manager->head(networkRequest);
    } else if (request.method == "PUT") {
        reply = m_manager->put(networkRequest, request.body);
    } else {
        reply = m_manager->sendCustomRequest(networkRequest, request.method, request.body);
    }
    // Qt reads no further ahead than this: the bound on a body holds for
    // what is buffered too, not only for what was handed over.
    reply->setReadBufferSize(kReadBufferBytes);
    // Counted before any signal can fire; finishAttempt takes it back once, guarded by settled.
    ++m_inFlight;
    m_traffic.mostInFlight = std::max(m_traffic.mostInFlight, m_inFlight);

    auto transfer = std::make_shared<Transfer>();
    transfer->pending = std::move(pending);
    transfer->reply = reply;
    // Keeps only the first reason, so a timeout that follows a size refusal does not replace it.
    // finishAttempt then reports this error in place of whatever status came.
    const auto giveUp = [transfer](const CloudError& why) {
        if (!transfer->error) {
            transfer->error = why;
        }
        if (transfer->reply) {
            transfer->reply->abort();  // finished() follows, from inside abort()
        }
    };
    const qint64 limit = transfer->pending->request.maxBodyBytes;
    // Refuses the body as soon as Content-Length exceeds the limit, before any of it is read; a
    // missing or unparsable length leaves the check to readyRead.
    connect(reply, &QNetworkReply::metaDataChanged, this, [transfer, giveUp, limit] {
        bool known = false;
        const qint64 announced = transfer->reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && announced > limit) {
            giveUp(tooLarge(limit));
        }
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, transfer, giveUp, limit] {
        if (transfer->settled || transfer->error || !transfer->reply) {
            return;
        }
        const QByteArray piece = transfer->reply->readAll();
        transfer->received += piece.size();
        m_traffic.bytesReceived += piece.size();
        // Uses the running total: with a 65536 limit, the piece that brings received to 65537 is
        // refused and is neither appended nor passed to the sink.
        if (transfer->received > limit) {
            giveUp(tooLarge(limit));
        } else if (const auto& sink = transfer->pending->request.bodySink) {
            if (auto refused = sink(piece)) {
                giveUp(*refused);
            }
        } else {
            transfer->body.append(piece);
        }
    });
    transfer->deadline.setSingleShot(true);
    // The message rounds the budget up to whole seconds: 120000 ms shows 120, 1500 ms shows 2.
    connect(&transfer->deadline, &QTimer::timeout, this, [this, giveUp] {
        giveUp(CloudError(CloudError::Code::networkFailure,
                          QStringLiteral("服务器在 %1 秒内没有完成应答").arg((m_deadlineMs + 999) / 1000)));
    });
    // Armed with what is left of the request's budget, not a fresh m_deadlineMs, so all attempts
    // share one deadline.
    transfer->deadline.start(static_cast<int>(std::max<qint64>(remaining, 0)));
    if (const auto& cancellation = transfer->pending->cancellation) {
        // The reply is the context, so the connection also goes when the reply is deleted.
        transfer->cancelLink = connect(cancellation.get(), &CloudCancellation::cancelled, reply,
                                       [giveUp] { giveUp(CloudError::cancelled()); });
    }
    connect(reply, &QNetworkReply::finished, this, [this, transfer] { finishAttempt(transfer); });
}

void WebDavClient::finishAttempt(std::shared_ptr<Transfer> transfer) {
    // A second finished for the same transfer is ignored, so m_inFlight is decremented and done is
    // called only once.
    if (transfer->settled) {
        return;
    }
    transfer->settled = true;
    --m_inFlight;
    transfer->deadline.stop();
    transfer->deadline.disconnect();  // its slot holds the transfer
    QObject::disconnect(transfer->cancelLink);
    QNetworkReply* reply = transfer->reply;
    // deleteLater leaves the reply readable for the rest of this function; its headers and tail
    // are still read below.
    reply->deleteLater();
    std::shared_ptr<Pending> pending = transfer->pending;
    const WebDavRequest& request = pending->request;

    // The tail is read and checked against the same limit and sink as readyRead only when nothing
    // has failed yet.
    if (!transfer->error) {
        // What arrived after the last readyRead.
        const QByteArray rest = reply->readAll();
        transfer->received += rest.size();
        m_traffic.bytesReceived += rest.size();
        if (transfer->received > request.maxBodyBytes) {
            transfer->error = tooLarge(request.maxBodyBytes);
        } else if (request.bodySink) {
            if (!rest.isEmpty()) {
                transfer->error = request.bodySink(rest);
            }
        } else {
            transfer->body.append(rest);
        }
    }
    WebDavReply answer;
    // Header bytes are estimated like in attempt: 16 for the status line, then name, value and 4
    // for ": " and CRLF per header.
    qint64 headerBytes = 16;
    for (const auto& [name, value] : reply->rawHeaderPairs()) {
        headerBytes += name.size() + value.size() + 4;
    }
    m_traffic.bytesReceived += headerBytes;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    bool lengthKnown = false;
    const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&lengthKnown);
    // A compressed body is announced by its compressed length.
    const bool lengthComparable = lengthKnown && request.method != "HEAD" &&
                                  reply->rawHeader("Content-Encoding").isEmpty();

    // The branches are tried in order: this side's own error, then a cancellation without one,
    // then a whole HTTP answer, then a status with a broken or short body, then an idle timeout,
    // then a failed connection.
    if (transfer->error) {
        answer.transportError = transfer->error;
    } else if (pending->cancellation && pending->cancellation->isCancelled()) {
        answer.transportError = CloudError::cancelled();
    } else if (status.isValid() && status.toInt() > 0 && !isTransportFailure(reply->error()) &&
               (!lengthComparable || announced == transfer->received)) {
        answer.status = status.toInt();
        answer.body = std::move(transfer->body);
        answer.etag = reply->rawHeader("ETag");
        answer.location = reply->rawHeader("Location");
    } else if (status.isValid() && status.toInt() > 0) {
        answer.transportError = CloudError(CloudError::Code::networkFailure,
                                           QStringLiteral("服务器的应答不完整（收到 %1 字节，应为 %2）")
                                               .arg(transfer->received)
                                               .arg(lengthKnown ? QString::number(announced) : QStringLiteral("?")));
    } else if (reply->error() == QNetworkReply::OperationCanceledError ||
               reply->error() == QNetworkReply::TimeoutError) {
        // The idle timeout aborts the reply.
        answer.transportError = CloudError(CloudError::Code::networkFailure,
                                           QStringLiteral("服务器在 %1 秒内没有应答").arg((m_idleMs + 999) / 1000));
    } else {
        answer.transportError = CloudError(CloudError::Code::networkFailure,
                                           QStringLiteral("无法连接服务器（%1）").arg(reply->errorString()));
    }

    const int code = answer.status;
    const qint64 left = m_deadlineMs - pending->clock.elapsed();
    // The status is 0 for every transport error, so only real 423, 429 and 503 answers are
    // retried.
    if ((code == 423 || code == 429 || code == 503) && pending->retry < kMaxRetries) {
        // Busy or locked: wait a little longer each time, or as long as the
        // server asks when that is short, within the request's deadline.
        bool ok = false;
        const int asked = reply->rawHeader("Retry-After").trimmed().toInt(&ok);
        // Retry-After counts only as whole seconds from 0 to 8; otherwise, a date included, the
        // pause doubles from 250 ms: 250, 500 and 1000 ms for retries 0, 1 and 2.
        const int delayMs = ok && asked >= 0 && asked <= 8 ? asked * 1000 : 250 << pending->retry;
        // A retry whose pause would not end before the deadline is not taken; the caller gets the
        // 423/429/503 answer itself.
        if (delayMs < left) {
            ++pending->retry;
            QTimer::singleShot(delayMs, this, [this, pending] {
                // Put in front, so the retried request goes ahead of the ones queued during the
                // pause.
                m_queue.push_front(pending);
                pump();
            });
            // The slot this attempt held is free; another queued request can use it during the
            // pause.
            pump();
            return;
        }
    }
    pending->done(answer);
    pump();
}

} // namespace tessik
