// The record file form other installations read: typed fields, exact
// numbers, padded Base64, and what a reader drops.
#include "cloud/CloudRecord.h"
#include "cloud/CloudRecordCache.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

// Lets CloudValue be a QTest data column and pass through QFETCH.
Q_DECLARE_METATYPE(tessik::CloudValue)

using namespace tessik;

class TestCloudRecord : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Both sides are compared as parsed JSON objects, so key order and spacing don't matter, but
    // each type tag and value must match. "ab" must appear as padded Base64 "YWI=", -5 as an
    // integer and the double with its fraction.
    void fileFormIsExactlyTheSharedOne() {
        CloudRecord record{QStringLiteral("FavoriteItem"), QStringLiteral("0A1B2C3D-0000-4000-8000-000000000001"), {}};
        record.fields.insert(QStringLiteral("s"), CloudValue::string(QStringLiteral("a/b \"c\"")));
        record.fields.insert(QStringLiteral("i"), CloudValue::int64(-5));
        record.fields.insert(QStringLiteral("d"), CloudValue::number(1700000000.125));
        record.fields.insert(QStringLiteral("b"), CloudValue::bytes("ab"));
        const QJsonObject expected = QJsonDocument::fromJson(
            "{\"recordType\":\"FavoriteItem\",\"recordName\":\"0A1B2C3D-0000-4000-8000-000000000001\","
"                \"fields\":{\"s\":{\"type\":\"STRING\",\"value\":\"a/b \\\"c\\\"\"},\"i\":{\"type\":\"INT64\",\"value\":-5},"
"                          \"d\":{\"type\":\"DOUBLE\",\"value\":1700000000.125},\"b\":{\"type\":\"BYTES\",\"value\":\"YWI=\"}}}")
                                         .object();
        QCOMPARE(QJsonDocument::fromJson(record.toFileData()).object(), expected);
    }

    void valuesRoundTripExactly_data() {
        QTest::addColumn<CloudValue>("value");
        // This value is close to the limit of a double's precision, and reading it back must give
        // the identical value, not a neighbour.
        QTest::newRow("a time with a fine fraction") << CloudValue::number(1765550000.123456789);
        QTest::newRow("a third") << CloudValue::number(1.0 / 3.0);
        QTest::newRow("the largest INT64") << CloudValue::int64(std::numeric_limits<qint64>::max());
        QTest::newRow("the smallest INT64") << CloudValue::int64(std::numeric_limits<qint64>::min() + 1);
        // All 256 byte values must pass through Base64 and back unchanged.
        QTest::newRow("every byte value") << CloudValue::bytes([] {
            QByteArray all;
            for (int i = 0; i < 256; ++i) {
                all.append(static_cast<char>(i));
            }
            return all;
        }());
        QTest::newRow("empty bytes") << CloudValue::bytes(QByteArray());
        QTest::newRow("text beyond ASCII") << CloudValue::string(QStringLiteral("常用 ✓ 𝄞"));
    }

    void valuesRoundTripExactly() {
        QFETCH(CloudValue, value);
        // The whole record is compared after a write and a read, so any change to f's type or
        // value fails the test.
        CloudRecord record{QStringLiteral("T"), QStringLiteral("N"), {{QStringLiteral("f"), value}}};
        const auto back = CloudRecord::fromFileData(record.toFileData());
        QVERIFY(back);
        QCOMPARE(*back, record);
    }

    // A field whose value does not fit its type is left out; the record
    // itself still reads.
    void unfitFieldsAreDropped_data() {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<bool>("kept");
        // Each row puts one field f beside a well-formed field g, and kept says whether f survives
        // reading.
        QTest::newRow("INT64 with a fraction") << QByteArray("{\"type\":\"INT64\",\"value\":1.5}") << false;
        QTest::newRow("INT64 as text") << QByteArray("{\"type\":\"INT64\",\"value\":\"7\"}") << false;
        // 7.0 has no fraction, so it fits INT64, just as toExactInteger accepts 7.0 below.
        QTest::newRow("INT64 written as 7.0") << QByteArray("{\"type\":\"INT64\",\"value\":7.0}") << true;
        QTest::newRow("DOUBLE as text") << QByteArray("{\"type\":\"DOUBLE\",\"value\":\"1.5\"}") << false;
        QTest::newRow("BYTES that are not Base64") << QByteArray("{\"type\":\"BYTES\",\"value\":\"%%%\"}") << false;
        QTest::newRow("STRING as a number") << QByteArray("{\"type\":\"STRING\",\"value\":3}") << false;
        QTest::newRow("an unknown type") << QByteArray("{\"type\":\"DATE\",\"value\":3}") << false;
        // Here f is a JSON string, not a {type, value} object.
        QTest::newRow("not an object") << QByteArray("\"text\"") << false;
    }

    void unfitFieldsAreDropped() {
        QFETCH(QByteArray, field);
        QFETCH(bool, kept);
        const QByteArray file = "{\"recordType\":\"T\",\"recordName\":\"N\",\"fields\":{\"f\":" + field +
                                ",\"g\":{\"type\":\"STRING\",\"value\":\"x\"}}}";
        const auto record = CloudRecord::fromFileData(file);
        QVERIFY(record);
        QCOMPARE(record->fields.contains(QStringLiteral("f")), kept);
        // g reads as usual whatever happens to f, so one bad field drops only itself.
        QCOMPARE(record->fields.value(QStringLiteral("g")), CloudValue::string(QStringLiteral("x")));
    }

    void unreadableFiles_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("not JSON") << QByteArray("<html>");
        QTest::newRow("an array") << QByteArray("[]");
        // A file without fields, or with a name that is not a string, is refused whole, unlike a
        // single bad field.
        QTest::newRow("no fields") << QByteArray("{\"recordType\":\"T\",\"recordName\":\"N\"}");
        QTest::newRow("a numeric name") << QByteArray("{\"recordType\":\"T\",\"recordName\":5,\"fields\":{}}");
    }

    void unreadableFiles() {
        QFETCH(QByteArray, file);
        QCOMPARE(CloudRecord::fromFileData(file), std::nullopt);
    }

    void exactIntegers() {
        QCOMPARE(CloudValue::number(7.0).toExactInteger(), 7);
        QCOMPARE(CloudValue::number(7.5).toExactInteger(), std::nullopt);
        // 9.3e18 has no fraction but lies above the largest qint64 (about 9.22e18), so it has no
        // exact integer.
        QCOMPARE(CloudValue::number(9.3e18).toExactInteger(), std::nullopt);
        QCOMPARE(CloudValue::number(std::numeric_limits<double>::infinity()).toExactInteger(), std::nullopt);
        // A string holding digits is not converted.
        QCOMPARE(CloudValue::string(QStringLiteral("7")).toExactInteger(), std::nullopt);
    }

    // Large bodies live beside the index, so saving after each batch of
    // downloads rewrites only the index; what is gone or altered is unknown.
    void cacheKeepsLargeBodiesBesideTheIndex() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("cache.json"));
        // One byte past the inline limit, so this body goes to a file of its own.
        const QByteArray large(CloudRecordCache::kInlineBytes + 1, 'x');
        {
            // This cache object ends with the block, so the one opened below sees only what save
            // wrote to disk.
            CloudRecordCache cache(path);
            cache.open(QStringLiteral("account"));
            cache.set(QStringLiteral("FavoriteItem/A"), {"\"a\"", large});
            cache.set(QStringLiteral("FavoriteItem/B"), {"\"b\"", large + "b"});
            cache.set(QStringLiteral("FavoriteCategory/C"), {"\"c\"", "small"});
            QCOMPARE(cache.save(), std::nullopt);
        }
        QVERIFY(QFileInfo(path).size() < 4096);
        // There are two body files because A and B have different bodies. C's five-byte body gets
        // no file.
        QCOMPARE(QDir(path + QStringLiteral(".d")).entryList(QDir::Files).size(), 2);

        CloudRecordCache cache(path);
        cache.open(QStringLiteral("account"));
        QCOMPARE(cache.entry(QStringLiteral("FavoriteItem/A"))->body, large);
        QCOMPARE(cache.entry(QStringLiteral("FavoriteCategory/C"))->body, QByteArray("small"));
        // holds compares the stored body with the one given.
        QVERIFY(cache.holds(QStringLiteral("FavoriteItem/A"), large));
        QVERIFY(!cache.holds(QStringLiteral("FavoriteItem/A"), large + "b"));
        // A body file changed behind the cache's back: that entry is unknown.
        const QString bodyFile = path + QStringLiteral(".d/") +
                                 QString::fromLatin1(QCryptographicHash::hash(large + "b", QCryptographicHash::Sha256).toHex()) +
                                 QStringLiteral(".json");
        // Body files are named by the hex SHA-256 of their bytes plus .json, in the index path
        // with .d appended; this one is B's.
        QFile file(bodyFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("tampered");
        file.close();
        // Once its body file has been rewritten, B reads as absent rather than with the altered
        // bytes.
        QCOMPARE(cache.entry(QStringLiteral("FavoriteItem/B")), std::nullopt);
        // Removed entries take their body files with them at the next save.
        cache.remove(QStringLiteral("FavoriteItem/A"));
        cache.remove(QStringLiteral("FavoriteItem/B"));
        QCOMPARE(cache.save(), std::nullopt);
        // The .d folder holds no files once both large entries are gone.
        QCOMPARE(QDir(path + QStringLiteral(".d")).entryList(QDir::Files), QStringList());
    }
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestCloudRecord)
#include "tst_cloudrecord.moc"
