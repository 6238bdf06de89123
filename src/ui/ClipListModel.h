#pragma once

#include "KeyedListModel.h"
#include "capture/ClipItem.h"

#include <QUuid>
#include <QtQml/qqmlregistration.h>

namespace tessik {

// One of the controller's clip lists (history or favourites) for the views:
// each row carries what a row, a card and the detail draw, never a full clip
// text (previews only). setClips() applies a new list row by row.
// Main thread.
class ClipListModel : public KeyedListModel<ClipItem, QUuid> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Lists come from the window controller")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role {
        ClipIdRole = Qt::UserRole + 1,  // upper-case UUID text
        ContentTypeRole,     // raw value: "plainText", ...
        TypeNameRole,        // "文本", "富文本", ...
        ShortPreviewRole,
        IsPinnedRole,
        CreatedAtRole,       // seconds since 1970
        TypeAccentRole,      // content-type palette
        TypeIconRole,
        CardAccentRole,      // palette for the clip (file extensions)
        CardIconRole,
        CardTypeLabelRole,   // extension or "文件" for files, else the type name
        FileNameRole,        // first file's name or "文件"
        FooterTextRole,      // "%1 字符", the source application, or ""
        IsImagePreviewRole,
        ImageUrlRole,        // file URL of the picture to show; empty for none
    };
    Q_ENUM(Role)

    // `attachmentsDirectory` resolves attachment image names.
    explicit ClipListModel(QString attachmentsDirectory, QObject* parent = nullptr);

    void setClips(const QList<ClipItem>& clips) { replaceRows(clips); }
    // The listed clip with that id, if any.
    std::optional<ClipItem> clip(const QUuid& id) const;
    // Row of the clip with that id text, or -1.
    Q_INVOKABLE int indexOfId(const QString& id) const;
    Q_INVOKABLE QString idAt(int row) const;

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Shared with the detail view.
    static QString cardTypeLabel(const ClipItem& clip);
    static QString footerText(const ClipItem& clip);
    static QUrl imageUrl(const ClipItem& clip, const QString& attachmentsDirectory);

Q_SIGNALS:
    void countChanged();

protected:
    QUuid keyOf(const ClipItem& clip) const override { return clip.id; }
    void onCountChanged() override { Q_EMIT countChanged(); }

private:
    QString m_attachmentsDirectory;
};

} // namespace tessik
