/*
 * Lookups by MIME type that ignore case, over the announced list and over the bytes read, with
 * insert keeping one entry per type.
 */
#include "ClipboardContent.h"

namespace tessik {

bool ClipboardContent::offers(const QString& mimeType) const {
    return offered.contains(mimeType, Qt::CaseInsensitive);
}

const QByteArray* ClipboardContent::find(const QString& mimeType) const {
    for (const auto& entry : data) {
        if (entry.first.compare(mimeType, Qt::CaseInsensitive) == 0) {
            return &entry.second;
        }
    }
    return nullptr;
}

// A type already held, in any spelling, keeps its first name and place; only its bytes change.
void ClipboardContent::insert(const QString& mimeType, const QByteArray& bytes) {
    for (auto& entry : data) {
        if (entry.first.compare(mimeType, Qt::CaseInsensitive) == 0) {
            entry.second = bytes;
            return;
        }
    }
    data.append({mimeType, bytes});
}

} // namespace tessik
