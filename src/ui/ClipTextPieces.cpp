/*
 * Holds a clip's text as split pieces and exposes only the first m_shown of them as rows. Changing
 * the app state or the clip id reloads: the listed preview fills the rows at once, and when it is
 * only a preview a pool thread reads the whole clip and posts its pieces back. A generation
 * counter drops answers from superseded loads, and showMore() adds rows one at a time.
 */
#include "ClipTextPieces.h"

#include "WindowController.h"
#include "app/IOSAppState.h"
#include "platform/Logging.h"
#include "store/ClipStore.h"

#include <QCoreApplication>
#include <QThreadPool>

namespace tessik {

ClipTextPieces::ClipTextPieces(QObject* parent) : QAbstractListModel(parent) {
    // count follows row insertions, removals and resets; dataChanged leaves it alone.
    connect(this, &QAbstractItemModel::rowsInserted, this, &ClipTextPieces::countChanged);
    connect(this, &QAbstractItemModel::rowsRemoved, this, &ClipTextPieces::countChanged);
    connect(this, &QAbstractItemModel::modelReset, this, &ClipTextPieces::countChanged);
}

void ClipTextPieces::setAppState(WindowController* appState) {
    if (m_appState == appState) {
        return;
    }
    m_appState = appState;
    Q_EMIT appStateChanged();
    reload();
}

void ClipTextPieces::setClipId(const QString& clipId) {
    if (m_clipId == clipId) {
        return;
    }
    m_clipId = clipId;
    Q_EMIT clipIdChanged();
    reload();
}

QStringList ClipTextPieces::split(QStringView text, qsizetype length) {
    QStringList pieces;
    // The floor of 8 keeps length / 8 at least 1, so the space search checks at least one unit.
    length = std::max<qsizetype>(length, 8);
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = std::min(start + length, text.size());
        if (end < text.size()) {
            // Searches the last eighth: with length 4000 and end 4000 it checks units 3999 down to
            // 3500, and a space at 3800 ends the piece at 3801, just after it.
            for (qsizetype i = end; i > end - length / 8; --i) {
                if (text.at(i - 1).isSpace()) {
                    end = i;
                    break;
                }
            }
            // end is still below the size here, so text.at(end) is in range; stepping back one
            // keeps the surrogate pair in the next piece.
            if (text.at(end - 1).isHighSurrogate() && text.at(end).isLowSurrogate()) {
                --end;
            }
        }
        pieces.append(text.mid(start, end - start).toString());
        start = end;
    }
    return pieces;
}

void ClipTextPieces::reload() {
    // Bumping the counter first makes any load still in flight stale.
    const quint64 generation = ++m_generation;
    const std::optional<ClipItem> listed =
        m_appState ? m_appState->listedClip(m_clipId) : std::nullopt;
    // The first screenful at once, from the listed preview.
    beginResetModel();
    // Only clips with non-empty plain text get pieces; any other case resets to no rows.
    m_pieces = listed && listed->plainText && !listed->plainText->isEmpty()
                   ? split(listed->previewText())
                   : QStringList();
    m_shown = static_cast<int>(std::min<qsizetype>(m_pieces.size(), kFirstRows));
    endResetModel();
    // Read before the loading flag is settled for this clip, so completeChanged fires whenever
    // that earlier reading was false.
    const bool wasComplete = complete();
    setLoading(listed && listed->isPreview());
    if (!m_loading) {
        if (!wasComplete) {
            Q_EMIT completeChanged();
        }
        return;
    }
    // The rest from the store, off the main thread.
    std::shared_ptr<ClipStore> store = m_appState->state().store();
    const QUuid id = listed->id;
    QPointer<ClipTextPieces> self(this);
    QThreadPool::globalInstance()->start([store = std::move(store), id, generation, self] {
        QStringList pieces;
        try {
            if (const std::optional<ClipItem> whole = store->clip(id)) {
                pieces = split(whole->previewText());
            }
        } catch (const std::exception& error) {
            qCWarning(lcTessik, "Clip detail: %s", error.what());
        }
        // Queued to the application object, so wholeTextArrived runs on the main thread, where
        // self is checked before use.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, generation, pieces = std::move(pieces)] {
                if (self) {
                    self->wholeTextArrived(generation, pieces);
                }
            },
            Qt::QueuedConnection);
    });
}

void ClipTextPieces::wholeTextArrived(quint64 generation, const QStringList& pieces) {
    if (generation != m_generation) {
        return;
    }
    if (!pieces.isEmpty()) {
        // Rows already shown keep their delegates; only changed text is
        // laid out again.
        const QStringList before = m_pieces;
        const int shownBefore = m_shown;
        m_pieces = pieces;
        // Visible rows never exceed the new piece count; pieces past m_shown are not rows yet, so
        // they need no signal.
        m_shown = static_cast<int>(std::min<qsizetype>(m_shown, m_pieces.size()));
        if (m_shown < shownBefore) {
            beginRemoveRows({}, m_shown, shownBefore - 1);
            endRemoveRows();
        }
        // E.g. two preview rows and a whole text of 250 pieces: m_shown stays 2, and only a row
        // whose text differs is laid out again.
        for (int row = 0; row < m_shown; ++row) {
            if (before.at(row) != m_pieces.at(row)) {
                Q_EMIT dataChanged(index(row), index(row), {PieceRole});
            }
        }
    }
    setLoading(false);
    Q_EMIT completeChanged();
}

void ClipTextPieces::showMore() {
    if (m_shown >= m_pieces.size()) {
        return;
    }
    // One row per call, appended at the end; while loading, complete() stays false even when every
    // piece is shown.
    beginInsertRows({}, m_shown, m_shown);
    ++m_shown;
    endInsertRows();
    if (complete()) {
        Q_EMIT completeChanged();
    }
}

void ClipTextPieces::setLoading(bool loading) {
    if (m_loading != loading) {
        m_loading = loading;
        Q_EMIT loadingChanged();
    }
}

int ClipTextPieces::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_shown;
}

QVariant ClipTextPieces::data(const QModelIndex& index, int role) const {
    // Rows stop at m_shown, which never exceeds m_pieces.size(), so at() stays in range.
    if (role != PieceRole || !checkIndex(index, CheckIndexOption::IndexIsValid)) {
        return {};
    }
    return m_pieces.at(index.row());
}

QHash<int, QByteArray> ClipTextPieces::roleNames() const {
    return {{PieceRole, "piece"}};
}

} // namespace tessik
