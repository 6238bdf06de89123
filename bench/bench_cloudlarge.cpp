// Full favourite cloud runs at scale, with the longest main-thread stall:
// 300 favourites of 1 MB each through Apache httpd (mod_dav) to a second
// device's first run and its rerun in a new process with nothing changed,
// and 3,000 records from a server that answers each request after 80 ms
// (tests/fixtures/webdav/hostile_dav.py --mode latency).
#include "BenchMain.h"
#include "HostileDavServer.h"
#include "WebDavTestServer.h"
#include "capture/ContentHasher.h"
#include "cloud/WebDavCloudRecordService.h"
#include "favorites/FavoriteCloudRecords.h"
#include "favorites/FavoriteCloudSync.h"
#include "favorites/FavoriteStore.h"
#include "favorites/FavoriteStoreMigration.h"
#include "store/ClipStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <ctime>

using namespace tessik;

namespace {

const QString kUser = QStringLiteral("bench");
const QString kPassword = QStringLiteral("bench-password");

// Each device's store is opened with the favourites migration registered, so the favourite tables
// that FavoriteCloudSync reads and writes exist in it.
std::shared_ptr<ClipStore> openStore(const QString& path) {
    QList<Migration> later;
    FavoriteStoreMigration::registerV2(later);
    return std::make_shared<ClipStore>(path, 1000, later);
}

// A device: its store and its cache file.
struct Device {
    std::shared_ptr<ClipStore> store;
    QString cacheFile;
};

// Returns the CPU time of the calling thread alone, in nanoseconds. This lets a stall be split
// into time the main thread spent computing and time it spent blocked. With tv_sec 2 and tv_nsec
// 500 it returns 2,000,000,500.
qint64 threadCpuNs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

struct Outcome {
    double seconds = 0;
    double longestStallMs = 0;
    double longestStallCpuMs = 0;
    WebDavClient::Traffic traffic;
    QString status;
};

// One full run in a new service (a new process), with a 5 ms timer on the
// main thread measuring the longest gap between its ticks.
Outcome fullRun(Device& device, const QUrl& url) {
    // The credentials callback answers at once with the server's URL and the bench account. The
    // device's own cache file is passed to every new service, so a later run starts from what
    // earlier runs of that device kept there.
    auto service = std::make_shared<WebDavCloudRecordService>(
        [url](std::function<void(CloudResult<std::optional<CloudCredentials>>)> done) {
            done(std::optional(CloudCredentials{url, kUser, kPassword}));
        },
        device.cacheFile);
    FavoriteCloudSync sync(service);
    sync.configure(&device.store->favorites(), device.store);
    QEventLoop loop;
    // The loop is connected to runFinished before syncNow starts the run, so loop.exec() returns
    // once that signal fires.
    QObject::connect(&sync, &FavoriteCloudSync::runFinished, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    QElapsedTimer sinceTick;
    qint64 longest = 0;
    qint64 longestCpu = 0;  // what the main thread itself computed in that gap
    qint64 cpuAtTick = threadCpuNs();
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    // Each tick measures the wall gap since the previous tick. Only when that gap is a new maximum
    // does it also record the thread CPU spent in it. cpuAtTick advances on every tick, so the CPU
    // figure always belongs to the same gap as the wall figure.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 gap = sinceTick.nsecsElapsed();
        const qint64 cpu = threadCpuNs();
        if (gap > longest) {
            longest = gap;
            longestCpu = cpu - cpuAtTick;
        }
        cpuAtTick = cpu;
        sinceTick.restart();
    });
    clock.start();
    sinceTick.start();
    ticker.start(5);
    sync.syncNow();
    loop.exec();
    ticker.stop();
    // The time after the last tick counts as a gap too, so a stall lasting until the run finished
    // is not lost.
    longest = std::max(longest, sinceTick.nsecsElapsed());
    // The 5 ms timer interval is taken off the longest wall gap, so an undisturbed loop reports
    // about 0. A 47 ms gap reports a 42 ms stall. The CPU figure is not reduced.
    return {clock.nsecsElapsed() / 1e9, longest / 1e6 - 5.0, longestCpu / 1e6, service->client().traffic(),
            sync.statusText()};
}

void report(benchmark::State& state, const Outcome& outcome) {
    state.SetIterationTime(outcome.seconds);
    state.counters["stall_ms"] = outcome.longestStallMs;
    state.counters["stall_cpu_ms"] = outcome.longestStallCpuMs;
    state.counters["requests"] = static_cast<double>(outcome.traffic.requests);
    state.counters["bytes"] = static_cast<double>(outcome.traffic.bytesSent + outcome.traffic.bytesReceived);
    // Any status other than synced marks the benchmark as failed, with that status as its message.
    if (outcome.status != FavoriteCloudSync::kStatusSynced) {
        state.SkipWithError(qPrintable(outcome.status));
    }
}

struct LargeFixture {
    static constexpr int kFavorites = 300;
    QTemporaryDir dir;
    WebDavTestServer server{WebDavTestServer::Kind::apache};
    Device first;
    Device second;

    // Starts the Apache server and fills the first device with 300 favourites. It then uploads
    // them in one full run, leaving the second device empty so that its first run downloads
    // everything.
    bool start(QString* error) {
        if (!server.start(kUser, kPassword, error)) {
            return false;
        }
        first = {openStore(dir.filePath(QStringLiteral("first.sqlite"))), dir.filePath(QStringLiteral("first-cache.json"))};
        second = {openStore(dir.filePath(QStringLiteral("second.sqlite"))), dir.filePath(QStringLiteral("second-cache.json"))};
        const QList<FavoriteCategory> categories = first.store->favorites().fetchCategories();
        // Each text is this filler plus a short prefix. For i = 299 the prefix "收藏 299 " has 7
        // characters, so the text has 1,048,567 characters and 1,048,571 UTF-8 bytes, since each
        // of the two CJK characters takes 3 bytes.
        const QString filler(1024 * 1024 - 16, QLatin1Char('x'));
        for (int i = 0; i < kFavorites; ++i) {
            const QString text = QStringLiteral("收藏 %1 ").arg(i) + filler;
            const ClipItem clip{QUuid::createUuid(), 1'765'000'000.0 + i, QStringLiteral("BENCH"),
                                ContentType::plainText, text, std::nullopt, std::nullopt, std::nullopt,
                                std::nullopt, std::nullopt, false, ContentHasher::hash(text),
                                text.toUtf8().size()};
            first.store->insert(clip);
            // i % categories.size() spreads the favourites over the categories in turn.
            first.store->favorites().addClip(clip, categories.at(i % categories.size()).id);
        }
        const Outcome upload = fullRun(first, server.url());
        // A failed upload is reported through error, and main then ends the program before any
        // benchmark runs.
        if (upload.status != FavoriteCloudSync::kStatusSynced) {
            *error = upload.status;
            return false;
        }
        return true;
    }
};

// Set by main only after start() succeeded; the first two benchmarks dereference it.
LargeFixture* large = nullptr;

void BM_LargeFirstRun(benchmark::State& state) {
    for (auto _ : state) {
        report(state, fullRun(large->second, large->server.url()));
    }
}
BENCHMARK(BM_LargeFirstRun)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// The same call as the first run. It finds nothing changed only because it follows
// BM_LargeFirstRun on the same second device, store and cache file.
void BM_LargeRerunNothingChanged(benchmark::State& state) {
    for (auto _ : state) {
        report(state, fullRun(large->second, large->server.url()));
    }
}
BENCHMARK(BM_LargeRerunNothingChanged)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ThousandsOfRecordsAt80ms(benchmark::State& state) {
    // Each iteration seeds a new server with 3,000 category records and builds a new device, so
    // every iteration downloads all of them through the 80 ms latency.
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        HostileDavServer server;
        for (int i = 0; i < 3000; ++i) {
            server.seed(FavoriteCloudSync::kZoneName,
                        FavoriteCloudRecords::fromCategory(FavoriteCategory{
                            QUuid::createUuid(), QStringLiteral("remote %1").arg(i), QStringLiteral("folder.fill"), i, 1e9}));
        }
        if (!server.start(QStringLiteral("latency"))) {
            state.SkipWithError("hostile_dav.py did not start");
            return;
        }
        Device device{openStore(dir.filePath(QStringLiteral("clips.sqlite"))), dir.filePath(QStringLiteral("cache.json"))};
        state.ResumeTiming();
        report(state, fullRun(device, server.url()));
    }
}
BENCHMARK(BM_ThousandsOfRecordsAt80ms)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    PrivateXdgFolders folders;
    QCoreApplication app(argc, argv);
    LargeFixture fixture;
    QString error;
    // A server that does not start, or an upload that does not reach synced, ends the program with
    // code 1.
    if (!fixture.start(&error)) {
        std::fprintf(stderr, "bench_cloudlarge: %s\n", qPrintable(error));
        return 1;
    }
    large = &fixture;
    return runBenchmarks(argc, argv);
}
