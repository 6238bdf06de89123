#pragma once

#include "KeyedListModel.h"
#include "favorites/FavoriteModel.h"

#include <QUuid>
#include <QtQml/qqmlregistration.h>

namespace tessik {

// The favourite categories for the tab strip and the settings, applied row
// by row like ClipListModel. Main thread.
class CategoryListModel : public KeyedListModel<FavoriteCategory, QUuid> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Lists come from the window controller")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role {
        CategoryIdRole = Qt::UserRole + 1,  // upper-case UUID text
        NameRole,
        IconNameRole,  // symbol name
    };
    Q_ENUM(Role)

    using KeyedListModel::KeyedListModel;

    void setCategories(const QList<FavoriteCategory>& categories) { replaceRows(categories); }
    Q_INVOKABLE QString idAt(int row) const;
    Q_INVOKABLE QString nameOf(const QString& id) const;
    Q_INVOKABLE QString iconOf(const QString& id) const;

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();

protected:
    QUuid keyOf(const FavoriteCategory& category) const override { return category.id; }
    void onCountChanged() override { Q_EMIT countChanged(); }
};

} // namespace tessik
