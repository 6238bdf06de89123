// Copy-to-stored latency: from the moment another program copies to the
// moment the clip is in the history.
//
// - InProcessSignalled: the capture service over a pasteboard that signals
//   its changes (as QClipboard does on X11), timed from the change to the
//   stored clip: the event loop's turn, the read, persistence and the insert.
// - X11InProcess: the same service over the real clipboard of a private
//   Xvfb; xclip copies (its start-up included).
// - X11ThroughCli: tessik --headless on that Xvfb; xclip copies and
//   tessik-cli list reads the history until the text is there (each read a
//   whole CLI run, as a script would see it).
//
// - WaylandInProcess: the service over the clipboard worker's own
//   data-control connection to a headless sway; wl-copy copies.
// - WaylandThroughCli: tessik --headless on that sway; wl-copy copies and
//   tessik-cli list reads back. Also reports the resident memory of
//   tessik --headless (rss_mib) and its CPU use over 10 idle seconds
//   (idle_cpu_pct).
//
// Each benchmark reports the median of its iterations as median_ms. The
// X11 ones need Xvfb and xclip, the Wayland ones sway and wl-clipboard, and
// tessik and tessik-cli beside this program.
#include "BenchMain.h"
#include "WaylandCompositor.h"
#include "XvfbServer.h"
#include "capture/ClipCaptureService.h"
#include "clipboard/ClipboardWorker.h"
#include "platform/InMemoryPasteboard.h"
#include "platform/WorkerPasteboard.h"
#include "store/ClipStore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <unistd.h>
#include <memory>
#include <vector>

using namespace tessik;
using Content = InMemoryPasteboard::Content;

namespace {

QString g_display;  // the private Xvfb, when one runs
WaylandCompositor* g_sway = nullptr;  // the private sway, when one runs

double medianMs(std::vector<double> seconds) {
    if (seconds.empty()) {
        return 0;
    }
    std::sort(seconds.begin(), seconds.end());
    return seconds[seconds.size() / 2] * 1000;
}

// Runs the event loop until `recorded` becomes true or `timeoutMs` passes.
bool spinUntil(const bool& recorded, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!recorded && timer.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return recorded;
}

QString probe(const char* kind, int n) {
    return QStringLiteral("%1 probe %2 %3").arg(QLatin1String(kind)).arg(n).arg(QDateTime::currentMSecsSinceEpoch());
}

void BM_CopyToStoredInProcessSignalled(benchmark::State& state) {
    QTemporaryDir dir;
    auto store = std::make_shared<ClipStore>(dir.filePath(QStringLiteral("clips.sqlite")), 1000);
    InMemoryPasteboard pasteboard;
    pasteboard.setSignalsChanges(true);
    ClipCaptureService service(store, pasteboard, 0.35, dir.path());
    bool recorded = false;
    QObject::connect(&service, &ClipCaptureService::clipRecorded, [&] { recorded = true; });
    service.start();
    std::vector<double> times;
    int n = 0;
    for (auto _ : state) {
        recorded = false;
        const QByteArray text = probe("in-process", n++).toUtf8();
        QElapsedTimer timer;
        timer.start();
        pasteboard.copyFromOtherProgram(Content{{PasteboardItem{{PasteboardType::utf8PlainText, text}}}, {}, std::nullopt});
        if (!spinUntil(recorded, 5000)) {
            state.SkipWithError("a copy was not recorded within 5 s");
            break;
        }
        times.push_back(timer.nsecsElapsed() / 1e9);
        state.SetIterationTime(times.back());
    }
    state.counters["median_ms"] = medianMs(times);
}
BENCHMARK(BM_CopyToStoredInProcessSignalled)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);

// Starts xclip serving `text` as the clipboard until the next owner comes.
std::unique_ptr<QProcess> xclipCopy(const QString& text) {
    auto xclip = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), g_display);
    xclip->setProcessEnvironment(env);
    xclip->setStandardOutputFile(QProcess::nullDevice());
    xclip->setStandardErrorFile(QProcess::nullDevice());
    xclip->start(QStringLiteral("xclip"), {QStringLiteral("-quiet"), QStringLiteral("-selection"),
                                          QStringLiteral("clipboard")});
    xclip->waitForStarted(5000);
    xclip->write(text.toUtf8());
    xclip->waitForBytesWritten(5000);
    xclip->closeWriteChannel();
    return xclip;
}

// Starts wl-copy serving `text` on the private sway until the next copy.
std::unique_ptr<QProcess> wlCopy(const QString& text) {
    auto copy = std::make_unique<QProcess>();
    copy->setProcessEnvironment(g_sway->environment());
    copy->setStandardOutputFile(QProcess::nullDevice());
    copy->setStandardErrorFile(QProcess::nullDevice());
    copy->start(QStringLiteral("wl-copy"), {QStringLiteral("--foreground"), QStringLiteral("--"), text});
    copy->waitForStarted(5000);
    return copy;
}

void stopProcess(QProcess& process) {
    if (process.state() != QProcess::NotRunning) {
        process.terminate();  // by its PID
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
}

using Copier = std::unique_ptr<QProcess> (*)(const QString&);

// The capture service over `pasteboard`; `copy` makes each copy.
void copyToStoredInProcess(benchmark::State& state, Pasteboard& pasteboard, Copier copy, const char* kind) {
    QTemporaryDir dir;
    auto store = std::make_shared<ClipStore>(dir.filePath(QStringLiteral("clips.sqlite")), 1000);
    ClipCaptureService service(store, pasteboard, 0.35, dir.path());
    bool recorded = false;
    QObject::connect(&service, &ClipCaptureService::clipRecorded, [&] { recorded = true; });
    service.start();
    std::vector<double> times;
    std::unique_ptr<QProcess> previous;
    int n = 0;
    for (auto _ : state) {
        recorded = false;
        QElapsedTimer timer;
        timer.start();
        std::unique_ptr<QProcess> copier = copy(probe(kind, n++));
        if (!spinUntil(recorded, 5000)) {
            state.SkipWithError("a copy was not recorded within 5 s");
            break;
        }
        times.push_back(timer.nsecsElapsed() / 1e9);
        state.SetIterationTime(times.back());
        if (previous) {
            stopProcess(*previous);
        }
        previous = std::move(copier);
        // Copies a user makes are far apart; the poll's phase varies too.
        QThread::msleep(37);
    }
    service.stop();
    if (previous) {
        stopProcess(*previous);
    }
    state.counters["median_ms"] = medianMs(times);
}

void BM_CopyToStoredX11InProcess(benchmark::State& state) {
    if (g_display.isEmpty()) {
        state.SkipWithError("no Xvfb (or no xclip)");
        return;
    }
    copyToStoredInProcess(state, Pasteboard::general(), &xclipCopy, "x11");
}
BENCHMARK(BM_CopyToStoredX11InProcess)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

// Resident memory now and CPU time over 10 idle seconds of process `pid`.
void measureIdleUse(benchmark::State& state, pid_t pid) {
    const auto cpuTicks = [pid] {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly)) {
            return -1LL;
        }
        const QByteArray text = stat.readAll();
        // Fields after the command's closing parenthesis; utime and stime
        // are the 14th and 15th of the whole line.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        return fields.size() > 12 ? fields.at(11).toLongLong() + fields.at(12).toLongLong() : -1LL;
    };
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:")) {
                state.counters["rss_mib"] = line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
            }
        }
    }
    const long long before = cpuTicks();
    QThread::sleep(10);
    const long long after = cpuTicks();
    if (before >= 0 && after >= 0) {
        state.counters["idle_cpu_pct"] = 100.0 * double(after - before) / double(sysconf(_SC_CLK_TCK)) / 10.0;
    }
}

// tessik --headless in `display` (the variables naming it); `copy` makes
// each copy, tessik-cli list reads it back.
void copyToStoredThroughCli(benchmark::State& state, const QProcessEnvironment& display, Copier copy,
                            bool measureIdle) {
    const QString bin = QCoreApplication::applicationDirPath();
    if (!QFile::exists(bin + QStringLiteral("/tessik"))) {
        state.SkipWithError("no tessik beside this program");
        return;
    }
    QTemporaryDir home;
    QProcessEnvironment env = display;
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    QProcess tessik;
    tessik.setProcessEnvironment(env);
    tessik.setStandardErrorFile(QProcess::nullDevice());
    tessik.start(bin + QStringLiteral("/tessik"), {QStringLiteral("--headless"), QStringLiteral("--discovery"),
                                                   QStringLiteral("none")});
    if (!tessik.waitForStarted(10000)) {
        state.SkipWithError("tessik did not start");
        return;
    }
    QThread::msleep(1000);  // recording
    const auto listed = [&](const QString& text) {
        QProcess cli;
        cli.setProcessEnvironment(env);
        cli.start(bin + QStringLiteral("/tessik-cli"), {QStringLiteral("list"), QStringLiteral("--limit"),
                                                        QStringLiteral("1")});
        cli.waitForFinished(10000);
        return cli.readAllStandardOutput().contains(text.toUtf8());
    };
    std::vector<double> times;
    std::unique_ptr<QProcess> previous;
    int n = 0;
    for (auto _ : state) {
        const QString text = probe("cli", n++);
        QElapsedTimer timer;
        timer.start();
        std::unique_ptr<QProcess> copier = copy(text);
        bool found = false;
        while (!found && timer.elapsed() < 10000) {
            found = listed(text);
        }
        if (!found) {
            state.SkipWithError("a copy did not show in tessik-cli list within 10 s");
            break;
        }
        times.push_back(timer.nsecsElapsed() / 1e9);
        state.SetIterationTime(times.back());
        if (previous) {
            stopProcess(*previous);
        }
        previous = std::move(copier);
        QThread::msleep(37);
    }
    if (previous) {
        stopProcess(*previous);
    }
    if (measureIdle) {
        measureIdleUse(state, static_cast<pid_t>(tessik.processId()));
    }
    stopProcess(tessik);
    state.counters["median_ms"] = medianMs(times);
}

void BM_CopyToStoredX11ThroughCli(benchmark::State& state) {
    if (g_display.isEmpty()) {
        state.SkipWithError("no Xvfb (or no xclip)");
        return;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), g_display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    copyToStoredThroughCli(state, env, &xclipCopy, false);
}
BENCHMARK(BM_CopyToStoredX11ThroughCli)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

void BM_CopyToStoredWaylandInProcess(benchmark::State& state) {
    if (!g_sway) {
        state.SkipWithError("no sway (or no wl-clipboard)");
        return;
    }
    QString problem;
    std::unique_ptr<ClipboardWorker> worker = ClipboardWorker::start(ClipboardWorker::Backend::Wayland, &problem);
    if (!worker) {
        state.SkipWithError(qPrintable(problem));
        return;
    }
    WorkerPasteboard pasteboard(std::move(worker));
    copyToStoredInProcess(state, pasteboard, &wlCopy, "wayland");
}
BENCHMARK(BM_CopyToStoredWaylandInProcess)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

void BM_CopyToStoredWaylandThroughCli(benchmark::State& state) {
    if (!g_sway) {
        state.SkipWithError("no sway (or no wl-clipboard)");
        return;
    }
    QProcessEnvironment env = g_sway->environment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    copyToStoredThroughCli(state, env, &wlCopy, true);
}
BENCHMARK(BM_CopyToStoredWaylandThroughCli)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    PrivateXdgFolders folders;
    XvfbServer xvfb;
    if (!QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty() && xvfb.start()) {
        g_display = xvfb.display();
        qputenv("DISPLAY", g_display.toLocal8Bit());
        qputenv("QT_QPA_PLATFORM", "xcb");
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // The Wayland benchmarks talk to sway through their own connections; the
    // application itself stays on X11 (or offscreen).
    WaylandCompositor sway(WaylandCompositor::Kind::Sway);
    if (!QStandardPaths::findExecutable(QStringLiteral("wl-copy")).isEmpty() && sway.start().isEmpty()) {
        g_sway = &sway;
        qputenv("WAYLAND_DISPLAY", QFile::encodeName(sway.socketPath()));
    }
    int result = 0;
    {
        QGuiApplication app(argc, argv);
        result = runBenchmarks(argc, argv);
    }
    xvfb.stop();  // after the application has closed its connection
    sway.stop();
    return result;
}
