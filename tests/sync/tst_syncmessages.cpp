/*
 * Tests the sync message layer without a network. It checks how each SyncMessage case encodes and
 * decodes, against fixed JSON texts and by round trip. It checks which JsonError texts unreadable
 * documents raise and how paired-device records read and write. It also checks how clip payloads
 * read, place and materialise attachment files in a folder. Small helpers build clips, write files
 * and record each folder entry's inode and change time, so a test can show that nothing already
 * there was rewritten. Most tests come in pairs: a _data slot adds named rows and the matching
 * slot reads them with QFETCH, running once per row.
 */
#include "tst_syncmessages.h"

#include "capture/ClipItemJson.h"
#include "capture/ContentHasher.h"
#include "platform/Uuid.h"
#include "store/ClipStore.h"
#include "sync/ArrivingClip.h"
#include "sync/PairedDeviceRecord.h"
#include "sync/SyncClipPayload.h"
#include "sync/SyncConstants.h"
#include "sync/SyncError.h"
#include "sync/SyncJson.h"
#include "sync/SyncMessage.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace tessik;

// Registers SyncMessage with Qt's meta-type system; QTest needs this before SyncMessage can be a
// column type in addColumn and QFETCH.
Q_DECLARE_METATYPE(tessik::SyncMessage)

namespace {

// Builds a clip with a fixed createdAt that has a fractional part, so every round trip also
// exercises time rounding. Its content hash is taken from the text, or from an empty string when
// there is none, and its byte size is 5 whatever the text. The five optional fields after the text
// start out empty and the clip starts unpinned.
ClipItem clip(const std::optional<QString>& text, ContentType type = ContentType::plainText) {
    return ClipItem{QUuid::createUuid(), 1'733'918'400.123456, QStringLiteral("DEVICE-A"), type,
                    text, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                    false, ContentHasher::hash(text.value_or(QString())), 5};
}

// If the open fails, QVERIFY records the failure and returns from this helper only; the calling
// test carries on, and later comparisons on the missing file fail as well.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A minimal item with createdAt 0. Rows below change single substrings of it, such as the content
// type or a hyphen of the id, to produce one fault at a time.
const QByteArray kItemJson =
    R"({"id":"6f9619ff-8b86-d011-b42d-00c04fc964ff","createdAt":0,"deviceId":"D","contentType":"plainText","isPinned":false,"contentHash":"h","byteSize":1})";

} // namespace

// Pins the exact bytes the encoder writes. Non-ASCII text stays as UTF-8 and is not escaped. An
// empty optional member is left out rather than written as null, so a refused pairing carries only
// "error" and a granted one only "token". The error case keeps its single value under the key
// "_0".
void TestSyncMessages::goldenTexts_data() {
    QTest::addColumn<SyncMessage>("message");
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("health") << SyncMessage{SyncMessage::Health{}} << QByteArray(R"({"health":{}})");
    QTest::newRow("error") << SyncMessage{SyncMessage::ErrorReply{QStringLiteral("未授权")}}
                           << QByteArray(R"({"error":{"_0":"未授权"}})");
    QTest::newRow("refused pairing")
        << SyncMessage{SyncMessage::PairResponse{std::nullopt, QStringLiteral("配对码无效或已过期")}}
        << QByteArray(R"({"pairResponse":{"error":"配对码无效或已过期"}})");
    QTest::newRow("granted pairing")
        << SyncMessage{SyncMessage::PairResponse{QStringLiteral("T"), std::nullopt}}
        << QByteArray(R"({"pairResponse":{"token":"T"}})");
    QTest::newRow("pull since 0") << SyncMessage{SyncMessage::PullRequest{0, QStringLiteral("t")}}
                                  << QByteArray(R"({"pullRequest":{"since":0,"token":"t"}})");
}
void TestSyncMessages::goldenTexts() {
    QFETCH(SyncMessage, message);
    QFETCH(QByteArray, json);
    // Byte-for-byte equality, so key order and spacing are part of what is tested; decoding the
    // same text must then give back an equal message.
    QCOMPARE(message.encode(), json);
    QCOMPARE(SyncMessage::decode(json), message);
}

void TestSyncMessages::everyCaseRoundTrips_data() {
    QTest::addColumn<SyncMessage>("message");
    QTest::addColumn<QString>("caseName");
    // Text with quotes, a backslash, a slash and an emoji, so escaping in both directions is
    // exercised. The image bytes include 0x00 and 0xff, which only survive if the data is carried
    // as Base64.
    ClipItem full = clip(QStringLiteral("路径 a/b \"引号\" \\ 🙂"), ContentType::richText);
    full.richTextPath = QStringLiteral("R.rtf");
    full.imagePath = QStringLiteral("I.png");
    full.sourceAppName = QStringLiteral("编辑器");
    full.isPinned = true;
    const SyncClipPayload payload{full, QByteArray("rtf data"), QByteArray::fromHex("89504e4700ff"),
                                  std::nullopt};
    QTest::newRow("health") << SyncMessage{SyncMessage::Health{}} << "health";
    QTest::newRow("healthResponse")
        << SyncMessage{SyncMessage::HealthResponse{true, QStringLiteral("书房"), QStringLiteral("ID")}}
        << "healthResponse";
    QTest::newRow("pairRequest")
        << SyncMessage{SyncMessage::PairRequest{QStringLiteral("012345"), QStringLiteral("ID"),
                                                QStringLiteral("名字")}}
        << "pairRequest";
    QTest::newRow("pairResponse empty") << SyncMessage{SyncMessage::PairResponse{}} << "pairResponse";
    QTest::newRow("pullRequest")
        << SyncMessage{SyncMessage::PullRequest{1'733'918'400.5, QStringLiteral("tok")}} << "pullRequest";
    QTest::newRow("pullResponse")
        << SyncMessage{SyncMessage::PullResponse{{payload, SyncClipPayload{clip(QStringLiteral("x")), {}, {}, {}}}}}
        << "pullResponse";
    QTest::newRow("pullResponse empty") << SyncMessage{SyncMessage::PullResponse{}} << "pullResponse";
    QTest::newRow("pushRequest") << SyncMessage{SyncMessage::PushRequest{payload, QStringLiteral("tok")}}
                                 << "pushRequest";
    QTest::newRow("pushResponse") << SyncMessage{SyncMessage::PushResponse{true}} << "pushResponse";
    QTest::newRow("deleteRequest")
        << SyncMessage{SyncMessage::DeleteRequest{uuidText(full.id), QStringLiteral("tok")}}
        << "deleteRequest";
    QTest::newRow("deleteResponse") << SyncMessage{SyncMessage::DeleteResponse{false}} << "deleteResponse";
    QTest::newRow("error") << SyncMessage{SyncMessage::ErrorReply{QStringLiteral("x")}} << "error";
    // A 32-byte share: 3 bytes from hex plus 29 of 0x7f.
    const QByteArray share = QByteArray::fromHex("00ff10") + QByteArray(29, '\x7f');
    QTest::newRow("pakeStart")
        << SyncMessage{SyncMessage::PakeStart{share, QStringLiteral("ID"), QStringLiteral("名字")}} << "pakeStart";
    QTest::newRow("pakeReply") << SyncMessage{SyncMessage::PakeReply{share, QByteArray(32, '\x01')}} << "pakeReply";
    QTest::newRow("pakeConfirm") << SyncMessage{SyncMessage::PakeConfirm{QByteArray(32, '\0')}} << "pakeConfirm";
}
void TestSyncMessages::everyCaseRoundTrips() {
    QFETCH(SyncMessage, message);
    QFETCH(QString, caseName);
    const QByteArray json = message.encode();
    QCOMPARE(message.caseName(), caseName);
    // Each encoded message has exactly one top-level key, and it must equal caseName.
    const QJsonObject top = QJsonDocument::fromJson(json).object();
    QCOMPARE(top.keys(), QStringList{caseName});
    const SyncMessage back = SyncMessage::decode(json);
    // Times pass through seconds since 2001; compare them within rounding.
    if (const auto* push = std::get_if<SyncMessage::PushRequest>(&back.value)) {
        // Push requests and pull replies carry clip times, which only survive within rounding.
        // Each time is checked against 1e-6, copied from the sent message into a copy of the
        // decoded one, and then the whole message is compared.
        const auto& sent = std::get<SyncMessage::PushRequest>(message.value);
        QVERIFY(qAbs(push->clip.item.createdAt - sent.clip.item.createdAt) < 1e-6);
        SyncMessage fixed = back;
        std::get<SyncMessage::PushRequest>(fixed.value).clip.item.createdAt = sent.clip.item.createdAt;
        QCOMPARE(fixed, message);
    } else if (const auto* pull = std::get_if<SyncMessage::PullResponse>(&back.value)) {
        const auto& sent = std::get<SyncMessage::PullResponse>(message.value);
        QCOMPARE(pull->clips.size(), sent.clips.size());
        SyncMessage fixed = back;
        auto& clips = std::get<SyncMessage::PullResponse>(fixed.value).clips;
        // Indexes line up because the clip count was compared just above.
        for (qsizetype i = 0; i < clips.size(); ++i) {
            QVERIFY(qAbs(clips[i].item.createdAt - sent.clips[i].item.createdAt) < 1e-6);
            clips[i].item.createdAt = sent.clips[i].item.createdAt;
        }
        QCOMPARE(fixed, message);
    } else {
        QCOMPARE(back, message);
    }
}

// The top-level "nonsense" key does not count as a second case: unknown keys are ignored. The
// only-unknown-keys and two-cases rows below are refused, so exactly one known case key must
// remain. A null token reads the same as an absent one.
void TestSyncMessages::readableOddities() {
    QCOMPARE(SyncMessage::decode(R"({"health":{"anything":[1,2]},"nonsense":1})"),
             SyncMessage{SyncMessage::Health{}});
    QCOMPARE(SyncMessage::decode(R"({"pairResponse":{"token":null}})"),
             SyncMessage{SyncMessage::PairResponse{}});
    // createdAt 0 is 2001-01-01 UTC; since counts from 1970.
    const SyncMessage push = SyncMessage::decode(
        R"({"pushRequest":{"token":"t","clip":{"item":)" + kItemJson + R"(,"imageData":null}}})");
    const auto& request = std::get<SyncMessage::PushRequest>(push.value);
    // 0 on the wire plus the 978307200 seconds between 1970 and 2001 gives this value; the "since"
    // of a pull request below is read unchanged, 1700000000.25 in and out.
    QCOMPARE(request.clip.item.createdAt, 978'307'200.0);
    QCOMPARE(request.clip.imageData, std::nullopt);
    // The lowercase id in kItemJson is accepted, and uuidText shows it in uppercase.
    QCOMPARE(uuidText(request.clip.item.id), QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
    QCOMPARE(std::get<SyncMessage::PullRequest>(
                 SyncMessage::decode(R"({"pullRequest":{"since":1700000000.25,"token":"t"}})").value)
                 .since,
             1'700'000'000.25);
}

void TestSyncMessages::unreadableDocuments_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("reason");
    // Empty objects, two known cases and only unknown keys all fail on the same key-count text.
    const QString keys = QStringLiteral("Invalid number of keys found, expected one.");
    QTest::newRow("malformed") << QByteArray(R"({"health":{})") << "malformed JSON";
    QTest::newRow("not an object") << QByteArray(R"([{"health":{}}])") << "not an object";
    QTest::newRow("empty object") << QByteArray("{}") << keys;
    QTest::newRow("two cases") << QByteArray(R"({"health":{},"pushResponse":{"ok":true}})") << keys;
    QTest::newRow("only unknown keys") << QByteArray(R"({"hello":{}})") << keys;
    QTest::newRow("case not an object") << QByteArray(R"({"health":true})") << "not an object";
    QTest::newRow("missing member") << QByteArray(R"({"pushResponse":{}})") << "missing value";
    QTest::newRow("wrong type") << QByteArray(R"({"pushResponse":{"ok":"yes"}})") << "not a boolean";
    QTest::newRow("since as text") << QByteArray(R"({"pullRequest":{"since":"0","token":"t"}})")
                                   << "not a number";
    QTest::newRow("clips not array") << QByteArray(R"({"pullResponse":{"clips":{}}})") << "not an array";
    QTest::newRow("unknown contentType")
        << QByteArray(R"({"pullResponse":{"clips":[{"item":)" + QByteArray(kItemJson).replace("plainText", "movie") + "}]}}")
        << "unknown content type";
    QTest::newRow("bad Base64")
        << QByteArray(R"({"pushRequest":{"token":"t","clip":{"item":)" + kItemJson + R"(,"imageData":"**=="}}})")
        << "not Base64";
    // "YWI" lacks its padding and is refused, so Base64 must carry its padding.
    QTest::newRow("Base64 without padding")
        << QByteArray(R"({"pushRequest":{"token":"t","clip":{"item":)" + kItemJson + R"(,"imageData":"YWI"}}})")
        << "not Base64";
    QTest::newRow("id not a UUID")
        << QByteArray(R"({"pullResponse":{"clips":[{"item":)" + QByteArray(kItemJson).replace("6f9619ff-", "6f9619ff") + "}]}}")
        << "not a UUID";
    // The description names the missing key, so a reader of the error can tell which member was
    // absent.
    QTest::newRow("payload without item") << QByteArray(R"({"pullResponse":{"clips":[{}]}})")
                                          << "missing value for key \"item\"";
    QTest::newRow("pairing share not Base64")
        << QByteArray(R"({"pakeStart":{"share":"**==","deviceId":"D","deviceName":"N"}})") << "not Base64";
    QTest::newRow("pairing confirmation missing") << QByteArray(R"({"pakeConfirm":{}})") << "missing value";
}
void TestSyncMessages::unreadableDocuments() {
    QFETCH(QByteArray, json);
    QFETCH(QString, reason);
    try {
        SyncMessage::decode(json);
        // Reached only when decode returns; any decode that does not throw a JsonError fails the
        // row here.
        QFAIL("decoded an unreadable document");
    } catch (const JsonError& error) {
        // A substring match: each row's reason only has to appear somewhere in the description.
        QVERIFY2(error.description().contains(reason), qPrintable(error.description()));
    }
}

void TestSyncMessages::pairedDeviceRecords() {
    // A pairing time of 978307201.5 is written as 1.5, relative to 2001-01-01 UTC, as checked two
    // lines below.
    const PairedDeviceRecord bare{QStringLiteral("DEV"), QStringLiteral("手机"), QStringLiteral("TOKEN"),
                                  978'307'201.5, std::nullopt, std::nullopt, std::nullopt};
    const QJsonObject json = bare.toJson();
    // QJsonObject lists its keys sorted; the three empty optionals are left out, not written as
    // null.
    QCOMPARE(json.keys(), (QStringList{"deviceId", "deviceName", "pairedAt", "token"}));
    QCOMPARE(json.value(QStringLiteral("pairedAt")).toDouble(), 1.5);
    QCOMPARE(PairedDeviceRecord::fromJson(json), bare);

    PairedDeviceRecord full = bare;
    full.lastSeenAt = 978'307'210.0;
    full.endpointDescription = QStringLiteral("手机@192.0.2.1:7000");
    full.certificateFingerprint = QString(64, QLatin1Char('a'));
    QCOMPARE(full.toJson().value(QStringLiteral("certificateFingerprint")).toString(), *full.certificateFingerprint);
    QCOMPARE(PairedDeviceRecord::fromJson(full.toJson()), full);
    // A record with only a device id lacks required members and must throw rather than yield a
    // partial record.
    QVERIFY_THROWS_EXCEPTION(JsonError, PairedDeviceRecord::fromJson(
                                            QJsonObject{{QStringLiteral("deviceId"), QStringLiteral("x")}}));
}

void TestSyncMessages::constantsAndErrors() {
    QCOMPARE(SyncConstants::serviceType, QStringLiteral("_tessik._tcp"));
    QCOMPARE(SyncConstants::serviceDomain, QStringLiteral("local."));
    QCOMPARE(SyncConstants::lanTrustToken, QStringLiteral("zorbi.kelpy.wandle"));
    QCOMPARE(SyncConstants::autoSyncDebounce, 20.0);
    // These descriptions are user-visible texts and are compared exactly; pairingFailed passes its
    // given text through unchanged.
    QCOMPARE(SyncError::invalidFrame().description(), QStringLiteral("同步协议帧无效"));
    QCOMPARE(SyncError::unauthorized().description(), QStringLiteral("未授权的设备"));
    QCOMPARE(SyncError::connectionFailed().description(), QStringLiteral("连接失败"));
    QCOMPARE(SyncError::pairingFailed(QStringLiteral("配对超时")).description(), QStringLiteral("配对超时"));
    QCOMPARE(SyncError::connectionFailed().kind(), SyncError::Kind::connectionFailed);
}

void TestSyncMessages::payloadCarriesAttachmentBytes() {
    QTemporaryDir folder;
    // An image clip whose image file exists and whose thumbnail file does not.
    ClipItem image = clip(std::nullopt, ContentType::image);
    image.imagePath = QStringLiteral("IMG.png");
    image.thumbnailPath = QStringLiteral("IMG_thumb.jpg");
    writeFile(folder.filePath(QStringLiteral("IMG.png")), "png bytes");
    // The thumbnail file is missing: left out, the path kept.
    const SyncClipPayload payload = SyncClipPayload::encode(image, folder.path());
    // encode leaves the item as it was, thumbnail path included, even though no thumbnail bytes
    // were read.
    QCOMPARE(payload.item, image);
    QCOMPARE(payload.imageData, std::optional<QByteArray>("png bytes"));
    QCOMPARE(payload.thumbnailData, std::nullopt);
    // Only members with data appear in the JSON: here the item and the image bytes.
    QCOMPARE(payload.toJson().keys(), (QStringList{"imageData", "item"}));
    QCOMPARE(SyncClipPayload::encode(clip(QStringLiteral("t")), folder.path()).toJson().keys(),
             QStringList{"item"});

    QTemporaryDir receiver;
    // placeAttachments writes each carried attachment into the receiving folder under the clip
    // id's text plus a suffix, and drops any path that has no bytes behind it.
    const ClipItem stored = payload.placeAttachments(receiver.path()).item;
    const QString stem = uuidText(image.id);
    QCOMPARE(stored.imagePath, std::optional<QString>(stem + QStringLiteral(".png")));
    QCOMPARE(stored.thumbnailPath, std::nullopt);  // no bytes: no name
    QCOMPARE(stored.richTextPath, std::nullopt);
    QFile written(receiver.filePath(stem + QStringLiteral(".png")));
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), QByteArray("png bytes"));

    SyncClipPayload all = payload;
    all.richTextData = QByteArray("{\\rtf1 x}");
    all.thumbnailData = QByteArray("jpeg");
    // Placed a second time into the same folder: the rich-text and thumbnail names are still free
    // and get the id-based names, but the image name is taken and so gets a different one.
    const ClipItem every = all.placeAttachments(receiver.path()).item;
    QCOMPARE(every.richTextPath, std::optional<QString>(stem + QStringLiteral(".rtf")));
    QCOMPARE(every.thumbnailPath, std::optional<QString>(stem + QStringLiteral("_thumb.jpg")));
    QVERIFY(every.imagePath != stored.imagePath);  // U.png was held by the first arrival
    // Placing attachments changes only the file paths; text and creation time come through as
    // sent.
    QCOMPARE(every.plainText, image.plainText);
    QCOMPARE(every.createdAt, image.createdAt);
}

// A peer or a stored snapshot must never make this device read, send or
// keep a path outside its attachments folder.
void TestSyncMessages::hostileAttachmentNames_data() {
    // Each name must be refused at all three entry points: reading for a send, reading from a
    // peer's JSON, and materialising. The "sub/file.png" row points at a real file inside the
    // folder and is still refused, so any separator is enough to refuse a name. The "a..b" row
    // shows that two dots anywhere in a name refuse it too.
    QTest::addColumn<QString>("name");
    QTest::newRow("parent traversal") << "../../.ssh/id_rsa";
    QTest::newRow("absolute") << "/etc/passwd";
    QTest::newRow("subfolder") << "sub/file.png";
    QTest::newRow("backslash") << "..\\secret";
    QTest::newRow("dot dot") << "..";
    QTest::newRow("dot") << ".";
    QTest::newRow("empty") << "";
    QTest::newRow("dots inside") << "a..b";
    QTest::newRow("NUL") << QStringLiteral("a.png") + QChar(0) + QStringLiteral("x");
}
void TestSyncMessages::hostileAttachmentNames() {
    QFETCH(QString, name);
    QTemporaryDir root;
    // Real files both outside the folder and in a subfolder, so a name that was followed would
    // find bytes and make encode return data.
    QDir(root.path()).mkpath(QStringLiteral("attachments/sub"));
    const QString folder = root.filePath(QStringLiteral("attachments"));
    writeFile(root.filePath(QStringLiteral("outside.png")), "secret");
    writeFile(folder + QStringLiteral("/sub/file.png"), "secret");

    ClipItem item = clip(std::nullopt, ContentType::image);
    item.imagePath = name;
    item.richTextPath = name;
    // encode must not read the name; receiving it must drop both paths.
    QCOMPARE(SyncClipPayload::encode(item, folder).imageData, std::nullopt);

    QJsonObject itemJson = ClipItemJson::encode(item);
    const SyncClipPayload received =
        SyncClipPayload::fromJson(QJsonObject{{QStringLiteral("item"), itemJson}});
    QCOMPARE(received.item.imagePath, std::nullopt);
    QCOMPARE(received.item.richTextPath, std::nullopt);
    SyncClipPayload unchecked{item, {}, {}, {}};  // built here, not read: materialising still drops it
    QCOMPARE(unchecked.materializeAttachments(folder).imagePath, std::nullopt);
}

namespace {

// Every entry of the folder with its inode and change time: what "nothing
// was written" means.
QMap<QString, QPair<quint64, qint64>> folderState(const QString& folder) {
    // Maps each entry name to its inode and its change time in nanoseconds. A file replaced by a
    // rename gets a new inode, and a write or permission change moves the change time, so equal
    // maps mean nothing was touched.
    QMap<QString, QPair<quint64, qint64>> state;
    for (const QString& name :
         QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        // lstat rather than stat, so a symbolic link is described by its own inode and not by its
        // target's.
        struct stat info {};
        ::lstat(QFile::encodeName(folder + QLatin1Char('/') + name).constData(), &info);
        state.insert(name, {quint64(info.st_ino), qint64(info.st_ctim.tv_sec) * 1'000'000'000 +
                                                      info.st_ctim.tv_nsec});
    }
    return state;
}

// Gives a marker for an absent file, so a comparison failure shows a missing file distinctly from
// an empty one.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

void TestSyncMessages::arrivalsTakeFreeNames_data() {
    QTest::addColumn<bool>("localFilesUnderTheClipId");
    QTest::newRow("names free") << false;
    // A captured image's stem is not its clip's id; a server or a peer that
    // saw the name can send a clip whose id equals it.
    QTest::newRow("clip id equals a local image's stem") << true;
}
void TestSyncMessages::arrivalsTakeFreeNames() {
    QFETCH(bool, localFilesUnderTheClipId);
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("attachments"));
    QVERIFY(QDir().mkpath(folder));
    // A store with room for 100 clips, enough that pruning plays no part here.
    ClipStore store(root.filePath(QStringLiteral("clips.sqlite")), 100);

    SyncClipPayload payload{clip(std::nullopt, ContentType::image), QByteArray("remote rtf"),
                            QByteArray("remote image"), QByteArray("remote thumbnail")};
    const QString stem = uuidText(payload.item.id);
    const QStringList suffixes{".rtf", ".png", "_thumb.jpg"};
    // In the second row the clip's own id-based names are already taken by local files, each
    // holding "local " plus its suffix.
    if (localFilesUnderTheClipId) {
        for (const QString& suffix : suffixes) {
            writeFile(folder + QLatin1Char('/') + stem + suffix, "local " + suffix.toLatin1());
        }
    }
    const auto local = folderState(folder);

    // Stores the clip, placing its three attachments; the arrival time given is the clip's own, so
    // dating plays no part.
    QVERIFY(ArrivingClip::store(payload, store, folder, payload.item.createdAt));
    const std::optional<ClipItem> stored = store.clip(payload.item.id);
    QVERIFY(stored.has_value());
    const QList<std::optional<QString>> names{stored->richTextPath, stored->imagePath,
                                              stored->thumbnailPath};
    const QList<QByteArray> remote{"remote rtf", "remote image", "remote thumbnail"};
    for (int i = 0; i < 3; ++i) {
        QVERIFY(names[i].has_value());
        QCOMPARE(names[i]->endsWith(suffixes[i]), true);
        // An id-based name is used only when it was free; otherwise the stored name differs but
        // keeps its suffix.
        QCOMPARE(*names[i] == stem + suffixes[i], !localFilesUnderTheClipId);
        QCOMPARE(readFile(folder + QLatin1Char('/') + *names[i]), remote[i]);
    }
    // What was there is as it was: same files, same bytes.
    auto after = folderState(folder);
    for (auto it = local.cbegin(); it != local.cend(); ++it) {
        QCOMPARE(after.value(it.key()), it.value());
        // mid(36) strips the 36-character id text from the file name, leaving the suffix that
        // writeFile put after "local ".
        QCOMPARE(readFile(folder + QLatin1Char('/') + it.key()),
                 "local " + it.key().mid(36).toLatin1());
    }
    // Exactly three new entries: the placed files and nothing staged along the way.
    QCOMPARE(after.size(), local.size() + 3);

    // The same clip again changes nothing and leaves nothing behind.
    QVERIFY(!ArrivingClip::store(payload, store, folder, payload.item.createdAt));
    QCOMPARE(folderState(folder), after);
}

// Materialising a snapshot writes its attachments into the folder if they are missing and returns
// the item with their names. It avoids a local file under the clip's id-based name. Calling it
// again with the files present returns the same item and writes nothing.
void TestSyncMessages::snapshotsAreShownWithoutRewriting() {
    QTemporaryDir dir;
    const SyncClipPayload payload{clip(std::nullopt, ContentType::image), std::nullopt,
                                  QByteArray("snapshot image"), QByteArray("snapshot thumbnail")};
    // A local file under the clip's id stays out of it.
    writeFile(dir.filePath(uuidText(payload.item.id) + ".png"), "local image");
    const ClipItem first = payload.materializeAttachments(dir.path());
    QVERIFY(first.imagePath && first.thumbnailPath);
    QCOMPARE(readFile(dir.filePath(*first.imagePath)), QByteArray("snapshot image"));
    QCOMPARE(readFile(dir.filePath(*first.thumbnailPath)), QByteArray("snapshot thumbnail"));
    QCOMPARE(readFile(dir.filePath(uuidText(payload.item.id) + ".png")), QByteArray("local image"));

    const auto shown = folderState(dir.path());
    // Three entries: the local image plus the snapshot's image and thumbnail.
    QCOMPARE(shown.size(), 3);
    QCOMPARE(payload.materializeAttachments(dir.path()), first);
    QCOMPARE(folderState(dir.path()), shown);

    // Once its files were swept, showing it makes them again.
    QVERIFY(QFile::remove(dir.filePath(*first.imagePath)));
    // The file is made again under the same name, so the returned item is unchanged.
    QCOMPARE(payload.materializeAttachments(dir.path()), first);
    QCOMPARE(readFile(dir.filePath(*first.imagePath)), QByteArray("snapshot image"));
}

// A link that leads out of the folder is not read, while a link to a file inside it is. The check
// goes by where a link leads, not by whether a name is a link.
void TestSyncMessages::symlinksOutOfTheFolderAreNotFollowed() {
    QTemporaryDir root;
    QDir(root.path()).mkpath(QStringLiteral("attachments"));
    const QString folder = root.filePath(QStringLiteral("attachments"));
    writeFile(root.filePath(QStringLiteral("secret.txt")), "secret");
    QVERIFY(QFile::link(root.filePath(QStringLiteral("secret.txt")), folder + QStringLiteral("/link.png")));
    writeFile(folder + QStringLiteral("/real.png"), "image");
    QVERIFY(QFile::link(folder + QStringLiteral("/real.png"), folder + QStringLiteral("/inside.png")));
    ClipItem item = clip(std::nullopt, ContentType::image);
    item.imagePath = QStringLiteral("link.png");
    QCOMPARE(SyncClipPayload::encode(item, folder).imageData, std::nullopt);
    item.imagePath = QStringLiteral("inside.png");
    QCOMPARE(SyncClipPayload::encode(item, folder).imageData, std::optional<QByteArray>("image"));
}

void TestSyncMessages::snapshotBlobForm() {
    ClipItem item = clip(QStringLiteral("https://example.com/a/b 中文 🙂 \"q\" \\"), ContentType::url);
    item.createdAt = 978'307'201.5;  // 1.5 s after 2001-01-01 UTC
    const SyncClipPayload payload{item, std::nullopt, QByteArray(300, char(0xfb)), std::nullopt};
    // The snapshot blob escapes every slash as "\/": the count check shows each '/' is preceded by
    // a backslash. Times are written relative to 2001, so 978307201.5 appears as 1.5.
    const QByteArray blob = payload.snapshotData();
    QVERIFY(blob.contains(R"("createdAt":1.5)"));
    QVERIFY(blob.contains(R"(https:\/\/example.com\/a\/b)"));
    // The expected Base64 of the image bytes is compared with its slashes escaped, as the blob
    // writes them.
    QVERIFY(blob.contains(R"("imageData":")" + QByteArray(300, char(0xfb)).toBase64().replace("/", "\\/")));
    QVERIFY(!blob.contains("\"/") && blob.count('/') == blob.count("\\/"));
    QCOMPARE(SyncClipPayload::fromSnapshotData(blob), payload);

    // Another writer's key order and unescaped slashes read the same.
    const QByteArray reordered =
        R"({"imageData":")" + QByteArray(300, char(0xfb)).toBase64() + R"(","item":{"byteSize":5,"contentHash":")" +
        item.contentHash.toUtf8() + R"(","isPinned":false,"plainText":"https://example.com/a/b 中文 🙂 \"q\" \\","contentType":"url","deviceId":"DEVICE-A","createdAt":1.5,"id":")" +
        uuidText(item.id).toUtf8() + R"("}})";
    // Reading does not depend on key order or on slash escaping.
    QCOMPARE(SyncClipPayload::fromSnapshotData(reordered), payload);
    QVERIFY_THROWS_EXCEPTION(JsonError, SyncClipPayload::fromSnapshotData("not json"));
}

void TestSyncMessages::snapshotTimesKeepTheirFraction() {
    ClipItem item = clip(QStringLiteral("t"));
    // Values include a time at the 2001 origin, times whose fractions sit close to rounding up,
    // and 0.25, which lies far before 2001 and so is negative once made relative to it.
    for (const double t : {978'307'200.0, 1'733'918'400.123456, 1'733'918'400.999999, 0.25}) {
        item.createdAt = t;
        const double back =
            SyncClipPayload::fromSnapshotData(SyncClipPayload{item, {}, {}, {}}.snapshotData()).item.createdAt;
        QVERIFY2(qAbs(back - t) < 1e-6, qPrintable(QString::number(back - t)));
    }
}

// Attachment bytes are cut out of and spliced into the JSON text directly;
// whatever the text around them looks like, the result must be what a plain
// JSON reader and writer would give.
void TestSyncMessages::attachmentBytesBesideTheTree_data() {
    // Rows feed the push reader JSON whose imageData must be found in the raw text. The escaped
    // slashes in "\/\/8=" must be unescaped before decoding to give two 0xff bytes. Spaces may
    // surround the colon. The same key text inside a string value, or inside an unknown nested
    // object, must not be taken for the member. An empty string gives empty bytes, not absent
    // ones.
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<QString>("text");
    const QByteArray head = R"({"pushRequest":{"token":"t","clip":{"item":)";
    const QByteArray item = kItemJson;
    // Puts the key text and a Base64 value inside plainText, with an escaped quote and an escaped
    // backslash; the expected text in the row is the decoded string.
    const QByteArray withText = QByteArray(kItemJson).replace(
        R"("byteSize":1)", R"("byteSize":1,"plainText":"say \"imageData\":\"QUJD\" \\\\")");
    QTest::newRow("escaped slashes") << head + item + R"(,"imageData":"\/\/8="}}})"
                                     << QByteArray::fromHex("ffff") << QString();
    QTest::newRow("spaces around the colon") << head + item + R"(, "imageData" :  "QUJD" }}})"
                                             << QByteArray("ABC") << QString();
    QTest::newRow("key text inside a string value")
        << head + withText + R"(,"imageData":"QUJD"}}})" << QByteArray("ABC")
        << QStringLiteral(R"(say "imageData":"QUJD" \\)");
    QTest::newRow("same key in an unknown object")
        << head + item + R"(,"extra":{"imageData":"WFla"},"imageData":"QUJD"}}})" << QByteArray("ABC")
        << QString();
    QTest::newRow("empty bytes") << head + item + R"(,"imageData":""}}})" << QByteArray("") << QString();
}

void TestSyncMessages::attachmentBytesBesideTheTree() {
    QFETCH(QByteArray, json);
    QFETCH(QByteArray, image);
    QFETCH(QString, text);
    const SyncMessage message = SyncMessage::decode(json);
    const auto& clip = std::get<SyncMessage::PushRequest>(message.value).clip;
    QCOMPARE(clip.imageData, std::optional<QByteArray>(image));
    QCOMPARE(clip.item.plainText.value_or(QString()), text);
    // Written again, the text is what Qt's writer would produce with the
    // bytes inline, slashes escaped.
    QJsonObject inner = QJsonDocument::fromJson(message.encode()).object();
    QCOMPARE(SyncMessage::decode(message.encode()), message);
    QCOMPARE(inner.value(QStringLiteral("pushRequest")).toObject().value(QStringLiteral("clip")).toObject()
                 .value(QStringLiteral("imageData")).toString(),
             QString::fromLatin1(image.toBase64()));
}

// The bound on JSON values counts separators and openings outside strings
// only: texts full of commas inside strings (escaped quotes included) pass,
// and a message of more values than the bound is refused before parsing.
void TestSyncMessages::jsonValueBound_data() {
    // Worked counts, with the bound exceeded only when the count goes past the limit. For
    // {"a":[1,2]} there are two openings, one colon and one comma, so 4, within a limit of 4; the
    // row with 3 adds a comma, giving 5, and is refused. In the escaped-backslash row the string
    // closes after x\\, so ",1,2,3" counts: 1 opening, 1 colon and 3 commas give 5 over 2. The
    // unterminated row counts only { and :, so 2, and passes this check.
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("limit");
    QTest::addColumn<bool>("refused");
    QTest::newRow("within") << QByteArray(R"({"a":[1,2]})") << 4 << false;
    QTest::newRow("one over") << QByteArray(R"({"a":[1,2,3]})") << 4 << true;
    QTest::newRow("commas in a string") << QByteArray(R"({"a":",,,,[[{{::"})") << 2 << false;
    QTest::newRow("escaped quote inside") << QByteArray(R"({"a":"x\",,,,"})") << 2 << false;
    QTest::newRow("escaped backslash ends it") << QByteArray(R"({"a":"x\\",1,2,3})") << 2 << true;
    QTest::newRow("unterminated string") << QByteArray(R"({"a":"x,,,,,)") << 2 << false;
}

void TestSyncMessages::jsonValueBound() {
    QFETCH(QByteArray, json);
    QFETCH(int, limit);
    QFETCH(bool, refused);
    // Only a JsonError counts as a refusal; any other exception would escape and fail the test.
    bool threw = false;
    try {
        SyncJson::checkStructure(json, limit);
    } catch (const JsonError&) {
        threw = true;
    }
    QCOMPARE(threw, refused);
}

// The message reader applies the bound: a pull reply of 500 clips passes, a
// health message of a million tiny values does not.
void TestSyncMessages::messageReaderAppliesTheBound() {
    // Five hundred small clips make a large but ordinary pull reply that must stay under the bound
    // a real decode uses.
    QList<SyncClipPayload> clips;
    for (int i = 0; i < 500; ++i) {
        clips.append(SyncClipPayload{ClipItem{QUuid::createUuid(), 1.0 * i, QStringLiteral("D"), ContentType::plainText,
                                              QStringLiteral("t"), std::nullopt, std::nullopt, std::nullopt,
                                              std::nullopt, std::nullopt, false, QString(64, QLatin1Char('0')), 1},
                                     std::nullopt, std::nullopt, std::nullopt});
    }
    const SyncMessage reply{SyncMessage::PullResponse{clips}};
    QCOMPARE(SyncMessage::decode(reply.encode()), reply);
    QByteArray deep = R"({"health":{"x":[)";
    // A million "0," repetitions make one health message with over a million values.
    deep.append(QByteArray("0,").repeated(1'000'000));
    deep.append("0]}}");
    QVERIFY_THROWS_EXCEPTION(JsonError, SyncMessage::decode(deep));
}

QTEST_GUILESS_MAIN(TestSyncMessages)
