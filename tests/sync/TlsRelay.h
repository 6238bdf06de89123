#pragma once

// A device in the middle, for the tests: it listens on loopback and forwards
// every connection to a real device. In `terminate` mode it ends TLS on both
// sides with a certificate of its own (as an attacker on the network would)
// and keeps every byte that crossed it in the clear; in `passThrough` mode it
// forwards the bytes as they come. Either way it can refuse connections that
// open with a TLS record, to stand for handshakes that fail on the way.
// Lives on the test's thread; works while the test spins the event loop.

#include "sync/transport/DeviceIdentity.h"

#include <QPointer>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>

#include <functional>
#include <memory>

namespace tessik::testing {

class TlsRelay : public QTcpServer {
public:
    enum class Mode { terminate, passThrough };

    TlsRelay(quint16 target, Mode mode, std::shared_ptr<const net::DeviceIdentity> identity = nullptr)
        : m_target(target), m_mode(mode), m_identity(std::move(identity)) {
        listen(QHostAddress::LocalHost);
    }

    quint16 port() const { return serverPort(); }

    // Connections opening with a TLS record that are closed at once: this
    // many, or all while `refuseAllTls` is set.
    int tlsToRefuse = 0;
    bool refuseAllTls = false;
    int plainConnections = 0;
    int tlsConnections = 0;
    // What crossed in the clear, both ways (plain connections, and TLS ones
    // in terminate mode).
    QByteArray seen;
    // When set, bytes from the asking side that it answers with non-empty
    // bytes are not forwarded: the relay replies in the served device's place.
    std::function<QByteArray(const QByteArray&)> answerInstead;

protected:
    void incomingConnection(qintptr descriptor) override {
        auto* inside = new QSslSocket(this);
        inside->setSocketDescriptor(descriptor);
        connect(inside, &QSslSocket::readyRead, this, [this, inside] {
            if (!inside->property("routed").toBool()) {
                route(inside);
            }
        });
    }

private:
    QSslConfiguration tlsConfig() const {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setProtocol(QSsl::TlsV1_3OrLater);
        config.setPeerVerifyMode(QSslSocket::QueryPeer);
        config.setLocalCertificate(m_identity->certificate);
        config.setPrivateKey(m_identity->key);
        return config;
    }

    void route(QSslSocket* inside) {
        char first = 0;
        if (inside->peek(&first, 1) != 1) {
            return;
        }
        inside->setProperty("routed", true);
        const bool tls = first == 0x16;
        if (tls) {
            ++tlsConnections;
            if (refuseAllTls || tlsToRefuse > 0) {
                tlsToRefuse = std::max(0, tlsToRefuse - 1);
                inside->abort();
                inside->deleteLater();
                return;
            }
        } else {
            ++plainConnections;
        }
        const bool clear = !tls || m_mode == Mode::terminate;
        auto* outside = new QSslSocket(this);
        const auto forward = [this, clear, inside](QSslSocket* from, QSslSocket* to) {
            connect(from, &QSslSocket::readyRead, this, [this, clear, from, inside, to = QPointer<QSslSocket>(to)] {
                const QByteArray bytes = from->readAll();
                if (clear) {
                    seen += bytes;
                }
                if (from == inside && clear && answerInstead) {
                    if (const QByteArray answer = answerInstead(bytes); !answer.isEmpty()) {
                        inside->write(answer);
                        return;
                    }
                }
                if (to) {
                    to->write(bytes);
                }
            });
            connect(from, &QSslSocket::disconnected, this, [from, to = QPointer<QSslSocket>(to)] {
                if (to) {
                    to->disconnectFromHost();
                }
                from->deleteLater();
            });
        };
        disconnect(inside, &QSslSocket::readyRead, this, nullptr);
        forward(inside, outside);
        forward(outside, inside);
        connect(inside, &QSslSocket::sslErrors, inside, [inside] { inside->ignoreSslErrors(); });
        connect(outside, &QSslSocket::sslErrors, outside, [outside] { outside->ignoreSslErrors(); });
        if (tls && m_mode == Mode::terminate) {
            inside->setSslConfiguration(tlsConfig());
            inside->startServerEncryption();
            outside->setSslConfiguration(tlsConfig());
            outside->connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_target);
        } else {
            outside->connectToHost(QStringLiteral("127.0.0.1"), m_target);
            const QByteArray first = inside->readAll();  // raw: the first bytes too
            if (clear) {
                seen += first;
            }
            outside->write(first);
        }
    }

    quint16 m_target;
    Mode m_mode;
    std::shared_ptr<const net::DeviceIdentity> m_identity;
};

} // namespace tessik::testing
