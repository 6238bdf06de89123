// The attachment janitor: which files a sweep removes, and the sweeps the
// controller runs at start-up and after clearing, deleting and lowering the
// limit.
#include "AppTestSupport.h"
#include "TestEnvironment.h"
#include "app/AttachmentJanitor.h"
#include "app/IOSAppState.h"
#include "platform/InMemoryPasteboard.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <QDateTime>
#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace tessik;

namespace {

// Writes a file whose last change lies `age` seconds before `now`.
void writeFile(const QString& folder, const QString& name, TimePoint now, double age) {
    // Writes the file and then sets its modification time, so the janitor's age check sees exactly
    // the requested age.
    QFile file(folder + QLatin1Char('/') + name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("bytes of " + name.toUtf8());
    QVERIFY(file.flush());  // a write at close would set the time again
    // `now` is in seconds and Qt wants milliseconds: with now 5000 and age 60, the time becomes 4
    // 940 000 ms.
    const auto modified = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>((now - age) * 1000));
    QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
}

// Lists plain files, hidden ones and links to files, sorted by name so the comparisons are stable;
// subfolders are left out.
QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

} // namespace

class TestAttachmentJanitor : public QObject {
    Q_OBJECT

    std::unique_ptr<StoreFixture> m_fixture;
    InMemoryPasteboard m_pasteboard;

    std::unique_ptr<IOSAppState> makeState() {
        IOSAppState::Options options;
        options.pasteboard = &m_pasteboard;
        options.attachmentsDir = m_fixture->attachments();
        // The state reads time from the fixture, so a test moves time forward by changing
        // m_fixture->now.
        options.clock = [this] { return m_fixture->now; };
        return std::make_unique<IOSAppState>(m_fixture->store, options);
    }

private Q_SLOTS:
    void init() {
        UserDefaults::open()->clear();
        m_fixture = std::make_unique<StoreFixture>();
    }

    void cleanup() { m_fixture.reset(); }

    void sweepRemovesOnlyOldUnnamedFiles() {
        const QString folder = m_fixture->attachments();
        // The clip's row names both files, which keeps them from being swept however old they are.
        m_fixture->add(QStringLiteral("image clip"), false, QStringLiteral("named.png"),
                       QStringLiteral("named-thumb.jpg"));
        // The sweep runs 1000 seconds after the fixture's time; each file's age below is counted
        // back from this moment.
        const TimePoint now = m_fixture->now + 1000;
        writeFile(folder, QStringLiteral("named.png"), now, 3600);
        writeFile(folder, QStringLiteral("named-thumb.jpg"), now, 3600);
        writeFile(folder, QStringLiteral("orphan.png"), now, 3600);
        // At 60 seconds this file is already removed, while the 59-second file two lines down
        // stays, so the age cut-off lies at one minute.
        writeFile(folder, QStringLiteral("a minute old.rtf"), now, 60);
        writeFile(folder, QStringLiteral(".hidden orphan"), now, 120);
        writeFile(folder, QStringLiteral("fresh.png"), now, 59);   // a capture about to store it
        writeFile(folder, QStringLiteral("shown.png"), now, 3600);  // named by a listed favourite
        QVERIFY(QDir(folder).mkdir(QStringLiteral("folder")));
        // The link points at a file that will be removed, yet the test expects the link itself to
        // be left in place.
        QVERIFY(QFile::link(folder + QStringLiteral("/orphan.png"), folder + QStringLiteral("/link")));

        // The last argument names files to keep in addition to those named by store rows.
        const QStringList removed = AttachmentJanitor::sweep(*m_fixture->store, folder, now,
                                                             {QStringLiteral("shown.png")});
        // Compared as sets because the order of removal is not part of what the test checks.
        QCOMPARE(QSet<QString>(removed.begin(), removed.end()),
                 QSet<QString>({"orphan.png", "a minute old.rtf", ".hidden orphan"}));
        QCOMPARE(filesIn(folder),
                 QStringList({"fresh.png", "link", "named-thumb.jpg", "named.png", "shown.png"}));
        QVERIFY(QDir(folder).exists(QStringLiteral("folder")));
    }

    // When the rows cannot be read, nothing is known to be unnamed.
    void sweepRemovesNothingWhenTheStoreFails() {
        const QString folder = m_fixture->attachments();
        const TimePoint now = m_fixture->now;
        writeFile(folder, QStringLiteral("orphan.png"), now, 3600);
        // Breaking the table makes reading the rows fail, which the direct sweep reports by
        // throwing Error.
        m_fixture->breakHistoryTable();
        QVERIFY_THROWS_EXCEPTION(Error, AttachmentJanitor::sweep(*m_fixture->store, folder, now));
        QCOMPARE(filesIn(folder), QStringList({"orphan.png"}));

        AttachmentJanitor janitor(m_fixture->store, folder, [now] { return now; });
        QSignalSpy swept(&janitor, &AttachmentJanitor::swept);
        // A failed asynchronous sweep logs a warning with this prefix instead of throwing.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Attachment janitor: ")));
        janitor.request();
        QVERIFY(swept.wait());
        // The failed sweep still emits swept, with an empty list.
        QCOMPARE(swept.first().first().toStringList(), QStringList());
        QCOMPARE(filesIn(folder), QStringList({"orphan.png"}));
    }

    void requestsDuringASweepAreFoldedIntoOneMore() {
        const QString folder = m_fixture->attachments();
        const TimePoint now = m_fixture->now;
        AttachmentJanitor janitor(m_fixture->store, folder, [now] { return now; });
        QSignalSpy swept(&janitor, &AttachmentJanitor::swept);
        // request() returns while the sweep is still in progress, as the next check shows.
        janitor.request();
        QVERIFY(janitor.isSweeping());
        // This file appears after the first sweep has started, so only a later sweep can remove
        // it.
        writeFile(folder, QStringLiteral("left by the first.png"), now, 3600);
        janitor.request();
        janitor.request();
        // The three requests yield exactly two sweeps; the extra wait confirms that no third one
        // follows.
        QTRY_COMPARE(swept.count(), 2);
        QTest::qWait(50);
        QCOMPARE(swept.count(), 2);
        QVERIFY(!janitor.isSweeping());
        // The second sweep removed the hour-old file written during the first.
        QCOMPARE(filesIn(folder), QStringList());
    }

    // The controller sweeps at start-up and after the operations that drop
    // clips, whose files are already gone with them; files of clips that
    // stay, and fresh files, survive.
    void controllerSweepsAfterDroppingClips_data() {
        // Each row names one of the three operations that drop the clip holding the files.
        QTest::addColumn<QString>("operation");
        QTest::newRow("clear") << "clear";
        QTest::newRow("delete") << "delete";
        QTest::newRow("lower the limit") << "limit";
    }

    void controllerSweepsAfterDroppingClips() {
        QFETCH(QString, operation);
        const QString folder = m_fixture->attachments();
        // 150 fillers put the store above the limit of 100 set further down, so lowering the limit
        // has clips to prune.
        for (int i = 0; i < 150; ++i) {
            m_fixture->add(QStringLiteral("filler %1").arg(i));
        }
        const ClipItem dropped = m_fixture->add(QStringLiteral("dropped image"), false,
                                                QStringLiteral("dropped.png"),
                                                QStringLiteral("dropped-thumb.jpg"));
        // The oldest clip of all, so that lowering the limit prunes it.
        m_fixture->store->dbQueue().write([&](sqlite::Connection& db) {
            // Setting createdAt to 1 makes this clip older than every filler.
            db.prepare(QStringLiteral("UPDATE clip_items SET createdAt = 1 WHERE id = ?"))
                .bind(1, uuidText(dropped.id))
                .run();
        });
        // Pinned, so it survives clearing, deleting another clip and pruning, and so do its files.
        m_fixture->add(QStringLiteral("pinned image"), true, QStringLiteral("pinned.png"),
                       QStringLiteral("pinned-thumb.jpg"));
        const TimePoint now = m_fixture->now;
        // Every file is an hour old; only "left by a crash.png" is named by no row.
        for (const char* name : {"dropped.png", "dropped-thumb.jpg", "pinned.png", "pinned-thumb.jpg",
                                 "left by a crash.png"}) {
            writeFile(folder, QString::fromLatin1(name), now, 3600);
        }

        const auto state = makeState();
        QSignalSpy swept(&state->attachmentJanitor(), &AttachmentJanitor::swept);
        QVERIFY(swept.wait());
        // The start-up sweep removes only the unreferenced file.
        QCOMPARE(swept.first().first().toStringList(), QStringList({"left by a crash.png"}));

        // One second old, so the later sweep must leave it even though no row names it.
        writeFile(folder, QStringLiteral("being captured.png"), now, 1);
        if (operation == QLatin1String("clear")) {
            state->clearUnpinned();
        } else if (operation == QLatin1String("delete")) {
            state->deleteClip(*m_fixture->store->clip(dropped.id));
        } else {
            // 100 is below the 152 clips, so the oldest unpinned clips, the dropped one among
            // them, are pruned.
            state->setHistoryLimit(100);
        }
        QVERIFY(!m_fixture->store->clip(dropped.id));
        // The dropped clip took its files at once; the sweep after it finds
        // nothing more to remove, and leaves the fresh file alone.
        QCOMPARE(filesIn(folder),
                 QStringList({"being captured.png", "pinned-thumb.jpg", "pinned.png"}));
        QVERIFY(swept.wait());
        QCOMPARE(swept.last().first().toStringList(), QStringList());
        QCOMPARE(filesIn(folder),
                 QStringList({"being captured.png", "pinned-thumb.jpg", "pinned.png"}));
    }

    // Clips pruned by new captures: their files go with the next sweep after
    // a store change, at most one per interval.
    void storeChangesSweepNowAndThen() {
        const QString folder = m_fixture->attachments();
        const auto state = makeState();
        QSignalSpy swept(&state->attachmentJanitor(), &AttachmentJanitor::swept);
        // The start-up sweep runs at the fixture's time, which starts the interval.
        QVERIFY(swept.wait());  // the start-up sweep
        writeFile(folder, QStringLiteral("pruned.png"), m_fixture->now, 3600);

        // A change one second short of kChangeSweepInterval after that sweep brings no sweep, and
        // the 300 ms wait shows none comes later either.
        m_fixture->now += IOSAppState::kChangeSweepInterval - 1;
        NotificationCenter::defaultCenter().post(NotificationCenter::clipStoreDidChange);
        QVERIFY(!swept.wait(300));
        QCOMPARE(filesIn(folder), QStringList({"pruned.png"}));

        // Now exactly one interval has passed, so the next change notification sweeps and removes
        // the file.
        m_fixture->now += 1;
        NotificationCenter::defaultCenter().post(NotificationCenter::clipStoreDidChange);
        QVERIFY(swept.wait());
        QCOMPARE(swept.last().first().toStringList(), QStringList({"pruned.png"}));
    }
};

int main(int argc, char* argv[]) {
    // The test environment is set up before the application object is built.
    TestEnvironment env;
    QGuiApplication app(argc, argv);
    // Creates the default notification center before any test's state is built, so it already
    // exists when posts are made.
    NotificationCenter::defaultCenter();
    TestAttachmentJanitor test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_attachmentjanitor.moc"
