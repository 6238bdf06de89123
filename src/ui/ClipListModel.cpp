/*
 * Serves clip rows to QML: data() computes each role on request from the stored ClipItem, taking
 * colours and icons from IOSTypePalette and image paths from the attachments directory given at
 * construction. The static helpers for card labels, footers and image URLs take a clip directly,
 * so callers outside the list produce identical values.
 */
#include "ClipListModel.h"

#include "IOSTypePalette.h"
#include "platform/Uuid.h"

#include <QUrl>

namespace tessik {

ClipListModel::ClipListModel(QString attachmentsDirectory, QObject* parent)
    : KeyedListModel(parent), m_attachmentsDirectory(std::move(attachmentsDirectory)) {}

std::optional<ClipItem> ClipListModel::clip(const QUuid& id) const {
    // Linear search through indexOfKey; the row is returned as a copy.
    const int row = indexOfKey(id);
    if (row < 0) {
        return std::nullopt;
    }
    return rows().at(row);
}

int ClipListModel::indexOfId(const QString& id) const {
    const QUuid uuid(id);
    // Text that does not parse gives a null QUuid and answers -1 without scanning the rows.
    return uuid.isNull() ? -1 : indexOfKey(uuid);
}

QString ClipListModel::idAt(int row) const {
    if (row < 0 || row >= rowCount()) {
        return {};
    }
    return uuidText(rows().at(row).id);
}

QString ClipListModel::cardTypeLabel(const ClipItem& clip) {
    // File clips show their first file's extension, or the fixed fallback label when there is
    // none; other types show their display name.
    if (clip.contentType == ContentType::file) {
        return clip.primaryFileExtension().value_or(QStringLiteral("文件"));
    }
    return ContentTypes::displayName(clip.contentType);
}

QString ClipListModel::footerText(const ClipItem& clip) {
    // A clip with a character count shows that count; otherwise its source application name, or
    // empty when neither exists.
    if (const std::optional<qsizetype> count = clip.characterCount()) {
        return QStringLiteral("%1 字符").arg(*count);
    }
    return clip.sourceAppName.value_or(QString());
}

QUrl ClipListModel::imageUrl(const ClipItem& clip, const QString& attachmentsDirectory) {
    const std::optional<ImageDisplaySource> source = clip.imageDisplaySource();
    if (!source) {
        return {};
    }
    // The display source's path is resolved against the attachments directory and turned into a
    // file URL; a clip with no display source gives an empty URL.
    return QUrl::fromLocalFile(source->resolvedPath(attachmentsDirectory));
}

QVariant ClipListModel::data(const QModelIndex& index, int role) const {
    // Rejects invalid indexes and indexes with a parent, so only top-level rows in range are read.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const ClipItem& clip = rows().at(index.row());
    switch (role) {
    case ClipIdRole:
        return uuidText(clip.id);
    case ContentTypeRole:
        return ContentTypes::rawValue(clip.contentType);
    case TypeNameRole:
        return ContentTypes::displayName(clip.contentType);
    case Qt::DisplayRole:
    case ShortPreviewRole:
        return clip.shortPreview();
    case IsPinnedRole:
        return clip.isPinned;
    case CreatedAtRole:
        return clip.createdAt;
    // Type roles depend only on the content type, while card roles go through forClip, which picks
    // file clips by extension: a PDF file clip has the generic file icon under TypeIconRole and
    // the PDF icon under CardIconRole.
    case TypeAccentRole:
        return IOSTypePalette::accentFor(clip.contentType);
    case TypeIconRole:
        return IOSTypePalette::iconFor(clip.contentType);
    case CardAccentRole:
        return IOSTypePalette::forClip(clip).accent;
    case CardIconRole:
        return IOSTypePalette::forClip(clip).icon;
    case CardTypeLabelRole:
        return cardTypeLabel(clip);
    case FileNameRole:
        return clip.primaryFileName().value_or(QStringLiteral("文件"));
    case FooterTextRole:
        return footerText(clip);
    case IsImagePreviewRole:
        return clip.isImagePreview();
    case ImageUrlRole:
        return imageUrl(clip, m_attachmentsDirectory);
    default:
        return {};
    }
}

QHash<int, QByteArray> ClipListModel::roleNames() const {
    // Qt::DisplayRole gets no name here, so QML reads the preview as "shortPreview".
    return {
        {ClipIdRole, "clipId"},
        {ContentTypeRole, "contentType"},
        {TypeNameRole, "typeName"},
        {ShortPreviewRole, "shortPreview"},
        {IsPinnedRole, "isPinned"},
        {CreatedAtRole, "createdAt"},
        {TypeAccentRole, "typeAccent"},
        {TypeIconRole, "typeIcon"},
        {CardAccentRole, "cardAccent"},
        {CardIconRole, "cardIcon"},
        {CardTypeLabelRole, "cardTypeLabel"},
        {FileNameRole, "fileName"},
        {FooterTextRole, "footerText"},
        {IsImagePreviewRole, "isImagePreview"},
        {ImageUrlRole, "imageUrl"},
    };
}

} // namespace tessik
