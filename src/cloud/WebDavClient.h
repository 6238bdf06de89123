#pragma once

#include "cloud/CloudError.h"
#include "cloud/CloudRecordService.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace tessik {

struct WebDavRequest {
    QByteArray method;  // "GET", "PUT", "PROPFIND", "MKCOL", "DELETE", "HEAD"
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
};

struct WebDavReply {
    int status = 0;  // the HTTP status; 0 when no answer came
    QByteArray body;
    QByteArray etag;      // the ETag header, quotes included, or empty
    QByteArray location;  // the Location header of a redirect
    // Set when no HTTP answer came (no connection, timeout, cancelled).
    std::optional<CloudError> transportError;
};

// HTTP for the WebDAV service, on QNetworkAccessManager: Basic credentials
// in an explicit Authorization header (the authenticator signal would make
// every body go twice), no redirects followed (a PUT answered 301 would
// become a GET and the write would be lost), a 30 s transfer timeout, and
// answers 423, 429 and 503 retried a few times with growing pauses.
//
// Main thread. Counts the requests and bytes it moved, for measurements.
class WebDavClient : public QObject {
    Q_OBJECT
public:
    static constexpr int kTransferTimeoutMs = 30'000;
    static constexpr int kMaxRetries = 3;

    explicit WebDavClient(QObject* parent = nullptr);
    ~WebDavClient() override;

    void setCredentials(const QString& userName, const QString& password);
    void clearCredentials();
    bool hasCredentials() const { return !m_authorization.isEmpty(); }

    // Sends the request and calls `done` once on the main thread. When
    // `cancellation` is cancelled first, the transfer is aborted and the
    // reply carries CloudError::cancelled.
    void send(WebDavRequest request, CloudCancellationPtr cancellation,
              std::function<void(const WebDavReply&)> done);

    struct Traffic {
        qint64 requests = 0;
        qint64 bytesSent = 0;      // request lines, headers and bodies
        qint64 bytesReceived = 0;  // status lines, headers and bodies
    };
    Traffic traffic() const { return m_traffic; }

private:
    void attempt(WebDavRequest request, CloudCancellationPtr cancellation,
                 std::function<void(const WebDavReply&)> done, int retry);

    QNetworkAccessManager* m_manager;
    QByteArray m_authorization;
    Traffic m_traffic;
};

} // namespace tessik
