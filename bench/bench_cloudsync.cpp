// A full favourite cloud sync against Apache httpd (mod_dav) on loopback:
// 450 records (3 categories, 447 favourites of text clips) to a new account,
// and the same run again with nothing changed (the next process, with the
// cache of versions the first one kept). Counters: the HTTP requests and
// bytes of one run.
#include "BenchMain.h"
#include "WebDavTestServer.h"
#include "capture/ContentHasher.h"
#include "cloud/WebDavCloudRecordService.h"
#include "favorites/FavoriteCloudSync.h"
#include "favorites/FavoriteStore.h"
#include "favorites/FavoriteStoreMigration.h"
#include "store/ClipStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>

#include <chrono>

using namespace tessik;

namespace {

const QString kUser = QStringLiteral("bench");
const QString kPassword = QStringLiteral("bench-password");
constexpr int kFavorites = 447;  // with the 3 default categories: 450 records

struct Fixture {
    QTemporaryDir dir;
    std::shared_ptr<ClipStore> store;
    WebDavTestServer server{WebDavTestServer::Kind::apache};

    // Every favourite goes into the default categories that the migration provides. All 447
    // insert-and-favourite pairs run inside one write call on the store's queue.
    Fixture() {
        QList<Migration> later;
        FavoriteStoreMigration::registerV2(later);
        store = std::make_shared<ClipStore>(dir.filePath(QStringLiteral("clips.sqlite")), 1000, later);
        const QList<FavoriteCategory> categories = store->favorites().fetchCategories();
        store->dbQueue().write([&](sqlite::Connection&) {
            for (int i = 0; i < kFavorites; ++i) {
                const QString text = QStringLiteral("收藏 %1: ").arg(i) + QString(160, QLatin1Char('x'));
                const ClipItem clip{QUuid::createUuid(), 1'765'000'000.0 + i, QStringLiteral("BENCH"),
                                    ContentType::plainText, text, std::nullopt, std::nullopt, std::nullopt,
                                    std::nullopt, std::nullopt, false, ContentHasher::hash(text),
                                    text.toUtf8().size()};
                store->insert(clip);
                // The favourites are spread over the categories in turn. With the 3 default
                // categories, each gets 149.
                store->favorites().addClip(clip, categories.at(i % categories.size()).id);
            }
        });
    }

    QString cacheFile() const { return dir.filePath(QStringLiteral("cloud-cache.json")); }

    // Deletes the account's tessik folder on the server and the local version cache, so the next
    // run() treats the server as a new, empty account.
    void emptyServer() {
        QDir(server.userFolder() + QStringLiteral("tessik")).removeRecursively();
        QFile::remove(cacheFile());
    }

    // One full run with a new service (a new process); its traffic.
    struct Outcome {
        double seconds = 0;
        WebDavClient::Traffic traffic;
        QString status;
    };
    // Builds a new service for each run, as a new process would. Only the cache file and the store
    // carry over from one run to the next.
    Outcome run() {
        const QUrl url = server.url();
        auto service = std::make_shared<WebDavCloudRecordService>(
            [url](std::function<void(CloudResult<std::optional<CloudCredentials>>)> done) {
                done(std::optional(CloudCredentials{url, kUser, kPassword}));
            },
            cacheFile());
        FavoriteCloudSync sync(service);
        sync.configure(&store->favorites(), store);
        QEventLoop loop;
        // Connected before syncNow, so the runFinished that ends the run quits this loop.
        QObject::connect(&sync, &FavoriteCloudSync::runFinished, &loop, &QEventLoop::quit);
        QElapsedTimer clock;
        clock.start();
        sync.syncNow();
        loop.exec();
        return {clock.nsecsElapsed() / 1e9, service->client().traffic(), sync.statusText()};
    }
};

Fixture* fixture = nullptr;

// Reports the total traffic of the run, plus bytes_sent on its own to show how much of it was
// upload.
void report(benchmark::State& state, const Fixture::Outcome& outcome) {
    state.SetIterationTime(outcome.seconds);
    state.counters["requests"] = static_cast<double>(outcome.traffic.requests);
    state.counters["bytes"] = static_cast<double>(outcome.traffic.bytesSent + outcome.traffic.bytesReceived);
    state.counters["bytes_sent"] = static_cast<double>(outcome.traffic.bytesSent);
    if (outcome.status != FavoriteCloudSync::kStatusSynced) {
        state.SkipWithError(qPrintable(outcome.status));
    }
}

void BM_FullRunNewAccount(benchmark::State& state) {
    for (auto _ : state) {
        // Emptying the server before each iteration makes every iteration a full upload to a new
        // account.
        state.PauseTiming();
        fixture->emptyServer();
        state.ResumeTiming();
        report(state, fixture->run());
    }
}
BENCHMARK(BM_FullRunNewAccount)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FullRunNothingChanged(benchmark::State& state) {
    fixture->emptyServer();
    // This run fills the server and the cache, so the five measured runs that follow find nothing
    // changed. Its outcome is not checked.
    fixture->run();  // the first run, not measured
    for (auto _ : state) {
        report(state, fixture->run());
    }
}
BENCHMARK(BM_FullRunNothingChanged)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    PrivateXdgFolders folders;
    QCoreApplication app(argc, argv);
    Fixture shared;
    QString error;
    // The fixture's store and favourites are built before the server starts. A server that fails
    // to start ends the program with code 1.
    if (!shared.server.start(kUser, kPassword, &error)) {
        std::fprintf(stderr, "bench_cloudsync: %s\n", qPrintable(error));
        return 1;
    }
    fixture = &shared;
    return runBenchmarks(argc, argv);
}
