/*
 * Converts a paired device's record to and from a JSON object under fixed key names. Times are
 * offset by kSecondsFrom1970To2001 on the way out and back on the way in, so a record written and
 * read again keeps its values; optional fields are left out when unset and read back as unset.
 */
#include "PairedDeviceRecord.h"

#include "capture/ClipItemJson.h"

namespace tessik {

namespace {
const QString kDeviceId = QStringLiteral("deviceId");
const QString kDeviceName = QStringLiteral("deviceName");
const QString kToken = QStringLiteral("token");
const QString kPairedAt = QStringLiteral("pairedAt");
const QString kLastSeenAt = QStringLiteral("lastSeenAt");
const QString kEndpointDescription = QStringLiteral("endpointDescription");
const QString kCertificateFingerprint = QStringLiteral("certificateFingerprint");
} // namespace

QJsonObject PairedDeviceRecord::toJson() const {
    // The record stores times as in memory; the JSON holds them less kSecondsFrom1970To2001, and
    // fromJson adds the same amount back.
    QJsonObject object{{kDeviceId, deviceId},
                       {kDeviceName, deviceName},
                       {kToken, token},
                       {kPairedAt, pairedAt - kSecondsFrom1970To2001}};
    // Unset optional fields get no key at all rather than a null value.
    if (lastSeenAt) {
        object.insert(kLastSeenAt, *lastSeenAt - kSecondsFrom1970To2001);
    }
    if (endpointDescription) {
        object.insert(kEndpointDescription, *endpointDescription);
    }
    if (certificateFingerprint) {
        object.insert(kCertificateFingerprint, *certificateFingerprint);
    }
    return object;
}

PairedDeviceRecord PairedDeviceRecord::fromJson(const QJsonObject& object) {
    using namespace JsonRead;
    PairedDeviceRecord record;
    record.deviceId = requiredString(object, kDeviceId);
    record.deviceName = requiredString(object, kDeviceName);
    record.token = requiredString(object, kToken);
    record.pairedAt = requiredNumber(object, kPairedAt) + kSecondsFrom1970To2001;
    const QJsonValue lastSeen = object.value(kLastSeenAt);
    // Both an absent key and an explicit JSON null leave lastSeenAt unset; any other value is read
    // as a number and shifted back.
    if (!lastSeen.isUndefined() && !lastSeen.isNull()) {
        record.lastSeenAt = requiredNumber(object, kLastSeenAt) + kSecondsFrom1970To2001;
    }
    record.endpointDescription = optionalString(object, kEndpointDescription);
    record.certificateFingerprint = optionalString(object, kCertificateFingerprint);
    return record;
}

} // namespace tessik
