/*
 * Serves HTTP/1.1 on a loopback port chosen by the system. Bytes from each readable socket are
 * appended to that socket's buffer, and each complete request (headers plus a Content-Length body)
 * is cut off the front, appended to requests and passed to the handler. The handler's Response is
 * written back at once. Several requests in one read are answered in turn, while a partial request
 * waits for the next readyRead. Tests inspect requests afterwards to see what the client sent, in
 * arrival order.
 */
#pragma once

// A scripted HTTP server on loopback for the answers real servers rarely
// give: redirects, busy answers, weak ETags, ignored conditions. Each
// request goes to the handler; every request is recorded.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <functional>

class FakeDavServer : public QObject {
public:
    // One parsed request. path is the request-target exactly as sent, query included.
    struct Request {
        QByteArray method;
        QByteArray path;
        QHash<QByteArray, QByteArray> headers;  // names in lower case
        QByteArray body;
    };
    // The handler's answer. serve always adds Content-Length itself, so headers must not carry
    // one.
    struct Response {
        int status = 200;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
    };
    using Handler = std::function<Response(const Request&)>;

    explicit FakeDavServer(Handler handler) : m_handler(std::move(handler)) {
        // Port 0 lets the system pick a free port, and url() reads it back.
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // Drains every pending connection, since one newConnection signal can stand for
            // several.
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/dav/").arg(m_server.serverPort())); }
    QList<Request> requests;

private:
    // Example: "PUT /dav/a HTTP/1.1\r\nContent-Length: 2\r\n\r\nhi" has its blank line at 38. It
    // gives method PUT, path /dav/a and body "hi", and 38+4+2 = 44 bytes leave the buffer.
    void serve(QTcpSocket* socket) {
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        for (;;) {
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            if (end < 0) {
                return;
            }
            // Lines split on '\n' keep their '\r', which trimmed() removes. If a header name
            // repeats, the last value wins.
            const QList<QByteArray> lines = buffer.left(end).split('\n');
            Request request;
            const QList<QByteArray> first = lines.first().trimmed().split(' ');
            request.method = first.value(0);
            request.path = first.value(1);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines.at(i).indexOf(':');
                if (colon > 0) {
                    request.headers.insert(lines.at(i).left(colon).trimmed().toLower(), lines.at(i).mid(colon + 1).trimmed());
                }
            }
            // A missing or non-numeric Content-Length counts as 0.
            const qsizetype length = request.headers.value("content-length", "0").toLongLong();
            // If the body has not fully arrived, the buffer is kept as it is and parsing resumes
            // on the next read.
            if (buffer.size() < end + 4 + length) {
                return;
            }
            request.body = buffer.mid(end + 4, length);
            buffer.remove(0, end + 4 + length);
            // The request is recorded before the handler runs.
            requests.append(request);
            const Response response = m_handler(request);
            // The reason phrase is always the fixed text X.
            QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " X\r\n";
            for (const auto& [name, value] : response.headers) {
                out += name + ": " + value + "\r\n";
            }
            out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n\r\n" + response.body;
            socket->write(out);
        }
    }

    Handler m_handler;
    QTcpServer m_server;
    // Holds unparsed bytes per socket between readyRead calls.
    QHash<QTcpSocket*, QByteArray> m_buffers;
};
