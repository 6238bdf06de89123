/*
 * Runs the WebDAV record service against two real loopback servers, one of each kind, which
 * initTestCase starts once for the whole run. Most tests run once per server through the "kind"
 * data column. Helpers in the anonymous namespace build one service per simulated device, each
 * with its own cache file. They also make the service's callback calls blocking by spinning the
 * event loop until the callback fires. Tests then read what landed in the user's folder on disk,
 * what a second device sees, and the client's request counter. The counter shows which downloads
 * and writes the cache skipped. Cache file names carry the test and the server kind, so runs
 * against the two servers never share a cache.
 */
#include "tst_webdavservice.h"

#include "cloud/CloudRecordCache.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

using namespace tessik;

namespace {

// Every path the tests read on the server lies under tessik/ followed by this zone name, e.g.
// tessik/tessik_favorites/FavoriteItem/<NAME>.json.
const QString kZone = QStringLiteral("tessik_favorites");
// The servers are started with this user and kPassword, and device() hands the same pair to each
// service unless a test passes another password.
const QString kUser = QStringLiteral("alice");
const QString kPassword = QStringLiteral("correct horse");

// Each record gets the same three fields. updatedAt is one fixed non-integer number, so two
// records built from the same type, name and text compare equal, which the query comparisons
// depend on.
CloudRecord record(const QString& type, const QString& name, const QString& text) {
    CloudRecord result{type, name, {}};
    result.fields.insert(QStringLiteral("name"), CloudValue::string(text));
    result.fields.insert(QStringLiteral("updatedAt"), CloudValue::number(1765550000.25));
    // The bytes field holds the text's UTF-8, so a non-ASCII text such as the category's exercises
    // both string and byte encoding in the JSON files.
    result.fields.insert(QStringLiteral("snapshotData"), CloudValue::bytes(text.toUtf8()));
    return result;
}

// A fresh upper-case UUID per record keeps each test's files apart from those of other tests and
// earlier runs on the same servers.
QString newName() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// A service for one device on `url`, with its own cache file.
std::unique_ptr<WebDavCloudRecordService> device(const QUrl& url, const QString& cacheFile,
                                                 const QString& password = kPassword) {
    // The credentials provider answers at once with the url and password captured by value. Two
    // calls with different cache files act as two devices on one account.
    return std::make_unique<WebDavCloudRecordService>(
        [url, password](std::function<void(CloudResult<std::optional<CloudCredentials>>)> done) {
            done(std::optional(CloudCredentials{url, kUser, password}));
        },
        cacheFile);
}

// Hands the call a callback that stores its answer, then runs the event loop through qWaitFor for
// up to 20 s. With no answer, qFatal ends the process, so the by-reference capture of result is
// never used after await returns.
template <class T>
T await(std::function<void(std::function<void(T)>)> call) {
    std::optional<T> result;
    call([&](T value) { result.emplace(std::move(value)); });
    if (!QTest::qWaitFor([&] { return result.has_value(); }, 20000)) {
        qFatal("no answer from the service");
    }
    return std::move(*result);
}

CloudStatus saveZone(CloudRecordService& service) {
    // CloudStatus is an optional error: std::nullopt means the zone's folders exist, which is why
    // the tests compare it with std::nullopt.
    return await<CloudStatus>([&](auto done) { service.saveZone(kZone, nullptr, done); });
}

CloudResult<QList<CloudQueryEntry>> query(CloudRecordService& service, const QString& type) {
    return await<CloudResult<QList<CloudQueryEntry>>>(
        [&](auto done) { service.queryRecords(kZone, type, nullptr, done); });
}

CloudResult<CloudModifyOutcome> modify(CloudRecordService& service, const QList<CloudRecord>& save,
                                       const QList<CloudRecordID>& remove = {}) {
    return await<CloudResult<CloudModifyOutcome>>([&](auto done) {
        // Every save in these tests uses ifServerRecordUnchanged, the conditional-write policy
        // that savesNeverOverwriteUnseenChanges checks with If-Match and If-None-Match.
        service.modifyRecords(kZone, save, remove, CloudSavePolicy::ifServerRecordUnchanged, nullptr, done);
    });
}

// Keeps only the entries that hold a CloudRecord and drops per-record errors. A query answering
// two entries, one of them an error, therefore gives one record here.
QList<CloudRecord> records(const CloudResult<QList<CloudQueryEntry>>& answer) {
    QList<CloudRecord> result;
    for (const CloudQueryEntry& entry : answer.value()) {
        if (const auto* found = std::get_if<CloudRecord>(&entry.result)) {
            result.append(*found);
        }
    }
    return result;
}

// Reads straight from the server's folder on disk, not over WebDAV. A missing file yields
// "<missing>", so a failed comparison prints that text instead of an empty array.
QByteArray fileOnServer(WebDavTestServer& server, const QString& relative) {
    QFile file(server.userFolder() + relative);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

// Any kind other than "apache" maps to the lighttpd server.
WebDavTestServer* TestWebDavService::server(const QString& kind) {
    return kind == QLatin1String("apache") ? m_apache.get() : m_lighttpd.get();
}

// A missing server program fails the whole test case with the message from missing(). Otherwise
// each server is started with kUser and kPassword and kept for every test.
void TestWebDavService::initTestCase() {
    m_env = std::make_unique<TestEnvironment>();
    for (auto kind : {WebDavTestServer::Kind::apache, WebDavTestServer::Kind::lighttpd}) {
        const QString missing = WebDavTestServer::missing(kind);
        if (!missing.isEmpty()) {
            QFAIL(qPrintable(missing));
        }
        auto server = std::make_unique<WebDavTestServer>(kind);
        QString error;
        QVERIFY2(server->start(kUser, kPassword, &error), qPrintable(error));
        (kind == WebDavTestServer::Kind::apache ? m_apache : m_lighttpd) = std::move(server);
    }
}

// Destroys both servers once, after the last test.
void TestWebDavService::cleanupTestCase() {
    m_apache.reset();
    m_lighttpd.reset();
}

// Each test whose _data slot forwards here runs twice, first against apache, then against
// lighttpd.
void TestWebDavService::servers_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("apache") << QStringLiteral("apache");
    QTest::newRow("lighttpd") << QStringLiteral("lighttpd");
}

// A new account's server is empty: the client makes the folders, writes
// each record as <type>/<NAME>.json in the shared form, and reads it back.
void TestWebDavService::recordsRoundTripAsSharedFiles() {
    QFETCH(QString, kind);
    WebDavTestServer& server = *this->server(kind);
    const auto service = device(server.url(), m_env->root() + QStringLiteral("/a-") + kind + QStringLiteral(".json"));
    // The first call finds no folders and makes them. Success is std::nullopt.
    QCOMPARE(saveZone(*service), std::nullopt);
    QVERIFY(QFileInfo(server.userFolder() + QStringLiteral("tessik/tessik_favorites")).isDir());
    // The check of conditional writes leaves nothing behind.
    QCOMPARE(QDir(server.userFolder() + QStringLiteral("tessik/tessik_favorites")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
             QStringList());
    QVERIFY(saveZone(*service) == std::nullopt);  // again: it exists

    const CloudRecord category = record(QStringLiteral("FavoriteCategory"), newName(), QStringLiteral("常用"));
    const CloudRecord item = record(QStringLiteral("FavoriteItem"), newName(), QStringLiteral("a/b"));
    // Both records go in one call, and saved lists the names of both.
    const auto saved = modify(*service, {category, item});
    QVERIFY(saved.ok());
    QCOMPARE(saved.value().saved.size(), 2);
    const QByteArray onDisk = fileOnServer(server, QStringLiteral("tessik/tessik_favorites/FavoriteItem/") + item.recordName + QStringLiteral(".json"));
    // The file holds exactly the record's JSON, so anything reading the folder sees the same
    // object the client wrote.
    QCOMPARE(QJsonDocument::fromJson(onDisk).object(), item.toJson());

    // Another device reads them.
    const auto other = device(server.url(), m_env->root() + QStringLiteral("/b-") + kind + QStringLiteral(".json"));
    // This device starts with an empty cache, so it learns the records only from the server.
    const auto categories = query(*other, QStringLiteral("FavoriteCategory"));
    QVERIFY(categories.ok());
    QCOMPARE(records(categories), QList<CloudRecord>{category});
    QCOMPARE(records(query(*other, QStringLiteral("FavoriteItem"))), QList<CloudRecord>{item});

    // A file that is not a record of its collection is that record's error.
    QFile bad(server.userFolder() + QStringLiteral("tessik/tessik_favorites/FavoriteItem/") + newName() + QStringLiteral(".json"));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    // A FavoriteCategory record placed in the FavoriteItem folder, so its type does not match the
    // folder it was listed from.
    bad.write("{\"recordType\":\"FavoriteCategory\",\"recordName\":\"x\",\"fields\":{}}");
    bad.close();
    ::chmod(bad.fileName().toLocal8Bit().constData(), 0666);
    const auto withBad = query(*other, QStringLiteral("FavoriteItem"));
    QVERIFY(withBad.ok());
    // Two entries: the valid item plus an error entry for the bad file. The query as a whole still
    // succeeds.
    QCOMPARE(withBad.value().size(), 2);
    QCOMPARE(records(withBad), QList<CloudRecord>{item});
    // Removed so later queries of FavoriteItem on this server do not meet it.
    QFile::remove(bad.fileName());
}

void TestWebDavService::unchangedRecordsAreNotDownloadedAgain() {
    QFETCH(QString, kind);
    WebDavTestServer& server = *this->server(kind);
    const auto writer = device(server.url(), m_env->root() + QStringLiteral("/w-") + kind + QStringLiteral(".json"));
    QList<CloudRecord> batch;
    for (int i = 0; i < 20; ++i) {
        batch.append(record(QStringLiteral("FavoriteCategory"), newName(), QStringLiteral("c%1").arg(i)));
    }
    // Twenty records in one batch give the reader's listing something to skip.
    QVERIFY(modify(*writer, batch).ok());

    const auto reader = device(server.url(), m_env->root() + QStringLiteral("/r-") + kind + QStringLiteral(".json"));
    // The first query by the fresh reader downloads all twenty and fills its cache.
    const auto first = query(*reader, QStringLiteral("FavoriteCategory"));
    QVERIFY(first.ok());
    // The request counter grows over the client's whole life, so each check subtracts a value
    // taken just before the step.
    const qint64 before = reader->client().traffic().requests;
    const auto second = query(*reader, QStringLiteral("FavoriteCategory"));
    QCOMPARE(records(second), records(first));
    QCOMPARE(reader->client().traffic().requests - before, 1);  // the listing only

    // One record changed elsewhere: only it is read again.
    CloudRecord changed = batch.at(3);
    changed.fields[QStringLiteral("name")] = CloudValue::string(QStringLiteral("changed"));
    // The writer changes record 3 of the 20 and saves only that record.
    QVERIFY(modify(*writer, {changed}).value().saved.size() == 1);
    const qint64 beforeChange = reader->client().traffic().requests;
    const auto third = records(query(*reader, QStringLiteral("FavoriteCategory")));
    // Two requests: the listing, plus one download for the single changed record.
    QCOMPARE(reader->client().traffic().requests - beforeChange, 2);
    QVERIFY(third.contains(changed));

    // Saving what the server holds already sends nothing.
    const qint64 beforeSave = reader->client().traffic().requests;
    // The reader saves all twenty back unchanged. Each counts as saved, yet the 0 below shows none
    // was sent, because its cache already matches the server's versions.
    QCOMPARE(modify(*reader, third).value().saved.size(), third.size());
    QCOMPARE(reader->client().traffic().requests - beforeSave, 0);
}

// Two devices on one account. A device's save goes through only over the
// version it saw (If-Match) or where there is none (If-None-Match: *);
// anything else is that record's conflict and the server keeps its copy.
void TestWebDavService::savesNeverOverwriteUnseenChanges() {
    QFETCH(QString, kind);
    WebDavTestServer& server = *this->server(kind);
    // Two devices on the same server and account, told apart only by their cache files.
    const auto a = device(server.url(), m_env->root() + QStringLiteral("/ca-") + kind + QStringLiteral(".json"));
    const auto b = device(server.url(), m_env->root() + QStringLiteral("/cb-") + kind + QStringLiteral(".json"));
    const QString name = newName();
    const CloudRecord v1 = record(QStringLiteral("FavoriteCategory"), name, QStringLiteral("v1"));
    const CloudRecord fromB = record(QStringLiteral("FavoriteCategory"), name, QStringLiteral("from b"));

    // The name is new, so a's save is a create.
    QCOMPARE(modify(*a, {v1}).value().saved, QList<QString>{name});
    // b never saw it: its copy does not replace a's.
    QCOMPARE(modify(*b, {fromB}).value().conflicted, QList<QString>{name});
    // This query also gives b the current version, which the next steps depend on.
    QCOMPARE(records(query(*b, QStringLiteral("FavoriteCategory"))).contains(v1), true);

    // a changes it after b read it: b's save over the old version fails.
    const CloudRecord v2 = record(QStringLiteral("FavoriteCategory"), name, QStringLiteral("v2"));
    QCOMPARE(modify(*a, {v2}).value().saved, QList<QString>{name});
    // b now holds v1's version while the server has v2, so b's conditional write fails and v2
    // stays.
    QCOMPARE(modify(*b, {fromB}).value().conflicted, QList<QString>{name});
    const QString path = QStringLiteral("tessik/tessik_favorites/FavoriteCategory/") + name + QStringLiteral(".json");
    QCOMPARE(fileOnServer(server, path), v2.toFileData());

    // Once b has read the new version it may replace it, and a, which wrote
    // v2 itself (its version read back), may replace b's only after reading.
    query(*b, QStringLiteral("FavoriteCategory"));
    // After reading v2, b's save matches the server's version and replaces it.
    QCOMPARE(modify(*b, {fromB}).value().saved, QList<QString>{name});
    QCOMPARE(fileOnServer(server, path), fromB.toFileData());
    const CloudRecord v3 = record(QStringLiteral("FavoriteCategory"), name, QStringLiteral("v3"));
    // a wrote v2 itself, but the server now holds b's copy, which a has not read, so a's save
    // conflicts.
    QCOMPARE(modify(*a, {v3}).value().conflicted, QList<QString>{name});
    query(*a, QStringLiteral("FavoriteCategory"));
    QCOMPARE(modify(*a, {v3}).value().saved, QList<QString>{name});
    QCOMPARE(fileOnServer(server, path), v3.toFileData());
}

void TestWebDavService::deletesCountMissingRecordsAsDone() {
    QFETCH(QString, kind);
    WebDavTestServer& server = *this->server(kind);
    const auto service = device(server.url(), m_env->root() + QStringLiteral("/d-") + kind + QStringLiteral(".json"));
    const CloudRecord item = record(QStringLiteral("FavoriteItem"), newName(), QStringLiteral("x"));
    QVERIFY(modify(*service, {item}).ok());
    const CloudRecordID id{item.recordType, item.recordName};
    const CloudRecordID never{item.recordType, newName()};
    // Deletes one existing record and one that was never saved. Both count as deleted, giving 2.
    const auto removed = modify(*service, {}, {id, never});
    QVERIFY(removed.ok());
    QCOMPARE(removed.value().deleted.size(), 2);
    QVERIFY(!QFile::exists(server.userFolder() + QStringLiteral("tessik/tessik_favorites/FavoriteItem/") + item.recordName + QStringLiteral(".json")));
    // Saved again after the delete, it is created anew.
    QCOMPARE(modify(*service, {item}).value().saved.size(), 1);
}

void TestWebDavService::aRefusedPasswordStopsAtTheFirstAnswer() {
    QFETCH(QString, kind);
    WebDavTestServer& server = *this->server(kind);
    // The server refuses this password.
    const auto service = device(server.url(), m_env->root() + QStringLiteral("/x-") + kind + QStringLiteral(".json"),
                                QStringLiteral("wrong"));
    QList<CloudRecord> many;
    for (int i = 0; i < 30; ++i) {
        many.append(record(QStringLiteral("FavoriteItem"), newName(), QStringLiteral("x")));
    }
    // Thirty records would take many writes, yet the count below is 1: the first refusal ends the
    // whole batch.
    const auto saved = modify(*service, many);
    QVERIFY(!saved.ok());
    QVERIFY(saved.error().isNotAuthenticated());
    QCOMPARE(service->client().traffic().requests, 1);
    // A refused password makes accountStatus an authentication error rather than a status value.
    const auto status = await<CloudResult<CloudAccountStatus>>([&](auto done) { service->accountStatus(nullptr, done); });
    QVERIFY(!status.ok() && status.error().isNotAuthenticated());
    const auto zone = saveZone(*service);
    QVERIFY(zone && zone->isNotAuthenticated());
}

void TestWebDavService::checkAccount() {
    QFETCH(QString, kind);
    WebDavTestServer& server = *this->server(kind);
    // checkAccount is static: it needs no service or cache, only the credentials and a context
    // object.
    const auto check = [&](const QUrl& url, const QString& password) {
        return await<CloudStatus>([&](auto done) {
            WebDavCloudRecordService::checkAccount(CloudCredentials{url, kUser, password}, this, done);
        });
    };
    QCOMPARE(check(server.url(), kPassword), std::nullopt);
    const auto refused = check(server.url(), QStringLiteral("wrong"));
    QVERIFY(refused && refused->isNotAuthenticated());
    quint16 closedPort = 0;
    {
        // Port 0 lets the system pick a free port. Leaving the block closes it, so the URL below
        // points at nothing.
        QTcpServer probe;  // a port nothing listens on once it is closed
        probe.listen(QHostAddress::LocalHost, 0);
        closedPort = probe.serverPort();
    }
    const auto nowhere = check(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort)), kPassword);
    // An unreachable host is a network failure, not an authentication error.
    QVERIFY(nowhere && nowhere->code() == CloudError::Code::networkFailure);
    const auto missingFolder = check(server.url().resolved(QUrl(QStringLiteral("nobody-here/"))), kPassword);
    // A folder that does not exist gives an error, but not the refused-password kind.
    QVERIFY(missingFolder && !missingFolder->isNotAuthenticated());
}

void TestWebDavService::withoutAnAccount() {
    // The provider answers with an empty optional, meaning no account is set up.
    WebDavCloudRecordService service(
        [](std::function<void(CloudResult<std::optional<CloudCredentials>>)> done) {
            done(std::optional<CloudCredentials>());
        },
        m_env->root() + QStringLiteral("/none.json"));
    const auto status = await<CloudResult<CloudAccountStatus>>([&](auto done) { service.accountStatus(nullptr, done); });
    QVERIFY(status.ok());
    // Without credentials, accountStatus succeeds with noAccount instead of reporting an error.
    QCOMPARE(status.value(), CloudAccountStatus::noAccount);
    const auto zone = saveZone(service);
    QVERIFY(zone && zone->isNotAuthenticated());
    // The checks above answered without sending any request.
    QCOMPARE(service.client().traffic().requests, 0);
}

void TestWebDavService::theCacheSurvivesTheProcessAndIsPrivate() {
    // Not data-driven: this test runs against the apache server only.
    WebDavTestServer& server = *m_apache;
    const QString cacheFile = m_env->root() + QStringLiteral("/persist.json");
    const CloudRecord item = record(QStringLiteral("FavoriteItem"), newName(), QStringLiteral("x"));
    {
        const auto service = device(server.url(), cacheFile);
        QVERIFY(saveZone(*service) == std::nullopt);
        QVERIFY(modify(*service, {item}).ok());
        query(*service, QStringLiteral("FavoriteItem"));
    }
    // The cache file grants neither group nor others read permission.
    QCOMPARE(QFileInfo(cacheFile).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    // The next process neither checks the server's conditional writes
    // again nor downloads what it read before.
    const auto next = device(server.url(), cacheFile);
    QVERIFY(saveZone(*next) == std::nullopt);
    QCOMPARE(next->client().traffic().requests, 2);  // the two folders
    const qint64 before = next->client().traffic().requests;
    QVERIFY(records(query(*next, QStringLiteral("FavoriteItem"))).contains(item));
    // One request, the listing: the record read in the first block comes from the persisted cache.
    QCOMPARE(next->client().traffic().requests - before, 1);
}

// Runs the tests without a GUI application.
QTEST_GUILESS_MAIN(TestWebDavService)
