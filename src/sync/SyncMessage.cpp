/*
 * Converts SyncMessage to and from its wire JSON. encode visits the variant with Encoder, wraps
 * the result under the case name and writes it through ByteFields, which splices clip attachment
 * bytes in as Base64. decode first caps the count of structural tokens, then lets ByteFields cut
 * out the clip byte fields before parsing. It requires exactly one case key, and decodeCase builds
 * that alternative by index, reading the cut-out bytes through the same ByteFields. The variant
 * index links caseNames, caseName and decodeCase.
 */
#include "SyncMessage.h"

#include "capture/ClipItemJson.h"
#include "sync/SyncJson.h"

#include <QJsonArray>

namespace tessik {

namespace {

using M = SyncMessage;
using namespace JsonRead;

// Entry i must name variant alternative i. caseName indexes by value.index() and decodeCase
// switches on the same position, so a reordered list sends and accepts wrong case names.
const QStringList& caseNames() {
    // In the order of the variant's alternatives.
    static const QStringList names{
        QStringLiteral("health"),        QStringLiteral("healthResponse"),
        QStringLiteral("pairRequest"),   QStringLiteral("pairResponse"),
        QStringLiteral("pullRequest"),   QStringLiteral("pullResponse"),
        QStringLiteral("pushRequest"),   QStringLiteral("pushResponse"),
        QStringLiteral("deleteRequest"), QStringLiteral("deleteResponse"),
        QStringLiteral("error"),         QStringLiteral("pakeStart"),
        QStringLiteral("pakeReply"),     QStringLiteral("pakeConfirm"),
    };
    return names;
}

QString key(const char* name) {
    return QString::fromLatin1(name);
}

// A boolean, or none when absent or null.
std::optional<bool> optionalBool(const QJsonObject& object, const QString& name) {
    const QJsonValue value = object.value(name);
    if (value.isUndefined() || value.isNull()) {
        return std::nullopt;
    }
    // A present, non-null value is read by requiredBool, so it gets the same type checks as a
    // required field.
    return requiredBool(object, name);
}

// Padded standard Base64; these Pake fields are short, so they go inline instead of through
// ByteFields.
QString base64(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toBase64());
}

// A short Base64 field of the pairing exchange; refused unless it decodes.
QByteArray requiredBase64(const QJsonObject& object, const QString& name) {
    const QByteArray text = requiredString(object, name).toLatin1();
    auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    // The result converts to false unless decoding succeeded, so any invalid character rejects the
    // whole field.
    if (!decoded) {
        throw JsonError(QStringLiteral("value for key \"%1\" is not Base64").arg(name));
    }
    return *decoded;
}

// One overload per variant alternative, used with std::visit. Only the clip payloads receive
// `fields`, so that their attachment bytes become placeholders. Optional members are left out
// rather than written as null.
struct Encoder {
    SyncJson::ByteFields* fields;

    QJsonObject operator()(const M::Health&) const { return {}; }
    QJsonObject operator()(const M::HealthResponse& m) const {
        return {{key("ok"), m.ok}, {key("deviceName"), m.deviceName}, {key("deviceId"), m.deviceId}};
    }
    QJsonObject operator()(const M::PairRequest& m) const {
        return {{key("pin"), m.pin}, {key("deviceId"), m.deviceId}, {key("deviceName"), m.deviceName}};
    }
    QJsonObject operator()(const M::PairResponse& m) const {
        QJsonObject object;
        if (m.token) {
            object.insert(key("token"), *m.token);
        }
        if (m.error) {
            object.insert(key("error"), *m.error);
        }
        return object;
    }
    QJsonObject operator()(const M::PullRequest& m) const {
        QJsonObject object{{key("since"), m.since}, {key("token"), m.token}};
        if (m.afterId) {
            object.insert(key("afterId"), *m.afterId);
        }
        return object;
    }
    QJsonObject operator()(const M::PullResponse& m) const {
        QJsonArray clips;
        for (const SyncClipPayload& clip : m.clips) {
            clips.append(clip.toJson(fields));
        }
        QJsonObject object{{key("clips"), clips}};
        if (m.more) {
            object.insert(key("more"), *m.more);
        }
        return object;
    }
    QJsonObject operator()(const M::PushRequest& m) const {
        return {{key("clip"), m.clip.toJson(fields)}, {key("token"), m.token}};
    }
    QJsonObject operator()(const M::PushResponse& m) const { return {{key("ok"), m.ok}}; }
    QJsonObject operator()(const M::DeleteRequest& m) const {
        return {{key("clipId"), m.clipId}, {key("token"), m.token}};
    }
    QJsonObject operator()(const M::DeleteResponse& m) const { return {{key("ok"), m.ok}}; }
    // "_0" is the label this case uses; decodeCase reads it back under the same key.
    QJsonObject operator()(const M::ErrorReply& m) const { return {{key("_0"), m.message}}; }
    QJsonObject operator()(const M::PakeStart& m) const {
        return {{key("share"), base64(m.share)}, {key("deviceId"), m.deviceId}, {key("deviceName"), m.deviceName}};
    }
    QJsonObject operator()(const M::PakeReply& m) const {
        return {{key("share"), base64(m.share)}, {key("confirmation"), base64(m.confirmation)}};
    }
    QJsonObject operator()(const M::PakeConfirm& m) const {
        return {{key("confirmation"), base64(m.confirmation)}};
    }
};

// `index` is a position in caseNames, and decode only passes 0 to 13, so the default branch is the
// Pake confirmation. Required fields use the required* readers. Optional ones give none when
// absent.
M::Case decodeCase(qsizetype index, const QJsonObject& o, const SyncJson::ByteFields& fields) {
    switch (index) {
    case 0:
        return M::Health{};
    case 1:
        return M::HealthResponse{requiredBool(o, key("ok")), requiredString(o, key("deviceName")),
                                 requiredString(o, key("deviceId"))};
    case 2:
        return M::PairRequest{requiredString(o, key("pin")), requiredString(o, key("deviceId")),
                              requiredString(o, key("deviceName"))};
    case 3:
        return M::PairResponse{optionalString(o, key("token")), optionalString(o, key("error"))};
    case 4:
        return M::PullRequest{requiredNumber(o, key("since")), requiredString(o, key("token")),
                              optionalString(o, key("afterId"))};
    case 5: {
        // An absent or null key and a non-array value get separate messages. One non-object clip
        // fails the whole reply.
        const QJsonValue value = o.value(key("clips"));
        if (value.isUndefined() || value.isNull()) {
            throw JsonError(QStringLiteral("missing value for key \"clips\""));
        }
        if (!value.isArray()) {
            throw JsonError(QStringLiteral("value for key \"clips\" is not an array"));
        }
        M::PullResponse response;
        response.more = optionalBool(o, key("more"));
        for (const QJsonValue& clip : value.toArray()) {
            if (!clip.isObject()) {
                throw JsonError(QStringLiteral("an element of \"clips\" is not an object"));
            }
            // `fields` resolves the placeholders that read cut out of this text.
            response.clips.append(SyncClipPayload::fromJson(clip.toObject(), &fields));
        }
        return response;
    }
    case 6:
        return M::PushRequest{SyncClipPayload::fromJson(SyncJson::requiredObject(o, key("clip")), &fields),
                              requiredString(o, key("token"))};
    case 7:
        return M::PushResponse{requiredBool(o, key("ok"))};
    case 8:
        return M::DeleteRequest{requiredString(o, key("clipId")), requiredString(o, key("token"))};
    case 9:
        return M::DeleteResponse{requiredBool(o, key("ok"))};
    case 10:
        return M::ErrorReply{requiredString(o, key("_0"))};
    case 11:
        return M::PakeStart{requiredBase64(o, key("share")), requiredString(o, key("deviceId")),
                            requiredString(o, key("deviceName"))};
    case 12:
        return M::PakeReply{requiredBase64(o, key("share")), requiredBase64(o, key("confirmation"))};
    default:
        return M::PakeConfirm{requiredBase64(o, key("confirmation"))};
    }
}

} // namespace

QString SyncMessage::caseName() const {
    return caseNames().at(static_cast<qsizetype>(value.index()));
}

// Encoder's placeholders carry this ByteFields' nonce, so only this same instance can splice the
// bytes back in at write.
QByteArray SyncMessage::encode() const {
    SyncJson::ByteFields fields;
    QJsonObject message;
    message.insert(caseName(), std::visit(Encoder{&fields}, value));
    return fields.write(message);
}

SyncMessage SyncMessage::decode(const QByteArray& json) {
    // Runs before anything is parsed, so an oversized message is refused before Qt builds its JSON
    // tree.
    SyncJson::checkStructure(json);
    SyncJson::ByteFields fields;
    const QJsonObject top = fields.read(json, SyncClipPayload::byteKeys());
    qsizetype found = -1;
    int count = 0;
    // Every case key is counted, and keys naming no case are ignored. Example:
    // {"health":{},"error":{"_0":"x"}} gives a count of 2 and throws, and {"x":{}} gives 0 and
    // throws.
    for (qsizetype i = 0; i < caseNames().size(); ++i) {
        if (top.contains(caseNames().at(i))) {
            found = i;
            ++count;
        }
    }
    if (count != 1) {
        throw JsonError(QStringLiteral("Invalid number of keys found, expected one."));
    }
    const QJsonValue inner = top.value(caseNames().at(found));
    // The inner value must be an object even for cases with no fields, such as health.
    if (!inner.isObject()) {
        throw JsonError(
            QStringLiteral("value for key \"%1\" is not an object").arg(caseNames().at(found)));
    }
    return SyncMessage{decodeCase(found, inner.toObject(), fields)};
}

} // namespace tessik
