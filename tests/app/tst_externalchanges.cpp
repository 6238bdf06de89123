// Writes by another process reach the running controller: the data-version
// watcher over two connections to one file, and the controller with
// tessik-cli as the other process.
#include "AppTestSupport.h"
#include "TestEnvironment.h"
#include "app/ExternalChangeWatcher.h"
#include "app/IOSAppState.h"
#include "platform/AppPaths.h"
#include "platform/InMemoryPasteboard.h"
#include "platform/NotificationCenter.h"
#include "store/ClipStore.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <thread>

using namespace tessik;

namespace {

// A store with a running watcher, and a second connection to the same file
// standing in for another process.
struct WatchedStore {
    StoreFixture fixture;
    ClipStore other{fixture.dir.filePath(QStringLiteral("clips.sqlite")), 500};
    ExternalChangeWatcher watcher{fixture.store};
    QSignalSpy changed{&watcher, &ExternalChangeWatcher::changed};

    WatchedStore() { watcher.start(); }
};

} // namespace

class TestExternalChanges : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnvironment> m_env;

    int cli(const QStringList& args) {
        QProcess process;
        process.start(qEnvironmentVariable("TESSIK_BIN_DIR") + QStringLiteral("/tessik-cli"), args);
        // The event loop keeps running meanwhile: the watcher's timer ticks.
        if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 30000)) {
            process.kill();
            process.waitForFinished();
            return -1;
        }
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

private Q_SLOTS:
    void initTestCase() { m_env = std::make_unique<TestEnvironment>(); }

    // Only another connection's commit counts; our own writes do not.
    void watcherSeesOnlyOtherConnections() {
        WatchedStore watched;
        auto& [fixture, other, watcher, changed] = watched;

        fixture.add(QStringLiteral("ours"));
        QVERIFY(!watcher.check());
        const ClipItem mine = fixture.store->fetchRecent(1).first();
        fixture.store->setPinned(mine.id, true);
        QVERIFY(!watcher.check());

        other.setPinned(mine.id, false);
        QVERIFY(watcher.check());
        QVERIFY(!watcher.check());  // seen once
        QCOMPARE(changed.count(), 1);

        // The timer finds it by itself, within a second.
        other.deleteClip(mine.id);
        QElapsedTimer timer;
        timer.start();
        QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 2, 2000);
        QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));

        watcher.stop();
        other.deleteAll(false);
        QTest::qWait(ExternalChangeWatcher::kIntervalMs * 2);
        QCOMPARE(changed.count(), 2);
    }

    // A long write on another thread (a capture) holds the connection: a
    // check then returns at once instead of waiting for it, and the change
    // another process made meanwhile is found once the connection is free.
    void checkNeverWaitsForABusyConnection() {
        WatchedStore watched;
        auto& [fixture, other, watcher, changed] = watched;
        other.insert(ClipItem{QUuid::createUuid(), 1000.0, QStringLiteral("OTHER"), ContentType::plainText,
                              QStringLiteral("from the other process"), std::nullopt, std::nullopt, std::nullopt,
                              std::nullopt, std::nullopt, false, QStringLiteral("h"), 1});

        std::atomic<bool> holding = false;
        std::atomic<bool> release = false;
        std::thread writer([&] {
            fixture.store->dbQueue().read([&](sqlite::Connection&) {
                holding = true;
                // Let go after a while in any case: a check that waits
                // fails by its time, not by hanging.
                const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
                while (!release && std::chrono::steady_clock::now() < until) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });
        });
        while (!holding) {
            std::this_thread::yield();
        }
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!watcher.check());
        QVERIFY2(timer.elapsed() < 100, qPrintable(QString::number(timer.elapsed())));
        release = true;
        writer.join();
        QVERIFY(watcher.check());
        QCOMPARE(changed.count(), 1);
    }

    // A pin and a favourite made with tessik-cli show in the controller's
    // lists (and its notifications) within a second.
    void cliChangesReachTheController() {
        QDir().mkpath(AppPaths::attachmentsDirectory());
        InMemoryPasteboard pasteboard;
        IOSAppState::Options options;
        options.pasteboard = &pasteboard;
        IOSAppState state(nullptr, options);
        QSignalSpy favourites(&NotificationCenter::defaultCenter(), &NotificationCenter::posted);

        QCOMPARE(cli({QStringLiteral("add"), QStringLiteral("first"), QStringLiteral("second")}), 0);
        QTRY_COMPARE_WITH_TIMEOUT(state.clips().size(), 2, 2000);
        const ClipItem first = state.clips().last();
        QCOMPARE(first.plainText, QStringLiteral("first"));
        QVERIFY(!first.isPinned);

        QElapsedTimer timer;
        timer.start();
        QCOMPARE(cli({QStringLiteral("pin"), uuidText(first.id)}), 0);
        const qint64 cliDone = timer.elapsed();
        QTRY_VERIFY_WITH_TIMEOUT(state.clips().first().id == first.id && state.clips().first().isPinned, 2000);
        QVERIFY2(timer.elapsed() - cliDone < 1000, qPrintable(QString::number(timer.elapsed() - cliDone)));

        favourites.clear();
        QCOMPARE(cli({QStringLiteral("category"), QStringLiteral("add"), QStringLiteral("收藏")}), 0);
        QTRY_VERIFY_WITH_TIMEOUT(favourites.contains(QVariantList{NotificationCenter::favoriteStoreDidChange}), 2000);
        const auto hasCategory = [&] {
            for (const FavoriteCategory& category : state.favoriteCategories()) {
                if (category.name == QStringLiteral("收藏")) {
                    return true;
                }
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(hasCategory(), 2000);
    }
};

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    TestExternalChanges test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_externalchanges.moc"
