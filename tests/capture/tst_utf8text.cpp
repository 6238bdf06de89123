// Long texts offered as UTF-8 are kept as their bytes: what capture reads
// from them without decoding them whole must match what the decoded text
// gives, and their hash must stay the one a decoded text gets, since it is
// compared with other installations' hashes.
#include "capture/CapturedClip.h"
#include "capture/ClipItem.h"
#include "capture/ContentHasher.h"
#include "capture/Utf8Text.h"

#include <QStringDecoder>
#include <QTest>

using namespace tessik;

namespace {

// What capture makes of bytes when it decodes them whole.
QString decoded(const QByteArray& bytes, bool* error = nullptr) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (error) {
        *error = decoder.hasError();
    }
    return text;
}

// More than kLongTextBytes of mixed one- to four-byte characters.
QByteArray mixedText(int lines = 5000) {
    QString text;
    for (int i = 0; i < lines; ++i) {
        text += QStringLiteral("ünïcödé 😀 %1\n").arg(i);
    }
    return text.toUtf8();
}

// `fill` repeated to `bytes`, then `tail`.
QByteArray filled(qsizetype bytes, const QByteArray& tail, char fill = 'a') {
    return QByteArray(bytes, fill) + tail;
}

} // namespace

class TestUtf8Text : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The decoder is the judge: isValid() says what a whole decoding says,
    // also for faults at the edges of the pieces it checks (1 MiB).
    void validity_data() {
        QTest::addColumn<QByteArray>("bytes");
        const qsizetype piece = 1024 * 1024;
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("mixed") << mixedText(50);
        QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBFhello");
        QTest::newRow("stray continuation") << QByteArray("ab\x80" "cd");
        QTest::newRow("cut at the end") << QByteArray("ab\xE4\xB8");
        QTest::newRow("encoded surrogate") << QByteArray("a\xED\xA0\x80z");
        QTest::newRow("overlong") << QByteArray("a\xC0\xAFz");
        QTest::newRow("beyond U+10FFFF") << QByteArray("a\xF4\x90\x80\x80z");
        QTest::newRow("invalid lead") << QByteArray("a\xFFz");
        for (int shift = -3; shift <= 1; ++shift) {
            // A four-byte character across the first piece's end.
            QTest::addRow("emoji across the piece edge %+d", shift)
                << filled(piece + shift, QByteArray("\xF0\x9F\x98\x80tail"));
        }
        QTest::newRow("four continuations at the piece edge")
            << filled(piece - 2, QByteArray("\x80\x80\x80\x80" "tail"));
        QTest::newRow("lead without its continuations at the piece edge")
            << filled(piece - 1, QByteArray("\xE4" "abc"));
        QTest::newRow("bad byte in the second piece") << filled(piece + 10, QByteArray("\xFF"));
    }
    void validity() {
        QFETCH(QByteArray, bytes);
        bool error = false;
        const QString text = decoded(bytes, &error);
        QCOMPARE(Utf8Text::isValid(bytes), !error);
        if (!error) {
            // The text's own bytes are the UTF-8 form of the decoded text.
            QCOMPARE(Utf8Text::withoutByteOrderMark(bytes), text.toUtf8());
            QCOMPARE(Utf8Text::codePoints(Utf8Text::withoutByteOrderMark(bytes)), text.toUcs4().size());
        }
    }

    // Prefixes end between characters, counted in code points or UTF-16
    // units; a character beyond the BMP never goes in half.
    void prefixes_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("limit");
        QTest::newRow("ascii") << QStringLiteral("hello") << qsizetype(3);
        QTest::newRow("longer than the text") << QStringLiteral("hé") << qsizetype(10);
        QTest::newRow("zero") << QStringLiteral("hé") << qsizetype(0);
        QTest::newRow("emoji at the cut") << QStringLiteral("ab😀cd") << qsizetype(3);
        QTest::newRow("after the emoji") << QStringLiteral("ab😀cd") << qsizetype(4);
        QTest::newRow("cjk") << QStringLiteral("报告报告") << qsizetype(2);
    }
    void prefixes() {
        QFETCH(QString, text);
        QFETCH(qsizetype, limit);
        const QByteArray utf8 = text.toUtf8();
        const QList<uint> codePoints = text.toUcs4();

        const qsizetype byCodePoints = Utf8Text::prefixLength(utf8, limit, Utf8Text::Unit::codePoints);
        const QList<uint> firstCodePoints = codePoints.first(std::min<qsizetype>(limit, codePoints.size()));
        QCOMPARE(QString::fromUtf8(utf8.first(byCodePoints)).toUcs4(), firstCodePoints);
        QCOMPARE(Utf8Text::decodedPrefix(utf8, limit).toUcs4(), firstCodePoints);

        // As the store cuts a QString: at `limit` units, less a high
        // surrogate left alone at the end.
        qsizetype units = std::min(limit, text.size());
        if (units < text.size() && units > 0 && text.at(units - 1).isHighSurrogate()) {
            --units;
        }
        const qsizetype byUnits = Utf8Text::prefixLength(utf8, limit, Utf8Text::Unit::utf16Units);
        QCOMPARE(QString::fromUtf8(utf8.first(byUnits)), text.left(units));
    }

    // A long valid text is kept as its bytes, with the hash, size and kind
    // the decoded text gets, and the preview a list makes of it.
    void longTextKeptAsBytes_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("withRich");
        const QByteArray mixed = mixedText();
        QTest::newRow("mixed") << mixed << false;
        QTest::newRow("mixed with rich data") << mixed << true;
        QTest::newRow("cjk") << QStringLiteral("报告").repeated(20000).toUtf8() << false;
        QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF") + mixed << false;
    }
    void longTextKeptAsBytes() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, withRich);
        const std::optional<QByteArray> rich =
            withRich ? std::optional(QByteArrayLiteral("{\\rtf1 x}")) : std::nullopt;
        QVERIFY(bytes.size() > kLongTextBytes);
        const QString text = decoded(bytes);

        const CapturedClip clip = CapturedClip::fromUtf8Text(bytes, rich);
        QCOMPARE(clip.utf8Text, std::optional(bytes));
        QCOMPARE(clip.wholeTextLength, std::optional<qint64>(text.toUcs4().size()));
        ClipItem whole;
        whole.plainText = text;
        QCOMPARE(clip.plainText, whole.preview().plainText);
        QCOMPARE(clip.richTextData, rich);
        QCOMPARE(clip.contentType, withRich ? ContentType::richText : ContentType::plainText);
        // Hashed and measured from the bytes as offered, as always.
        QCOMPARE(clip.byteSize, bytes.size() + (rich ? rich->size() : 0));
        if (bytes.startsWith("\xEF\xBB\xBF")) {
            QCOMPARE(clip.contentHash, ContentHasher::hash(bytes));
        } else {
            const CapturedClip asText = CapturedClip::fromText(text, rich);
            QCOMPARE(clip.contentHash, asText.contentHash);
            QCOMPARE(clip.byteSize, asText.byteSize);
        }
    }

    // The hash of a known text, worked out apart from this code: it must
    // never change, whichever way capture reads the text.
    void hashIsStable() {
        const QByteArray bytes = mixedText();
        QCOMPARE(bytes.size(), 108890);
        QVERIFY(CapturedClip::fromUtf8Text(bytes).utf8Text);
        QCOMPARE(CapturedClip::fromUtf8Text(bytes).contentHash,
                 QStringLiteral("791a025a69116c3d22474360fe45c510e4802bbe48d70aee882a7159e47fcf73"));
        QCOMPARE(CapturedClip::fromUtf8Text(bytes, QByteArrayLiteral("{\\rtf1 x}")).contentHash,
                 QStringLiteral("1606f2073c456c1130b3c8d729efbba20ba6dc88b3caaaf4f40a76ee517e1b2a"));
        QCOMPARE(CapturedClip::fromText(decoded(bytes)).contentHash,
                 QStringLiteral("791a025a69116c3d22474360fe45c510e4802bbe48d70aee882a7159e47fcf73"));
    }

    // Texts the bytes cannot stand for are decoded whole, as short texts
    // are: bad bytes, and a start too poor in characters to rule out a web
    // address.
    void longTextDecodedWhole_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("bad byte at the end") << filled(kLongTextBytes + 10, QByteArray("\xFF"));
        QTest::newRow("few characters")
            << QByteArray("e") + QStringLiteral("\u0301").repeated(40000).toUtf8();
    }
    void longTextDecodedWhole() {
        QFETCH(QByteArray, bytes);
        QCOMPARE(CapturedClip::fromUtf8Text(bytes), CapturedClip::fromText(decoded(bytes)));
    }
};

QTEST_GUILESS_MAIN(TestUtf8Text)
#include "tst_utf8text.moc"
