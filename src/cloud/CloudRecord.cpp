#include "CloudRecord.h"

#include <QJsonDocument>
#include <QJsonValue>

#include <cmath>
#include <limits>

namespace tessik {

namespace {

const QString kType = QStringLiteral("type");
const QString kValue = QStringLiteral("value");

const char* typeName(CloudValue::Type type) {
    switch (type) {
    case CloudValue::Type::string: return "STRING";
    case CloudValue::Type::int64: return "INT64";
    case CloudValue::Type::double_: return "DOUBLE";
    case CloudValue::Type::bytes: return "BYTES";
    }
    // Reached only for a value outside the listed enumerators; it is written as STRING.
    return "STRING";
}

} // namespace

std::optional<QString> CloudValue::toString() const {
    if (const auto* text = std::get_if<QString>(&m_value)) {
        return *text;
    }
    return std::nullopt;
}

std::optional<double> CloudValue::toDouble() const {
    if (const auto* integer = std::get_if<qint64>(&m_value)) {
        // Integers beyond 2^53 in magnitude may lose precision here.
        return static_cast<double>(*integer);
    }
    if (const auto* number = std::get_if<double>(&m_value)) {
        return *number;
    }
    return std::nullopt;
}

std::optional<qint64> CloudValue::toExactInteger() const {
    if (const auto* integer = std::get_if<qint64>(&m_value)) {
        return *integer;
    }
    // 3.0 gives 3; 3.5, NaN, infinity and 1e19 give none.
    if (const auto* number = std::get_if<double>(&m_value)) {
        // 2^63 itself is out of range; every double below it in magnitude
        // with no fraction converts exactly.
        if (std::isfinite(*number) && std::trunc(*number) == *number && *number >= -9223372036854775808.0 &&
            *number < 9223372036854775808.0) {
            return static_cast<qint64>(*number);
        }
    }
    return std::nullopt;
}

std::optional<QByteArray> CloudValue::toBytes() const {
    if (const auto* bytes = std::get_if<QByteArray>(&m_value)) {
        return *bytes;
    }
    return std::nullopt;
}

QJsonObject CloudValue::toJson() const {
    QJsonValue value;
    switch (type()) {
    case Type::string: value = std::get<QString>(m_value); break;
    case Type::int64: value = std::get<qint64>(m_value); break;
    case Type::double_: value = std::get<double>(m_value); break;
    case Type::bytes:
        // Base64 output is ASCII, so Latin-1 holds it unchanged.
        value = QString::fromLatin1(std::get<QByteArray>(m_value).toBase64());
        break;
    }
    return {{kType, QLatin1String(typeName(type()))}, {kValue, value}};
}

std::optional<CloudValue> CloudValue::fromJson(const QJsonObject& object) {
    const QString type = object.value(kType).toString();
    const QJsonValue value = object.value(kValue);
    if (type == QLatin1String("STRING")) {
        return value.isString() ? std::optional(string(value.toString())) : std::nullopt;
    }
    if (type == QLatin1String("DOUBLE")) {
        return value.isDouble() ? std::optional(number(value.toDouble())) : std::nullopt;
    }
    if (type == QLatin1String("INT64")) {
        if (!value.isDouble()) {
            return std::nullopt;
        }
        // Integers written as such are kept exactly; a number with a
        // fraction is not an INT64.
        const qint64 integer = value.toInteger(std::numeric_limits<qint64>::min());
        if (integer == std::numeric_limits<qint64>::min() || static_cast<double>(integer) != value.toDouble()) {
            const auto exact = number(value.toDouble()).toExactInteger();
            return exact ? std::optional(int64(*exact)) : std::nullopt;
        }
        return int64(integer);
    }
    if (type == QLatin1String("BYTES")) {
        if (!value.isString()) {
            return std::nullopt;
        }
        // Characters outside Latin-1 become '?', which is not base64. AbortOnBase64DecodingErrors
        // makes any invalid text a failure, so the field is dropped instead of partly decoded.
        const auto decoded = QByteArray::fromBase64Encoding(value.toString().toLatin1(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) {
            return std::nullopt;
        }
        return bytes(*decoded);
    }
    // An unknown or missing type name gives none, and CloudRecord::fromJson skips that field.
    return std::nullopt;
}

QJsonObject CloudRecord::toJson() const {
    QJsonObject fieldObject;
    for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
        fieldObject.insert(it.key(), it.value().toJson());
    }
    return {{QStringLiteral("recordType"), recordType},
            {QStringLiteral("recordName"), recordName},
            {QStringLiteral("fields"), fieldObject}};
}

QByteArray CloudRecord::toFileData() const {
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

std::optional<CloudRecord> CloudRecord::fromJson(const QJsonObject& object) {
    const QJsonValue type = object.value(QStringLiteral("recordType"));
    const QJsonValue name = object.value(QStringLiteral("recordName"));
    const QJsonValue fieldValue = object.value(QStringLiteral("fields"));
    if (!type.isString() || !name.isString() || !fieldValue.isObject()) {
        return std::nullopt;
    }
    // Fields start empty and receive only the values that parse.
    CloudRecord record{type.toString(), name.toString(), {}};
    const QJsonObject fieldObject = fieldValue.toObject();
    for (auto it = fieldObject.constBegin(); it != fieldObject.constEnd(); ++it) {
        // A field entry that is not an object is skipped rather than failing the record.
        if (!it.value().isObject()) {
            continue;
        }
        if (auto value = CloudValue::fromJson(it.value().toObject())) {
            record.fields.insert(it.key(), *value);
        }
    }
    return record;
}

std::optional<CloudRecord> CloudRecord::fromFileData(const QByteArray& data) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    // A parse error or a top-level array gives none; otherwise fromJson checks the record's keys.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    return fromJson(document.object());
}

} // namespace tessik
