#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QPair>
#include <QString>
#include <QStringList>

namespace tessik {

// What the clipboard held at one selection, as far as it was read.
//
// `offered` lists every MIME type the owner announced, in its order. `data`
// holds the bytes of the types that were read: the reader fetches only what
// the capture order needs (see OfferReadPlan), so an offered type may be
// missing from `data`. A type whose read failed (deadline, size cap, owner
// gone) is missing too. Plain value, passed between threads by copy.
struct ClipboardContent {
    QStringList offered;
    QList<QPair<QString, QByteArray>> data;
    // True when the selection is this process's own write.
    bool ours = false;

    bool isEmpty() const { return offered.isEmpty(); }
    bool offers(const QString& mimeType) const;
    // The bytes read for `mimeType` (compared without regard to case), or
    // nullptr when they were not read.
    const QByteArray* find(const QString& mimeType) const;
    void insert(const QString& mimeType, const QByteArray& bytes);
};

// A write: MIME type -> bytes, in the order they are offered. The first
// type is the preferred one.
using ClipboardWrite = QList<QPair<QString, QByteArray>>;

} // namespace tessik

Q_DECLARE_METATYPE(tessik::ClipboardContent)
