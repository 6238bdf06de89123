/*
 * Exposes favourite categories to QML by row and by id text, with id, name and icon roles, on top
 * of the keyed-list diffing.
 */
#include "CategoryListModel.h"

#include "platform/Uuid.h"

namespace tessik {

QString CategoryListModel::idAt(int row) const {
    // Out-of-range rows give an empty string instead of failing.
    if (row < 0 || row >= rowCount()) {
        return {};
    }
    return uuidText(rows().at(row).id);
}

QString CategoryListModel::nameOf(const QString& id) const {
    // The id text is parsed to a QUuid; when no row matches, the answer is an empty string.
    const int row = indexOfKey(QUuid(id));
    return row < 0 ? QString() : rows().at(row).name;
}

QString CategoryListModel::iconOf(const QString& id) const {
    const int row = indexOfKey(QUuid(id));
    return row < 0 ? QString() : rows().at(row).iconName;
}

QVariant CategoryListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const FavoriteCategory& category = rows().at(index.row());
    switch (role) {
    case CategoryIdRole:
        return uuidText(category.id);
    // Display and name roles both return the name; roleNames gives QML only the custom roles.
    case Qt::DisplayRole:
    case NameRole:
        return category.name;
    case IconNameRole:
        return category.iconName;
    default:
        return {};
    }
}

QHash<int, QByteArray> CategoryListModel::roleNames() const {
    return {{CategoryIdRole, "categoryId"}, {NameRole, "name"}, {IconNameRole, "iconName"}};
}

} // namespace tessik
