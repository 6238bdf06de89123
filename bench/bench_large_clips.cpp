// Large clips and long histories.
//
// - Window/short, Window/long: tessik-ui-tool fills a private history with
//   200 short texts or 200 texts of 1 MB and shows the window on a private
//   Xvfb; reported: process start to first frame (wall and CPU) and resident
//   memory with the window shown.
// - Copy80MB: an 80 MB text copied by another program, captured with the
//   processing on a capture thread as the application runs it; reported:
//   time from the read to the stored clip, the longest gap between ticks of
//   a 2 ms timer on the main thread meanwhile, and peak resident memory above
//   the idle process (the 80 MB read into this process included).
// - Copy80MB_App: the same copy with the application's controller on the
//   main thread (200 short clips listed): until the list shows the new clip
//   with its length counted; reported: that time and the longest stall.
// - Search: 1,000 clips of 1 MB; a search that must read every text (the
//   needle is at the end of the oldest clip) and one that matches early.
//
// The window benchmarks need Xvfb and tessik-ui-tool beside this program.
#include "BenchMain.h"
#include "ProcessMemory.h"
#include "XvfbServer.h"
#include "app/IOSAppState.h"
#include "capture/ClipCaptureService.h"
#include "capture/ContentHasher.h"
#include "favorites/FavoriteStoreMigration.h"
#include "platform/InMemoryPasteboard.h"
#include "platform/NotificationCenter.h"
#include "store/ClipStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <memory>

using namespace tessik;
using namespace tessik::testing;

namespace {

QString g_display;

QByteArray logText(qsizetype bytes, int seed) {
    QByteArray text;
    text.reserve(bytes);
    for (int line = 0; text.size() < bytes; ++line) {
        text += QByteArrayLiteral("2026-12-13 02:00:00 INFO worker-") + QByteArray::number(seed) +
                QByteArrayLiteral(" request ") + QByteArray::number(line) +
                QByteArrayLiteral(" handled in 12 ms\n");
    }
    text.truncate(bytes);
    return text;
}

double number(const QString& output, const QString& label) {
    const QRegularExpression pattern(QRegularExpression::escape(label) + QStringLiteral(": ([0-9.]+)"));
    return pattern.match(output).captured(1).toDouble();
}

void window(benchmark::State& state, const QStringList& fixture) {
    const QString tool = QCoreApplication::applicationDirPath() + QStringLiteral("/tessik-ui-tool");
    if (g_display.isEmpty() || !QFile::exists(tool)) {
        state.SkipWithError("no Xvfb or no tessik-ui-tool");
        return;
    }
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("DISPLAY"), g_display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    const auto run = [&](const QStringList& args) {
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(tool, args);
        process.waitForFinished(300000);
        return QString::fromUtf8(process.readAllStandardOutput());
    };
    run(QStringList{QStringLiteral("fixture")} + fixture);
    double wall = 0, cpu = 0, rss = 0;
    int runs = 0;
    for (auto _ : state) {
        const QString out = run({QStringLiteral("measure"), QStringLiteral("--start-only")});
        wall += number(out, QStringLiteral("process start to first frame"));
        cpu += number(out, QStringLiteral("CPU time to first frame"));
        rss += number(out, QStringLiteral("resident memory with the window shown (tablet layout)"));
        ++runs;
    }
    state.counters["first_frame_ms"] = wall / runs;
    state.counters["first_frame_cpu_ms"] = cpu / runs;
    state.counters["rss_MB"] = rss / runs;
}

void BM_Window_Short200(benchmark::State& state) {
    window(state, {QStringLiteral("--extra"), QStringLiteral("200")});
}
BENCHMARK(BM_Window_Short200)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_Window_Long200x1MB(benchmark::State& state) {
    window(state, {QStringLiteral("--long"), QStringLiteral("200")});
}
BENCHMARK(BM_Window_Long200x1MB)->Iterations(3)->Unit(benchmark::kMillisecond);

// Watches the main thread: the longest gap between ticks of a 2 ms timer
// from start() to stop().
class StallWatch {
public:
    StallWatch() {
        m_beat.setInterval(2);
        QObject::connect(&m_beat, &QTimer::timeout, [this] {
            const qint64 at = m_clock.nsecsElapsed();
            m_longest = std::max(m_longest, at - m_last);
            m_last = at;
        });
    }
    void start() {
        m_clock.start();
        m_beat.start();
    }
    // Milliseconds: the time since start() and the longest stall.
    std::pair<double, double> stop() {
        const qint64 elapsed = m_clock.nsecsElapsed();
        m_beat.stop();
        m_longest = std::max(m_longest, elapsed - m_last);
        return {static_cast<double>(elapsed) / 1e6, static_cast<double>(m_longest) / 1e6};
    }

private:
    QElapsedTimer m_clock;
    QTimer m_beat;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

// What another program's 80 MB copy puts into this process.
InMemoryPasteboard::Content largeCopy(int seed) {
    return InMemoryPasteboard::Content{
        {PasteboardItem{{PasteboardType::utf8PlainText, logText(80'000'000, seed)}}}, {}, std::nullopt};
}

void BM_Copy80MB(benchmark::State& state) {
    QTemporaryDir dir;
    QThread worker;
    worker.start();
    double stored = 0, stall = 0, peak = 0;
    int runs = 0;
    for (auto _ : state) {
        auto store = std::make_shared<ClipStore>(dir.filePath(QStringLiteral("clips-%1.sqlite").arg(runs)), 500);
        InMemoryPasteboard board;
        ClipCaptureService service(store, board, 0.35, dir.path(), nullptr, &worker);
        bool done = false;
        QObject::connect(&service, &ClipCaptureService::captureDone, [&] { done = true; });
        service.start();
        QCoreApplication::processEvents();
        const double idle = statusMegabytes("VmRSS:");
        resetPeak();

        board.copyFromOtherProgram(largeCopy(runs));
        StallWatch watch;
        watch.start();
        service.monitor().poll();  // the read, on this (the main) thread
        while (!done) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }
        const auto [elapsed, longest] = watch.stop();
        stored += elapsed;
        stall += longest;
        peak += statusMegabytes("VmHWM:") - idle;
        ++runs;
        if (store->fetchRecent(1).size() != 1) {
            state.SkipWithError("not stored");
        }
    }
    worker.quit();
    worker.wait();
    state.counters["stored_ms"] = stored / runs;
    state.counters["longest_main_stall_ms"] = stall / runs;
    state.counters["peak_rss_above_idle_MB"] = peak / runs;
}
BENCHMARK(BM_Copy80MB)->Iterations(3)->Unit(benchmark::kMillisecond);

// The same copy with the application's controller on the main thread, over
// a history of 200 short clips: capture, then the history list reloaded
// and the new clip's length counted, as the window shows it.
void BM_Copy80MB_App(benchmark::State& state) {
    QTemporaryDir dir;
    QThread worker;
    worker.start();
    double shown = 0, stall = 0;
    int runs = 0;
    for (auto _ : state) {
        QList<Migration> later;
        FavoriteStoreMigration::registerV2(later);
        auto store = std::make_shared<ClipStore>(dir.filePath(QStringLiteral("app-%1.sqlite").arg(runs)), 500, later);
        for (int i = 0; i < 200; ++i) {
            const QString text = QStringLiteral("short clip %1").arg(i);
            store->upsertFromSync(ClipItem{QUuid::createUuid(), 1000.0 + i, QStringLiteral("BENCH"),
                                           ContentType::plainText, text, std::nullopt, std::nullopt,
                                           std::nullopt, std::nullopt, std::nullopt, false,
                                           ContentHasher::hash(text), text.size()});
        }
        InMemoryPasteboard board;
        IOSAppState::Options options;
        options.pasteboard = &board;
        options.attachmentsDir = dir.filePath(QStringLiteral("attachments"));
        options.captureThread = &worker;
        IOSAppState controller(store, options);
        QCoreApplication::processEvents();

        board.copyFromOtherProgram(largeCopy(runs));
        StallWatch watch;
        watch.start();
        controller.captureService()->monitor().poll();
        const auto listed = [&] {
            const QList<ClipItem>& clips = controller.clips();
            return !clips.isEmpty() && clips.first().byteSize == 80'000'000 &&
                   clips.first().wholeTextLength.value_or(0) > 0;
        };
        while (!listed()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }
        const auto [elapsed, longest] = watch.stop();
        shown += elapsed;
        stall += longest;
        ++runs;
    }
    worker.quit();
    worker.wait();
    state.counters["listed_ms"] = shown / runs;
    state.counters["longest_main_stall_ms"] = stall / runs;
}
BENCHMARK(BM_Copy80MB_App)->Iterations(3)->Unit(benchmark::kMillisecond);

class LongHistory {
public:
    ClipStore& store() {
        if (!m_store) {
            m_store = std::make_unique<ClipStore>(m_dir.filePath(QStringLiteral("clips.sqlite")), 1000);
            for (int i = 0; i < 1000; ++i) {
                QString text = QString::fromLatin1(logText(1'000'000, i));
                if (i == 0) {
                    text += QStringLiteral(" needle-at-the-end");
                }
                ClipItem item;
                item.id = QUuid::createUuid();
                item.createdAt = 1000.0 + i;
                item.deviceId = QStringLiteral("BENCH");
                item.plainText = text;
                item.contentHash = ContentHasher::hash(text);
                item.byteSize = text.size();
                m_store->upsertFromSync(item);
            }
        }
        return *m_store;
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<ClipStore> m_store;
};

LongHistory& longHistory() {
    static LongHistory history;
    return history;
}

void BM_Search1000x1MB_Everything(benchmark::State& state) {
    ClipStore& store = longHistory().store();
    for (auto _ : state) {
        const QList<ClipItem> found = store.searchPreviews(QStringLiteral("needle-at-the-end"), 200);
        if (found.size() != 1) {
            state.SkipWithError("needle not found");
        }
    }
}
BENCHMARK(BM_Search1000x1MB_Everything)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_Search1000x1MB_Common(benchmark::State& state) {
    ClipStore& store = longHistory().store();
    for (auto _ : state) {
        benchmark::DoNotOptimize(store.searchPreviews(QStringLiteral("handled in"), 200));
    }
}
BENCHMARK(BM_Search1000x1MB_Common)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_ListPreviews1000x1MB(benchmark::State& state) {
    ClipStore& store = longHistory().store();
    for (auto _ : state) {
        benchmark::DoNotOptimize(store.fetchRecentPreviews(200));
    }
}
BENCHMARK(BM_ListPreviews1000x1MB)->Unit(benchmark::kMillisecond)->MinTime(2);

} // namespace

int main(int argc, char** argv) {
    PrivateXdgFolders folders;
    XvfbServer xvfb;
    if (xvfb.start()) {
        g_display = xvfb.display();
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int result = 0;
    {
        QGuiApplication app(argc, argv);
        NotificationCenter::defaultCenter();
        result = runBenchmarks(argc, argv);
    }
    xvfb.stop();
    return result;
}
