// The outgoing side of the sync engine: automatic sync, pulls, pushes and
// pairing, each exchange on a new connection. Everything here runs on the
// engine's thread.
#include "SyncEngine.h"

#include "platform/Logging.h"
#include "store/ClipStore.h"
#include "sync/ArrivingClip.h"
#include "sync/SyncConstants.h"
#include "sync/SyncError.h"
#include "sync/SyncWireCodec.h"

namespace tessik {

using M = SyncMessage;

namespace {

// Replies one pull exchange goes on for: with 500 clips each, far more than
// a history holds; a peer that claims more for ever is cut off here.
constexpr int kMaxPullRounds = 64;
// Pulled clips stored under one commit.
constexpr qsizetype kApplyBatch = 64;

} // namespace

void SyncEngine::closeConnection(net::Connection* connection) {
    const auto it = m_outgoing.find(connection);
    if (it == m_outgoing.end()) {
        return;
    }
    connection->setStateHandler(nullptr);
    connection->cancel();
    // Never delete a connection from inside one of its own handlers.
    it->second.release()->deleteLater();
    m_outgoing.erase(it);
}

void SyncEngine::autoSyncWithAllPeers(bool forced) {
    const QStringList peerIds = m_endpointByPeerID.keys();
    for (const QString& peerId : peerIds) {
        autoSync(peerId, forced);
    }
}

void SyncEngine::autoSync(const QString& peerId, bool forced) {
    if (m_selfPeerIDs.contains(peerId)) {
        return;
    }
    const auto last = m_lastAutoSyncAt.constFind(peerId);
    if (!forced && last != m_lastAutoSyncAt.constEnd() &&
        m_options.clock() - *last < SyncConstants::autoSyncDebounce) {
        return;
    }
    if (m_autoSyncInProgress.contains(peerId) || !m_endpointByPeerID.contains(peerId)) {
        return;
    }
    const net::BrowseResult endpoint = m_endpointByPeerID.value(peerId);
    m_autoSyncInProgress.insert(peerId);
    net::Connection* connection = openConnection(endpoint, Purpose::probe);

    auto finished = std::make_shared<bool>(false);
    const auto finish = [this, peerId, connection, finished] {
        if (std::exchange(*finished, true)) {
            return;
        }
        closeConnection(connection);
        m_autoSyncInProgress.remove(peerId);
        m_lastAutoSyncAt.insert(peerId, m_options.clock());
    };
    connection->setStateHandler([this, connection, endpoint, peerId, forced, finish](
                                    net::Connection::State state, const auto&) {
        if (state == net::Connection::State::failed) {
            finish();
            return;
        }
        if (state != net::Connection::State::ready) {
            return;
        }
        SyncWireCodec::send(M{M::Health{}}, *connection, [=, this](const auto&) {
            SyncWireCodec::receive(*connection, [=, this](const SyncWireCodec::Received& received) {
                const auto* health = received.message
                                         ? std::get_if<M::HealthResponse>(&received.message->value)
                                         : nullptr;
                if (!health) {
                    finish();
                    return;
                }
                if (health->deviceId == m_options.deviceId()) {
                    m_selfPeerIDs.insert(peerId);  // this device's own service
                    finish();
                    return;
                }
                if (!admitPeer(*connection, endpoint, health->deviceId, health->deviceName)) {
                    finish();
                    return;
                }
                const PullCursor from = forced ? PullCursor{} : m_lastPullSinceByDeviceId.value(health->deviceId);
                pull(from, SyncConstants::lanTrustToken, endpoint, health->deviceId);
                finish();
            });
        });
    });
    connection->start();
}

void SyncEngine::pull(const PullCursor& from, const QString& token, const net::BrowseResult& endpoint,
                      const std::optional<QString>& deviceId) {
    net::Connection* connection = openConnection(endpoint);
    connection->setStateHandler([this, connection, from, token, deviceId](net::Connection::State state,
                                                                          const auto&) {
        if (state == net::Connection::State::failed) {
            closeConnection(connection);
        } else if (state == net::Connection::State::ready) {
            pullRound(connection, from, token, deviceId, 0);
        }
    });
    connection->start();
}

void SyncEngine::pullRound(net::Connection* connection, const PullCursor& from, const QString& token,
                           const std::optional<QString>& deviceId, int round) {
    const std::optional<QString> afterId = from.afterId.isEmpty() ? std::nullopt : std::optional(from.afterId);
    SyncWireCodec::send(M{M::PullRequest{from.since, token, afterId}}, *connection, [=, this](const auto&) {
        SyncWireCodec::receive(*connection, [=, this](const SyncWireCodec::Received& received) {
            const auto* reply =
                received.message ? std::get_if<M::PullResponse>(&received.message->value) : nullptr;
            if (!reply) {
                closeConnection(connection);
                return;
            }
            applyPulledClips(reply->clips);
            if (reply->clips.isEmpty()) {
                closeConnection(connection);
                return;
            }
            // In the sender's own times, as its store orders by them.
            const ClipItem& last = reply->clips.last().item;
            const PullCursor reached{last.createdAt, uuidText(last.id)};
            if (deviceId) {
                advancePullMark(*deviceId, reached);
            }
            // A reply may be cut anywhere (a count, the frame size): go on
            // from the last clip received while the sender says it left
            // clips out. A plain peer says nothing; it is asked again while
            // its replies bring clips further along.
            if (reply->more.value_or(true) && from.isBefore(reached) && round + 1 < kMaxPullRounds) {
                pullRound(connection, reached, token, deviceId, round + 1);
            } else {
                closeConnection(connection);
            }
        });
    });
}

void SyncEngine::applyPulledClips(const QList<SyncClipPayload>& clips) {
    if (!m_store) {
        return;
    }
    bool stored = false;
    // A commit per batch instead of per clip: a full reply is stored in well
    // under a second instead of several, and the database is held for a
    // batch at a time only.
    for (qsizetype start = 0; start < clips.size(); start += kApplyBatch) {
        try {
            m_store->writeBatch([&] {
                for (const SyncClipPayload& payload : clips.mid(start, kApplyBatch)) {
                    try {
                        stored = storeArrivingClip(payload) || stored;
                    } catch (const Error& error) {
                        qCWarning(lcTessik, "Sync apply error: %s", qUtf8Printable(error.description()));
                    }
                }
            });
        } catch (const Error& error) {
            qCWarning(lcTessik, "Sync apply error: %s", qUtf8Printable(error.description()));
        }
    }
    if (stored) {
        postClipStoreDidChange();
    }
}

// The next pull from a device asks for what it has after the last clip
// received from it, counted in its own clock: clips beyond a reply's cut-off,
// clips of a failed pull and clips of a device whose clock runs behind all
// come in a later pull. The mark never passes this device's clock by more
// than the tolerance for arriving dates, so one far-future clip cannot stop
// the pulls from that device.
void SyncEngine::advancePullMark(const QString& deviceId, const PullCursor& reached) {
    const TimePoint bound = m_options.clock() + ArrivingClip::kFutureTolerance;
    const PullCursor mark = reached.since > bound ? PullCursor{bound, QString()} : reached;
    const auto current = m_lastPullSinceByDeviceId.constFind(deviceId);
    if (current == m_lastPullSinceByDeviceId.constEnd() || current->isBefore(mark)) {
        m_lastPullSinceByDeviceId.insert(deviceId, mark);
    }
}

void SyncEngine::push(const SyncClipPayload& payload, const QString& token,
                      const net::BrowseResult& endpoint) {
    net::Connection* connection = openConnection(endpoint);
    connection->setStateHandler([this, connection, payload, token](net::Connection::State state,
                                                                   const auto&) {
        if (state == net::Connection::State::failed) {
            closeConnection(connection);
        } else if (state == net::Connection::State::ready) {
            SyncWireCodec::send(M{M::PushRequest{payload, token}}, *connection,
                                [=, this](const auto&) { closeConnection(connection); });
        }
    });
    connection->start();
}

std::optional<net::BrowseResult> SyncEngine::endpointFor(const PairedDeviceRecord& record) const {
    if (record.endpointDescription && m_endpointByDescription.contains(*record.endpointDescription)) {
        return m_endpointByDescription.value(*record.endpointDescription);
    }
    // By the exact service name only: a name merely containing the paired one
    // belongs to some other device, which must never get the pairing's token.
    for (auto it = m_endpointByPeerID.constBegin(); it != m_endpointByPeerID.constEnd(); ++it) {
        if (it.value().name == record.deviceName) {
            return it.value();
        }
    }
    return std::nullopt;
}

void SyncEngine::pullFromAllPeers() {
    runOnQueue([this] {
        if (!m_requirePIN) {
            autoSyncWithAllPeers(true);
            return;
        }
        for (const PairedDeviceRecord& record : m_pairing.pairedDevices()) {
            if (const std::optional<net::BrowseResult> endpoint = endpointFor(record)) {
                pull(PullCursor{}, record.token, *endpoint, record.deviceId);
            }
        }
    });
}

void SyncEngine::pushClip(const ClipItem& item) {
    runOnQueue([this, item] {
        if (!m_isRunning || !m_store) {
            return;
        }
        // A preview (what capture reports) is sent whole, read here, off the
        // caller's thread; a clip deleted meanwhile is not sent.
        std::optional<ClipItem> whole = item;
        if (item.isPreview()) {
            try {
                whole = m_store->clip(item.id);
            } catch (const Error& error) {
                qCWarning(lcTessik, "Sync: clip %s not sent: %s", qUtf8Printable(uuidText(item.id)),
                          qUtf8Printable(error.description()));
                return;
            }
        }
        if (!whole) {
            return;
        }
        const std::optional<SyncClipPayload> sendable = sendablePayload(*whole);
        if (!sendable) {
            return;  // no frame can carry it
        }
        const SyncClipPayload& payload = *sendable;
        if (m_requirePIN) {
            for (const PairedDeviceRecord& record : m_pairing.pairedDevices()) {
                if (const std::optional<net::BrowseResult> endpoint = endpointFor(record)) {
                    push(payload, record.token, *endpoint);
                }
            }
            return;
        }
        for (auto it = m_endpointByPeerID.constBegin(); it != m_endpointByPeerID.constEnd(); ++it) {
            if (!m_selfPeerIDs.contains(it.key())) {
                push(payload, SyncConstants::lanTrustToken, it.value());
            }
        }
    });
}

} // namespace tessik
