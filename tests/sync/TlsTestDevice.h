/*
 * Builds throwaway sync devices for TLS and pairing tests, and talks to their services directly.
 * makeDevice gives each Device its own temporary folder for the peer config, clip database,
 * attachments and certificate pin file. With TLS it also loads or creates an identity, and it
 * routes the engine's status callback into the device's statuses list. endpointOf waits for a
 * device's port and turns it into a loopback browse result. rawRequest sends one framed message
 * over a blocking plain or TLS socket and reads back one length-prefixed reply, so a test can
 * probe a service without a second engine.
 */
#pragma once

// Sync engines with TLS identities over their own folders, for the tests of
// encrypted links and pairing: each device keeps its certificate pins in its
// folder and records its status lines.

#include "SyncTestPeers.h"
#include "store/ClipStore.h"
#include "sync/SyncEngine.h"
#include "sync/SyncWireCodec.h"
#include "sync/transport/DeviceIdentity.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslCipher>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <memory>

namespace tessik::testing::tls {

// makeDevice keeps each Device behind a unique_ptr, so its address stays fixed for the status
// callback that points into it.
struct Device {
    QTemporaryDir dir;
    QString id;
    std::unique_ptr<SyncPeerStore> peers;
    std::shared_ptr<ClipStore> store;
    std::shared_ptr<const net::DeviceIdentity> identity;
    std::unique_ptr<SyncEngine> engine;
    QStringList statuses;

    // The pin file lives in the device's own folder, so two devices never share pins even when
    // they share an identity folder.
    QString pinsPath() const { return dir.filePath(QStringLiteral("known-devices.json")); }
    // Polls the engine every 10 ms for up to 10 s, because the listening port reads 0 until the
    // service has bound. qWait keeps the event loop turning meanwhile, and the result is 0 if the
    // port never appears.
    quint16 port() const {
        QDeadlineTimer deadline(10000);
        quint16 p = 0;
        while (!deadline.hasExpired() && (p = engine->listeningPort()) == 0) {
            QTest::qWait(10);
        }
        return p;
    }
};

// A device with its own folder; with `tls` it makes (or reads) its identity
// in `identityFolder`, or its own folder when that is empty.
inline std::unique_ptr<Device> makeDevice(const QString& id, const QString& name, std::shared_ptr<net::Discovery> discovery,
                                   bool tls, const QString& identityFolder = {},
                                   const std::function<void(SyncEngine::Options&)>& tune = {}) {
    // Heap-allocated so the raw pointer captured by onStatusChanged below stays valid after the
    // unique_ptr moves to the caller.
    auto d = std::make_unique<Device>();
    d->id = id;
    d->peers = std::make_unique<SyncPeerStore>(d->dir.filePath(QStringLiteral("sync-config.json")));
    d->store = std::make_shared<ClipStore>(d->dir.filePath(QStringLiteral("clips.sqlite")), 1000);
    SyncEngine::Options options;
    options.discovery = std::move(discovery);
    options.peerStore = d->peers.get();
    // The lambda captures id by value because it outlives this call's parameter.
    options.deviceId = [id] { return id; };
    options.attachmentsFolder = d->dir.filePath(QStringLiteral("attachments"));
    if (tls) {
        // Passing the same identityFolder to two calls gives both devices one identity.
        d->identity = net::DeviceIdentity::loadOrCreate(identityFolder.isEmpty() ? d->dir.path() : identityFolder);
        options.identity = d->identity;
    }
    // Set even without TLS, so plain devices also get a pin file path inside their folder.
    options.certificatePinsPath = d->pinsPath();
    // tune runs after every option above is set, so it can override any of them, including the
    // identity or the pins path.
    if (tune) {
        tune(options);
    }
    d->engine = std::make_unique<SyncEngine>(options);
    d->engine->configure(d->store);
    Device* raw = d.get();
    // Each status line is appended in arrival order, and tests read the last one to see what is
    // currently reported.
    d->engine->onStatusChanged = [raw](const QString& status) { raw->statuses.append(status); };
    d->engine->setDeviceName(name);
    return d;
}

// tls is copied into the result as given, nullopt included. The call blocks in port() until the
// device is listening.
inline net::BrowseResult endpointOf(const Device& d, const QString& name, std::optional<bool> tls) {
    return net::BrowseResult{name, name + QStringLiteral("@127.0.0.1"), QStringLiteral("127.0.0.1"), d.port(), tls};
}

// Returns an empty object when the file cannot be opened or holds no JSON object, so a missing pin
// file reads as no pins.
inline QJsonObject readJson(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QJsonDocument::fromJson(file.readAll()).object();
}

// One request over a blocking socket, in plain or TLS (with `identity` as
// the client certificate); none when the service closed without a reply.
struct RawReply {
    // Empty when the connection or handshake failed, or when no complete frame arrived before the
    // peer closed or 10 s passed.
    std::optional<SyncMessage> message;
    // Protocol name of the negotiated cipher; empty for plain connections and for failed
    // handshakes.
    QString cipher;
};
inline RawReply rawRequest(quint16 port, const SyncMessage& request, bool tls,
                    std::shared_ptr<const net::DeviceIdentity> identity = nullptr) {
    QSslSocket socket;
    if (tls) {
        // TLS 1.3 or later only. QueryPeer asks for the server's certificate without checking it,
        // so the handshake proceeds with whatever identity the service presents.
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setProtocol(QSsl::TlsV1_3OrLater);
        config.setPeerVerifyMode(QSslSocket::QueryPeer);
        if (identity) {
            config.setLocalCertificate(identity->certificate);
            config.setPrivateKey(identity->key);
        }
        socket.setSslConfiguration(config);
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
        // A failed handshake gives an empty reply with no cipher, which lets tests see the service
        // refusing the link.
        if (!socket.waitForEncrypted(5000)) {
            return {};
        }
    } else {
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        if (!socket.waitForConnected(5000)) {
            return {};
        }
    }
    RawReply reply;
    // Read right after the handshake, before any data is sent.
    reply.cipher = tls ? socket.sessionCipher().protocolString() : QString();
    // The reply is read back below as a 4-byte big-endian length followed by that many body bytes.
    socket.write(SyncWireCodec::frame(request));
    QByteArray buffer;
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        // Example: a buffer starting 00 00 00 0A needs 14 bytes before its 10-byte body is
        // decoded. Bytes after the first frame are ignored.
        if (buffer.size() >= 4) {
            const quint32 length = qFromBigEndian<quint32>(buffer.constData());
            if (buffer.size() >= 4 + qsizetype(length)) {
                reply.message = SyncMessage::decode(buffer.mid(4, length));
                return reply;
            }
        }
        // Stops early only once the peer has closed and nothing unread remains. Bytes that arrived
        // before the close are still appended and parsed on the next pass.
        if (socket.state() != QAbstractSocket::ConnectedState && socket.bytesAvailable() == 0) {
            break;
        }
        // Short waits keep the 10 s deadline checked often.
        socket.waitForReadyRead(50);
        buffer.append(socket.readAll());
    }
    return reply;
}

} // namespace tessik::testing::tls
