/*
 * Maps the screens' symbol names to one-character glyph strings of the Material Icons font. All
 * three functions read one static hash that is built on first use and only read afterwards; its
 * initialisation is thread-safe under C++11 function-local static rules. glyph() turns the stored
 * code point into a QString, contains() tests membership, and names() returns the keys in sorted
 * order.
 */
#include "SymbolTable.h"

#include <QHash>

namespace tessik {

namespace {

// Symbol name -> Material Icons code point.
const QHash<QString, char32_t>& table() {
    // Built once on the first call to table(); every later call returns the same read-only hash,
    // so lookups need no locking.
    static const QHash<QString, char32_t> symbols = {
        // Sections and navigation
        {QStringLiteral("clock"), 0xe8b5},              // schedule
        {QStringLiteral("star.fill"), 0xe838},          // star
        {QStringLiteral("star"), 0xe83a},               // star_border
        {QStringLiteral("star.slash"), 0xe59a},         // bookmark_remove
        {QStringLiteral("gearshape"), 0xe8b8},          // settings
        {QStringLiteral("checkmark"), 0xe5ca},          // check
        {QStringLiteral("chevron.left"), 0xe5cb},       // chevron_left
        {QStringLiteral("chevron.right"), 0xe5cc},      // chevron_right
        {QStringLiteral("chevron.down"), 0xe5cf},       // expand_more
        {QStringLiteral("magnifyingglass"), 0xe8b6},    // search
        {QStringLiteral("xmark.circle.fill"), 0xe5c9},  // cancel
        // Toolbar
        {QStringLiteral("arrow.clockwise"), 0xe5d5},    // refresh
        {QStringLiteral("pause.circle.fill"), 0xe1a2},  // pause_circle
        {QStringLiteral("record.circle"), 0xe837},      // radio_button_checked
        // Clip actions
        {QStringLiteral("doc.on.doc"), 0xe14d},         // content_copy
        {QStringLiteral("trash"), 0xe872},              // delete
        {QStringLiteral("pin"), 0xf10d},                // push_pin
        {QStringLiteral("pin.fill"), 0xf10d},           // push_pin
        {QStringLiteral("pin.slash"), 0xe0c7},          // location_off
        {QStringLiteral("pencil"), 0xe3c9},             // edit
        // Content kinds and file types
        {QStringLiteral("text.alignleft"), 0xe236},     // format_align_left
        {QStringLiteral("textformat"), 0xe165},         // text_format
        {QStringLiteral("photo.fill"), 0xe3f4},         // image
        {QStringLiteral("photo"), 0xe410},              // photo
        {QStringLiteral("link"), 0xe157},               // link
        {QStringLiteral("doc.fill"), 0xe873},           // description
        {QStringLiteral("doc.richtext.fill"), 0xe415},  // picture_as_pdf
        {QStringLiteral("film.fill"), 0xe02c},          // movie
        {QStringLiteral("chevron.left.forwardslash.chevron.right"), 0xe86f},  // code
        {QStringLiteral("music.note"), 0xe405},         // music_note
        // Empty states
        {QStringLiteral("clipboard"), 0xe14f},          // content_paste
        {QStringLiteral("rectangle.on.rectangle"), 0xe3e0},  // filter_none
        // Category icons
        {QStringLiteral("folder.fill"), 0xe2c7},        // folder
        {QStringLiteral("briefcase.fill"), 0xe8f9},     // work
        {QStringLiteral("tag.fill"), 0xe892},           // label
        {QStringLiteral("heart.fill"), 0xe87d},         // favorite
        {QStringLiteral("bookmark.fill"), 0xe866},      // bookmark
        {QStringLiteral("lightbulb.fill"), 0xe0f0},     // lightbulb
        {QStringLiteral("flag.fill"), 0xe153},          // flag
        // Settings
        {QStringLiteral("icloud"), 0xe2bd},             // cloud
        {QStringLiteral("wifi"), 0xe63e},               // wifi
        {QStringLiteral("info.circle"), 0xe88e},        // info
    };
    return symbols;
}

} // namespace

QString SymbolTable::glyph(const QString& name) {
    // Looks the name up once; an absent name returns an empty string instead of a fallback glyph.
    const auto it = table().constFind(name);
    if (it == table().constEnd()) {
        return {};
    }
    const char32_t codePoint = it.value();
    // Every code point in the table lies below 0x10000, so the resulting string is one UTF-16
    // character.
    return QString::fromUcs4(&codePoint, 1);
}

bool SymbolTable::contains(const QString& name) {
    return table().contains(name);
}

QStringList SymbolTable::names() {
    // QHash::keys() comes in no fixed order, so sorting gives callers a stable alphabetical list.
    QStringList names = table().keys();
    names.sort();
    return names;
}

} // namespace tessik
