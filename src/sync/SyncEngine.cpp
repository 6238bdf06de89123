/*
 * Runs the serving half of local-network clip sync on a worker thread: the constructor fills unset
 * options, loads the device name and pairings, and starts the thread whose m_queue object is the
 * context for queued work. Public calls reach that queue through runOnQueue, which returns at
 * once, or waitOnQueue, which blocks, and results go back to the main thread through toMain. An
 * incoming connection goes accept, receiveNext, admitBody (request budget for large bodies), then
 * serve, and each reply either reads the next request or closes. Pull requests are queued, planned
 * one per event-loop turn and streamed within the reply budget. m_connections, keyed by connection
 * pointer with a serial per entry, is the state that deferred callbacks re-check before acting.
 */
#include "SyncEngine.h"

#include "platform/AppPaths.h"
#include "platform/Logging.h"
#include "platform/NotificationCenter.h"
#include "platform/Uuid.h"
#include "store/ClipStore.h"
#include "sync/ArrivingClip.h"
#include "sync/PullReply.h"
#include "sync/SyncWireCodec.h"
#include "sync/transport/AvahiDiscovery.h"

#include <QCollator>
#include <QTimer>
#include <QFileInfo>

#include <limits>

namespace tessik {

namespace {

const QString kUnauthorized = QStringLiteral("未授权");
const QString kUnsupported = QStringLiteral("不支持的消息");

// Wraps a status text in an ErrorReply; serve() always sends it with After::close, so the peer
// gets no further reads on that connection.
SyncMessage errorReply(const QString& text) {
    return SyncMessage{SyncMessage::ErrorReply{text}};
}

} // namespace

SyncEngine::SyncEngine() : SyncEngine(Options{}) {}

// m_peerStore binds to the caller's store when one is given, otherwise to the shared one;
// m_pairing is built from m_options.clock and drawPin as passed, before the body fills any
// defaults.
SyncEngine::SyncEngine(Options options)
    : m_options(std::move(options)), m_queue(new QObject),
      m_pairing(m_options.clock, m_options.drawPin),
      m_peerStore(m_options.peerStore ? *m_options.peerStore : SyncPeerStore::shared()),
      m_replyBudget(m_options.replyBudgetBytes), m_requestBudget(m_options.requestBudgetBytes),
      m_pins(m_options.certificatePinsPath) {
    // Each unset option gets its default here, after the initializer list, so the members built
    // above see the caller's values and not these.
    if (!m_options.discovery) {
        m_options.discovery = std::make_shared<net::AvahiDiscovery>();
    }
    if (!m_options.deviceId) {
        m_options.deviceId = &AppPaths::deviceId;
    }
    if (m_options.attachmentsFolder.isEmpty()) {
        m_options.attachmentsFolder = AppPaths::attachmentsDirectory();
    }
    // The device name and paired devices come from one load; the thread starts only after this, so
    // no queued work can see a half-built engine.
    const SyncConfigFile config = m_peerStore.load();
    m_deviceName = config.deviceName;
    m_pairing.load(config.pairedDevices);

    m_thread.setObjectName(QStringLiteral("tessik.sync.engine"));
    // m_queue has no parent and is moved to the engine thread; QueuedConnection calls with it as
    // context therefore run there.
    m_queue->moveToThread(&m_thread);
    m_thread.start();
}

// Blocks until the queue thread has destroyed every network object, then deletes m_queue on its
// own thread, and only then stops the thread. Quitting first would leave the blocking calls with
// no event loop to run them.
SyncEngine::~SyncEngine() {
    // Network objects belong to the queue's thread: end them there.
    waitOnQueue([this] {
        m_connections.clear();
        m_outgoing.clear();
        m_listener.reset();
        m_browser.reset();
    });
    QMetaObject::invokeMethod(m_queue, [queue = m_queue] { delete queue; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

SyncEngine& SyncEngine::shared() {
    // Never deleted, so the destructor's blocking calls to the queue thread never run during
    // process teardown.
    static SyncEngine* engine = new SyncEngine();  // lives as long as the process
    return *engine;
}

void SyncEngine::runOnQueue(std::function<void()> work) {
    QMetaObject::invokeMethod(m_queue, std::move(work), Qt::QueuedConnection);
}

void SyncEngine::waitOnQueue(const std::function<void()>& work) {
    // A BlockingQueuedConnection to an object on the calling thread would wait on itself forever,
    // so this must be called from any thread other than the engine's.
    Q_ASSERT(QThread::currentThread() != &m_thread);
    QMetaObject::invokeMethod(m_queue, work, Qt::BlockingQueuedConnection);
}

void SyncEngine::toMain(std::function<void()> work) {
    // Queued to this object, which stays on the thread that built it (the main thread), so
    // callbacks run there and not on the queue.
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

void SyncEngine::report(const QString& status) {
    toMain([this, status] {
        if (onStatusChanged) {
            onStatusChanged(status);
        }
    });
}

void SyncEngine::publishPairings() {
    const QList<PairedDeviceRecord> list = m_pairing.pairedDevices();
    // Rewrites the config with the current pairings and the device name already stored, then hands
    // a copy of the list to the main thread.
    m_peerStore.save(SyncConfigFile{list, m_peerStore.load().deviceName});
    toMain([this, list] {
        if (onPairedDevicesChanged) {
            onPairedDevicesChanged(list);
        }
    });
}

void SyncEngine::postClipStoreDidChange() {
    toMain([] { NotificationCenter::defaultCenter().post(NotificationCenter::clipStoreDidChange); });
}

void SyncEngine::configure(std::shared_ptr<ClipStore> store) {
    m_store = std::move(store);
}

void SyncEngine::start(bool requirePIN) {
    // A second start while running does nothing, so requirePIN passed then is ignored until stop()
    // has run.
    runOnQueue([this, requirePIN] {
        if (m_isRunning) {
            return;
        }
        m_isRunning = true;
        m_requirePIN = requirePIN;
        startListener();
        startBrowser();
        report(m_requirePIN ? QStringLiteral("同步服务已启动（需 PIN 配对）")
                            : QStringLiteral("同步服务已启动（自动同步）"));
        // Reported only by file name, on each start while the peer store gives a set-aside path.
        if (const std::optional<QString> aside = m_peerStore.setAsidePath()) {
            report(QStringLiteral("同步配置无法读取，已移至 ") + QFileInfo(*aside).fileName());
        }
        publishPairings();
    });
}

void SyncEngine::startListener() {
    try {
        // If the listener cannot be built, m_listener keeps its previous value (null after a
        // stop), the failure is reported, and the browser below still starts.
        m_listener = std::make_unique<net::Listener>(m_options.discovery, m_options.port);
    } catch (const net::NetworkError& error) {
        report(QStringLiteral("无法启动同步服务: ") + error.description());
        return;
    }
    m_listener->setServiceName(m_deviceName);
    if (m_options.identity) {
        // The TLS marker goes into the service's TXT record only when a device identity is
        // configured.
        m_listener->setServiceText({QLatin1String(net::Discovery::tlsText)});
    }
    m_listener->setFailureHandler([this](const net::NetworkError& error) {
        report(QStringLiteral("监听失败: ") + error.description());
    });
    m_listener->setNewConnectionHandler(
        [this](std::unique_ptr<net::Connection> connection) { accept(std::move(connection)); });
    m_listener->start();
}

void SyncEngine::startBrowser() {
    m_browser = std::make_unique<net::Browser>(m_options.discovery);
    m_browser->setFailureHandler([this](const net::NetworkError& error) {
        report(QStringLiteral("发现服务失败: ") + error.description());
    });
    m_browser->setResultsHandler(
        [this](const QList<net::BrowseResult>& results) { handleBrowseResults(results); });
    m_browser->start();
}

void SyncEngine::stopListenerAndBrowser() {
    if (m_listener) {
        m_listener->cancel();
        m_listener.reset();
    }
    if (m_browser) {
        m_browser->cancel();
        m_browser.reset();
    }
}

void SyncEngine::handleBrowseResults(const QList<net::BrowseResult>& results) {
    // Both maps are rebuilt from each complete result list, so an endpoint missing from the latest
    // list is forgotten.
    m_endpointByPeerID.clear();
    m_endpointByDescription.clear();
    QList<DiscoveredPeer> peers;
    for (const net::BrowseResult& result : results) {
        // An id joins name and endpoint description with '-', so one name seen at two endpoints
        // gives two peers; in m_endpointByDescription a repeated description keeps the last
        // result.
        const QString peerId = result.name + QLatin1Char('-') + result.endpointDescription;
        peers.append(DiscoveredPeer{peerId, result.name, result.endpointDescription});
        m_endpointByPeerID.insert(peerId, result);
        m_endpointByDescription.insert(result.endpointDescription, result);
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Case-insensitive and stable: "alpha" and "Alpha" keep the order discovery gave them.
    std::stable_sort(peers.begin(), peers.end(), [&](const DiscoveredPeer& a, const DiscoveredPeer& b) {
        return collator.compare(a.name, b.name) < 0;
    });
    toMain([this, peers] {
        if (onPeersUpdated) {
            onPeersUpdated(peers);
        }
    });
    // Without PIN pairing, every change in discovery triggers a non-forced automatic sync.
    if (!m_requirePIN) {
        autoSyncWithAllPeers(false);
    }
}

void SyncEngine::stop() {
    runOnQueue([this] {
        m_isRunning = false;
        stopListenerAndBrowser();
        for (const auto& [raw, served] : m_connections) {
            m_requestBudget.cancel(raw);  // first, so that no release grants them
        }
        for (auto& [raw, served] : m_connections) {
            // Cleared before cancel so the handler does not call drop(), which would erase from
            // m_connections while this loop walks it.
            served.connection->setStateHandler(nullptr);
            served.connection->cancel();
            served.connection.release()->deleteLater();
            // Gives back bytes granted for a body still being read; the budget waits were
            // cancelled in the loop above, so this room cannot go to a connection being torn down.
            m_requestBudget.release(served.heldBytes);
        }
        // Pulls still waiting in m_pendingPulls are skipped later because planNextPull no longer
        // finds their connections.
        m_connections.clear();
        m_endpointByPeerID.clear();
        m_endpointByDescription.clear();
        m_selfPeerIDs.clear();
        m_autoSyncInProgress.clear();
        m_lastAutoSyncAt.clear();
        toMain([this] {
            if (onPINChanged) {
                onPINChanged(std::nullopt);
            }
        });
        report(QStringLiteral("同步已停止"));
    });
}

void SyncEngine::setRequirePIN(bool requirePIN) {
    runOnQueue([this, requirePIN] {
        m_requirePIN = requirePIN;
        if (m_isRunning && !requirePIN) {
            autoSyncWithAllPeers(false);
        }
    });
}

void SyncEngine::setDeviceName(const QString& name) {
    runOnQueue([this, name] {
        m_deviceName = name;
        m_peerStore.updateDeviceName(name);
        if (m_isRunning) {
            // Restarting both is what puts the new name into the advertised service, since
            // startListener sets it from m_deviceName.
            stopListenerAndBrowser();
            startListener();
            startBrowser();
        }
    });
}

void SyncEngine::removePairedDevice(const QString& deviceId) {
    runOnQueue([this, deviceId] {
        m_pairing.revoke(deviceId);
        m_peerStore.removePairedDevice(deviceId);
        publishPairings();
    });
}

QString SyncEngine::generatePairingPIN() {
    QString pin;
    // toMain and report are queued from inside the wait; the main thread is blocked here, so
    // onPINChanged and the status line run only after this method has returned the PIN.
    waitOnQueue([&] {
        pin = m_pairing.generatePIN();
        toMain([this, pin] {
            if (onPINChanged) {
                onPINChanged(pin);
            }
        });
        report(QStringLiteral("配对码 ") + pin + QStringLiteral("（5 分钟内有效）"));
    });
    return pin;
}

std::optional<QString> SyncEngine::currentPairingPIN() {
    std::optional<QString> pin;
    waitOnQueue([&] { pin = m_pairing.currentPIN(); });
    return pin;
}

void SyncEngine::withdrawPairingPIN() {
    waitOnQueue([&] {
        m_pairing.withdrawPIN();
        toMain([this] {
            if (onPINChanged) {
                onPINChanged(std::nullopt);
            }
        });
    });
}

QList<PairedDeviceRecord> SyncEngine::pairedDevices() {
    QList<PairedDeviceRecord> devices;
    waitOnQueue([&] { devices = m_pairing.pairedDevices(); });
    return devices;
}

quint16 SyncEngine::listeningPort() {
    quint16 port = 0;
    // 0 also when the listener could not be created or the engine is stopped.
    waitOnQueue([&] { port = m_listener ? m_listener->port() : 0; });
    return port;
}

bool SyncEngine::isRunning() {
    bool running = false;
    waitOnQueue([&] { running = m_isRunning; });
    return running;
}

// Serving -------------------------------------------------------------------

void SyncEngine::accept(std::unique_ptr<net::Connection> connection) {
    // When full, one silent connection is dropped first; the second check still rejects when
    // nothing could be displaced, e.g. with maxConnections 0 every newcomer is cancelled.
    if (static_cast<int>(m_connections.size()) >= m_options.maxConnections) {
        displaceSilentLongest();
    }
    if (static_cast<int>(m_connections.size()) >= m_options.maxConnections) {
        connection->cancel();
        connection.release()->deleteLater();
        return;
    }
    net::Connection* raw = connection.get();
    // The serial rises with each accepted connection, so a later connection that reuses a freed
    // pointer is told apart by deferred work that captured the old serial.
    m_connections.emplace(raw, Served{std::move(connection), ++m_servedSerial, 0});
    raw->setIdleTimeout(m_options.idleTimeoutMs);
    // Requests are read one at a time: what a peer sends beyond the next one
    // waits in its socket, not in this process.
    raw->setReadLimit(m_options.smallFrameBytes);
    // Silence before the first byte is bounded as before; a TLS handshake,
    // once begun, must finish like a request.
    raw->setServerIdentity(m_options.identity);
    // Before the handshake the wait is bounded by the idle time; the handshake itself by the frame
    // deadline.
    raw->setConnectTimeout(m_options.idleTimeoutMs);
    raw->setHandshakeTimeout(m_options.frameDeadlineMs);
    // Replies go out in pieces; the last, short one must not wait for the
    // peer's delayed acknowledgement of the others.
    raw->setNoDelay(true);
    // Ready starts the first read, unless encrypted-only is on and the link is plain; failure or
    // cancellation removes the entry through drop().
    raw->setStateHandler([this, raw](net::Connection::State state, const auto&) {
        if (state == net::Connection::State::ready) {
            if (m_encryptedOnly && !raw->isEncrypted()) {
                raw->cancel();  // its state handler drops it
                return;
            }
            receiveNext(raw);
        } else if (state == net::Connection::State::failed ||
                   state == net::Connection::State::cancelled) {
            drop(raw);
        }
    });
    raw->start();
}

// Every slot is taken: the connection that has gone longest without sending
// a byte makes room, so peers that hold connections open without using them
// cannot lock the other devices out.
void SyncEngine::displaceSilentLongest() {
    net::Connection* quietest = nullptr;
    for (const auto& [raw, served] : m_connections) {
        if (!quietest || raw->msSinceLastArrival() > quietest->msSinceLastArrival()) {
            quietest = raw;
        }
    }
    if (quietest) {
        // Dropped at once so the slot is free for accept's second size check; when the cancelled
        // state arrives later, drop() finds no entry and returns.
        quietest->cancel();  // its state handler drops it
        drop(quietest);
    }
}

// Does nothing for a connection no longer served, so the several paths that drop one can all call
// it safely.
void SyncEngine::drop(net::Connection* connection) {
    const auto it = m_connections.find(connection);
    if (it == m_connections.end()) {
        return;
    }
    // Never delete a connection from inside one of its own handlers.
    it->second.connection.release()->deleteLater();
    // Read before erase, which destroys the entry; the pending budget wait is cancelled before its
    // bytes are returned so the release cannot grant this connection.
    const qint64 held = it->second.heldBytes;
    m_connections.erase(it);
    m_requestBudget.cancel(connection);
    m_requestBudget.release(held);
}

void SyncEngine::receiveNext(net::Connection* connection) {
    // The idle time limit covers the wait for a request; once its first byte
    // is in, the whole request must follow in time.
    connection->armDeadlineAtNextByte(m_options.frameDeadlineMs);
    // The second callback is asked with each body length before the body is read; the first gets
    // the parsed frame or an error.
    SyncWireCodec::receive(
        *connection,
        [this, connection](const SyncWireCodec::Received& received) {
            // The connection may have been dropped while the frame arrived; then nothing is
            // touched.
            if (!m_connections.count(connection)) {
                return;
            }
            connection->clearDeadline();
            // Budget for a large body is returned as soon as it is parsed, before serving, so a
            // slow reply does not hold request room.
            releaseBody(connection);
            if (received.error) {
                connection->cancel();  // its state handler drops it
                return;
            }
            serve(connection, *received.message);
        },
        [this, connection](quint32 length, std::function<void()> proceed) {
            admitBody(connection, length, std::move(proceed));
        });
}

void SyncEngine::admitBody(net::Connection* connection, quint32 length, std::function<void()> proceed) {
    if (!m_connections.count(connection)) {
        return;
    }
    // With the defaults a body of 65,536 bytes or fewer is read at once without the budget; one
    // byte more must wait for room.
    if (length <= m_options.smallFrameBytes) {
        proceed();
        return;
    }
    // Waiting for room is not the peer's delay: no time limit runs meanwhile
    // (a newcomer may displace it), and the body's own starts once admitted.
    connection->clearDeadline();
    connection->setIdleTimeout(0);
    // The grant may come later, from whatever released room; if the connection is gone by then the
    // bytes go straight back.
    const bool possible = m_requestBudget.acquire(connection, length, [this, connection, length, proceed] {
        const auto it = m_connections.find(connection);
        if (it == m_connections.end()) {
            m_requestBudget.release(length);
            return;
        }
        // Recorded before the read is scheduled, so drop() or releaseBody() returns them whatever
        // happens next.
        it->second.heldBytes = length;
        // Read from the event loop, not from inside whatever released the room.
        QMetaObject::invokeMethod(
            m_queue,
            [this, connection, serial = it->second.serial, length, proceed] {
                const auto it = m_connections.find(connection);
                // A serial mismatch means the entry belongs to a later connection; that one's
                // bytes are not this grant's, and drop() already returned these.
                if (it == m_connections.end() || it->second.serial != serial) {
                    return;
                }
                connection->setIdleTimeout(m_options.idleTimeoutMs);
                // Example with the defaults: a 1 MiB body gets 20,000 + 1,048,576 × 1000 / 65,536
                // = 36,000 ms.
                connection->restartDeadline(frameDeadlineFor(length));
                proceed();
            },
            Qt::QueuedConnection);
    });
    // When acquire reports the length can never be granted, the connection is cancelled and its
    // state handler drops it.
    if (!possible) {
        connection->cancel();
    }
}

int SyncEngine::frameDeadlineFor(qint64 bytes) const {
    // Clamped so a huge size yields the largest int instead of overflowing the conversion.
    return int(std::min<qint64>(m_options.frameDeadlineMs + bytes * 1000 / m_options.frameBytesPerSecond,
                                std::numeric_limits<int>::max()));
}

void SyncEngine::releaseBody(net::Connection* connection) {
    const auto it = m_connections.find(connection);
    if (it != m_connections.end() && it->second.heldBytes > 0) {
        // std::exchange zeroes heldBytes, so these bytes are returned once and drop() returns
        // nothing more for them.
        m_requestBudget.release(std::exchange(it->second.heldBytes, 0));
    }
}

void SyncEngine::reply(net::Connection* connection, const SyncMessage& message, After after) {
    // After the send, the connection reads its next request or is cancelled, unless it was dropped
    // meanwhile.
    SyncWireCodec::send(message, *connection, [this, connection, after](const auto&) {
        if (!m_connections.count(connection)) {
            return;
        }
        if (after == After::readNext) {
            receiveNext(connection);
        } else {
            connection->cancel();
        }
    });
}

void SyncEngine::serve(net::Connection* connection, const SyncMessage& request) {
    using M = SyncMessage;
    // Without a configured store every token-bearing request is refused, whatever the token.
    const auto authorized = [this, connection](const QString& token) {
        return m_store && authorizes(*connection, token);
    };
    // Health needs no token, so unpaired peers can always learn this device's name and id.
    if (std::holds_alternative<M::Health>(request.value)) {
        reply(connection, M{M::HealthResponse{true, m_deviceName, m_options.deviceId()}},
              After::readNext);
    } else if (const auto* pair = std::get_if<M::PairRequest>(&request.value)) {
        servePairRequest(connection, *pair);
    } else if (const auto* start = std::get_if<M::PakeStart>(&request.value)) {
        servePakeStart(connection, *start);
    } else if (const auto* confirm = std::get_if<M::PakeConfirm>(&request.value)) {
        servePakeConfirm(connection, *confirm);
    } else if (const auto* pull = std::get_if<M::PullRequest>(&request.value)) {
        if (!authorized(pull->token)) {
            reply(connection, errorReply(kUnauthorized), After::close);
            return;
        }
        queuePull(connection, *pull);
    } else if (const auto* push = std::get_if<M::PushRequest>(&request.value)) {
        if (!authorized(push->token)) {
            reply(connection, errorReply(kUnauthorized), After::close);
            return;
        }
        // A push whose clip fails to store still gets a reply, PushResponse false, and the
        // connection keeps reading.
        reply(connection, pushResponse(push->clip), After::readNext);
    } else if (const auto* removal = std::get_if<M::DeleteRequest>(&request.value)) {
        if (!authorized(removal->token)) {
            reply(connection, errorReply(kUnauthorized), After::close);
            return;
        }
        // An id that does not parse, or a store error that is only logged, still gets
        // DeleteResponse true.
        if (const std::optional<QUuid> id = parseUuid(removal->clipId)) {
            try {
                m_store->deleteClip(*id);
            } catch (const Error& error) {
                qCWarning(lcTessik, "Sync delete error: %s", qUtf8Printable(error.description()));
            }
            postClipStoreDidChange();
        }
        reply(connection, M{M::DeleteResponse{true}}, After::readNext);
    } else {
        reply(connection, errorReply(kUnsupported), After::close);
    }
}

void SyncEngine::queuePull(net::Connection* connection, const SyncMessage::PullRequest& pull) {
    const auto it = m_connections.find(connection);
    if (it == m_connections.end()) {
        return;
    }
    // The serial is kept so the plan can tell whether the asking connection is still the same one.
    m_pendingPulls.push_back(PendingPull{connection, it->second.serial, pull});
    // Only the first pull queued while none is scheduled arms the timer; later ones ride on it.
    if (!std::exchange(m_pullPlanScheduled, true)) {
        QTimer::singleShot(0, m_queue, [this] { planNextPull(); });
    }
}

void SyncEngine::planNextPull() {
    m_pullPlanScheduled = false;
    // Serves at most one live pull per turn. Example: with A, B, C queued and B's connection gone,
    // turn one serves A, turn two skips B and serves C.
    while (!m_pendingPulls.empty()) {
        const PendingPull next = std::move(m_pendingPulls.front());
        m_pendingPulls.pop_front();
        const auto it = m_connections.find(next.connection);
        if (it == m_connections.end() || it->second.serial != next.serial) {
            continue;  // gone while it waited
        }
        servePull(next.connection, next.request);
        break;
    }
    if (!m_pendingPulls.empty()) {
        m_pullPlanScheduled = true;
        QTimer::singleShot(0, m_queue, [this] { planNextPull(); });
    }
}

void SyncEngine::servePull(net::Connection* connection, const SyncMessage::PullRequest& pull) {
    // A missing afterId becomes an empty string; ids are compared in upper case.
    const PullCursor from{pull.since, pull.afterId.value_or(QString()).toUpper()};
    std::unique_ptr<PullReply> planned;
    try {
        planned = PullReply::plan(*m_store, m_options.attachmentsFolder, from,
                                  {m_options.pullReplyClips, qint64(SyncWireCodec::maxFrameLength)},
                                  [this](const ClipItem& item, qint64 size) { return fitsAFrame(item, size); });
    } catch (const Error& error) {
        // A planning failure ends the connection after an error reply carrying the store's
        // description.
        reply(connection, errorReply(error.description()), After::close);
        return;
    }
    // Taken before the plan is moved into the stream, for the reply deadline below.
    const qint64 frameSize = planned->frameSize();
    streamReply(connection, std::move(planned), frameSize);
}

void SyncEngine::streamReply(net::Connection* connection, std::unique_ptr<ReplyStream::Source> source,
                             qint64 frameSize) {
    const auto it = m_connections.find(connection);
    if (it == m_connections.end()) {
        return;
    }
    // The reply must leave within its own time, as a request must arrive:
    // a peer that reads a byte now and then cannot hold it for ever.
    connection->restartDeadline(frameDeadlineFor(frameSize));
    const quint64 serial = it->second.serial;
    it->second.replying = std::make_unique<ReplyStream>(
        *connection, m_replyBudget, std::move(source), [this, connection, serial](bool complete) {
            // Not from inside the stream, which goes now.
            QMetaObject::invokeMethod(
                m_queue,
                [this, connection, serial, complete] {
                    const auto it = m_connections.find(connection);
                    // The connection may have been dropped, or replaced at the same address, while
                    // the completion was queued.
                    if (it == m_connections.end() || it->second.serial != serial) {
                        return;
                    }
                    it->second.replying.reset();
                    if (complete) {
                        receiveNext(connection);
                    } else {
                        connection->cancel();  // a frame cut short cannot be mended
                    }
                },
                Qt::QueuedConnection);
        });
    // Started only after the stream is stored in the entry, so its completion finds it to reset.
    it->second.replying->start();
}

bool SyncEngine::fitsAFrame(const ClipItem& item, qint64 payloadBytes) {
    // The largest envelope around one clip: a push with its token.
    static const qint64 envelope =
        SyncMessage{SyncMessage::PushRequest{SyncClipPayload{}, QString(64, QLatin1Char('x'))}}.encode().size();
    // With an envelope of E bytes, a payload of maxFrameLength − E bytes fits and one byte more
    // does not.
    if (payloadBytes + envelope <= SyncWireCodec::maxFrameLength) {
        return true;
    }
    // Each oversized clip is logged once per process, however many pulls or pushes meet it.
    if (!m_oversizeClipsLogged.contains(item.id)) {
        m_oversizeClipsLogged.insert(item.id);
        qCWarning(lcTessik, "Sync: clip %s is too large to send (%lld bytes), skipped",
                  qUtf8Printable(uuidText(item.id)), static_cast<long long>(payloadBytes));
    }
    return false;
}

std::optional<SyncClipPayload> SyncEngine::sendablePayload(const ClipItem& item) {
    SyncClipPayload payload = SyncClipPayload::encode(item, m_options.attachmentsFolder);
    // Only the snapshot data is measured against the frame; the payload is encoded in full before
    // the check.
    if (fitsAFrame(item, payload.snapshotData().size())) {
        return payload;
    }
    return std::nullopt;
}

bool SyncEngine::storeArrivingClip(const SyncClipPayload& payload) {
    // The returned flag tells pushResponse whether to post the store-change notification.
    return ArrivingClip::store(payload, *m_store, m_options.attachmentsFolder, m_options.clock());
}

SyncMessage SyncEngine::pushResponse(const SyncClipPayload& clip) {
    try {
        if (storeArrivingClip(clip)) {
            postClipStoreDidChange();
        }
    } catch (const Error& error) {
        // An error is logged and answered with PushResponse false; a stored or already-known clip
        // gets true.
        qCWarning(lcTessik, "Sync apply error: %s", qUtf8Printable(error.description()));
        return SyncMessage{SyncMessage::PushResponse{false}};
    }
    return SyncMessage{SyncMessage::PushResponse{true}};
}

} // namespace tessik
