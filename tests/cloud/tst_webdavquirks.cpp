// The WebDAV service against answers real servers rarely give: redirects,
// busy servers, weak ETags, servers that ignore conditions.
#include "FakeDavServer.h"
#include "TestEnvironment.h"
#include "cloud/WebDavCloudRecordService.h"

#include <QSet>
#include <QTest>

using namespace tessik;
using Request = FakeDavServer::Request;
using Response = FakeDavServer::Response;

namespace {

// Zone name passed to every service call in these tests.
const QString kZone = QStringLiteral("tessik_favorites");

// The credentials callback answers at once with the fake server's URL, user alice and password pw.
// Each service gets its own cache file, so tests share no cached state.
std::unique_ptr<WebDavCloudRecordService> serviceFor(const QUrl& url, const QString& cacheFile) {
    return std::make_unique<WebDavCloudRecordService>(
        [url](std::function<void(CloudResult<std::optional<CloudCredentials>>)> done) {
            done(std::optional(CloudCredentials{url, QStringLiteral("alice"), QStringLiteral("pw")}));
        },
        cacheFile);
}

// Turns a callback-style call into a blocking one by spinning the event loop for up to 15 s until
// done has run. It returns nullopt on timeout, which is why callers check the optional before
// ->ok().
template <class T>
std::optional<T> await(std::function<void(std::function<void(T)>)> call) {
    std::optional<T> result;
    call([&](T value) { result.emplace(std::move(value)); });
    (void)QTest::qWaitFor([&] { return result.has_value(); }, 15000);
    return result;
}

// A FavoriteItem record with one INT64 field, sortOrder 1.
CloudRecord item(const QString& name) {
    return CloudRecord{QStringLiteral("FavoriteItem"), name, {{QStringLiteral("sortOrder"), CloudValue::int64(1)}}};
}

// Builds a 207 multistatus body: the collection itself first, then one entry per file with its
// ETag. Example: listing("/dav/z/", {{"A.json", "\"e\""}}) lists /dav/z/ and /dav/z/A.json with
// ETag "e".
QByteArray listing(const QByteArray& path, const QList<QPair<QByteArray, QByteArray>>& files) {
    QByteArray body = "<?xml version=\"1.0\"?><d:multistatus xmlns:d=\"DAV:\"><d:response><d:href>" + path +
                      "</d:href><d:propstat><d:prop><d:resourcetype><d:collection/></d:resourcetype></d:prop>"
                      "<d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>";
    for (const auto& [name, etag] : files) {
        body += "<d:response><d:href>" + path + name + "</d:href><d:propstat><d:prop><d:getetag>" + etag +
                "</d:getetag><d:resourcetype/></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>";
    }
    return body + "</d:multistatus>";
}

// Answers the check of conditional writes as a proper server does (the
// probe file exists after its first PUT), everything else as `handler`.
FakeDavServer::Handler honouringProbes(FakeDavServer::Handler handler) {
    // Shared, so every copy of the returned handler sees the same set of probe files.
    auto probes = std::make_shared<QSet<QByteArray>>();
    return [probes, handler](const Request& r) {
        if (!r.path.contains(".probe-")) {
            return handler(r);
        }
        // Deleting a probe lets it be created again afterwards.
        if (r.method == "DELETE") {
            probes->remove(r.path);
            return Response{204, {}, {}};
        }
        // Creating a probe that exists, or any probe write with If-Match, is refused with 412.
        // Only the first create succeeds, with 201.
        if (probes->contains(r.path) || r.headers.contains("if-match")) {
            return Response{412, {}, {}};
        }
        probes->insert(r.path);
        return Response{201, {}, {}};
    };
}

// Counts requests of one method but leaves out probe files, so only record traffic is counted.
int count(const QList<Request>& requests, const QByteArray& method) {
    return static_cast<int>(std::count_if(requests.cbegin(), requests.cend(), [&](const Request& r) {
        return r.method == method && !r.path.contains(".probe-");
    }));
}

int countWithProbes(const QList<Request>& requests, const QByteArray& method) {
    return static_cast<int>(std::count_if(requests.cbegin(), requests.cend(),
                                          [&](const Request& r) { return r.method == method; }));
}

} // namespace

namespace {

} // namespace

class TestWebDavQuirks : public QObject {
    Q_OBJECT
    std::unique_ptr<TestEnvironment> m_env;
    // Numbers the cache files so each call to cacheFile gives a path not used before in this run.
    int m_serial = 0;
    QString cacheFile() { return m_env->root() + QStringLiteral("/cache-%1.json").arg(++m_serial); }

private Q_SLOTS:
    void initTestCase() { m_env = std::make_unique<TestEnvironment>(); }

    // Every request carries the credentials itself (no 401 round trip that
    // would send each body twice), and PROPFIND bodies say they are XML.
    void requestsCarryCredentialsAndTypes() {
        // PROPFIND lists an empty folder, and every other request succeeds with 201.
        FakeDavServer server(honouringProbes([](const Request& r) {
            if (r.method == "PROPFIND") {
                return Response{207, {}, listing(r.path, {})};
            }
            return Response{201, {}, {}};
        }));
        const auto service = serviceFor(server.url(), cacheFile());
        const auto answer = await<CloudResult<QList<CloudQueryEntry>>>([&](auto done) {
            service->queryRecords(kZone, QStringLiteral("FavoriteItem"), nullptr, done);
        });
        QVERIFY(answer && answer->ok());
        QVERIFY(await<CloudResult<CloudModifyOutcome>>([&](auto done) {
                    service->modifyRecords(kZone, {item(QStringLiteral("A"))}, {}, CloudSavePolicy::ifServerRecordUnchanged,
                                           nullptr, done);
                })->ok());
        QVERIFY(!server.requests.isEmpty());
        for (const Request& request : server.requests) {
            // Basic credentials, the Base64 of alice:pw, must appear on every request, probes
            // included.
            QCOMPARE(request.headers.value("authorization"), QByteArray("Basic ") + QByteArray("alice:pw").toBase64());
            if (request.method == "PROPFIND") {
                QVERIFY(request.headers.value("content-type").startsWith("application/xml"));
                QCOMPARE(request.headers.value("depth"), QByteArray("1"));
            }
        }
        // Only record A is written; probe PUTs are not counted here.
        QCOMPARE(count(server.requests, "PUT"), 1);
    }

    // A redirect is a configuration error; nothing is followed, so a PUT
    // never turns into a GET.
    void redirectsAreNotFollowed() {
        // There is no honouringProbes here, so the first PUT is the probe and it gets the 301.
        FakeDavServer server([](const Request& r) {
            if (r.method == "PUT") {
                return Response{301, {{"Location", "http://127.0.0.1:1/elsewhere/"}}, {}};
            }
            return Response{201, {}, {}};
        });
        const auto service = serviceFor(server.url(), cacheFile());
        const auto saved = await<CloudResult<CloudModifyOutcome>>([&](auto done) {
            service->modifyRecords(kZone, {item(QStringLiteral("A"))}, {}, CloudSavePolicy::ifServerRecordUnchanged,
                                   nullptr, done);
        });
        QVERIFY(saved && !saved->ok());
        QCOMPARE(saved->error().code(), CloudError::Code::invalidConfiguration);
        // The error names where the redirect led, taken from Location.
        QVERIFY(saved->error().description().contains(QStringLiteral("elsewhere")));
        // The first PUT (the check of conditional writes) got the redirect:
        // nothing was sent after it.
        QCOMPARE(countWithProbes(server.requests, "GET"), 0);
        QCOMPARE(countWithProbes(server.requests, "PUT"), 1);
    }

    // The Location of a redirect reaches the status line: one short line.
    void aRedirectsLocationIsShownShortOnOneLine() {
        // Markup, a tab and a terminal escape, then 5000 letters. The shown text must be cut
        // short, drop the control characters and keep the markup as plain characters.
        const QByteArray location = "<img src=\"http://127.0.0.1:1/x.png\">\t\x1b[2J" + QByteArray(5000, 'a');
        // Every request gets the redirect, whatever its method.
        FakeDavServer server([&](const Request&) { return Response{302, {{"Location", location}}, {}}; });
        const auto service = serviceFor(server.url(), cacheFile());
        const auto status = await<CloudResult<CloudAccountStatus>>([&](auto done) { service->accountStatus(nullptr, done); });
        QVERIFY(status && !status->ok());
        const QString shown = status->error().description();
        // The 5000-letter Location must not come through whole.
        QVERIFY2(shown.size() < 400, qPrintable(QString::number(shown.size())));
        for (const QChar c : shown) {
            QVERIFY(c.category() != QChar::Other_Control);
        }
        QVERIFY(shown.contains(QStringLiteral("<img src=")));  // as text: the window draws it plain
    }

    void busyAnswersAreRetried_data() {
        QTest::addColumn<int>("busy");  // how many 503 come first
        QTest::addColumn<bool>("saved");
        QTest::newRow("twice busy, then saved") << 2 << true;
        // Ten refusals outlast the retries, so the record fails.
        QTest::newRow("busy beyond the retries") << 10 << false;
    }

    void busyAnswersAreRetried() {
        QFETCH(int, busy);
        QFETCH(bool, saved);
        int left = busy;
        // honouringProbes answers probe requests before this handler sees them, so left counts
        // only record PUTs.
        FakeDavServer server(honouringProbes([&left](const Request& r) {
            if (r.method == "PUT" && left > 0) {
                --left;
                // Retry-After 0 asks for an immediate retry.
                return Response{503, {{"Retry-After", "0"}}, {}};
            }
            if (r.method == "PUT") {
                return Response{201, {{"ETag", "\"v1\""}}, {}};
            }
            return Response{201, {}, {}};
        }));
        const auto service = serviceFor(server.url(), cacheFile());
        const auto outcome = await<CloudResult<CloudModifyOutcome>>([&](auto done) {
            service->modifyRecords(kZone, {item(QStringLiteral("A"))}, {}, CloudSavePolicy::ifServerRecordUnchanged,
                                   nullptr, done);
        });
        // The call as a whole succeeds even when the record fails, because failure is reported per
        // record in failed.
        QVERIFY(outcome && outcome->ok());
        QCOMPARE(outcome->value().saved.size(), saved ? 1 : 0);
        QCOMPARE(outcome->value().failed.size(), saved ? 0 : 1);
        // Example: busy 2 gives 3 record PUTs (two refused, one saved). Busy 10 gives the first
        // try plus kMaxRetries retries, all of them refused.
        QCOMPARE(count(server.requests, "PUT"), saved ? busy + 1 : WebDavClient::kMaxRetries + 1);
    }

    // A server that ignores If-None-Match / If-Match would lose favourites;
    // it is refused with a clear error before the first record is written
    // (also when that write comes before any full run), and the probe file
    // is removed.
    void serversIgnoringConditionsAreRefused_data() {
        QTest::addColumn<bool>("fromASave");
        QTest::newRow("at the start of a full run") << false;
        QTest::newRow("at the first save") << true;
    }

    void serversIgnoringConditionsAreRefused() {
        QFETCH(bool, fromASave);
        // Every request gets 201, so even the probe's second create succeeds and the server
        // ignores conditions.
        FakeDavServer server([](const Request&) { return Response{201, {}, {}}; });
        const auto service = serviceFor(server.url(), cacheFile());
        std::optional<CloudError> error;
        if (fromASave) {
            const auto saved = await<CloudResult<CloudModifyOutcome>>([&](auto done) {
                service->modifyRecords(kZone, {item(QStringLiteral("A"))}, {}, CloudSavePolicy::ifServerRecordUnchanged,
                                       nullptr, done);
            });
            QVERIFY(saved && !saved->ok());
            error = saved->error();
        } else {
            // saveZone reports through a CloudStatus that holds an error when set, so **zone is
            // the error itself.
            const auto zone = await<CloudStatus>([&](auto done) { service->saveZone(kZone, nullptr, done); });
            QVERIFY(zone && *zone);
            error = **zone;
        }
        QCOMPARE(error->code(), CloudError::Code::unsupportedServer);
        // The user-facing description must contain this fixed phrase.
        QVERIFY(error->description().contains(QStringLiteral("条件写入")));
        // No record was written, only the probe.
        QCOMPARE(count(server.requests, "PUT"), 0);
        QCOMPARE(countWithProbes(server.requests, "DELETE"), 1);
        // The probe's DELETE is the final request.
        QVERIFY(server.requests.last().path.contains(".probe-"));
    }

    // A weak ETag is never sent: the record is read again for a strong one,
    // and without one the save is that record's failure.
    void weakEtagsAreNeverSent() {
        // GET serves a readable record, and only its ETag is weak.
        const QByteArray body = item(QStringLiteral("A")).toFileData();
        FakeDavServer server(honouringProbes([&](const Request& r) {
            if (r.method == "PROPFIND") {
                // The listing gives A a weak ETag, and so does the GET the client makes to look
                // for a strong one.
                return Response{207, {}, listing(r.path, {{"A.json", "W/\"weak\""}})};
            }
            if (r.method == "GET") {
                return Response{200, {{"ETag", "W/\"weak\""}}, body};
            }
            return Response{201, {}, {}};
        }));
        const auto service = serviceFor(server.url(), cacheFile());
        const auto listed = await<CloudResult<QList<CloudQueryEntry>>>([&](auto done) {
            service->queryRecords(kZone, QStringLiteral("FavoriteItem"), nullptr, done);
        });
        QVERIFY(listed && listed->ok());
        QCOMPARE(listed->value().size(), 1);
        CloudRecord changed = item(QStringLiteral("A"));
        changed.fields.insert(QStringLiteral("sortOrder"), CloudValue::int64(2));
        const auto outcome = await<CloudResult<CloudModifyOutcome>>([&](auto done) {
            // ifServerRecordUnchanged needs A's server ETag. With only weak ones at hand, A fails
            // and is never written.
            service->modifyRecords(kZone, {changed}, {}, CloudSavePolicy::ifServerRecordUnchanged, nullptr, done);
        });
        QVERIFY(outcome && outcome->ok());
        QCOMPARE(outcome->value().failed, QList<QString>{QStringLiteral("A")});
        QCOMPARE(count(server.requests, "PUT"), 0);
        for (const Request& request : server.requests) {
            QVERIFY(!request.headers.value("if-match").startsWith("W/"));
        }
    }

    // A listing the client cannot read fails the query with a clear error.
    void unreadableListings() {
        // Answers 207 with a body that is not XML.
        FakeDavServer server([](const Request&) { return Response{207, {}, "<not xml"}; });
        const auto service = serviceFor(server.url(), cacheFile());
        const auto listed = await<CloudResult<QList<CloudQueryEntry>>>([&](auto done) {
            service->queryRecords(kZone, QStringLiteral("FavoriteItem"), nullptr, done);
        });
        QVERIFY(listed && !listed->ok());
        // A listing that cannot be parsed is reported as serverError.
        QCOMPARE(listed->error().code(), CloudError::Code::serverError);
    }
};

QTEST_GUILESS_MAIN(TestWebDavQuirks)
#include "tst_webdavquirks.moc"
