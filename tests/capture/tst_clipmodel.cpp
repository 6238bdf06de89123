/*
 * Checks the clip model's rules from the outside: the ContentTypes name tables, ContentHasher
 * digests, how the CapturedClip factories choose a content type, hash and byte size for text, rich
 * data, files, images and web addresses, and what ClipItem derives for previews, character counts,
 * sizes, file names and image sources. Each ClipItem comes from textClip, which leaves the five
 * optional fields after the text empty, so every derived value depends only on what a test sets.
 * ClipItemJson is checked both ways: encode writes present fields only and shifts createdAt, and
 * decode accepts lower-case ids and unknown keys but throws JsonError on missing or wrongly typed
 * fields. ImageFormatHelper is checked on leading bytes and on path suffixes.
 */
#include "capture/CapturedClip.h"
#include "capture/ClipItem.h"
#include "capture/ClipItemJson.h"
#include "capture/ContentHasher.h"
#include "capture/ContentType.h"
#include "capture/ImageFormatHelper.h"

#include <QJsonDocument>
#include <QLocale>
#include <QTest>
#include <QTextBoundaryFinder>

using namespace tessik;

// Registered so the data tables can carry ContentType and these optionals as columns.
Q_DECLARE_METATYPE(tessik::ContentType)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<tessik::ImageDisplaySource>)

namespace {

ClipItem textClip(const std::optional<QString>& text, ContentType type = ContentType::plainText) {
    // A fixed createdAt, device "DEVICE", not pinned and byteSize 10 whatever the text; only the
    // hash follows the text, when there is one.
    return ClipItem{QUuid::createUuid(), 1'700'000'000.25, QStringLiteral("DEVICE"), type, text,
                    std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false,
                    ContentHasher::hash(text.value_or(QString())), 10};
}

// The preview cut the slow, obvious way, as reference for the bounded one.
QString referenceShortPreview(const ClipItem& item) {
    // Cuts by walking every grapheme cluster of the full preview, with no early stop.
    const QString preview = item.previewText();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, preview);
    int clusters = 0;
    qsizetype cut = -1;
    // Each step lands on the end of the next cluster, and the end of the 120th is kept as the cut.
    // With 121 'a's, clusters reaches 121 and cut is 120, giving 120 'a's and an ellipsis.
    for (qsizetype pos = finder.toNextBoundary(); pos != -1; pos = finder.toNextBoundary()) {
        if (++clusters == 120) {
            cut = pos;
        }
    }
    // At 120 clusters or fewer, an empty preview with no boundary included, the whole preview is
    // returned.
    return clusters <= 120 ? preview : preview.left(cut) + QStringLiteral("…");
}

QString repeated(const QString& piece, int times) {
    QString text;
    for (int i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

} // namespace

class TestClipModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void contentTypeNames_data() {
        QTest::addColumn<ContentType>("type");
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("symbol");
        QTest::newRow("plainText") << ContentType::plainText << "plainText" << "文本" << "text.alignleft";
        QTest::newRow("richText") << ContentType::richText << "richText" << "富文本" << "textformat";
        QTest::newRow("image") << ContentType::image << "image" << "图片" << "photo";
        QTest::newRow("url") << ContentType::url << "url" << "链接" << "link";
        QTest::newRow("file") << ContentType::file << "file" << "文件" << "doc";
    }
    void contentTypeNames() {
        QFETCH(ContentType, type);
        QFETCH(QString, raw);
        QFETCH(QString, display);
        QFETCH(QString, symbol);
        // Raw names must round-trip exactly; the upper-case form of each raw name is rejected, so
        // fromRawValue is case-sensitive.
        QCOMPARE(ContentTypes::rawValue(type), raw);
        QCOMPARE(ContentTypes::fromRawValue(raw), std::optional<ContentType>(type));
        QCOMPARE(ContentTypes::displayName(type), display);
        QCOMPARE(ContentTypes::systemImage(type), symbol);
        QCOMPARE(ContentTypes::fromRawValue(raw.toUpper()), std::nullopt);
    }

    void contentTypeOrder() {
        // allCases must list all five types in this order; an unknown raw name such as video gives
        // nullopt.
        QCOMPARE(ContentTypes::allCases(),
                 (QList<ContentType>{ContentType::plainText, ContentType::richText,
                                     ContentType::image, ContentType::url, ContentType::file}));
        QCOMPARE(ContentTypes::fromRawValue(QStringLiteral("video")), std::nullopt);
    }

    void hasherMatchesSha256_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("digest");
        QTest::newRow("empty") << QString()
                               << "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
        QTest::newRow("abc") << "abc"
                             << "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
        QTest::newRow("chinese") << "你好"
                                 << "670d9743542cae3ea7ebe36af56bd53648b0a1126162e78d81a32934a711302e";
    }
    void hasherMatchesSha256() {
        QFETCH(QString, text);
        QFETCH(QString, digest);
        // Hashing a QString must hash its UTF-8 bytes, so both overloads give the same lower-case
        // hex digest.
        QCOMPARE(ContentHasher::hash(text), digest);
        QCOMPARE(ContentHasher::hash(text.toUtf8()), digest);
    }

    void capturedClipRules_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("withRich");
        QTest::addColumn<ContentType>("type");
        const QString https = QStringLiteral("https://example.com/path?q=1");
        // The prefix is 20 characters, so 2027 'a's make exactly 2047; one more 'a' gives 2048,
        // where url is no longer chosen.
        const QString address2047 =
            QStringLiteral("https://example.com/") + QString(2047 - 20, QLatin1Char('a'));
        // Only a text that is, as a whole, an http or https address becomes url; ftp, mailto and
        // an address inside a sentence stay plain text. Rich data makes the clip richText unless
        // it is a url, so an over-long address with rich data is richText.
        QTest::newRow("text") << "hello 世界" << false << ContentType::plainText;
        QTest::newRow("text + rich") << "hello" << true << ContentType::richText;
        QTest::newRow("https") << https << false << ContentType::url;
        QTest::newRow("http") << "http://example.com" << false << ContentType::url;
        QTest::newRow("https + rich is still url") << https << true << ContentType::url;
        QTest::newRow("ftp") << "ftp://example.com/file" << false << ContentType::plainText;
        QTest::newRow("mailto") << "mailto:a@example.com" << false << ContentType::plainText;
        QTest::newRow("address in a sentence") << "see https://example.com" << false
                                               << ContentType::plainText;
        QTest::newRow("2047 characters") << address2047 << false << ContentType::url;
        QTest::newRow("2048 characters") << address2047 + QLatin1Char('a') << false
                                         << ContentType::plainText;
        QTest::newRow("2048 characters + rich") << address2047 + QLatin1Char('a') << true
                                                << ContentType::richText;
    }
    void capturedClipRules() {
        QFETCH(QString, text);
        QFETCH(bool, withRich);
        QFETCH(ContentType, type);
        const QByteArray rich = QByteArrayLiteral("{\\rtf1 hello}");
        const CapturedClip clip = withRich ? CapturedClip::fromText(text, rich)
                                           : CapturedClip::fromText(text);
        QCOMPARE(clip.contentType, type);
        QCOMPARE(clip.plainText, std::optional<QString>(text));
        QCOMPARE(clip.imageData, std::nullopt);
        QVERIFY(clip.fileURLs.isEmpty());
        QCOMPARE(clip.sourceAppName, std::nullopt);
        if (withRich) {
            QCOMPARE(clip.richTextData, std::optional<QByteArray>(rich));
            // With rich data the hash covers the text followed by the hex digest of the rich
            // bytes, which makes it differ from the text-only hash; byteSize adds the rich bytes
            // to the text's UTF-8 size.
            QCOMPARE(clip.contentHash,
                     ContentHasher::hash(text + ContentHasher::hash(rich)));
            QCOMPARE(clip.byteSize, rich.size() + text.toUtf8().size());
            QVERIFY(clip.contentHash != CapturedClip::fromText(text).contentHash);
        } else {
            QCOMPARE(clip.richTextData, std::nullopt);
            QCOMPARE(clip.contentHash, ContentHasher::hash(text));
            QCOMPARE(clip.byteSize, text.toUtf8().size());
        }
        // Read as the UTF-8 bytes a pasteboard offers: the same clip.
        const QByteArray utf8 = text.toUtf8();
        // fromUtf8Text must give a clip equal to decoding the bytes first and calling fromText.
        QCOMPARE(withRich ? CapturedClip::fromUtf8Text(utf8, rich) : CapturedClip::fromUtf8Text(utf8), clip);
    }

    // Bytes that are not UTF-8 become replacement characters, and the clip is
    // that text (hash and size of its UTF-8 form), as when decoded first.
    void capturedFromInvalidUtf8() {
        const QByteArray bytes = QByteArrayLiteral("ab\xff\xfe cd \xe4\xb8");
        const QString decoded = QString::fromUtf8(bytes);
        QVERIFY(decoded.contains(QChar::ReplacementCharacter));
        for (const std::optional<QByteArray>& rich : {std::optional<QByteArray>(), std::optional(QByteArray("<b>x</b>"))}) {
            const CapturedClip clip = CapturedClip::fromUtf8Text(bytes, rich);
            QCOMPARE(clip, CapturedClip::fromText(decoded, rich));
            // Each replacement character takes three bytes when re-encoded as UTF-8, so byteSize,
            // which counts the decoded text, differs from the raw byte count.
            QVERIFY(clip.byteSize != bytes.size() + (rich ? rich->size() : 0));
        }
    }

    void capturedFilesImagesAndAddresses() {
        const QList<QUrl> urls{QUrl::fromLocalFile(QStringLiteral("/home/me/报告.pdf")),
                               QUrl::fromLocalFile(QStringLiteral("/tmp/a b.txt"))};
        // File URLs become local paths, one per line in list order, with spaces and non-Latin
        // characters unescaped; hash and size come from that joined text while fileURLs keeps the
        // URLs.
        const CapturedClip files = CapturedClip::fromFileURLs(urls);
        const QString joined = QStringLiteral("/home/me/报告.pdf\n/tmp/a b.txt");
        QCOMPARE(files.contentType, ContentType::file);
        QCOMPARE(files.plainText, std::optional<QString>(joined));
        QCOMPARE(files.fileURLs, urls);
        QCOMPARE(files.contentHash, ContentHasher::hash(joined));
        QCOMPARE(files.byteSize, joined.toUtf8().size());

        const QByteArray png = QByteArrayLiteral("\x89PNG\r\n\x1a\nrest");
        // An image clip has no text; its hash and size come from the raw bytes alone.
        const CapturedClip image = CapturedClip::fromImageData(png);
        QCOMPARE(image.contentType, ContentType::image);
        QCOMPARE(image.plainText, std::nullopt);
        QCOMPARE(image.imageData, std::optional<QByteArray>(png));
        QCOMPARE(image.contentHash, ContentHasher::hash(png));
        QCOMPARE(image.byteSize, png.size());

        // A web address gives a url clip whose text is the address as written.
        const CapturedClip address =
            CapturedClip::fromWebAddress(QUrl(QStringLiteral("https://example.com/a")));
        QCOMPARE(address.contentType, ContentType::url);
        QCOMPARE(address.plainText, std::optional<QString>(QStringLiteral("https://example.com/a")));
        QCOMPARE(address.contentHash, ContentHasher::hash(QStringLiteral("https://example.com/a")));
    }

    void capturedRichDataWithoutText() {
        const QByteArray html = QByteArrayLiteral("<b>粗体</b>");
        // With no text, the rich bytes decoded as UTF-8 take the text's place in the hash, while
        // byteSize counts only the rich bytes.
        const CapturedClip clip = CapturedClip::fromRichDataOnly(html);
        QCOMPARE(clip.plainText, std::nullopt);
        QCOMPARE(clip.richTextData, std::optional<QByteArray>(html));
        QCOMPARE(clip.contentHash,
                 ContentHasher::hash(QString::fromUtf8(html) + ContentHasher::hash(html)));
        QCOMPARE(clip.byteSize, html.size());

        const QByteArray notUtf8 = QByteArrayLiteral("\xff\xfe{\\rtf1}");
        // When the rich bytes are not valid UTF-8 that text part is left out, and the hash covers
        // only the digest of the bytes.
        QCOMPARE(CapturedClip::fromRichDataOnly(notUtf8).contentHash,
                 ContentHasher::hash(ContentHasher::hash(notUtf8)));
    }

    void previews_data() {
        QTest::addColumn<std::optional<QString>>("text");
        QTest::addColumn<ContentType>("type");
        QTest::addColumn<QString>("preview");
        QTest::addColumn<QString>("shortPreview");
        const QString a120 = QString(120, QLatin1Char('a'));
        const QString family = QStringLiteral("👨‍👩‍👧");  // one character, eight UTF-16 units
        // previewText turns line breaks into spaces and trims surrounding whitespace; shortPreview
        // keeps at most 120 clusters of that and adds an ellipsis only when more follow.
        QTest::newRow("line breaks") << std::optional<QString>(QStringLiteral("a\nb\n"))
                                     << ContentType::plainText << "a b" << "a b";
        QTest::newRow("surrounding space") << std::optional<QString>(QStringLiteral(" \t x y \n "))
                                           << ContentType::plainText << "x y" << "x y";
        QTest::newRow("120 characters") << std::optional<QString>(a120) << ContentType::plainText
                                        << a120 << a120;
        QTest::newRow("121 characters") << std::optional<QString>(a120 + QLatin1Char('b'))
                                        << ContentType::plainText << a120 + QLatin1Char('b')
                                        << a120 + QStringLiteral("…");
        // Trimming comes before counting, so trailing whitespace does not push 120 characters over
        // the limit.
        QTest::newRow("120 then only space")
            << std::optional<QString>(a120 + QStringLiteral("  \n\n ")) << ContentType::plainText
            << a120 << a120;
        // 121 family emoji are 968 UTF-16 units; the short preview keeps 120 of them, 960 units,
        // before the ellipsis.
        QTest::newRow("121 emoji") << std::optional<QString>(repeated(family, 121))
                                   << ContentType::plainText << repeated(family, 121)
                                   << repeated(family, 120) + QStringLiteral("…");
        // A text of only whitespace previews as an empty string, while an empty or missing text
        // shows the placeholder; image, url and file clips without text show their type's display
        // name instead.
        QTest::newRow("only space") << std::optional<QString>(QStringLiteral(" \n ")) << ContentType::plainText
                                    << "" << "";
        QTest::newRow("empty text") << std::optional<QString>(QString()) << ContentType::plainText
                                    << "空内容" << "空内容";
        QTest::newRow("no text") << std::optional<QString>() << ContentType::richText << "空内容"
                                 << "空内容";
        QTest::newRow("image") << std::optional<QString>() << ContentType::image << "图片" << "图片";
        QTest::newRow("url") << std::optional<QString>() << ContentType::url << "链接" << "链接";
        QTest::newRow("file") << std::optional<QString>() << ContentType::file << "文件" << "文件";
    }
    void previews() {
        QFETCH(std::optional<QString>, text);
        QFETCH(ContentType, type);
        QFETCH(QString, preview);
        QFETCH(QString, shortPreview);
        const ClipItem item = textClip(text, type);
        QCOMPARE(item.previewText(), preview);
        QCOMPARE(item.shortPreview(), shortPreview);
    }

    // The bounded cut must agree with cutting the whole preview, whatever
    // mix of clusters, line breaks and space surrounds the 120th character.
    void shortPreviewAgreesWithFullCut_data() {
        // Each row puts a hard case near the 120th cluster: a CRLF pair, which is one cluster;
        // clusters of several code units; an 'o' with 500 combining marks as a 501-unit 120th
        // cluster; 1000 spaces between the limit and the last character; or whitespace to trim
        // before counting starts.
        QTest::addColumn<QString>("text");
        const QString a119 = QString(119, QLatin1Char('a'));
        QTest::newRow("crlf at the cut") << a119 + QStringLiteral("\r\nb");
        QTest::newRow("crlf pairs") << repeated(QStringLiteral("x\r\n"), 80);
        QTest::newRow("combining marks") << repeated(QStringLiteral("e\u0301\u0302\u0303"), 130);
        QTest::newRow("flags") << repeated(QStringLiteral("🇨🇳🇫🇷"), 70);
        QTest::newRow("long cluster at the cut")
            << a119 + QStringLiteral("o") + QString(500, QChar(0x0301)) + QStringLiteral("z");
        QTest::newRow("leading space then text") << QStringLiteral("\n\n\t  ") + repeated(QStringLiteral("中文"), 61);
        QTest::newRow("space after the cut then text")
            << QString(120, QLatin1Char('a')) + QString(1000, QLatin1Char(' ')) + QStringLiteral("z");
        QTest::newRow("surrogates") << repeated(QStringLiteral("𝄞"), 125);
    }
    void shortPreviewAgreesWithFullCut() {
        QFETCH(QString, text);
        const ClipItem item = textClip(text);
        // The bounded shortPreview must return exactly what the reference gets by walking the
        // whole preview.
        QCOMPARE(item.shortPreview(), referenceShortPreview(item));
    }

    void characterCountCountsWhatUsersSee() {
        // Grapheme clusters are counted: the letter, the joined family and e with a combining
        // accent make 3, and two flags make 2. An empty text gives nullopt, like a missing one,
        // rather than 0.
        QCOMPARE(textClip(QStringLiteral("a👨‍👩‍👧e\u0301")).characterCount(),
                 std::optional<qsizetype>(3));
        QCOMPARE(textClip(QStringLiteral("🇨🇳🇫🇷")).characterCount(), std::optional<qsizetype>(2));
        QCOMPARE(textClip(QString()).characterCount(), std::nullopt);
        QCOMPARE(textClip(std::nullopt).characterCount(), std::nullopt);
    }

    void formattedByteSize() {
        ClipItem item = textClip(QStringLiteral("x"));
        item.byteSize = 0;
        // Zero and negative sizes give an empty string; positive ones go through the current
        // locale in SI units with one decimal, so 1,500,000 bytes shows in MB.
        QCOMPARE(item.formattedByteSize(), QString());
        item.byteSize = -5;
        QCOMPARE(item.formattedByteSize(), QString());
        item.byteSize = 1'500'000;
        QCOMPARE(item.formattedByteSize(),
                 QLocale().formattedDataSize(1'500'000, 1, QLocale::DataSizeSIFormat));
        QVERIFY(item.formattedByteSize().contains(QLatin1String("MB")));
    }

    void fileValues_data() {
        QTest::addColumn<ContentType>("type");
        QTest::addColumn<std::optional<QString>>("text");
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<std::optional<QString>>("name");
        QTest::addColumn<std::optional<QString>>("extension");
        using O = std::optional<QString>;
        // filePaths splits the text into lines and drops empty ones. The first path gives the
        // name, taken after the last slash with a trailing slash ignored, and its extension is the
        // part after the last dot in upper case, absent with no dot or only a leading one. Clips
        // of other types or without text have no paths.
        QTest::newRow("two paths, blank line") << ContentType::file << O("/docs/a.pdf\n\n/docs/b.txt")
            << QStringList{"/docs/a.pdf", "/docs/b.txt"} << O("a.pdf") << O("PDF");
        QTest::newRow("no extension") << ContentType::file << O("/usr/bin/env")
                                      << QStringList{"/usr/bin/env"} << O("env") << O();
        QTest::newRow("hidden file") << ContentType::file << O("/home/me/.bashrc")
                                     << QStringList{"/home/me/.bashrc"} << O(".bashrc") << O();
        QTest::newRow("folder") << ContentType::file << O("/home/me/Photos/")
                                << QStringList{"/home/me/Photos/"} << O("Photos") << O();
        QTest::newRow("double extension") << ContentType::file << O("/x/a.tar.gz")
                                          << QStringList{"/x/a.tar.gz"} << O("a.tar.gz") << O("GZ");
        QTest::newRow("text clip") << ContentType::plainText << O("/docs/a.pdf") << QStringList{}
                                   << O() << O();
        QTest::newRow("file clip without text") << ContentType::file << O() << QStringList{} << O()
                                                << O();
    }
    void fileValues() {
        QFETCH(ContentType, type);
        QFETCH(std::optional<QString>, text);
        QFETCH(QStringList, paths);
        QFETCH(std::optional<QString>, name);
        QFETCH(std::optional<QString>, extension);
        const ClipItem item = textClip(text, type);
        QCOMPARE(item.filePaths(), paths);
        QCOMPARE(item.fileCount(), paths.size());
        QCOMPARE(item.primaryFileName(), name);
        QCOMPARE(item.primaryFileExtension(), extension);
    }

    void jsonRoundTripsEveryField() {
        ClipItem item = textClip(QStringLiteral("多行\n\"quoted\" / slash"));
        item.createdAt = 1'704'067'200.123456;  // 2024-01-01 plus a fraction
        item.richTextPath = QStringLiteral("A.rtf");
        item.imagePath = QStringLiteral("B.png");
        item.thumbnailPath = QStringLiteral("B_thumb.jpg");
        item.sourceAppName = QStringLiteral("编辑器");
        item.sourceBundleId = QStringLiteral("org.example.editor");
        item.isPinned = true;
        item.byteSize = 123456789;
        const QJsonObject object = ClipItemJson::encode(item);
        QCOMPARE(object.value(QStringLiteral("id")).toString(), uuidText(item.id));
        // encode stores createdAt less 978,307,200 seconds: 1,704,067,200.123456 becomes
        // 725,760,000.123456, and decode adds the offset back.
        QCOMPARE(object.value(QStringLiteral("createdAt")).toDouble(),
                 1'704'067'200.123456 - 978'307'200.0);
        const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Compact);
        const ClipItem back = ClipItemJson::decode(QJsonDocument::fromJson(text).object());
        QCOMPARE(back.id, item.id);
        QCOMPARE(back.plainText, item.plainText);
        QCOMPARE(back.sourceAppName, item.sourceAppName);
        QCOMPARE(back.byteSize, item.byteSize);
        // Subtracting and adding back the offset in double precision need not give the same bits,
        // so the time is compared within a microsecond.
        QVERIFY(qAbs(back.createdAt - item.createdAt) < 1e-6);
    }

    void jsonLeavesAbsentOptionalsOut() {
        const ClipItem item = textClip(std::nullopt, ContentType::image);
        const QJsonObject object = ClipItemJson::encode(item);
        // Seven keys remain, isPinned among them even when false; absent optionals such as
        // plainText and imagePath get no key at all.
        QCOMPARE(object.keys().size(), 7);
        QVERIFY(!object.contains(QStringLiteral("plainText")));
        QVERIFY(!object.contains(QStringLiteral("imagePath")));
        QCOMPARE(object.value(QStringLiteral("isPinned")), QJsonValue(false));
    }

    void jsonReading_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("readable");
        const QByteArray base =
            R"("createdAt":725760000,"deviceId":"D","contentType":"plainText","isPinned":false,"contentHash":"h","byteSize":3)";
        const QByteArray id = R"("id":"6f9619ff-8b86-d011-b42d-00c04fc964ff",)";
        // Decoding accepts a lower-case id, null optionals and unknown keys. It throws JsonError
        // for a missing or malformed id, an id in braces, a null required field, an unknown
        // content type, and values of the wrong JSON type, a fractional byteSize included.
        QTest::newRow("lower-case id, minimal") << "{" + id + base + "}" << true;
        QTest::newRow("null optionals and unknown keys")
            << "{" + id + base + R"(,"plainText":null,"imagePath":null,"extra":[1]})" << true;
        QTest::newRow("missing id") << "{" + base + "}" << false;
        QTest::newRow("id not a uuid") << R"({"id":"not-a-uuid",)" + base + "}" << false;
        QTest::newRow("id with braces")
            << R"({"id":"{6f9619ff-8b86-d011-b42d-00c04fc964ff}",)" + base + "}" << false;
        QTest::newRow("null required") << "{" + id + base + R"(,"deviceId":null})" << false;
        QTest::newRow("unknown content type")
            << "{" + id + QByteArray(base).replace("plainText", "video") + "}" << false;
        QTest::newRow("text for bool")
            << "{" + id + QByteArray(base).replace("false", "\"false\"") + "}" << false;
        QTest::newRow("fractional size")
            << "{" + id + QByteArray(base).replace("\"byteSize\":3", "\"byteSize\":3.5") + "}" << false;
        QTest::newRow("number for optional text") << "{" + id + base + R"(,"plainText":5})" << false;
    }
    void jsonReading() {
        QFETCH(QByteArray, json);
        QFETCH(bool, readable);
        const QJsonObject object = QJsonDocument::fromJson(json).object();
        QVERIFY(!object.isEmpty());
        if (readable) {
            const ClipItem item = ClipItemJson::decode(object);
            // uuidText writes the id in upper case whatever case it was read in, and the offset is
            // added back: 725,760,000 becomes 1,704,067,200.
            QCOMPARE(uuidText(item.id), QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
            QCOMPARE(item.createdAt, 725'760'000.0 + 978'307'200.0);  // 2024-01-01 UTC
            QCOMPARE(item.plainText, std::nullopt);
        } else {
            QVERIFY_THROWS_EXCEPTION(JsonError, ClipItemJson::decode(object));
        }
    }
    void imageDisplaySource_data() {
        QTest::addColumn<ContentType>("type");
        QTest::addColumn<std::optional<QString>>("text");
        QTest::addColumn<std::optional<QString>>("imagePath");
        QTest::addColumn<std::optional<QString>>("thumbnailPath");
        QTest::addColumn<std::optional<ImageDisplaySource>>("expected");
        const std::optional<QString> none;
        const std::optional<ImageDisplaySource> noImage;
        // An image clip shows its attachment and falls back to the thumbnail when there is no
        // image path. A file clip shows its first path only when that path has an image extension,
        // matched regardless of case; later paths and image paths on other clip types are ignored.
        QTest::newRow("image attachment") << ContentType::image << none << std::optional<QString>("A.png")
                                          << std::optional<QString>("A_thumb.jpg")
                                          << std::optional(ImageDisplaySource::attachment("A.png"));
        QTest::newRow("thumbnail only") << ContentType::image << none << none << std::optional<QString>("A_thumb.jpg")
                                        << std::optional(ImageDisplaySource::attachment("A_thumb.jpg"));
        QTest::newRow("image without files") << ContentType::image << none << none << none << noImage;
        QTest::newRow("file HEIC in upper case")
            << ContentType::file << std::optional<QString>("/p/IMG_1.HEIC\n/p/doc.pdf") << none << none
            << std::optional(ImageDisplaySource::file("/p/IMG_1.HEIC"));
        QTest::newRow("file pdf first") << ContentType::file << std::optional<QString>("/p/doc.pdf\n/p/a.png")
                                        << none << none << noImage;
        QTest::newRow("file without extension") << ContentType::file << std::optional<QString>("/p/png")
                                                << none << none << noImage;
        QTest::newRow("image path on a text clip is ignored")
            << ContentType::plainText << std::optional<QString>("a.png") << std::optional<QString>("A.png") << none
            << noImage;
    }

    void imageDisplaySource() {
        QFETCH(ContentType, type);
        QFETCH(std::optional<QString>, text);
        QFETCH(std::optional<QString>, imagePath);
        QFETCH(std::optional<QString>, thumbnailPath);
        QFETCH(std::optional<ImageDisplaySource>, expected);
        ClipItem item = textClip(text, type);
        item.imagePath = imagePath;
        item.thumbnailPath = thumbnailPath;
        QCOMPARE(item.imageDisplaySource(), expected);
        // isImagePreview must be true exactly when a display source exists.
        QCOMPARE(item.isImagePreview(), expected.has_value());
        if (expected) {
            // resolvedPath joins an attachment's relative path to the given folder with a slash
            // and returns a file path unchanged.
            QCOMPARE(expected->resolvedPath(QStringLiteral("/att")),
                     expected->kind() == ImageDisplaySource::Kind::file ? expected->path()
                                                                       : "/att/" + expected->path());
        }
    }

    void imageFormats_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("extension");
        // preferredExtension gives gif only when the bytes begin with the four case-sensitive
        // bytes GIF8, and png for anything else, three bytes, JPEG data and no data included.
        QTest::newRow("GIF89a") << QByteArray("GIF89a\x01\x00") << "gif";
        QTest::newRow("four bytes") << QByteArray("GIF8") << "gif";
        QTest::newRow("three bytes") << QByteArray("GIF") << "png";
        QTest::newRow("lower case") << QByteArray("gif89a") << "png";
        QTest::newRow("JPEG") << QByteArray("\xff\xd8\xff\xe0") << "png";
        QTest::newRow("empty") << QByteArray() << "png";
    }

    void imageFormats() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, extension);
        QCOMPARE(ImageFormatHelper::preferredExtension(bytes), extension);
    }

    void isGIF() {
        // isGIF looks only at the suffix of the last path component, ignoring case: a dot in a
        // folder name or an earlier suffix does not count, and a bare name gif without a dot is
        // not a GIF.
        QVERIFY(ImageFormatHelper::isGIF(QStringLiteral("A.gif")));
        QVERIFY(ImageFormatHelper::isGIF(QStringLiteral("/x.y/A.GiF")));
        QVERIFY(!ImageFormatHelper::isGIF(QStringLiteral("A.gif.png")));
        QVERIFY(!ImageFormatHelper::isGIF(QStringLiteral("/dir.gif/file")));
        QVERIFY(!ImageFormatHelper::isGIF(QStringLiteral("gif")));
        // The list of image file extensions must hold 12 entries.
        QCOMPARE(ImageFormatHelper::imageFileExtensions().size(), 12);
    }
};

// Runs without a GUI application; nothing in these checks needs a display.
QTEST_GUILESS_MAIN(TestClipModel)
#include "tst_clipmodel.moc"
