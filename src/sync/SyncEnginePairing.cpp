// Pairing by PIN, both halves. Between tessik devices over TLS the PIN never
// crosses the network: a key exchange keyed by it (PinExchange) proves both
// sides typed the same PIN and saw the same two certificates, and only then
// does the token leave. With peers that speak only the plain protocol the
// pairRequest carrying the PIN is kept as it always was. Runs on the engine's
// thread.
#include "SyncEngine.h"

#include "platform/Logging.h"
#include "sync/SyncError.h"
#include "sync/SyncWireCodec.h"

namespace tessik {

using M = SyncMessage;

namespace {

// One refusal text serves a wrong PIN, no PIN on offer, a rejected share, a failed confirmation
// and a grant that came too late, so the reply alone never tells the asker which of these
// happened.
const QString kPairingRefused = QStringLiteral("配对码无效或已过期");
// Sent in an ErrorReply when a pairing message comes on the wrong kind of link or out of order; on
// the asking side pairingOutcome turns its text into the pairing failure.
const QString kUnsupported = QStringLiteral("不支持的消息");

// Wraps the text as SyncError::pairingFailed in a shared PairingResult, the form the asking side
// hands to its completion.
SyncEngine::PairingResult pairingFailure(const QString& text) {
    return std::make_shared<SyncError>(SyncError::pairingFailed(text));
}

} // namespace

// Serving ---------------------------------------------------------------------

void SyncEngine::noteWithdrawnPIN(bool offeredBefore) {
    // Only a change from offered to withdrawn is reported: if no PIN was on offer before the call,
    // nothing is sent even though none is on offer now.
    if (offeredBefore && !m_pairing.currentPIN()) {
        // The handler is checked on the main thread, as it may have been cleared by the time the
        // posted call runs there.
        toMain([this] {  // too many tries: the PIN was withdrawn
            if (onPINChanged) {
                onPINChanged(std::nullopt);
            }
        });
    }
}

// Serves the plain protocol's single-message pairing: the PIN arrives as it was typed, and a match
// returns the token on the same connection.
void SyncEngine::servePairRequest(net::Connection* connection, const M::PairRequest& request) {
    // Over TLS the other side is a tessik device, which proves the PIN by
    // the key exchange: a PIN sent as it is could have been read by a
    // device terminating TLS in the middle, and the token would go to it.
    if (connection->isEncrypted()) {
        reply(connection, M{M::ErrorReply{kUnsupported}}, After::close);
        return;
    }
    // Read before verifyPIN, which may withdraw the PIN, so noteWithdrawnPIN can see the change.
    const bool offered = m_pairing.currentPIN().has_value();
    const std::optional<QString> token = m_pairing.verifyPIN(request.pin, request.deviceId, request.deviceName);
    if (!token) {
        noteWithdrawnPIN(offered);
        reply(connection, M{M::PairResponse{std::nullopt, kPairingRefused}}, After::close);
        return;
    }
    grantPairing(connection, *token, request.deviceId, request.deviceName);
}

// Responder's first step of the key exchange: checks the link, takes an attempt against the
// offered PIN, answers with its own share and confirmation, and keeps the exchange on the
// connection until PakeConfirm.
void SyncEngine::servePakeStart(net::Connection* connection, const M::PakeStart& start) {
    // Only connections being served carry state; a message on any other is dropped without a
    // reply.
    const auto it = m_connections.find(connection);
    if (it == m_connections.end()) {
        return;
    }
    // Only over TLS with the other side's certificate, which the
    // confirmations bind; one exchange per connection.
    if (!connection->isEncrypted() || connection->peerFingerprint().isEmpty() || !m_options.identity ||
        it->second.pairing) {
        // Reached on a plain link, with no peer certificate, with no identity of our own, or on a
        // second PakeStart on a connection that already holds an exchange.
        reply(connection, M{M::ErrorReply{kUnsupported}}, After::close);
        return;
    }
    const bool offered = m_pairing.currentPIN().has_value();
    // beginAttempt may withdraw the PIN, so the withdrawal is reported whether or not an attempt
    // came back.
    const std::optional<PairingManager::PinAttempt> attempt = m_pairing.beginAttempt();
    noteWithdrawnPIN(offered);
    if (!attempt) {
        reply(connection, M{M::PairResponse{std::nullopt, kPairingRefused}}, After::close);
        return;
    }
    auto exchange = std::make_unique<PinExchange>(PinExchange::Role::responder, attempt->pin);
    if (!exchange->receive(start.share)) {
        reply(connection, M{M::PairResponse{std::nullopt, kPairingRefused}}, After::close);
        return;
    }
    // Asker's certificate first, ours second; the asker builds the same pair as its own then ours,
    // so both confirmations cover the same two fingerprints in the same order.
    const PinExchange::Fingerprints seen{connection->peerFingerprint(), m_options.identity->fingerprint()};
    const M answer{M::PakeReply{exchange->share(), exchange->confirmation(seen)}};
    it->second.pairing = std::make_unique<Served::Pairing>(
        Served::Pairing{std::move(exchange), *attempt, start.deviceId, start.deviceName});
    // readNext keeps the connection open for the PakeConfirm that completes the exchange.
    reply(connection, answer, After::readNext);
}

void SyncEngine::servePakeConfirm(net::Connection* connection, const M::PakeConfirm& confirm) {
    const auto it = m_connections.find(connection);
    if (it == m_connections.end()) {
        return;
    }
    // Moved out so every PakeConfirm consumes the pending exchange: a failed confirmation cannot
    // be retried on this connection, and a second one finds nothing and gets kUnsupported.
    const std::unique_ptr<Served::Pairing> pairing = std::move(it->second.pairing);
    if (!pairing) {
        reply(connection, M{M::ErrorReply{kUnsupported}}, After::close);
        return;
    }
    // Same order as in servePakeStart, so the asker's confirmation must cover the fingerprints
    // this link shows now.
    const PinExchange::Fingerprints seen{connection->peerFingerprint(), m_options.identity->fingerprint()};
    if (!pairing->exchange->verify(confirm.confirmation, seen)) {
        qCWarning(lcTessik, "Sync: pairing with %s (%s) refused: another PIN, or another certificate on the way",
                  qUtf8Printable(pairing->deviceName), qUtf8Printable(pairing->deviceId));
        reply(connection, M{M::PairResponse{std::nullopt, kPairingRefused}}, After::close);
        return;
    }
    // The attempt taken at PakeStart is checked again here, so a PIN that expired or was replaced
    // between the two messages still refuses.
    const std::optional<QString> token = m_pairing.grant(pairing->attempt, pairing->deviceId, pairing->deviceName);
    if (!token) {  // expired, replaced or used meanwhile
        reply(connection, M{M::PairResponse{std::nullopt, kPairingRefused}}, After::close);
        return;
    }
    grantPairing(connection, *token, pairing->deviceId, pairing->deviceName);
}

// Shared end of both serving paths: stores the paired device with this link's fingerprint, binds
// the pairing to the link, publishes the new list, then sends the token, keeping the connection
// open for further requests.
void SyncEngine::grantPairing(net::Connection* connection, const QString& token, const QString& deviceId,
                              const QString& deviceName) {
    m_peerStore.upsertPairedDevice(PairedDeviceRecord{deviceId, deviceName, token, m_options.clock(), std::nullopt,
                                                      std::nullopt, linkFingerprint(*connection)});
    bindPairingToLink(*connection, deviceId);
    publishPairings();
    reply(connection, M{M::PairResponse{token, std::nullopt}}, After::readNext);
}

// Asking ----------------------------------------------------------------------

// One pairing exchange on one connection: health, then the key exchange
// (TLS) or the pairRequest (plain).
struct SyncEngine::PairingAttempt {
    // Closed through closeConnection in finishPairing, which also clears its state handler and so
    // drops that handler's hold on this attempt.
    net::Connection* connection = nullptr;
    DiscoveredPeer peer;
    net::BrowseResult endpoint;
    QString pin;
    // Set only on the TLS path, by pairingSendShare, and reset when the attempt finishes.
    std::unique_ptr<PinExchange> exchange;
    PairingCompletion completion;
    // Lets finishPairing act only once, as a failed state and a pending callback may both try to
    // end the same attempt.
    bool done = false;
};

// Runs on the queue; the attempt is held by shared pointer in the state handler and every send and
// receive callback, so it lives until the last of them ends.
void SyncEngine::pair(const DiscoveredPeer& peer, const QString& pin, PairingCompletion completion) {
    runOnQueue([this, peer, pin, completion] {
        // Only a peer still being browsed can be reached; otherwise the completion fails at once,
        // before any connection opens.
        if (!m_endpointByPeerID.contains(peer.id)) {
            completion(std::make_shared<SyncError>(SyncError::connectionFailed()));
            return;
        }
        auto attempt = std::make_shared<PairingAttempt>();
        attempt->peer = peer;
        attempt->endpoint = m_endpointByPeerID.value(peer.id);
        attempt->pin = pin;
        attempt->completion = completion;
        attempt->connection = openConnection(attempt->endpoint, Purpose::probe);
        attempt->connection->setStateHandler(
            [this, attempt](net::Connection::State state, const std::optional<net::NetworkError>& error) {
                if (state == net::Connection::State::failed) {
                    // A failed state without an error of its own is reported with the
                    // connection-failed description.
                    finishPairing(*attempt, std::make_shared<net::NetworkError>(error.value_or(
                                                net::NetworkError(SyncError::connectionFailed().description()))));
                } else if (state == net::Connection::State::ready) {
                    pairingSendHealth(attempt);
                }
            });
        attempt->connection->start();
    });
}

// The first call wins: it closes the link, drops the exchange and calls the completion; every
// later call returns at once.
void SyncEngine::finishPairing(PairingAttempt& attempt, const PairingResult& result) {
    if (std::exchange(attempt.done, true)) {
        return;
    }
    closeConnection(attempt.connection);
    attempt.exchange.reset();
    attempt.completion(result);
}

void SyncEngine::pairingSendHealth(const std::shared_ptr<PairingAttempt>& attempt) {
    SyncWireCodec::send(M{M::Health{}}, *attempt->connection, [this, attempt](const std::optional<net::NetworkError>& sent) {
        if (sent) {
            finishPairing(*attempt, std::make_shared<net::NetworkError>(*sent));
            return;
        }
        SyncWireCodec::receive(*attempt->connection, [this, attempt](const SyncWireCodec::Received& received) {
            if (received.error) {
                finishPairing(*attempt, received.error);
                return;
            }
            const auto* health = std::get_if<M::HealthResponse>(&received.message->value);
            if (!health) {
                finishPairing(*attempt, std::make_shared<SyncError>(SyncError::connectionFailed()));
                return;
            }
            const net::Connection& link = *attempt->connection;
            // With TLS, a peer certificate and our own identity, the key exchange proves the
            // certificate, so admitPeer is skipped; on any other link the known certificate must
            // still match before the PIN is sent.
            if (link.isEncrypted() && !link.peerFingerprint().isEmpty() && m_options.identity) {
                // The exchange proves the certificate; the one held from an
                // earlier first contact gives way to it.
                pairingSendShare(attempt, health->deviceId, health->deviceName);
                return;
            }
            if (!admitPeer(link, attempt->endpoint, health->deviceId, health->deviceName)) {
                finishPairing(*attempt, pairingFailure(QStringLiteral("对方设备的证书已改变")));
                return;
            }
            pairingSendRequest(attempt, health->deviceId, health->deviceName);
        });
    });
}

void SyncEngine::pairingSendRequest(const std::shared_ptr<PairingAttempt>& attempt, const QString& remoteId,
                                    const QString& remoteName) {
    // The plain path sends the PIN as it was typed, in one PairRequest.
    const M request{M::PairRequest{attempt->pin, m_options.deviceId(), m_deviceName}};
    SyncWireCodec::send(request, *attempt->connection, [=, this](const std::optional<net::NetworkError>& sent) {
        if (sent) {
            finishPairing(*attempt, std::make_shared<net::NetworkError>(*sent));
            return;
        }
        SyncWireCodec::receive(*attempt->connection, [=, this](const SyncWireCodec::Received& reply) {
            finishPairing(*attempt, pairingOutcome(*attempt, reply, remoteId, remoteName));
        });
    });
}

void SyncEngine::pairingSendShare(const std::shared_ptr<PairingAttempt>& attempt, const QString& remoteId,
                                  const QString& remoteName) {
    attempt->exchange = std::make_unique<PinExchange>(PinExchange::Role::initiator, attempt->pin);
    const M start{M::PakeStart{attempt->exchange->share(), m_options.deviceId(), m_deviceName}};
    SyncWireCodec::send(start, *attempt->connection, [=, this](const std::optional<net::NetworkError>& sent) {
        if (sent) {
            finishPairing(*attempt, std::make_shared<net::NetworkError>(*sent));
            return;
        }
        SyncWireCodec::receive(*attempt->connection, [=, this](const SyncWireCodec::Received& reply) {
            // Anything but a PakeReply ends the attempt here, without sending a confirmation.
            if (reply.error || !std::holds_alternative<M::PakeReply>(reply.message->value)) {
                // A refusal (no PIN on offer) or an error is told as usual; a
                // token before the exchange confirmed is never taken.
                const auto* early = reply.message ? std::get_if<M::PairResponse>(&reply.message->value) : nullptr;
                // A token sent before the exchange confirmed is refused rather than stored; a
                // refusal without a token goes through pairingOutcome to keep its own text.
                finishPairing(*attempt, early && early->token ? pairingFailure(QStringLiteral("无效响应"))
                                                              : pairingOutcome(*attempt, reply, remoteId, remoteName));
                return;
            }
            pairingSendConfirmation(attempt, *reply.message, remoteId, remoteName);
        });
    });
}

void SyncEngine::pairingSendConfirmation(const std::shared_ptr<PairingAttempt>& attempt, const M& reply,
                                         const QString& remoteId, const QString& remoteName) {
    // The attempt may already have finished, for example by a failed state, while the reply was on
    // its way.
    if (attempt->done) {
        return;
    }
    const auto& answer = std::get<M::PakeReply>(reply.value);
    // Our fingerprint first, the peer's second: the same order the responder builds as asker
    // first, responder second.
    const PinExchange::Fingerprints seen{m_options.identity->fingerprint(), attempt->connection->peerFingerprint()};
    // Either step failing means a different PIN was typed, or a device in the middle showed its
    // own certificate.
    if (!attempt->exchange->receive(answer.share) || !attempt->exchange->verify(answer.confirmation, seen)) {
        // Another PIN, or a device in the middle showing its own certificate.
        qCWarning(lcTessik, "Sync: pairing with %s failed: the exchange did not confirm", qUtf8Printable(remoteName));
        finishPairing(*attempt, pairingFailure(kPairingRefused));
        return;
    }
    const M confirm{M::PakeConfirm{attempt->exchange->confirmation(seen)}};
    SyncWireCodec::send(confirm, *attempt->connection, [=, this](const std::optional<net::NetworkError>& sent) {
        if (sent) {
            finishPairing(*attempt, std::make_shared<net::NetworkError>(*sent));
            return;
        }
        SyncWireCodec::receive(*attempt->connection, [=, this](const SyncWireCodec::Received& outcome) {
            finishPairing(*attempt, pairingOutcome(*attempt, outcome, remoteId, remoteName));
        });
    });
}

// Turns the last reply into the completion's result: errors and refusals become failures with
// their text, and a token is stored, bound to the link, mapped to the endpoint, published and
// followed by a full pull.
SyncEngine::PairingResult SyncEngine::pairingOutcome(const PairingAttempt& attempt,
                                                     const SyncWireCodec::Received& reply,
                                                     const QString& remoteId, const QString& remoteName) {
    const auto failed = pairingFailure;
    if (reply.error) {
        return reply.error;
    }
    if (const auto* refusal = std::get_if<M::ErrorReply>(&reply.message->value)) {
        return failed(refusal->message);
    }
    const auto* response = std::get_if<M::PairResponse>(&reply.message->value);
    if (!response) {
        return failed(QStringLiteral("无效响应"));
    }
    if (!response->token) {
        return failed(response->error.value_or(QStringLiteral("配对失败")));
    }
    // The fingerprint comes from the link; on a link without one it stays empty and no certificate
    // is recorded for the endpoint.
    const PairedDeviceRecord record{remoteId, remoteName, *response->token, m_options.clock(),
                                    std::nullopt, attempt.peer.endpointDescription,
                                    linkFingerprint(*attempt.connection)};
    m_pairing.storeToken(*response->token, remoteId, remoteName);
    bindPairingToLink(*attempt.connection, remoteId);
    m_deviceByEndpoint.insert(attempt.endpoint.endpointDescription, remoteId);
    if (record.certificateFingerprint) {
        m_linkByEndpoint.insert(attempt.endpoint.endpointDescription, record.certificateFingerprint);
    }
    m_peerStore.upsertPairedDevice(record);
    publishPairings();
    // An empty cursor asks the new peer for its whole history, sent with the new token.
    pull(PullCursor{}, *response->token, attempt.endpoint, remoteId);
    return record;
}

} // namespace tessik
