/*
 * Converts favourite categories and items to and from cloud records. Each record has a type, a
 * name taken from the id's UUID text, and a map of typed field values. The from functions always
 * write the required fields, and write clipId and snapshotData only when the item has them. The to
 * functions read fields through small lookup helpers and reject the whole record when its type,
 * its name or any required field does not read.
 */
#include "FavoriteCloudRecords.h"

#include "platform/Uuid.h"

namespace tessik::FavoriteCloudRecords {

namespace {

// An absent field gives none; otherwise the value's own toString result, itself an optional, is
// passed on, so a value of another kind can also give none.
std::optional<QString> stringField(const CloudRecord& record, const char* name) {
    const auto found = record.fields.constFind(QLatin1String(name));
    return found == record.fields.cend() ? std::nullopt : found->toString();
}

std::optional<double> numberField(const CloudRecord& record, const char* name) {
    const auto found = record.fields.constFind(QLatin1String(name));
    return found == record.fields.cend() ? std::nullopt : found->toDouble();
}

std::optional<qint64> integerField(const CloudRecord& record, const char* name) {
    const auto found = record.fields.constFind(QLatin1String(name));
    return found == record.fields.cend() ? std::nullopt : found->toExactInteger();
}

} // namespace

CloudRecord fromCategory(const FavoriteCategory& category) {
    CloudRecord record{kCategoryType, uuidText(category.id), {}};
    record.fields.insert(QStringLiteral("name"), CloudValue::string(category.name));
    record.fields.insert(QStringLiteral("iconName"), CloudValue::string(category.iconName));
    record.fields.insert(QStringLiteral("sortOrder"), CloudValue::int64(category.sortOrder));
    record.fields.insert(QStringLiteral("updatedAt"), CloudValue::number(category.updatedAt));
    return record;
}

// A missing clipId or snapshotData is left out of the map rather than written empty, which is what
// lets toItem read it back as absent.
CloudRecord fromItem(const FavoriteItem& item) {
    CloudRecord record{kItemType, uuidText(item.id), {}};
    record.fields.insert(QStringLiteral("categoryId"), CloudValue::string(uuidText(item.categoryId)));
    if (item.clipId) {
        record.fields.insert(QStringLiteral("clipId"), CloudValue::string(uuidText(*item.clipId)));
    }
    record.fields.insert(QStringLiteral("sortOrder"), CloudValue::int64(item.sortOrder));
    record.fields.insert(QStringLiteral("addedAt"), CloudValue::number(item.addedAt));
    record.fields.insert(QStringLiteral("updatedAt"), CloudValue::number(item.updatedAt));
    if (item.snapshotData) {
        record.fields.insert(QStringLiteral("snapshotData"), CloudValue::bytes(*item.snapshotData));
    }
    return record;
}

std::optional<FavoriteCategory> toCategory(const CloudRecord& record) {
    const auto id = parseUuid(record.recordName);
    const auto name = stringField(record, "name");
    const auto iconName = stringField(record, "iconName");
    const auto sortOrder = integerField(record, "sortOrder");
    const auto updatedAt = numberField(record, "updatedAt");
    if (record.recordType != kCategoryType || !id || !name || !iconName || !sortOrder || !updatedAt) {
        return std::nullopt;
    }
    return FavoriteCategory{*id, *name, *iconName, *sortOrder, *updatedAt};
}

// categoryId is read in two stages, text and then UUID; a string that is not a UUID rejects the
// item just as a missing field does.
std::optional<FavoriteItem> toItem(const CloudRecord& record) {
    const auto id = parseUuid(record.recordName);
    const auto categoryText = stringField(record, "categoryId");
    const auto categoryId = categoryText ? parseUuid(*categoryText) : std::nullopt;
    const auto sortOrder = integerField(record, "sortOrder");
    const auto addedAt = numberField(record, "addedAt");
    const auto updatedAt = numberField(record, "updatedAt");
    if (record.recordType != kItemType || !id || !categoryId || !sortOrder || !addedAt || !updatedAt) {
        return std::nullopt;
    }
    // clipId and snapshotData are read only after the required fields pass, and neither can reject
    // the item: a clipId that is not a UUID and a value that gives no bytes both become absent.
    const auto clipText = stringField(record, "clipId");
    std::optional<QByteArray> snapshot;
    if (const auto found = record.fields.constFind(QStringLiteral("snapshotData"));
        found != record.fields.cend()) {
        snapshot = found->toBytes();
    }
    return FavoriteItem{*id, *categoryId, clipText ? parseUuid(*clipText) : std::nullopt,
                        *sortOrder, *addedAt, *updatedAt, snapshot};
}

} // namespace tessik::FavoriteCloudRecords
