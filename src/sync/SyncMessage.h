#pragma once

#include "sync/SyncClipPayload.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <variant>

namespace tessik {

// One message of the local-network protocol. On the wire it is a JSON object
// with exactly one member: the case name, holding an object of the case's
// values by label ({"health":{}}, {"error":{"_0":"未授权"}}). Other
// installations read and write the same form. A value type; thread-safe.
struct SyncMessage {
    struct Health {
        bool operator==(const Health&) const = default;
    };
    struct HealthResponse {
        bool ok = false;
        QString deviceName;
        QString deviceId;
        bool operator==(const HealthResponse&) const = default;
    };
    struct PairRequest {
        QString pin;
        QString deviceId;
        QString deviceName;
        bool operator==(const PairRequest&) const = default;
    };
    struct PairResponse {
        std::optional<QString> token;
        std::optional<QString> error;
        bool operator==(const PairResponse&) const = default;
    };
    struct PullRequest {
        double since = 0;  // seconds since 1970, unlike every other time
        QString token;
        // Ours, optional ("afterId"): the id of the last clip received at
        // exactly `since`, so that a continued pull gets the clips that share
        // its time without repeating it. Plain peers send none and get the
        // clips created after `since`.
        std::optional<QString> afterId = std::nullopt;
        bool operator==(const PullRequest&) const = default;
    };
    struct PullResponse {
        QList<SyncClipPayload> clips;
        // Ours, optional ("more"): whether clips after the last one were left
        // for a following pull. Plain peers send none.
        std::optional<bool> more = std::nullopt;
        bool operator==(const PullResponse&) const = default;
    };
    struct PushRequest {
        SyncClipPayload clip;
        QString token;
        bool operator==(const PushRequest&) const = default;
    };
    struct PushResponse {
        bool ok = false;
        bool operator==(const PushResponse&) const = default;
    };
    struct DeleteRequest {
        QString clipId;  // UUID text of the clip
        QString token;
        bool operator==(const DeleteRequest&) const = default;
    };
    struct DeleteResponse {
        bool ok = false;
        bool operator==(const DeleteResponse&) const = default;
    };
    struct ErrorReply {  // the "error" case: a refusal with its reason
        QString message;
        bool operator==(const ErrorReply&) const = default;
    };
    // Ours, between tessik devices over TLS only: pairing by a key exchange
    // keyed by the PIN (see PinExchange) instead of sending the PIN. The
    // asking side opens with its share; the other answers with its own share
    // and confirmation; the asking side's confirmation follows, and a
    // pairResponse ends the exchange. Byte fields are Base64 in the JSON.
    struct PakeStart {
        QByteArray share;
        QString deviceId;
        QString deviceName;
        bool operator==(const PakeStart&) const = default;
    };
    struct PakeReply {
        QByteArray share;
        QByteArray confirmation;
        bool operator==(const PakeReply&) const = default;
    };
    struct PakeConfirm {
        QByteArray confirmation;
        bool operator==(const PakeConfirm&) const = default;
    };

    using Case = std::variant<Health, HealthResponse, PairRequest, PairResponse, PullRequest,
                              PullResponse, PushRequest, PushResponse, DeleteRequest,
                              DeleteResponse, ErrorReply, PakeStart, PakeReply, PakeConfirm>;
    Case value;

    bool operator==(const SyncMessage&) const = default;

    // "health", "healthResponse", ..., "error".
    QString caseName() const;

    // Compact UTF-8 JSON.
    QByteArray encode() const;
    // Throws JsonError when the text is not exactly one readable message;
    // zero or several case keys give "Invalid number of keys found, expected
    // one.". Keys that name no case are ignored. A text of more than
    // SyncJson::maxStructuralTokens values is refused before it is parsed.
    static SyncMessage decode(const QByteArray& json);
};

} // namespace tessik
