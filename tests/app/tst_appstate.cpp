// The state controller over a store in a temporary folder and the in-memory
// pasteboard.
#include "AppTestSupport.h"
#include "TestEnvironment.h"
#include "app/IOSAppState.h"
#include "app/TessikIOSApp.h"
#include "capture/ClipCaptureService.h"
#include "platform/IOSAppPreferences.h"
#include "platform/InMemoryPasteboard.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <thread>

using namespace tessik;
using namespace std::chrono_literals;

namespace {

InMemoryPasteboard::Content textContent(const QString& text) {
    return {{PasteboardItem{{PasteboardType::utf8PlainText, text.toUtf8()}}}, {}, std::nullopt};
}

QStringList texts(const QList<ClipItem>& clips) {
    QStringList result;
    for (const ClipItem& clip : clips) {
        result.append(clip.plainText.value_or(QString()));
    }
    return result;
}

bool savedHistoryLimitPresent() {
    return UserDefaults::open()->contains(QStringLiteral("historyLimit"));
}

} // namespace

class TestAppState : public QObject {
    Q_OBJECT

    std::unique_ptr<StoreFixture> m_fixture;
    // In-memory pasteboard shared by the controller and the test: the test simulates other
    // programs' copies with copyFromOtherProgram and reads back the controller's own writes
    // through string().
    InMemoryPasteboard m_pasteboard;
    // Delays requested through this scheduler are recorded in delays and fire only when the test
    // calls advance, so toast timing is checked without waiting on a clock.
    ManualScheduler m_scheduler;

    // Builds the controller over the fixture's store and the shared pasteboard. By default it
    // hands in the manual scheduler. With realTimers the scheduler option stays unset, which
    // toastEndsOnTheMainThreadTimer uses to check the controller's own timing.
    std::unique_ptr<IOSAppState> makeState(bool realTimers = false) {
        IOSAppState::Options options;
        options.pasteboard = &m_pasteboard;
        options.attachmentsDir = m_fixture->attachments();
        if (!realTimers) {
            options.scheduler = m_scheduler.function();
        }
        return std::make_unique<IOSAppState>(m_fixture->store, options);
    }

    // Reads the store directly, bypassing the controller's published lists. 1000 is above the 150
    // clips that any test here adds, so every row comes back.
    QList<ClipItem> stored() { return m_fixture->store->fetchRecent(1000); }

private Q_SLOTS:
    // Runs before each test function and each data row. Clearing the defaults first keeps the
    // pause and history-limit preferences from leaking between tests, and the fixture, pasteboard
    // and scheduler are rebuilt fresh.
    void init() {
        UserDefaults::open()->clear();
        m_fixture = std::make_unique<StoreFixture>();
        m_pasteboard = InMemoryPasteboard();
        m_scheduler = ManualScheduler();
    }

    // Draining the queue before the fixture is reset lets those queued steps run while the store
    // they reach still exists.
    void cleanup() {
        QCoreApplication::processEvents();  // steps queued by the test's last posts
        m_fixture.reset();
    }

    // Clips are added oldest first, but the published list puts the pinned clip ahead of newer
    // unpinned ones and then orders by recency.
    void startsUpWithTheHistoryLoadedAndTheFirstClipSelected() {
        m_fixture->add(QStringLiteral("older"));
        const ClipItem pinned = m_fixture->add(QStringLiteral("pinned"), true);
        m_fixture->add(QStringLiteral("newest"));
        const auto state = makeState();
        QCOMPARE(texts(state->clips()), QStringList({"pinned", "newest", "older"}));
        // The favourites load after the history and the selection follows
        // the list loaded last: with no favourites, nothing is selected
        // until the history reloads.
        QCOMPARE(state->selectedClipID(), std::nullopt);
        // After the history reloads, the selection falls on the first listed clip, which is the
        // pinned one.
        state->reload();
        QCOMPARE(state->selectedClipID(), pinned.id);
        // The QML-facing property exposes the same selection as uuid text.
        QCOMPARE(state->property("selectedClipID").toString(), uuidText(pinned.id));
        QCOMPARE(state->isPaused(), false);
        QCOMPARE(state->toastMessage(), std::nullopt);
        // Capture is running because init cleared the pause preference.
        QVERIFY(state->captureService());
        QVERIFY(state->captureService()->monitor().isRunning());
    }

    // Capture paused in an earlier run: the service exists but is stopped,
    // and neither a refresh nor becoming active reads the pasteboard until
    // the user resumes.
    void startsPausedFromThePreference() {
        // Set before construction, since the controller reads the preference when it is built.
        IOSAppPreferences::setIsPausedRecording(true);
        const auto state = makeState();
        // Ties the application's state changes to the controller; the emits further down drive it.
        TessikIOSApp::refreshWhenActive(*qGuiApp, *state);
        QVERIFY(state->isPaused());
        QVERIFY(state->captureService());
        QVERIFY(!state->captureService()->monitor().isRunning());

        // A copy from elsewhere, a manual refresh and an activation all happen while paused, and
        // the store must stay empty through all three.
        m_pasteboard.copyFromOtherProgram(textContent(QStringLiteral("while paused")));
        state->refreshFromPasteboard();
        Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
        QTest::qWait(500);  // longer than a poll interval
        QVERIFY(stored().isEmpty());

        QSignalSpy paused(state.get(), &IOSAppState::isPausedChanged);
        // Resuming emits isPausedChanged once, clears the saved preference and starts the monitor.
        state->togglePause();
        QCOMPARE(paused.count(), 1);
        QVERIFY(!state->isPaused());
        QVERIFY(!IOSAppPreferences::isPausedRecording());
        QVERIFY(state->captureService()->monitor().isRunning());

        // Becoming active reads at once; the capture thread stores it and
        // the store's notification reloads the list in a later step.
        Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
        // The count is already 1 right after the emit because the pasteboard is read
        // synchronously; only the storing happens on the capture thread.
        QCOMPARE(state->captureService()->pendingCaptures(), 1);
        // QTRY is needed for both checks: the store write is on another thread, and the list
        // follows only after the notification's queued reload.
        QTRY_COMPARE(texts(stored()), QStringList({"while paused"}));
        QTRY_COMPARE(texts(state->clips()), QStringList({"while paused"}));
        // The reload that brings in the capture also moves the selection to its first clip.
        QCOMPARE(state->selectedClipID(), state->clips().first().id);

        // Other phases read nothing.
        QTRY_COMPARE(state->captureService()->pendingCaptures(), 0);
        m_pasteboard.copyFromOtherProgram(textContent(QStringLiteral("inactive")));
        Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
        QCOMPARE(state->captureService()->pendingCaptures(), 0);
        QCOMPARE(stored().size(), 1);

        // Pausing again writes the preference and stops the monitor, so a manual refresh reads
        // nothing either.
        state->togglePause();
        QVERIFY(IOSAppPreferences::isPausedRecording());
        QVERIFY(!state->captureService()->monitor().isRunning());
        state->refreshFromPasteboard();
        QCOMPARE(state->captureService()->pendingCaptures(), 0);
        QCOMPARE(stored().size(), 1);
    }

    // Lists are newest first, so with three clips the indexes 0, 1 and 2 hold "clip 2", "clip 1"
    // and "clip 0".
    void selectionAfterDeleting_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("selected");  // index in the list, -1 for none
        QTest::addColumn<int>("deleted");
        QTest::addColumn<int>("expected");  // index in the list after deleting, -1 for none
        // The deleted clip was selected, so the selection falls back to the first remaining clip.
        QTest::newRow("the selected clip goes, the first is selected") << 3 << 1 << 1 << 0;
        QTest::newRow("the selected first clip goes") << 3 << 0 << 0 << 0;
        // Deleting leaves an empty list, which has no clip to select.
        QTest::newRow("the only clip goes, nothing is selected") << 1 << 0 << 0 << -1;
        // Selecting index 2 ("clip 0") and deleting index 0 ("clip 2") leaves ["clip 1", "clip
        // 0"], so the same clip is now at index 1.
        QTest::newRow("another clip goes, the selection stays") << 3 << 2 << 0 << 1;
    }

    void selectionAfterDeleting() {
        QFETCH(int, count);
        QFETCH(int, selected);
        QFETCH(int, deleted);
        QFETCH(int, expected);
        for (int i = 0; i < count; ++i) {
            m_fixture->add(QStringLiteral("clip %1").arg(i));
        }
        const auto state = makeState();
        const QList<ClipItem> before = state->clips();
        // Selecting explicitly first makes the later check tell apart "kept" from "fell back to
        // the first".
        state->selectClip(before.at(selected));
        QCOMPARE(state->selectedClipID(), before.at(selected).id);

        state->deleteClip(before.at(deleted));
        QCOMPARE(state->clips().size(), count - 1);
        QVERIFY(!state->clips().contains(before.at(deleted)));
        // The expected index refers to the list after deletion, so the id is read from the new
        // list.
        const std::optional<QUuid> want =
            expected < 0 ? std::nullopt : std::optional(state->clips().at(expected).id);
        QCOMPARE(state->selectedClipID(), want);
        // The static lookup must agree with the published selection, giving the clip or nullopt in
        // the same cases.
        QCOMPARE(IOSAppState::clipForSelection(state->selectedClipID(), state->clips()),
                 expected < 0 ? std::nullopt : std::optional(state->clips().at(expected)));
    }

    // With no id the first clip is chosen, and a known id picks its clip. An id not in the list
    // gives nullopt, not the first clip. An empty list gives nullopt.
    void clipForSelection() {
        const ClipItem a = m_fixture->add(QStringLiteral("a"));
        const ClipItem b = m_fixture->add(QStringLiteral("b"));
        QCOMPARE(IOSAppState::clipForSelection(std::nullopt, {b, a}), b);
        QCOMPARE(IOSAppState::clipForSelection(a.id, {b, a}), a);
        QCOMPARE(IOSAppState::clipForSelection(QUuid::createUuid(), {b, a}), std::nullopt);
        QCOMPARE(IOSAppState::clipForSelection(std::nullopt, {}), std::nullopt);
    }

    // Newest first, the list is green apple, banana, apple pie, so index 1 selects banana.
    void reloadListsTheSearchResultWhileSearching() {
        m_fixture->add(QStringLiteral("apple pie"));
        m_fixture->add(QStringLiteral("banana"));
        const ClipItem apple = m_fixture->add(QStringLiteral("green apple"));
        const auto state = makeState();
        state->selectClip(state->clips().at(1));
        // The padded, upper-case query still matches both apple clips, so the query is compared
        // trimmed and without regard to case.
        state->setSearchText(QStringLiteral("  APPLE "));
        state->reload();
        QCOMPARE(texts(state->clips()), QStringList({"green apple", "apple pie"}));
        QCOMPARE(state->selectedClipID(), apple.id);  // banana is no longer listed
        state->setSearchText(QString());
        // Clearing the search lists all three clips, and the selection stays on green apple
        // because it is still listed.
        state->reload();
        QCOMPARE(state->clips().size(), 3);
        QCOMPARE(state->selectedClipID(), apple.id);
    }

    // Searching in the background: only the latest query's answer is taken,
    // and a reload made meanwhile wins over a search still running.
    void backgroundSearchTakesOnlyTheLatestAnswer() {
        m_fixture->add(QStringLiteral("apple pie"));
        m_fixture->add(QStringLiteral("banana"));
        m_fixture->add(QStringLiteral("green apple"));
        const auto state = makeState();
        QSignalSpy changes(state.get(), &IOSAppState::clipsChanged);
        // Three background searches are started back to back; only the answer for the last query,
        // "ban", may be applied.
        for (const char* query : {"a", "ap", "ban"}) {
            state->setSearchText(QString::fromLatin1(query));
            state->reloadInBackground();
        }
        QCOMPARE(state->clips().size(), 3);  // nothing yet: the answer is queued
        QTRY_COMPARE(texts(state->clips()), QStringList({"banana"}));
        // The extra wait gives the answers for "a" and "ap" time to arrive; a single clipsChanged
        // shows they were dropped.
        QTest::qWait(100);
        QCOMPARE(changes.count(), 1);

        state->setSearchText(QStringLiteral("apple"));
        state->reloadInBackground();
        state->setSearchText(QString());
        // A synchronous reload with no search runs while the "apple" search may still be running;
        // after waiting, the unfiltered three-clip list must still stand.
        state->reload();
        QCOMPARE(state->clips().size(), 3);
        QTest::qWait(200);
        QCOMPARE(state->clips().size(), 3);  // the running search's answer was dropped
    }

    // Each mode confirms the copy with its own toast text.
    void copyWritesThePasteboardAndConfirms_data() {
        QTest::addColumn<bool>("plainTextOnly");
        QTest::addColumn<QString>("toast");
        QTest::newRow("in full") << false << QStringLiteral("已复制到剪贴板");
        QTest::newRow("text only") << true << QStringLiteral("已复制纯文本");
    }

    void copyWritesThePasteboardAndConfirms() {
        QFETCH(bool, plainTextOnly);
        QFETCH(QString, toast);
        const ClipItem clip = m_fixture->add(QStringLiteral("copy me"));
        const auto state = makeState();
        state->copy(clip, plainTextOnly);
        QCOMPARE(m_pasteboard.string(), QStringLiteral("copy me"));
        QCOMPARE(state->toastMessage(), toast);
        // Showing the toast schedules its end with kToastDuration, which is the last delay
        // recorded.
        QCOMPARE(m_scheduler.delays.back(), IOSAppState::kToastDuration);
        // Advancing by exactly that duration fires the end and clears the message.
        m_scheduler.advance(IOSAppState::kToastDuration);
        QCOMPARE(state->toastMessage(), std::nullopt);
        // Its own write is not recorded.
        state->refreshFromPasteboard();
        QCOMPARE(stored().size(), 1);
    }

    // A second toast shown 1 s after the first stays its full 1.8 s: the
    // first one's end leaves it alone, also when the text is the same.
    void secondToastStaysItsFullDuration_data() {
        // One row changes the text and one repeats it, so the test covers the case where the
        // message value does not change.
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("another text") << QStringLiteral("已复制到剪贴板") << QStringLiteral("已复制纯文本");
        QTest::newRow("the same text") << QStringLiteral("已复制到剪贴板") << QStringLiteral("已复制到剪贴板");
    }

    // The first toast shows at 0 s and would end at 1.8 s. The second shows at 1 s and ends at 2.8
    // s. Advancing 800 ms reaches 1.8 s and 999 ms more reaches 2.799 s, with the second still
    // shown; the final 1 ms clears it. Same text gives 2 change signals (show and clear),
    // different text gives 3.
    void secondToastStaysItsFullDuration() {
        QFETCH(QString, first);
        QFETCH(QString, second);
        const auto state = makeState();
        QSignalSpy changes(state.get(), &IOSAppState::toastMessageChanged);
        state->showToast(first);
        QCOMPARE(state->property("toastMessage").toString(), first);
        m_scheduler.advance(1s);
        state->showToast(second);
        m_scheduler.advance(800ms);  // the first toast's end
        QCOMPARE(state->toastMessage(), second);
        m_scheduler.advance(999ms);
        QCOMPARE(state->toastMessage(), second);
        m_scheduler.advance(1ms);
        QCOMPARE(state->toastMessage(), std::nullopt);
        QCOMPARE(m_scheduler.delays, std::vector<std::chrono::nanoseconds>(2, 1'800'000'000ns));
        QCOMPARE(changes.count(), first == second ? 2 : 3);
    }

    void toastEndsOnTheMainThreadTimer() {
        // Real timers: the second toast comes about 1000 ms after the first. The clock starts at
        // the second, so an end at the first toast's time would read about 800 ms, well under the
        // 1790 ms floor, which allows 10 ms of slack on 1.8 s.
        const auto state = makeState(true);
        QElapsedTimer clock;
        state->showToast(QStringLiteral("first"));
        QTest::qWait(1000);
        state->showToast(QStringLiteral("second"));
        clock.start();
        QTRY_COMPARE_WITH_TIMEOUT(state->toastMessage(), std::nullopt, 4000);
        QVERIFY2(clock.elapsed() >= 1790, qPrintable(QString::number(clock.elapsed())));
    }

    // 300 and 0 are rejected, so nothing is saved, the limit stays at its 500 default and all 150
    // clips stay. 100 prunes 150 down to 100. 1000 is accepted and prunes nothing.
    void setHistoryLimit_data() {
        QTest::addColumn<int>("limit");
        QTest::addColumn<bool>("applied");
        QTest::addColumn<int>("remaining");  // of 150 clips
        QTest::newRow("300 is not offered") << 300 << false << 150;
        QTest::newRow("0") << 0 << false << 150;
        QTest::newRow("100 prunes") << 100 << true << 100;
        QTest::newRow("1000") << 1000 << true << 150;
    }

    void setHistoryLimit() {
        QFETCH(int, limit);
        QFETCH(bool, applied);
        QFETCH(int, remaining);
        for (int i = 0; i < 150; ++i) {
            m_fixture->add(QStringLiteral("clip %1").arg(i));
        }
        const auto state = makeState();
        QSignalSpy reloads(state.get(), &IOSAppState::clipsChanged);
        // Both the controller and the store take the new limit, and the saved default records it
        // only when it is accepted.
        state->setHistoryLimit(limit);
        QCOMPARE(savedHistoryLimitPresent(), applied);
        QCOMPARE(state->historyLimit(), applied ? limit : 500);
        QCOMPARE(m_fixture->store->maxItems(), applied ? limit : 500);
        QCOMPARE(stored().size(), remaining);
        // Only an accepted limit reloads the list, once.
        QCOMPARE(reloads.count(), applied ? 1 : 0);
        // The published list is capped at kListLimit even when more clips remain in the store.
        QCOMPARE(state->clips().size(), std::min(remaining, IOSAppState::kListLimit));
    }

    // A pin change reloads at once and again through the notification.
    void pinChangeReloadsTwice() {
        m_fixture->add(QStringLiteral("older"));
        m_fixture->add(QStringLiteral("newest"));
        const auto state = makeState();
        QSignalSpy reloads(state.get(), &IOSAppState::clipsChanged);
        QSignalSpy posted(&NotificationCenter::defaultCenter(), &NotificationCenter::posted);
        // Index 1 is the older clip, since the list is newest first.
        const ClipItem older = state->clips().at(1);

        // Toggling posts clipStoreDidChange once synchronously and reloads directly once, moving
        // the now-pinned older clip to the front.
        state->togglePin(older);
        QCOMPARE(posted.count(), 1);
        QCOMPARE(posted.first().first().toString(), NotificationCenter::clipStoreDidChange);
        QCOMPARE(reloads.count(), 1);
        QCOMPARE(texts(state->clips()), QStringList({"older", "newest"}));
        QVERIFY(state->clips().first().isPinned);
        // The notification's queued reload brings the count to 2, and the wait that follows shows
        // no third reload comes.
        QTRY_COMPARE(reloads.count(), 2);
        QTest::qWait(50);
        QCOMPARE(reloads.count(), 2);

        // The first listed clip is now the pinned older one, so this call unpins it in the store.
        state->togglePin(state->clips().first());
        QVERIFY(!m_fixture->store->clip(older.id)->isPinned);
    }

    // A change announced while another thread writes (a capture storing a
    // long text holds the connection) reloads the list off the main thread:
    // the event loop goes on, and the list follows once the write is done.
    void changeDuringALongWriteKeepsTheMainThreadFree() {
        m_fixture->add(QStringLiteral("older"));
        const auto state = makeState();
        std::atomic<bool> holding = false;
        // The writer holds a read on the store's queue for 400 ms, standing in for a capture that
        // keeps the connection busy.
        std::thread writer([&] {
            m_fixture->store->dbQueue().read([&](sqlite::Connection&) {
                holding = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(400));
            });
        });
        // Spinning until the hold has begun makes sure the post below happens while the connection
        // is held.
        while (!holding) {
            std::this_thread::yield();
        }
        QElapsedTimer timer;
        timer.start();
        NotificationCenter::defaultCenter().post(NotificationCenter::clipStoreDidChange);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        // Both event-loop passes must finish in under 200 ms, half the hold, so the reload they
        // start cannot be waiting on the connection on the main thread.
        QVERIFY2(timer.elapsed() < 200, qPrintable(QString::number(timer.elapsed())));
        // Joining first means the new clip is added after the hold has ended.
        writer.join();
        m_fixture->add(QStringLiteral("newest"));
        NotificationCenter::defaultCenter().post(NotificationCenter::clipStoreDidChange);
        // QTRY waits for the reload, which runs off the main thread, to publish the new list.
        QTRY_COMPARE(texts(state->clips()), QStringList({"newest", "older"}));
    }

    // The notification's later step refers to the controller weakly.
    void notificationAfterTheControllerIsGone() {
        // The post queues a later step, and the controller is destroyed before that step runs.
        // Both processEvents calls then run steps with the controller gone, and there is nothing
        // to compare beyond their running.
        auto state = makeState();
        QSignalSpy destroyed(state.get(), &QObject::destroyed);
        NotificationCenter::defaultCenter().post(NotificationCenter::clipStoreDidChange);
        state.reset();
        QCOMPARE(destroyed.count(), 1);
        QCoreApplication::processEvents();
        NotificationCenter::defaultCenter().post(NotificationCenter::clipStoreDidChange);
        QCoreApplication::processEvents();
    }

    void clearUnpinnedKeepsPinnedClips() {
        m_fixture->add(QStringLiteral("a"));
        m_fixture->add(QStringLiteral("kept"), true);
        m_fixture->add(QStringLiteral("b"));
        const auto state = makeState();
        // Clearing removes the two unpinned clips from both the published list and the store.
        state->clearUnpinned();
        QCOMPARE(texts(state->clips()), QStringList({"kept"}));
        QCOMPARE(texts(stored()), QStringList({"kept"}));
    }

    // A failing store logs one line with the operation's prefix and leaves
    // the lists and the selection as they were.
    void storeErrorsLeaveThePublishedState_data() {
        // Each row names an operation and the prefix its warning must start with; search shares
        // reload's prefix.
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("reload") << "reload" << "IOSAppState reload: ";
        QTest::newRow("search") << "search" << "IOSAppState reload: ";
        QTest::newRow("pin") << "pin" << "Pin error: ";
        QTest::newRow("delete") << "delete" << "Delete error: ";
        QTest::newRow("limit") << "limit" << "History limit: ";
        QTest::newRow("clear") << "clear" << "Clear: ";
    }

    void storeErrorsLeaveThePublishedState() {
        QFETCH(QString, operation);
        QFETCH(QString, prefix);
        m_fixture->add(QStringLiteral("a"));
        m_fixture->add(QStringLiteral("b"));
        const auto state = makeState();
        // Selecting the second clip makes an unchanged selection distinguishable from one that
        // fell back to the first.
        state->selectClip(state->clips().at(1));
        const QList<ClipItem> clips = state->clips();
        const auto selected = state->selectedClipID();
        QSignalSpy changes(state.get(), &IOSAppState::clipsChanged);
        QSignalSpy posted(&NotificationCenter::defaultCenter(), &NotificationCenter::posted);
        // From here on, every store operation on the history table fails.
        m_fixture->breakHistoryTable();

        // Exactly one warning, starting with the prefix and mentioning clip_items, is allowed.
        // failOnWarning below turns any other warning into a failure.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(prefix) +
                                                QStringLiteral(".*clip_items")));
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
        if (operation == QLatin1String("reload")) {
            state->reload();
        } else if (operation == QLatin1String("search")) {
            state->setSearchText(QStringLiteral("a"));
            state->reload();
        } else if (operation == QLatin1String("pin")) {
            state->togglePin(clips.first());
        } else if (operation == QLatin1String("delete")) {
            state->deleteClip(clips.first());
        } else if (operation == QLatin1String("limit")) {
            state->setHistoryLimit(100);
        } else {
            state->clearUnpinned();
        }
        // Runs any step the operation queued, so the checks see its full effect.
        QCoreApplication::processEvents();
        // A failure must not publish anything: the lists, the selection, clipsChanged and the
        // notification all stay as they were.
        QCOMPARE(state->clips(), clips);
        QCOMPARE(state->selectedClipID(), selected);
        QCOMPARE(changes.count(), 0);
        QCOMPARE(posted.count(), 0);
    }
};

int main(int argc, char* argv[]) {
    // The environment is built before the application and lives for the whole run.
    TestEnvironment env;
    QGuiApplication app(argc, argv);
    // The shared center is obtained once here, on the main thread, before any test runs.
    NotificationCenter::defaultCenter();
    TestAppState test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_appstate.moc"
