#pragma once

#include <QByteArrayView>
#include <QString>

namespace tessik::Utf8Text {

// A text held as UTF-8 bytes, read without decoding all of it: capture keeps
// a long text in the form it was offered in, since its UTF-16 form would
// take twice the bytes. Decoding means what QStringDecoder (UTF-8) does: an
// initial byte order mark is not part of the text, bad bytes become
// replacement characters. Thread-safe.

// The text's own bytes: `utf8` without an initial byte order mark.
QByteArrayView withoutByteOrderMark(QByteArrayView utf8);

// True when `utf8` decodes without a replacement, i.e. the bytes after any
// initial mark are the UTF-8 form of the decoded text. Decodes a piece at a
// time into a small buffer.
bool isValid(QByteArrayView utf8);

// The rest take valid UTF-8 (isValid()).

// The number of code points.
qint64 codePoints(QByteArrayView utf8);

enum class Unit { codePoints, utf16Units };
// The byte length of the longest start of `utf8` that holds at most `limit`
// code points or UTF-16 units, ending between two characters (a character
// beyond the BMP takes two UTF-16 units, and is left out whole when only one
// is left).
qsizetype prefixLength(QByteArrayView utf8, qsizetype limit, Unit unit);

// The decoded start: at most `limit` code points.
QString decodedPrefix(QByteArrayView utf8, qsizetype limit);

} // namespace tessik::Utf8Text
