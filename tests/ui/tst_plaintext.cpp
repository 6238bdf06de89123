// Every text the window shows that comes from outside (the clipboard, a
// peer, a server, a file) is drawn as plain text: a rich-text Text would
// fetch the images its HTML names. Each row puts markup naming an image on a
// local listener into one such field, shows the screens that draw it, and
// checks that nothing asked the listener for the image and that the markup
// shows literally.
#include "UiFixture.h"
#include "WindowItems.h"

#include "app/IOSAppState.h"
#include "favorites/FavoriteStoreMigration.h"
#include "platform/AppPaths.h"
#include "platform/IOSAppPreferences.h"
#include "platform/InMemoryPasteboard.h"
#include "platform/NotificationCenter.h"
#include "platform/Uuid.h"
#include "sync/SyncCoordinator.h"
#include "ui/WindowController.h"
#include "ui/WindowHost.h"

#include <QDateTime>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <functional>

Q_IMPORT_QML_PLUGIN(Tessik_UiPlugin)

using namespace tessik;

using windowitems::allItems;
using windowitems::named;

using Apply = std::function<void(IOSAppState&, const QString&)>;
Q_DECLARE_METATYPE(Apply)

class TestPlainText : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QTcpServer m_listener;
    int m_requests = 0;

    QString payload() const {
        return QStringLiteral("<img src=\"http://127.0.0.1:%1/x.png\"><b>x</b>").arg(m_listener.serverPort());
    }

    // Lets layout, painting and any image loads run.
    void settle(QQuickWindow* window) {
        for (int i = 0; i < 6; ++i) {
            window->grabWindow();
            QTest::qWait(50);
        }
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        qputenv("XDG_DATA_HOME", m_dir.filePath(QStringLiteral("data")).toUtf8());
        qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("config")).toUtf8());
        QVERIFY(m_listener.listen(QHostAddress::LocalHost));
        connect(&m_listener, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_listener.nextPendingConnection()) {
                ++m_requests;
                socket->deleteLater();
            }
        });
    }

    void outsideTextIsPlain_data() {
        QTest::addColumn<bool>("inClipText");
        QTest::addColumn<bool>("inSourceApp");
        QTest::addColumn<Apply>("apply");
        QTest::addColumn<QStringList>("screens");
        const QStringList everywhere{QStringLiteral("phone"), QStringLiteral("phone-detail"), QStringLiteral("tablet")};
        // The clip's own text, its source application, a category's name
        // (tabs, settings rows), the device name, a toast, the search echo.
        const Apply nothing = [](IOSAppState&, const QString&) {};
        QTest::newRow("clip text") << true << false << nothing << everywhere;
        QTest::newRow("source application") << false << true << nothing << everywhere;
        QTest::newRow("category name") << false << false << Apply([](IOSAppState& state, const QString& text) {
            state.createCategory(text);
        }) << QStringList{QStringLiteral("phone"), QStringLiteral("phone-settings"), QStringLiteral("tablet")};
        QTest::newRow("device name") << false << false << Apply([](IOSAppState& state, const QString& text) {
            state.syncCoordinator()->setProperty("deviceName", text);
        }) << QStringList{QStringLiteral("phone-settings"), QStringLiteral("tablet-settings")};
        QTest::newRow("toast") << false << false << Apply([](IOSAppState& state, const QString& text) {
            state.showToast(text);
        }) << QStringList{QStringLiteral("phone"), QStringLiteral("tablet")};
        QTest::newRow("search text") << false << false << Apply([](IOSAppState& state, const QString& text) {
            state.setSearchText(text);
        }) << QStringList{QStringLiteral("phone"), QStringLiteral("tablet")};
    }

    void outsideTextIsPlain() {
        QFETCH(bool, inClipText);
        QFETCH(bool, inSourceApp);
        QFETCH(Apply, apply);
        QFETCH(QStringList, screens);
        const QString text = payload();

        // A fresh history each row: a text clip (on top) and a picture clip
        // whose source application is known, the markup where the row says.
        {
            QList<Migration> later;
            FavoriteStoreMigration::registerV2(later);
            auto store = ClipStore::makeShared(IOSAppPreferences::historyLimit(), later);
            store->deleteAll(false);
            const double now = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
            ClipItem fromApp = uifixture::clip(ContentType::image, std::nullopt, now - 10);
            if (inSourceApp) {
                fromApp.sourceAppName = text;
            }
            store->insert(fromApp);
            store->insert(uifixture::clip(ContentType::plainText, inClipText ? text : QStringLiteral("会议纪要"), now));
        }
        InMemoryPasteboard pasteboard;
        IOSAppStateOptions options;
        options.pasteboard = &pasteboard;
        IOSAppState state(nullptr, options);
        apply(state, text);
        WindowHost host(state);
        QString error;
        QVERIFY2(host.show(&error), qPrintable(error));
        QQuickWindow* window = host.window();
        const QString clipId = state.clips().isEmpty() ? QString() : uuidText(state.clips().constFirst().id);

        m_requests = 0;
        int literal = 0;
        for (const QString& screen : screens) {
            if (screen.startsWith(QLatin1String("phone"))) {
                window->resize(391, 700);
                settle(window);
                window->resize(390, 700);
                settle(window);
                if (screen == QLatin1String("phone-settings")) {
                    QMetaObject::invokeMethod(named(window, "phoneRoot"), "showTab", Q_ARG(QVariant, 2));
                } else if (screen == QLatin1String("phone-detail") && !clipId.isEmpty()) {
                    QMetaObject::invokeMethod(named(window, "historyScreen"), "openDetail", Q_ARG(QString, clipId));
                }
            } else {
                window->resize(1180, 700);
                settle(window);
                if (screen == QLatin1String("tablet-settings")) {
                    named(window, "tabletRoot")->setProperty("section", QStringLiteral("settings"));
                }
            }
            settle(window);
            // Every Text drawing the markup draws it as plain text.
            for (QQuickItem* item : allItems(window->contentItem())) {
                const QVariant shown = item->property("text");
                const QVariant format = item->property("textFormat");
                if (!item->isVisible() || !format.isValid() || !shown.toString().contains(QLatin1String("<b>x</b>"))) {
                    continue;
                }
                QVERIFY2(format.toInt() == 0 /* PlainText */,
                         qPrintable(screen + QStringLiteral(": ") + QString::fromLatin1(item->metaObject()->className())));
                ++literal;
            }
        }
        QVERIFY2(literal > 0, "the markup is shown somewhere");
        QTest::qWait(200);
        QCOMPARE(m_requests, 0);
    }
};

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tessik"));
    NotificationCenter::defaultCenter();
    TestPlainText test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_plaintext.moc"
