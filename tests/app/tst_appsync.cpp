// The controller's local-network sync wiring: new clips reach the other
// devices, whatever sits at the top of the list on screen.
#include "AppTestSupport.h"
#include "TestEnvironment.h"
#include "app/IOSAppState.h"
#include "capture/ContentHasher.h"
#include "platform/IOSAppPreferences.h"
#include "platform/InMemoryPasteboard.h"
#include "platform/UserDefaults.h"
#include "sync/SyncCoordinator.h"
#include "sync/SyncEngine.h"
#include "sync/SyncTestPeers.h"

#include <QTest>

using namespace tessik;
using namespace tessik::testing;

namespace {

// Builds pasteboard content holding a single item whose UTF-8 plain-text bytes are the given text;
// the remaining two parts of the content are left empty.
InMemoryPasteboard::Content textContent(const QString& text) {
    return {{PasteboardItem{{PasteboardType::utf8PlainText, text.toUtf8()}}}, {}, std::nullopt};
}

// Collects, in arrival order, the plain text of every clip the peer received in a push request.
// Pull requests and other kinds are skipped, and a clip without text yields an empty string, so
// the list's length still equals the number of pushes.
QStringList pushedTexts(const FakePeer& peer) {
    QStringList texts;
    for (const M& request : peer.requests) {
        if (const auto* push = std::get_if<M::PushRequest>(&request.value)) {
            texts.append(push->clip.item.plainText.value_or(QString()));
        }
    }
    return texts;
}

} // namespace

// Each test gets fresh defaults, store, peer store, discovery and engine from init(), so nothing
// one test syncs or enables carries into the next.
class TestAppSync : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnvironment> m_env;
    // Holds the store and the attachment folder; its clock value sets the time of clips added
    // through it.
    std::unique_ptr<StoreFixture> m_fixture;
    // Peer configuration kept in a file inside the fixture's folder, so it disappears with the
    // fixture.
    std::unique_ptr<SyncPeerStore> m_peers;
    // Shared because the engine's options take shared ownership; the tests publish peers through
    // it by hand.
    std::shared_ptr<ManualDiscovery> m_discovery;
    // Owned here while the state only receives a raw pointer, so each test's state, a local, must
    // be gone before cleanup() resets the engine.
    std::unique_ptr<SyncEngine> m_engine;
    InMemoryPasteboard m_pasteboard;

    // No clock option is set, so the state records clips at real time, which the third test relies
    // on to compare against a clip stamped in the future.
    std::unique_ptr<IOSAppState> makeState() {
        IOSAppState::Options options;
        options.pasteboard = &m_pasteboard;
        options.attachmentsDir = m_fixture->attachments();
        options.syncEngine = m_engine.get();
        return std::make_unique<IOSAppState>(m_fixture->store, options);
    }

    // The state only notices the new content once refreshFromPasteboard() is called.
    void copy(IOSAppState& state, const QString& text) {
        m_pasteboard.copyFromOtherProgram(textContent(text));
        state.refreshFromPasteboard();
    }

private Q_SLOTS:
    void initTestCase() { m_env = std::make_unique<TestEnvironment>(); }

    void init() {
        // Clearing the defaults turns sync off again, which the second test relies on when it
        // records a clip before enabling sync.
        auto defaults = UserDefaults::open();
        defaults->clear();
        defaults->sync();
        m_fixture = std::make_unique<StoreFixture>();
        m_fixture->now = tessik::now() - 1000;  // clips from before this run
        m_peers = std::make_unique<SyncPeerStore>(m_fixture->dir.filePath(QStringLiteral("sync-config.json")));
        m_discovery = std::make_shared<ManualDiscovery>();
        SyncEngine::Options options;
        options.discovery = m_discovery;
        options.peerStore = m_peers.get();
        // A fixed id, so clips recorded here carry a source that differs from the "PEER-DEVICE"
        // clip in the third test.
        options.deviceId = [] { return QStringLiteral("THIS-DEVICE"); };
        m_engine = std::make_unique<SyncEngine>(options);
        // A fresh pasteboard, so content left by the previous test is not taken for a new copy.
        m_pasteboard = InMemoryPasteboard();
    }

    void cleanup() {
        // Lets queued events from the finished test run while the engine and store they may reach
        // still exist.
        QCoreApplication::processEvents();
        // The engine goes first: it points at the peer store, whose file lives in the fixture's
        // folder.
        m_engine.reset();
        m_fixture.reset();
    }

    void newCopiesReachPeersUnderAPinnedClip() {
        IOSAppPreferences::setSyncEnabled(true);
        m_fixture->add(QStringLiteral("pinned on top"), true);
        FakePeer peer(friendly);
        const auto state = makeState();
        // Waits for the coordinator to report that the service has started in automatic mode
        // before any peer is announced.
        QTRY_COMPARE(state->syncCoordinator()->statusMessage(), QStringLiteral("同步服务已启动（自动同步）"));
        m_discovery->publish({peer.endpoint(QStringLiteral("Peer"))});
        // One pull means the engine has connected to the peer and done its initial fetch, so every
        // request after it comes from the copies below.
        QTRY_COMPARE(peer.pulls().size(), 1);

        copy(*state, QStringLiteral("first copy"));
        QTRY_COMPARE(pushedTexts(peer), QStringList{QStringLiteral("first copy")});
        // The new copy sits under the pinned clip, yet it was pushed: what gets sent does not
        // depend on the first entry in the list.
        QCOMPARE(state->clips().first().plainText, std::optional<QString>(QStringLiteral("pinned on top")));
        copy(*state, QStringLiteral("second copy"));
        QTRY_COMPARE(pushedTexts(peer), (QStringList{QStringLiteral("first copy"), QStringLiteral("second copy")}));

        // A pin change reloads the list but brings no new clip: nothing is sent.
        state->togglePin(state->clips().last());
        // Nothing can be waited for when no push is expected, so the test gives the engine a fixed
        // 300 ms before checking the count.
        QTest::qWait(300);
        QCOMPARE(pushedTexts(peer).size(), 2);
    }

    void clipsRecordedWhileSyncIsOffAreNotSentLater() {
        FakePeer peer(friendly);
        const auto state = makeState();
        copy(*state, QStringLiteral("while off"));
        // Waits until the clip is stored while sync is still off; the short wait after it lets any
        // reaction to that change pass before sync starts.
        QTRY_COMPARE(state->clips().size(), 1);
        QTest::qWait(100);

        state->syncCoordinator()->setEnabled(true);
        QTRY_COMPARE(state->syncCoordinator()->statusMessage(), QStringLiteral("同步服务已启动（自动同步）"));
        m_discovery->publish({peer.endpoint(QStringLiteral("Peer"))});
        QTRY_COMPARE(peer.pulls().size(), 1);
        state->togglePin(state->clips().first());  // a history change without a new clip
        QTest::qWait(300);
        // Neither the clip recorded while off nor the pin change produced a push.
        QVERIFY(pushedTexts(peer).isEmpty());

        copy(*state, QStringLiteral("after switching on"));
        QTRY_COMPARE(pushedTexts(peer), QStringList{QStringLiteral("after switching on")});
    }

    // A clip from a device whose clock runs ahead is the newest by time for
    // a while; the copies made here are still the ones sent, and clips that
    // came from elsewhere are not sent on.
    void theClipJustRecordedIsPushedWhateverArrivedAhead() {
        IOSAppPreferences::setSyncEnabled(true);
        // Stamped 240 seconds ahead of now and sourced from another device, so it stays the newest
        // clip by time throughout the test.
        const ClipItem ahead{QUuid::createUuid(), tessik::now() + 240, QStringLiteral("PEER-DEVICE"),
                             ContentType::plainText, QStringLiteral("from ahead"), std::nullopt, std::nullopt,
                             std::nullopt, std::nullopt, std::nullopt, false,
                             ContentHasher::hash(QStringLiteral("from ahead")), 10};
        // Answers every pull with the future-dated clip and leaves every other request to the
        // friendly handler.
        FakePeer peer([&](const M& request) -> std::optional<M> {
            if (std::holds_alternative<M::PullRequest>(request.value)) {
                return M{M::PullResponse{{SyncClipPayload{ahead, {}, {}, {}}}}};
            }
            return friendly(request);
        });
        const auto state = makeState();
        QTRY_COMPARE(state->syncCoordinator()->statusMessage(), QStringLiteral("同步服务已启动（自动同步）"));
        m_discovery->publish({peer.endpoint(QStringLiteral("Peer"))});
        QTRY_COMPARE(state->clips().size(), 1);
        // The pulled clip is stored and, being newest by time, heads the list.
        QCOMPARE(state->clips().first().id, ahead.id);

        copy(*state, QStringLiteral("copied here"));
        QTRY_COMPARE(state->clips().size(), 2);
        // Only the local copy is pushed; the clip that arrived from the peer is not sent back.
        QTRY_COMPARE(pushedTexts(peer), QStringList{QStringLiteral("copied here")});
        copy(*state, QStringLiteral("and again"));
        QTRY_COMPARE(pushedTexts(peer), (QStringList{QStringLiteral("copied here"), QStringLiteral("and again")}));
    }
};

QTEST_MAIN(TestAppSync)
#include "tst_appsync.moc"
