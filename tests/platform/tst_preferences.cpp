/*
 * Tests the preference layer: reads and writes through UserDefaults and IOSAppPreferences, the
 * AppPaths folders and device id, and NotificationCenter posting and observers. initTestCase
 * builds one TestEnvironment for the whole run, and init clears every stored key before each test
 * function and data row, so each test starts from defaults. The executable also serves as its own
 * child process: when TESSIK_PREFERENCES_CHILD is set, main only fetches the device id and exits.
 * The permission test uses this to watch a fresh process write the preferences file under a
 * temporary XDG_CONFIG_HOME. Posting tests use a spy on the shared center's posted signal, whose
 * first argument is the notification name.
 */
#include "TestEnvironment.h"
#include "platform/AppPaths.h"
#include "platform/DeviceNaming.h"
#include "platform/IOSAppPreferences.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/Uuid.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <memory>

using namespace tessik;

class TestPreferences : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnvironment> m_env;

    // Writes a raw value past the IOSAppPreferences setters and syncs it, so the accessor under
    // test reads exactly that value, including ones the accessors reject.
    static void storeRaw(const QString& key, const QVariant& value) {
        auto defaults = UserDefaults::open();
        defaults->setValue(key, value);
        defaults->sync();
    }

private Q_SLOTS:
    // m_env supplies dataHome() and configHome(), which later tests compare paths against.
    void initTestCase() {
        m_env = std::make_unique<TestEnvironment>();
        NotificationCenter::defaultCenter();  // lives on the main thread
    }

    // Runs before each test function and before each data row, so absent keys give the defaults:
    // 500 for the limit, false for the flags, no category id.
    void init() {
        auto defaults = UserDefaults::open();
        defaults->clear();
        defaults->sync();
    }

    // The preferences hold the server, the user and the device id: their
    // folder and file are the owner's only, also when an earlier version left
    // them open, and stay so after QSettings rewrites the file.
    void preferencesAreTheOwnersOnly_data() {
        QTest::addColumn<bool>("existing");
        QTest::newRow("new installation") << false;
        QTest::newRow("folder 0755 and file 0644 of an earlier version") << true;
    }

    void preferencesAreTheOwnersOnly() {
        // When false, neither folder nor file exists yet, so the child must create both.
        QFETCH(bool, existing);
        QTemporaryDir config;
        const QString folder = config.filePath(QStringLiteral("tessik"));
        const QString file = folder + QStringLiteral("/tessik.conf");
        // Recreates the earlier layout, with a cloudUser key that must survive being made private.
        if (existing) {
            QVERIFY(QDir().mkpath(folder));
            QFile old(file);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("[General]\ncloudUser=someone\n");
            old.close();
            // Read-write for the owner and read for group and others is 0644; adding the three
            // execute bits gives the folder 0755.
            const auto open = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                              QFileDevice::ReadOther;
            QVERIFY(QFile::setPermissions(folder, open | QFileDevice::ExeOwner | QFileDevice::ExeGroup |
                                                      QFileDevice::ExeOther));
            QVERIFY(QFile::setPermissions(file, open));
        }
        // A process of its own: each process makes the file private once.
        QProcess child;
        // The test expects the child to write the file to config/tessik/tessik.conf under this
        // XDG_CONFIG_HOME.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        env.insert(QStringLiteral("TESSIK_PREFERENCES_CHILD"), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        // With no arguments and the variable set, main only calls AppPaths::deviceId(), which
        // writes the file.
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitCode(), 0);
        // Qt reports the User bits alongside the Owner bits when the current user owns the file,
        // so 0600 appears as Owner|User read-write and 0700 adds both execute bits; no group or
        // other bit may remain.
        const auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                           QFileDevice::WriteUser;
        QCOMPARE(QFile::permissions(folder), owner | QFileDevice::ExeOwner | QFileDevice::ExeUser);
        QCOMPARE(QFile::permissions(file), owner);
        QSettings written(file, QSettings::IniFormat);
        // 36 is the length of UUID text: 32 hex digits and 4 hyphens.
        QCOMPARE(written.value(QStringLiteral("deviceId")).toString().size(), 36);
        // The old key survives the permission change; a new installation never had it, so it reads
        // as an empty string.
        QCOMPARE(written.value(QStringLiteral("cloudUser")).toString(),
                 existing ? QStringLiteral("someone") : QString());
    }

    // Each folder getter must return the path under the environment's data home and also create
    // that folder.
    void foldersLiveUnderTheXdgDataHome() {
        const QString support = AppPaths::appSupportDirectory();
        QCOMPARE(support, m_env->dataHome() + QStringLiteral("/tessik"));
        QVERIFY(QFileInfo(support).isDir());
        QCOMPARE(AppPaths::attachmentsDirectory(), support + QStringLiteral("/attachments"));
        QVERIFY(QFileInfo(AppPaths::attachmentsDirectory()).isDir());
        QCOMPARE(AppPaths::databaseURL(), support + QStringLiteral("/clips.sqlite"));
        QVERIFY(UserDefaults::open()->fileName().startsWith(m_env->configHome()));
    }

    // Only the offered limits 100, 200, 500 and 1000 are returned as stored; absent, unlisted,
    // zero, negative or non-numeric values all read as 500.
    void historyLimitReadRule_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("expected");
        QTest::newRow("absent") << QVariant() << 500;
        QTest::newRow("100") << QVariant(100) << 100;
        QTest::newRow("200") << QVariant(200) << 200;
        QTest::newRow("1000") << QVariant(1000) << 1000;
        QTest::newRow("300 is not offered") << QVariant(300) << 500;
        QTest::newRow("0") << QVariant(0) << 500;
        QTest::newRow("negative") << QVariant(-100) << 500;
        QTest::newRow("text") << QVariant(QStringLiteral("lots")) << 500;
    }
    void historyLimitReadRule() {
        QFETCH(QVariant, stored);
        QFETCH(int, expected);
        // The absent row writes nothing, so the key stays missing after init.
        if (stored.isValid()) {
            storeRaw(QStringLiteral("historyLimit"), stored);
        }
        QCOMPARE(IOSAppPreferences::historyLimit(), expected);
    }

    // The setter stores 300 as given; only the getter filters it, falling back to 500.
    void historyLimitWriteStoresUncheckedValue() {
        IOSAppPreferences::setHistoryLimit(300);
        QCOMPARE(UserDefaults::open()->value(QStringLiteral("historyLimit")).toInt(), 300);
        QCOMPARE(IOSAppPreferences::historyLimit(), 500);
        QCOMPARE(IOSAppPreferences::allowedHistoryLimits(), (QList<int>{100, 200, 500, 1000}));
    }

    void booleansDefaultToFalseAndRoundTrip() {
        QVERIFY(!IOSAppPreferences::isPausedRecording());
        QVERIFY(!IOSAppPreferences::syncEnabled());
        QVERIFY(!IOSAppPreferences::syncRequirePIN());
        QVERIFY(!IOSAppPreferences::favoriteCloudSyncEnabled());
        IOSAppPreferences::setIsPausedRecording(true);
        IOSAppPreferences::setSyncEnabled(true);
        IOSAppPreferences::setSyncRequirePIN(true);
        IOSAppPreferences::setFavoriteCloudSyncEnabled(true);
        QVERIFY(IOSAppPreferences::isPausedRecording());
        QVERIFY(IOSAppPreferences::syncEnabled());
        QVERIFY(IOSAppPreferences::syncRequirePIN());
        QVERIFY(IOSAppPreferences::favoriteCloudSyncEnabled());
    }

    // Setting an empty name restores the default name rather than storing a blank one.
    void syncDeviceNameFallsBackToTheHostName() {
        QVERIFY(!DeviceNaming::defaultSyncName().isEmpty());
        QCOMPARE(IOSAppPreferences::syncDeviceName(), DeviceNaming::defaultSyncName());
        IOSAppPreferences::setSyncDeviceName(QStringLiteral("书房的电脑"));
        QCOMPARE(IOSAppPreferences::syncDeviceName(), QStringLiteral("书房的电脑"));
        IOSAppPreferences::setSyncDeviceName(QString());
        QCOMPARE(IOSAppPreferences::syncDeviceName(), DeviceNaming::defaultSyncName());
    }

    // Setting nullopt must delete the key, not store an empty value.
    void lastFavoriteCategoryNoneRemovesTheKey() {
        QCOMPARE(IOSAppPreferences::lastFavoriteCategoryID(), std::nullopt);
        const QString id = uuidText(QUuid::createUuid());
        IOSAppPreferences::setLastFavoriteCategoryID(id);
        QCOMPARE(IOSAppPreferences::lastFavoriteCategoryID(), std::optional<QString>(id));
        IOSAppPreferences::setLastFavoriteCategoryID(std::nullopt);
        QVERIFY(!UserDefaults::open()->contains(QStringLiteral("lastFavoriteCategoryID")));
        QCOMPARE(IOSAppPreferences::lastFavoriteCategoryID(), std::nullopt);
    }

    // write selects a case of the switch below; expected is the notification name, or empty when
    // that write must post nothing.
    void writesPostTheirNotification_data() {
        QTest::addColumn<int>("write");
        QTest::addColumn<QString>("expected");
        QTest::newRow("syncEnabled") << 0 << NotificationCenter::syncPreferenceChanged;
        QTest::newRow("syncRequirePIN") << 1 << NotificationCenter::syncPreferenceChanged;
        QTest::newRow("syncDeviceName") << 2 << NotificationCenter::syncPreferenceChanged;
        QTest::newRow("favoriteCloudSyncEnabled")
            << 3 << NotificationCenter::favoriteCloudSyncPreferenceChanged;
        QTest::newRow("historyLimit") << 4 << QString();
        QTest::newRow("isPausedRecording") << 5 << QString();
        QTest::newRow("lastFavoriteCategoryID") << 6 << QString();
    }
    void writesPostTheirNotification() {
        QFETCH(int, write);
        QFETCH(QString, expected);
        QSignalSpy spy(&NotificationCenter::defaultCenter(), &NotificationCenter::posted);
        // Written twice with the same value: the notification comes every time.
        for (int i = 0; i < 2; ++i) {
            switch (write) {
            case 0: IOSAppPreferences::setSyncEnabled(false); break;
            case 1: IOSAppPreferences::setSyncRequirePIN(false); break;
            case 2: IOSAppPreferences::setSyncDeviceName(QStringLiteral("x")); break;
            case 3: IOSAppPreferences::setFavoriteCloudSyncEnabled(false); break;
            case 4: IOSAppPreferences::setHistoryLimit(100); break;
            case 5: IOSAppPreferences::setIsPausedRecording(false); break;
            case 6: IOSAppPreferences::setLastFavoriteCategoryID(std::nullopt); break;
            }
        }
        // An empty expected name means no post from either write.
        if (expected.isEmpty()) {
            QCOMPARE(spy.count(), 0);
        } else {
            QCOMPARE(spy.count(), 2);
            QCOMPARE(spy.at(0).at(0).toString(), expected);
            QCOMPARE(spy.at(1).at(0).toString(), expected);
        }
    }

    // The first call creates and stores the id; the second must return the same stored value.
    void deviceIdIsCreatedOnceAsUpperCaseUuid() {
        const QString first = AppPaths::deviceId();
        QVERIFY(parseUuid(first).has_value());
        QCOMPARE(first, first.toUpper());
        QCOMPARE(UserDefaults::open()->value(QStringLiteral("deviceId")).toString(), first);
        QCOMPARE(AppPaths::deviceId(), first);
    }

    // The id is read from storage on every call, so a value written elsewhere is returned as is,
    // even when it is not a UUID.
    void deviceIdIsReadAtEveryUse() {
        storeRaw(QStringLiteral("deviceId"), QStringLiteral("SET-BY-ANOTHER-PROCESS"));
        QCOMPARE(AppPaths::deviceId(), QStringLiteral("SET-BY-ANOTHER-PROCESS"));
    }

    // The observer listens for clipStoreDidChange only and is bound to a context object on the
    // main thread.
    void observersRunOnTheirContextThread() {
        QObject context;
        int calls = 0;
        QThread* seenOn = nullptr;
        NotificationCenter::defaultCenter().addObserver(
            NotificationCenter::clipStoreDidChange, &context, [&] {
                ++calls;
                seenOn = QThread::currentThread();
            });
        NotificationCenter::defaultCenter().post(NotificationCenter::favoriteStoreDidChange);
        QCOMPARE(calls, 0);  // other names do not reach it

        // The post comes from a worker thread, which is joined before the checks.
        std::unique_ptr<QThread> poster(QThread::create(
            [] { NotificationCenter::defaultCenter().post(NotificationCenter::clipStoreDidChange); }));
        poster->start();
        poster->wait();
        QCOMPARE(calls, 0);  // queued: it runs from the main event loop
        // QTRY_COMPARE processes events while it polls, which lets the queued call run.
        QTRY_COMPARE(calls, 1);
        QCOMPARE(seenOn, QThread::currentThread());
    }

    // A post on the context's own thread reaches the observer before post() returns; once the
    // context is destroyed its observer gets nothing more.
    void observersEndWithTheirContext() {
        int calls = 0;
        {
            QObject context;
            NotificationCenter::defaultCenter().addObserver(NotificationCenter::clipStoreDidChange,
                                                            &context, [&] { ++calls; });
            NotificationCenter::defaultCenter().post(NotificationCenter::clipStoreDidChange);
            QCOMPARE(calls, 1);
        }
        NotificationCenter::defaultCenter().post(NotificationCenter::clipStoreDidChange);
        QCOMPARE(calls, 1);
    }
};

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    // The child check comes before QTest::qExec so the child process never runs the tests.
    if (qEnvironmentVariableIsSet("TESSIK_PREFERENCES_CHILD")) {
        AppPaths::deviceId();  // the first write of a new installation
        return 0;
    }
    TestPreferences test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_preferences.moc"
