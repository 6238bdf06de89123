/*
 * Accepts TCP connections, wraps each in a Connection for a handler, and advertises or browses
 * through a shared Discovery. SniffingServer hands each accepted descriptor over as a QSslSocket.
 * Listener binds in its constructor but accepts nothing until start(), which also publishes the
 * bound port. Browser forwards every result set and failure of its browse handle to its own
 * handlers.
 */
#include "Listener.h"

#include <QSslSocket>

namespace tessik::net {

void SniffingServer::incomingConnection(qintptr descriptor) {
    // Parented to the server, so a socket nobody takes is freed with it; if the descriptor cannot
    // be adopted the socket is deleted at once and nothing is queued.
    auto* socket = new QSslSocket(this);
    if (socket->setSocketDescriptor(descriptor)) {
        addPendingConnection(socket);
    } else {
        delete socket;
    }
}

Listener::Listener(std::shared_ptr<Discovery> discovery, quint16 port, QObject* parent)
    : QObject(parent), m_discovery(std::move(discovery)) {
    m_server.setMaxPendingConnections(128);
    if (!m_server.listen(QHostAddress::Any, port)) {
        throw NetworkError(m_server.errorString());
    }
    // Accepting waits for start(): until then connections queue in the kernel.
    m_server.pauseAccepting();
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        // Drains every queued socket per signal; with no connection handler set, each Connection
        // is destroyed at the end of its iteration.
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            auto connection = std::make_unique<Connection>(socket);
            if (m_onConnection) {
                m_onConnection(std::move(connection));
            }
        }
    });
    connect(&m_server, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) {
        if (m_onFailed) {
            m_onFailed(NetworkError(m_server.errorString()));
        }
    });
}

Listener::~Listener() = default;

void Listener::start() {
    m_server.resumeAccepting();
    // port() reads the bound port, so with port 0 the kernel-chosen port is the one advertised.
    m_advertisement = m_discovery->advertiseWithText(m_serviceName, port(), m_serviceText, this,
                                             [this](const QString& error) {
                                                 if (m_onFailed) {
                                                     m_onFailed(NetworkError(error));
                                                 }
                                             });
}

void Listener::cancel() {
    // The advertisement handle is dropped before the socket closes.
    m_advertisement.reset();
    m_server.close();
}

Browser::Browser(std::shared_ptr<Discovery> discovery, QObject* parent)
    : QObject(parent), m_discovery(std::move(discovery)) {}

Browser::~Browser() = default;

void Browser::start() {
    // Assigning replaces any earlier browse handle, so a second start() leaves a single browse.
    m_browse = m_discovery->browse(
        this,
        [this](const QList<BrowseResult>& results) {
            if (m_onResults) {
                m_onResults(results);
            }
        },
        [this](const QString& error) {
            if (m_onFailed) {
                m_onFailed(NetworkError(error));
            }
        });
}

void Browser::cancel() {
    m_browse.reset();
}

} // namespace tessik::net
