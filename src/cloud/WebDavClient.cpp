#include "WebDavClient.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

namespace tessik {

WebDavClient::WebDavClient(QObject* parent)
    : QObject(parent), m_manager(new QNetworkAccessManager(this)) {
    // Nothing is ever followed: every 3xx comes back to the service.
    m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

WebDavClient::~WebDavClient() = default;

void WebDavClient::setCredentials(const QString& userName, const QString& password) {
    m_authorization = "Basic " + (userName + QLatin1Char(':') + password).toUtf8().toBase64();
}

void WebDavClient::clearCredentials() {
    m_authorization.clear();
}

void WebDavClient::send(WebDavRequest request, CloudCancellationPtr cancellation,
                        std::function<void(const WebDavReply&)> done) {
    attempt(std::move(request), std::move(cancellation), std::move(done), 0);
}

void WebDavClient::attempt(WebDavRequest request, CloudCancellationPtr cancellation,
                           std::function<void(const WebDavReply&)> done, int retry) {
    if (cancellation && cancellation->isCancelled()) {
        WebDavReply reply;
        reply.transportError = CloudError::cancelled();
        QTimer::singleShot(0, this, [done = std::move(done), reply] { done(reply); });
        return;
    }
    QNetworkRequest networkRequest(request.url);
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    networkRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    networkRequest.setTransferTimeout(kTransferTimeoutMs);
    if (!m_authorization.isEmpty()) {
        networkRequest.setRawHeader("Authorization", m_authorization);
    }
    qint64 sent = request.method.size() + request.url.toEncoded().size() + 12;
    for (const auto& [name, value] : request.headers) {
        networkRequest.setRawHeader(name, value);
        sent += name.size() + value.size() + 4;
    }
    sent += m_authorization.size() + request.body.size() + 40;
    m_traffic.requests += 1;
    m_traffic.bytesSent += sent;

    QNetworkReply* reply = nullptr;
    if (request.method == "GET") {
        reply = m_manager->get(networkRequest);
    } else if (request.method == "HEAD") {
        reply = m_manager->head(networkRequest);
    } else if (request.method == "PUT") {
        reply = m_manager->put(networkRequest, request.body);
    } else {
        reply = m_manager->sendCustomRequest(networkRequest, request.method, request.body);
    }

    QMetaObject::Connection abortConnection;
    if (cancellation) {
        QPointer<QNetworkReply> guarded(reply);
        abortConnection = connect(cancellation.get(), &CloudCancellation::cancelled, reply, [guarded] {
            if (guarded) {
                guarded->abort();
            }
        });
    }
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, request = std::move(request), cancellation, done = std::move(done), retry,
             abortConnection]() mutable {
                QObject::disconnect(abortConnection);
                reply->deleteLater();
                WebDavReply answer;
                const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
                answer.body = reply->readAll();
                qint64 received = answer.body.size() + 16;
                for (const auto& [name, value] : reply->rawHeaderPairs()) {
                    received += name.size() + value.size() + 4;
                }
                m_traffic.bytesReceived += received;
                if (cancellation && cancellation->isCancelled()) {
                    answer.transportError = CloudError::cancelled();
                } else if (status.isValid() && status.toInt() > 0) {
                    answer.status = status.toInt();
                    answer.etag = reply->rawHeader("ETag");
                    answer.location = reply->rawHeader("Location");
                } else if (reply->error() == QNetworkReply::OperationCanceledError ||
                           reply->error() == QNetworkReply::TimeoutError) {
                    // The transfer timeout aborts the reply.
                    answer.transportError =
                        CloudError(CloudError::Code::networkFailure,
                                   QStringLiteral("服务器在 %1 秒内没有应答").arg(kTransferTimeoutMs / 1000));
                } else {
                    answer.transportError =
                        CloudError(CloudError::Code::networkFailure,
                                   QStringLiteral("无法连接服务器（%1）").arg(reply->errorString()));
                }
                const int code = answer.status;
                if ((code == 423 || code == 429 || code == 503) && retry < kMaxRetries) {
                    // Busy or locked: wait a little longer each time, or as
                    // long as the server asks when that is short.
                    bool ok = false;
                    const int asked = reply->rawHeader("Retry-After").trimmed().toInt(&ok);
                    const int delayMs = ok && asked >= 0 && asked <= 8 ? asked * 1000 : 250 << retry;
                    QTimer::singleShot(delayMs, this,
                                       [this, request = std::move(request), cancellation, done = std::move(done),
                                        retry]() mutable {
                                           attempt(std::move(request), cancellation, std::move(done), retry + 1);
                                       });
                    return;
                }
                done(answer);
            });
}

} // namespace tessik
