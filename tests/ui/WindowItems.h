#pragma once

// Finding items in a shown window's visual tree, for the window's tools and
// tests.
#include <QList>
#include <QQuickItem>
#include <QQuickWindow>

namespace windowitems {

// The visual tree, depth first.
inline QList<QQuickItem*> allItems(QQuickItem* root) {
    QList<QQuickItem*> items{root};
    for (QQuickItem* child : root->childItems()) {
        items += allItems(child);
    }
    return items;
}

// The first visible item with that object name, or null.
inline QQuickItem* named(QQuickWindow* window, const char* name) {
    for (QQuickItem* item : allItems(window->contentItem())) {
        if (item->objectName() == QLatin1String(name) && item->isVisible()) {
            return item;
        }
    }
    return nullptr;
}

} // namespace windowitems
