#include "WindowHost.h"

#include "ShadowImages.h"
#include "WindowController.h"
#include "app/IOSAppState.h"
#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QScreen>

namespace tessik {

namespace {
const char kGeometryKey[] = "windowGeometry";
}

WindowHost::WindowHost(IOSAppState& state, QObject* parent)
    : QObject(parent),
      m_controller(std::make_unique<WindowController>(state, AppPaths::attachmentsDirectory())) {}

WindowHost::~WindowHost() {
    // The engine's objects refer to the controller: they go first.
    m_engine.reset();
}

bool WindowHost::show(QString* error) {
    // The screens draw their own controls on the plain style.
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    // The window is lists of text and small pictures: Qt Quick's software
    // renderer draws them with half the memory of an OpenGL scene graph
    // (which on machines without a GPU is itself a software rasteriser) and
    // starts and scrolls faster there. QT_QUICK_BACKEND chooses otherwise.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }
    m_engine = std::make_unique<QQmlApplicationEngine>();
    ShadowImages::install(*m_engine);
    m_engine->setInitialProperties({{QStringLiteral("controller"), QVariant::fromValue(m_controller.get())}});
    QList<QQmlError> warnings;
    const QMetaObject::Connection collecting = QObject::connect(
        m_engine.get(), &QQmlApplicationEngine::warnings, this,
        [&warnings](const QList<QQmlError>& list) { warnings += list; });
    m_engine->load(QUrl(QStringLiteral("qrc:/qt/qml/Tessik/Ui/Main.qml")));
    QObject::disconnect(collecting);
    if (m_engine->rootObjects().isEmpty()) {
        if (error != nullptr) {
            QStringList lines;
            for (const QQmlError& warning : warnings) {
                lines << warning.toString();
            }
            *error = lines.isEmpty() ? QStringLiteral("the window's QML did not load") : lines.join(u'\n');
        }
        return false;
    }
    m_window = qobject_cast<QQuickWindow*>(m_engine->rootObjects().constFirst());
    if (m_window == nullptr) {
        if (error != nullptr) {
            *error = QStringLiteral("the window's QML root is not a window");
        }
        return false;
    }
    const QRect saved = UserDefaults::open()->value(QLatin1String(kGeometryKey)).toRect();
    if (saved.isValid() && saved.width() >= 320 && saved.height() >= 400) {
        const QScreen* screen = m_window->screen();
        // Only a place that is still on screen is restored (a monitor may
        // have gone away); the size is kept either way.
        if (screen != nullptr && screen->availableVirtualGeometry().intersects(saved)) {
            m_window->setGeometry(saved);
        } else {
            m_window->resize(saved.size());
        }
    }
    connect(m_window, &QWindow::visibleChanged, this, [this](bool visible) {
        if (!visible) {
            saveGeometry();
        }
    });
    connect(qApp, &QCoreApplication::aboutToQuit, this, &WindowHost::saveGeometry);
    m_window->show();
    return true;
}

std::unique_ptr<QObject> WindowHost::open(IOSAppState& state, QString* error) {
    auto host = std::make_unique<WindowHost>(state);
    if (!host->show(error)) {
        return nullptr;
    }
    return host;
}

void WindowHost::saveGeometry() {
    if (m_window != nullptr && m_window->width() > 0) {
        UserDefaults::open()->setValue(QLatin1String(kGeometryKey), m_window->geometry());
    }
}

} // namespace tessik
