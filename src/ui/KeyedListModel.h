#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QSet>

namespace tessik {

// A list model over values with an identity (`keyOf`). replaceRows() turns a
// new list into row removals, moves, inserts and dataChanged for the rows whose
// value changed, never a reset: views keep their scroll position, current
// item and delegates across a reload. Main thread (it is a model).
template <typename T, typename Key>
class KeyedListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
    }

    const QList<T>& rows() const { return m_rows; }

    int indexOfKey(const Key& key) const {
        for (qsizetype i = 0; i < m_rows.size(); ++i) {
            if (keyOf(m_rows[i]) == key) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }

    void replaceRows(const QList<T>& next) {
        const int before = rowCount();
        // 1. Rows whose key is gone, from the end so indexes stay valid.
        QSet<Key> nextKeys;
        nextKeys.reserve(next.size());
        for (const T& value : next) {
            nextKeys.insert(keyOf(value));
        }
        for (int i = static_cast<int>(m_rows.size()) - 1; i >= 0; --i) {
            if (nextKeys.contains(keyOf(m_rows[i]))) {
                continue;
            }
            int first = i;
            while (first > 0 && !nextKeys.contains(keyOf(m_rows[first - 1]))) {
                --first;
            }
            beginRemoveRows({}, first, i);
            m_rows.remove(first, i - first + 1);
            endRemoveRows();
            i = first;
        }
        // 2. Walk the new order: keep, move up, or insert each row in place.
        for (int i = 0; i < next.size(); ++i) {
            const Key key = keyOf(next[i]);
            if (i < m_rows.size() && keyOf(m_rows[i]) == key) {
                updateRow(i, next[i]);
                continue;
            }
            int from = -1;
            for (int j = i + 1; j < m_rows.size(); ++j) {
                if (keyOf(m_rows[j]) == key) {
                    from = j;
                    break;
                }
            }
            if (from >= 0) {
                beginMoveRows({}, from, from, {}, i);
                m_rows.move(from, i);
                endMoveRows();
                updateRow(i, next[i]);
            } else {
                beginInsertRows({}, i, i);
                m_rows.insert(i, next[i]);
                endInsertRows();
            }
        }
        if (before != rowCount()) {
            onCountChanged();
        }
    }

protected:
    virtual Key keyOf(const T& value) const = 0;
    // Called when the number of rows changed.
    virtual void onCountChanged() {}

private:
    void updateRow(int i, const T& value) {
        if (m_rows[i] == value) {
            return;
        }
        m_rows[i] = value;
        const QModelIndex at = index(i);
        Q_EMIT dataChanged(at, at);
    }

    QList<T> m_rows;
};

} // namespace tessik
