#pragma once

#include "WindowController.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace tessik {

// The text of the clip a detail shows, as a list of pieces a view lays out
// one by one: a text of a megabyte in one text item would hold the main
// thread for seconds, and a Repeater over pieces adds only what is shown.
//
// The first screenful comes at once from the listed preview; when the list
// holds only the start of the text, the whole clip is read from the store on
// a pool thread and its pieces arrive queued. Rows grow by showMore() as the
// user scrolls, never by a reset. Main thread (it is a model).
class ClipTextPieces : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(tessik::WindowController* appState READ appState WRITE setAppState NOTIFY appStateChanged)
    Q_PROPERTY(QString clipId READ clipId WRITE setClipId NOTIFY clipIdChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
    // All of the text has rows.
    Q_PROPERTY(bool complete READ complete NOTIFY completeChanged)

public:
    enum Role { PieceRole = Qt::UserRole + 1 };  // "piece": the text of a row
    // UTF-16 units a piece holds at most; rows shown before any scrolling.
    static constexpr qsizetype kPieceLength = 4000;
    static constexpr int kFirstRows = 2;

    explicit ClipTextPieces(QObject* parent = nullptr);

    WindowController* appState() const { return m_appState; }
    void setAppState(WindowController* appState);
    QString clipId() const { return m_clipId; }
    void setClipId(const QString& clipId);
    bool loading() const { return m_loading; }
    bool complete() const { return !m_loading && m_shown == m_pieces.size(); }

    // Adds the next piece as a row, if there is one.
    Q_INVOKABLE void showMore();

    // `text` cut into pieces of at most `length` UTF-16 units, each ending
    // after a space when one lies in its last eighth, never inside a
    // surrogate pair. Joined they give `text`.
    static QStringList split(QStringView text, qsizetype length = kPieceLength);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void appStateChanged();
    void clipIdChanged();
    void loadingChanged();
    void countChanged();
    void completeChanged();

private:
    void reload();
    void wholeTextArrived(quint64 generation, const QStringList& pieces);
    void setLoading(bool loading);

    QPointer<WindowController> m_appState;
    QString m_clipId;
    QStringList m_pieces;
    int m_shown = 0;
    bool m_loading = false;
    quint64 m_generation = 0;  // a newer load makes an older one's answer moot
};

} // namespace tessik
