#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>

#include <optional>
#include <variant>

namespace tessik {

// One typed field value of a cloud record.
class CloudValue {
public:
    enum class Type { string, int64, double_, bytes };

    CloudValue() : m_value(QString()) {}
    static CloudValue string(const QString& value) { return CloudValue(value); }
    static CloudValue int64(qint64 value) { return CloudValue(value); }
    static CloudValue number(double value) { return CloudValue(value); }
    static CloudValue bytes(const QByteArray& value) { return CloudValue(value); }

    Type type() const { return static_cast<Type>(m_value.index()); }
    bool isString() const { return type() == Type::string; }
    bool isBytes() const { return type() == Type::bytes; }
    bool isNumber() const { return type() == Type::int64 || type() == Type::double_; }

    // The text of a string value, or none.
    std::optional<QString> toString() const;
    // The value of a number (either kind), or none.
    std::optional<double> toDouble() const;
    // An INT64, or a DOUBLE whose value is an exact integer in range; none
    // otherwise.
    std::optional<qint64> toExactInteger() const;
    std::optional<QByteArray> toBytes() const;

    // {"type": "STRING"|"INT64"|"DOUBLE"|"BYTES", "value": V}; BYTES as
    // padded standard Base64, DOUBLE as the shortest text that reads back
    // to the same number.
    QJsonObject toJson() const;
    // None for an unknown type or a value that does not fit its type.
    static std::optional<CloudValue> fromJson(const QJsonObject& object);

    bool operator==(const CloudValue&) const = default;

private:
    template <class T>
    explicit CloudValue(T value) : m_value(std::move(value)) {}

    std::variant<QString, qint64, double, QByteArray> m_value;
};

// A record of the cloud record service: its type, its name (unique in the
// zone) and typed fields. A plain value.
struct CloudRecord {
    QString recordType;
    QString recordName;
    QMap<QString, CloudValue> fields;

    bool operator==(const CloudRecord&) const = default;

    // {"recordType": ..., "recordName": ..., "fields": {NAME: value}}.
    QJsonObject toJson() const;
    // The record file's bytes: compact UTF-8 JSON.
    QByteArray toFileData() const;
    // None when the text is not such an object. Fields whose value does not
    // fit its type are left out (the readers of the records then decide).
    static std::optional<CloudRecord> fromJson(const QJsonObject& object);
    static std::optional<CloudRecord> fromFileData(const QByteArray& data);
};

// Where a record lives: its type and name.
struct CloudRecordID {
    QString recordType;
    QString recordName;

    bool operator==(const CloudRecordID&) const = default;
};

} // namespace tessik
