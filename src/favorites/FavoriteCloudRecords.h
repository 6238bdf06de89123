#pragma once

#include "cloud/CloudRecord.h"
#include "favorites/FavoriteModel.h"

#include <optional>

namespace tessik::FavoriteCloudRecords {

// The cloud form of favourites: record types "FavoriteCategory" and
// "FavoriteItem", named by the upper-case UUID text of the id, times as
// DOUBLE seconds since 1970, sort orders as INT64, the snapshot as BYTES.
inline const QString kCategoryType = QStringLiteral("FavoriteCategory");
inline const QString kItemType = QStringLiteral("FavoriteItem");

CloudRecord fromCategory(const FavoriteCategory& category);
CloudRecord fromItem(const FavoriteItem& item);

// None for a record that does not read as one: a field missing or of the
// wrong kind, a sortOrder that is not an exact integer, a name or category
// id that is not a UUID. An item's clipId that is not a UUID, and a
// snapshot that is not bytes, read as absent.
std::optional<FavoriteCategory> toCategory(const CloudRecord& record);
std::optional<FavoriteItem> toItem(const CloudRecord& record);

} // namespace tessik::FavoriteCloudRecords
