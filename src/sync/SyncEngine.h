#pragma once

#include "platform/Clock.h"
#include "sync/PairedDeviceRecord.h"
#include "sync/PairingManager.h"
#include "sync/PinExchange.h"
#include "sync/CertificatePins.h"
#include "sync/PullCursor.h"
#include "sync/ReplyStream.h"
#include "sync/RequestBudget.h"
#include "sync/SyncMessage.h"
#include "sync/SyncPeerStore.h"
#include "sync/SyncWireCodec.h"
#include "sync/transport/Connection.h"
#include "sync/transport/DeviceIdentity.h"
#include "sync/transport/Discovery.h"
#include "sync/transport/Listener.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QThread>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <variant>

namespace tessik {

class ClipStore;

// The network side of local-network sync: advertises this device, browses
// for the others, and serves their requests against the clip store.
//
// Threads: the engine's work runs on its own thread "tessik.sync.engine"
// (the "queue"), which owns the listener, the browser, every connection and
// the discovery handles. Public operations are called from the main thread:
// queued ones return at once, waiting ones block until the queue ran them
// (never call those from the queue). The four callbacks and the
// "tessik.clipStoreDidChange" notification are delivered on the main thread.
class SyncEngine : public QObject {
    Q_OBJECT
public:
    struct Options {
        // How services are advertised and found; mDNS through Avahi when unset.
        std::shared_ptr<net::Discovery> discovery;
        // Where pairings and the name persist; SyncPeerStore::shared() when unset.
        SyncPeerStore* peerStore = nullptr;
        // The listening port; any free port when 0.
        quint16 port = 0;
        // This device's identity; AppPaths::deviceId() when unset.
        std::function<QString()> deviceId;
        Clock clock = &tessik::now;
        // An accepted connection that moves no byte for this long is closed,
        // so slow or half-open peers cannot hold a slot forever.
        int idleTimeoutMs = 60'000;
        // A request must be complete this long after its first byte, plus
        // one second per frameBytesPerSecond of its body: a trickle cannot
        // hold a connection, a large push on a slow link still passes.
        int frameDeadlineMs = 20'000;
        qint64 frameBytesPerSecond = 64 * 1024;
        // At most this many accepted connections at once; one more arriving
        // displaces the connection that has been silent longest.
        int maxConnections = 64;
        // Request bodies held at once across all accepted connections. A body
        // larger than smallFrameBytes is read only once it fits (until then
        // TCP holds the sender back); smaller ones are bounded by the number
        // of connections and are never held back, so a flood of large frames
        // cannot delay a health check.
        qint64 requestBudgetBytes = 64 * 1024 * 1024;
        qint64 smallFrameBytes = 64 * 1024;
        // Where arriving attachment files go; AppPaths::attachmentsDirectory()
        // when empty.
        QString attachmentsFolder;
        // Draws pairing PINs; the system's secure random source when unset.
        std::function<quint32()> drawPin;
        // Outgoing connections fail when not ready within this time, or when
        // a reply stalls for the second one, so a peer that never answers
        // cannot keep its automatic sync "in progress" forever.
        int connectTimeoutMs = 10'000;
        int replyTimeoutMs = 30'000;
        // This device's TLS identity. With one, the service takes TLS and
        // plain on its port and says so in its TXT record, and connections
        // to other devices use TLS whenever they take it; without, all is
        // plain as in the protocol's first form.
        std::shared_ptr<const net::DeviceIdentity> identity;
        // Where the certificate first seen for each device is kept; in
        // memory only when empty.
        QString certificatePinsPath;
        // At most this many clips in one pull reply; the asking side goes on
        // from the last one it got.
        int pullReplyClips = 500;
        // Reply bytes made but not yet written to the sockets, across all
        // accepted connections. Each reply holds at most one piece (64 KiB,
        // or one clip's item when larger) and makes the next only once that
        // piece is written, so a peer that does not read holds little here.
        qint64 replyBudgetBytes = 64 * 1024 * 1024;
    };

    using PairingResult = std::variant<PairedDeviceRecord, std::shared_ptr<const Error>>;
    using PairingCompletion = std::function<void(const PairingResult&)>;

    // Creates the engine and its thread, reading pairings and the device
    // name from the peer store. Call on the main thread.
    SyncEngine();
    explicit SyncEngine(Options options);
    ~SyncEngine() override;

    // The engine of the application, made on first use.
    static SyncEngine& shared();

    // Set on the main thread before start(); called on the main thread.
    std::function<void(const QList<DiscoveredPeer>&)> onPeersUpdated;
    std::function<void(const QString&)> onStatusChanged;
    std::function<void(const QList<PairedDeviceRecord>&)> onPairedDevicesChanged;
    std::function<void(const std::optional<QString>&)> onPINChanged;

    // Sets the history to serve, at once on the caller's thread.
    void configure(std::shared_ptr<ClipStore> store);

    // Queued.
    void start(bool requirePIN);
    void stop();
    void setRequirePIN(bool requirePIN);
    // When on, plain connections are neither made nor served.
    void setEncryptedOnly(bool encryptedOnly);
    void setDeviceName(const QString& name);
    void removePairedDevice(const QString& deviceId);
    // Sends a newly recorded clip to the other devices: every peer found (no
    // PIN) or every paired device that can be reached (PIN). A preview
    // (ClipItem::isPreview) is read whole from the store first.
    void pushClip(const ClipItem& item);
    // Pulls from every peer: a forced automatic sync (no PIN), or a pull
    // since 0 from every reachable paired device (PIN).
    void pullFromAllPeers();
    // Pairs with a discovered peer by the PIN it shows. The completion runs
    // on the engine's thread with the new record or the error.
    void pair(const DiscoveredPeer& peer, const QString& pin, PairingCompletion completion);

    // Waiting.
    QString generatePairingPIN();
    std::optional<QString> currentPairingPIN();
    // Takes the PIN on offer back (the user cancelled it).
    void withdrawPairingPIN();
    QList<PairedDeviceRecord> pairedDevices();
    // The port the listener is bound to, 0 when not listening.
    quint16 listeningPort();
    bool isRunning();

private:
    enum class After { readNext, close };

    // Everything below runs on the queue.
    void runOnQueue(std::function<void()> work);
    void waitOnQueue(const std::function<void()>& work);
    void toMain(std::function<void()> work);
    void report(const QString& status);
    void publishPairings();
    void postClipStoreDidChange();
    void startListener();
    void startBrowser();
    void stopListenerAndBrowser();
    void handleBrowseResults(const QList<net::BrowseResult>& results);

    void accept(std::unique_ptr<net::Connection> connection);
    void displaceSilentLongest();
    void drop(net::Connection* connection);
    void receiveNext(net::Connection* connection);
    void admitBody(net::Connection* connection, quint32 length, std::function<void()> proceed);
    void releaseBody(net::Connection* connection);
    void serve(net::Connection* connection, const SyncMessage& request);
    void reply(net::Connection* connection, const SyncMessage& message, After after);
    // Pull requests are planned one per turn of the event loop, in the order
    // they came: planning reads rows and files, and a burst of pulls must not
    // keep a health check waiting behind all of them.
    void queuePull(net::Connection* connection, const SyncMessage::PullRequest& pull);
    void planNextPull();
    void servePull(net::Connection* connection, const SyncMessage::PullRequest& pull);
    // Writes a reply piece by piece within the reply budget; reads the next
    // request once it is out, ends the connection when it cannot be finished.
    void streamReply(net::Connection* connection, std::unique_ptr<ReplyStream::Source> source,
                     qint64 frameSize);
    // Time allowed for a frame of `bytes` to arrive or leave.
    int frameDeadlineFor(qint64 bytes) const;
    SyncMessage pushResponse(const SyncClipPayload& clip);
    // Whether a request with this token is served over the connection; a
    // paired device that shows another certificate is refused with a status
    // line naming it.
    bool authorizes(const net::Connection& connection, const QString& token);

    // Pairing, served (SyncEnginePairing.cpp). A plain pairRequest carries
    // the PIN itself and is served in plain only; between tessik devices
    // over TLS the PIN is proven by a key exchange bound to both
    // certificates (pakeStart, pakeConfirm), and the token leaves only once
    // the other side's confirmation checked out.
    void servePairRequest(net::Connection* connection, const SyncMessage::PairRequest& request);
    void servePakeStart(net::Connection* connection, const SyncMessage::PakeStart& start);
    void servePakeConfirm(net::Connection* connection, const SyncMessage::PakeConfirm& confirm);
    // Records a pairing granted to the device on the other end of the
    // connection (bound to its certificate over TLS) and sends the token.
    void grantPairing(net::Connection* connection, const QString& token, const QString& deviceId,
                      const QString& deviceName);
    // Tells the main thread the PIN was withdrawn when it was on offer
    // before a try and no longer is.
    void noteWithdrawnPIN(bool offeredBefore);

    // The outgoing side (SyncEngineClient.cpp).
    // A connection to the endpoint: TLS when the peer takes it (required
    // when `fingerprint` names the certificate it must show), plain only
    // with a peer that does not and while plain is allowed.
    // A probe (the health exchange before a sync or a pairing) takes any
    // certificate: admitPeer() judges it once the device said who it is.
    enum class Purpose { exchange, probe };
    net::Connection* openConnection(const net::BrowseResult& endpoint, Purpose purpose = Purpose::exchange);
    // Link security (SyncEngineSecurity.cpp). A probe always offers TLS
    // first where discovery does not say the peer lacks it, so a handshake
    // that failed once (and fell back to plain) is tried again at the next
    // sync instead of being remembered; an exchange takes the link its
    // probe found. Wherever the device at the endpoint is known to hold a
    // certificate, only TLS with that certificate is used.
    net::Connection::Security securityFor(const net::BrowseResult& endpoint,
                                          const std::optional<QString>& fingerprint, Purpose purpose) const;
    std::optional<QString> requiredFingerprint(const net::BrowseResult& endpoint) const;
    // The status line for a device refused for its certificate or its plain
    // link, once per device and certificate shown.
    void reportRefusal(const QString& deviceName, const QString& deviceId, const QString& shown,
                       const QString& status, const char* reason);
    // After a health reply on an outgoing connection: whether the device may
    // be spoken to over this link. Pins the certificate of a device seen for
    // the first time; a changed certificate, or plain with a device whose
    // certificate is known, is refused with a status line naming it.
    bool admitPeer(const net::Connection& connection, const net::BrowseResult& endpoint,
                   const QString& deviceId, const QString& deviceName);
    // The certificate a later connection to the same peer must show: the
    // one just admitted, none for an admitted plain link.
    std::optional<QString> linkFingerprint(const net::Connection& connection) const;
    // Server side: whether a request with this token may be served over the
    // connection (a pairing bound to a certificate needs that certificate).
    bool linkMatchesToken(const net::Connection& connection, const QString& token) const;
    void bindPairingToLink(const net::Connection& connection, const QString& deviceId);
    void closeConnection(net::Connection* connection);
    void autoSyncWithAllPeers(bool forced);
    void autoSync(const QString& peerId, bool forced);
    // Pulls from `from` and stores, on one connection, pulling again from the
    // last clip received while the other side has more (at most
    // kMaxPullRounds replies); `deviceId`, when known, has its pull mark
    // moved past the clips received.
    void pull(const PullCursor& from, const QString& token, const net::BrowseResult& endpoint,
              const std::optional<QString>& deviceId = std::nullopt);
    void pullRound(net::Connection* connection, const PullCursor& from, const QString& token,
                   const std::optional<QString>& deviceId, int round);
    void push(const SyncClipPayload& payload, const QString& token, const net::BrowseResult& endpoint);
    // Stores pulled clips.
    void applyPulledClips(const QList<SyncClipPayload>& clips);
    bool storeArrivingClip(const SyncClipPayload& payload);
    void advancePullMark(const QString& deviceId, const PullCursor& reached);
    // Whether a clip whose payload JSON is `payloadBytes` long fits one frame
    // (a clip that does not is logged once).
    bool fitsAFrame(const ClipItem& item, qint64 payloadBytes);
    // The payload of a clip when it fits one frame, else none.
    std::optional<SyncClipPayload> sendablePayload(const ClipItem& item);
    std::optional<net::BrowseResult> endpointFor(const PairedDeviceRecord& record) const;
    // Pairing, asked (SyncEnginePairing.cpp): health, then over TLS the key
    // exchange keyed by the PIN, in plain the pairRequest carrying it.
    struct PairingAttempt;
    void pairingSendHealth(const std::shared_ptr<PairingAttempt>& attempt);
    void pairingSendRequest(const std::shared_ptr<PairingAttempt>& attempt, const QString& remoteId,
                            const QString& remoteName);
    void pairingSendShare(const std::shared_ptr<PairingAttempt>& attempt, const QString& remoteId,
                          const QString& remoteName);
    void pairingSendConfirmation(const std::shared_ptr<PairingAttempt>& attempt, const SyncMessage& reply,
                                 const QString& remoteId, const QString& remoteName);
    PairingResult pairingOutcome(const PairingAttempt& attempt, const SyncWireCodec::Received& reply,
                                 const QString& remoteId, const QString& remoteName);
    void finishPairing(PairingAttempt& attempt, const PairingResult& result);

    Options m_options;
    QThread m_thread;
    QObject* m_queue;  // lives on m_thread; context of all queued work

    PairingManager m_pairing;
    SyncPeerStore& m_peerStore;
    std::shared_ptr<ClipStore> m_store;

    std::unique_ptr<net::Listener> m_listener;
    std::unique_ptr<net::Browser> m_browser;
    // Before the connections, whose replies give their bytes back to it.
    RequestBudget m_replyBudget;
    struct Served {
        std::unique_ptr<net::Connection> connection;
        quint64 serial = 0;    // tells a later connection at the same address apart
        qint64 heldBytes = 0;  // of m_requestBudget, for the body being read
        std::unique_ptr<ReplyStream> replying = nullptr;  // the reply being written, if any
        // The pairing exchange under way on this connection, if any.
        struct Pairing {
            std::unique_ptr<PinExchange> exchange;
            PairingManager::PinAttempt attempt;
            QString deviceId;
            QString deviceName;
        };
        std::unique_ptr<Pairing> pairing = nullptr;
    };
    std::map<net::Connection*, Served> m_connections;
    quint64 m_servedSerial = 0;
    struct PendingPull {
        net::Connection* connection;
        quint64 serial;
        SyncMessage::PullRequest request;
    };
    std::deque<PendingPull> m_pendingPulls;
    bool m_pullPlanScheduled = false;
    RequestBudget m_requestBudget;
    std::map<net::Connection*, std::unique_ptr<net::Connection>> m_outgoing;
    QHash<QString, net::BrowseResult> m_endpointByPeerID;
    QHash<QString, net::BrowseResult> m_endpointByDescription;
    bool m_isRunning = false;
    bool m_requirePIN = false;
    bool m_encryptedOnly = false;
    CertificatePins m_pins;
    // What each endpoint showed at its last health reply.
    QHash<QString, std::optional<QString>> m_linkByEndpoint;
    // The device that answered at each endpoint, kept when its link was
    // refused: a device whose certificate is held is never spoken to in
    // plain, whatever the connection.
    QHash<QString, QString> m_deviceByEndpoint;
    QSet<QString> m_refusalsReported;
    QString m_deviceName;
    QSet<QString> m_selfPeerIDs;
    QSet<QString> m_autoSyncInProgress;
    QHash<QString, TimePoint> m_lastAutoSyncAt;
    QHash<QString, PullCursor> m_lastPullSinceByDeviceId;
    QSet<QUuid> m_oversizeClipsLogged;
};

} // namespace tessik
