#pragma once

#include "cloud/CloudError.h"
#include "cloud/CloudRecordService.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QUrl>

#include <deque>
#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace tessik {

struct WebDavRequest {
    // Answers to requests that carry nothing of interest (MKCOL, PUT,
    // DELETE, error pages) are small.
    static constexpr qint64 kDefaultMaxBody = 64 * 1024;

    WebDavRequest() = default;
    WebDavRequest(QByteArray method, QUrl url, QList<QPair<QByteArray, QByteArray>> headers = {},
                  QByteArray body = {})
        : method(std::move(method)), url(std::move(url)), headers(std::move(headers)), body(std::move(body)) {}

    QByteArray method;  // "GET", "PUT", "PROPFIND", "MKCOL", "DELETE", "HEAD"
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // The most body bytes the answer may have; a longer one is refused as
    // soon as it is announced or has arrived that far, before it is held.
    qint64 maxBodyBytes = kDefaultMaxBody;
    // When set, the body goes here piece by piece as it arrives instead of
    // being collected (WebDavReply::body stays empty); an error it returns
    // aborts the transfer and becomes the reply's transportError.
    std::function<std::optional<CloudError>(const QByteArray& piece)> bodySink;
};

struct WebDavReply {
    int status = 0;  // the HTTP status; 0 when no answer came
    QByteArray body;  // complete: its length is the announced one
    QByteArray etag;      // the ETag header, quotes included, or empty
    QByteArray location;  // the Location header of a redirect
    // Set when no complete HTTP answer came (no connection, timeout, cut
    // short, too long, cancelled).
    std::optional<CloudError> transportError;
};

// HTTP for the WebDAV service, on QNetworkAccessManager: Basic credentials
// in an explicit Authorization header (the authenticator signal would make
// every body go twice), no redirects followed (a PUT answered 301 would
// become a GET and the write would be lost), and answers 423, 429 and 503
// retried a few times with growing pauses.
//
// Nothing a server does holds more than bounded memory or time: at most
// kMaxInFlight requests are on the wire (the others wait their turn, and a
// request's clocks start when it is sent), each has an idle timeout and an
// overall deadline (retries included), and every answer's body is bounded
// (WebDavRequest::maxBodyBytes). A body cut short (fewer bytes than the
// Content-Length announced, or a connection that broke) is no answer.
//
// Main thread. Counts the requests and bytes it moved, for measurements.
class WebDavClient : public QObject {
    Q_OBJECT
public:
    static constexpr int kTransferTimeoutMs = 30'000;
    static constexpr int kRequestDeadlineMs = 120'000;
    static constexpr int kMaxRetries = 3;
    static constexpr int kMaxInFlight = 6;
    static constexpr qint64 kReadBufferBytes = 1024 * 1024;

    explicit WebDavClient(QObject* parent = nullptr);
    ~WebDavClient() override;

    void setCredentials(const QString& userName, const QString& password);
    void clearCredentials();
    bool hasCredentials() const { return !m_authorization.isEmpty(); }

    // For tests: shorter clocks.
    void setTimeouts(int idleMs, int deadlineMs);

    // Sends the request (once a place is free) and calls `done` once on the
    // main thread. When `cancellation` is cancelled first, the transfer is
    // aborted and the reply carries CloudError::cancelled.
    void send(WebDavRequest request, CloudCancellationPtr cancellation,
              std::function<void(const WebDavReply&)> done);

    struct Traffic {
        qint64 requests = 0;
        qint64 bytesSent = 0;      // request lines, headers and bodies
        qint64 bytesReceived = 0;  // status lines, headers and bodies
        int mostInFlight = 0;      // the largest number on the wire at once
    };
    Traffic traffic() const { return m_traffic; }

private:
    struct Pending;
    struct Transfer;

    void pump();
    void attempt(std::shared_ptr<Pending> pending);
    void finishAttempt(std::shared_ptr<Transfer> transfer);

    QNetworkAccessManager* m_manager;
    QByteArray m_authorization;
    Traffic m_traffic;
    int m_idleMs = kTransferTimeoutMs;
    int m_deadlineMs = kRequestDeadlineMs;
    int m_inFlight = 0;
    std::deque<std::shared_ptr<Pending>> m_queue;
};

} // namespace tessik
