#pragma once

#include "capture/ClipItem.h"
#include "capture/ContentType.h"

#include <QColor>
#include <QString>

#include <optional>

namespace tessik {

// How a kind of content looks on screen: the accent colour of card headers and
// type icons, and the symbol name drawn for it (see SymbolTable). Pure
// functions, any thread.
struct IOSTypePalette {
    QColor accent;
    QString icon;

    bool operator==(const IOSTypePalette&) const = default;

    static IOSTypePalette forContentType(ContentType type);
    static QColor accentFor(ContentType type) { return forContentType(type).accent; }
    static QString iconFor(ContentType type) { return forContentType(type).icon; }
    // `extension` is compared case-sensitively against lower-case names;
    // none and unknown extensions get the generic file look.
    static IOSTypePalette forFileExtension(const std::optional<QString>& extension);
    // File clips by the lower-cased extension of their first path, every
    // other clip by its content type.
    static IOSTypePalette forClip(const ClipItem& clip);
};

} // namespace tessik
