#include "Utf8Text.h"

#include <QStringDecoder>

#include <vector>

namespace tessik::Utf8Text {

namespace {

constexpr qsizetype kPieceBytes = 1024 * 1024;

bool isContinuation(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

} // namespace

QByteArrayView withoutByteOrderMark(QByteArrayView utf8) {
    return utf8.startsWith(QByteArrayView("\xEF\xBB\xBF")) ? utf8.sliced(3) : utf8;
}

bool isValid(QByteArrayView utf8) {
    // Each piece ends where a character starts, so no valid sequence is cut
    // and every piece is judged on its own. Four continuation bytes in a row
    // are invalid whatever the cut; after backing up over three, the cut
    // stays where it is and the next piece starts with a stray byte.
    std::vector<QChar> buffer;
    qsizetype start = 0;
    while (start < utf8.size()) {
        qsizetype end = std::min(utf8.size(), start + kPieceBytes);
        for (int back = 0; back < 3 && end < utf8.size() && end > start + 1 && isContinuation(utf8[end]); ++back) {
            --end;
        }
        const QByteArrayView piece = utf8.sliced(start, end - start);
        buffer.resize(static_cast<size_t>(piece.size()));
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        decoder.appendToBuffer(buffer.data(), piece);
        if (decoder.hasError()) {
            return false;
        }
        start = end;
    }
    return true;
}

qint64 codePoints(QByteArrayView utf8) {
    qint64 count = 0;
    for (const char byte : utf8) {
        count += isContinuation(byte) ? 0 : 1;
    }
    return count;
}

qsizetype prefixLength(QByteArrayView utf8, qsizetype limit, Unit unit) {
    qsizetype taken = 0;
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        if (isContinuation(static_cast<char>(byte))) {
            continue;
        }
        const qsizetype units = (unit == Unit::utf16Units && byte >= 0xF0) ? 2 : 1;
        if (taken + units > limit) {
            return i;
        }
        taken += units;
    }
    return utf8.size();
}

QString decodedPrefix(QByteArrayView utf8, qsizetype limit) {
    const QByteArrayView start = utf8.first(prefixLength(utf8, limit, Unit::codePoints));
    return QString::fromUtf8(start);
}

} // namespace tessik::Utf8Text
