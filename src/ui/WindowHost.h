#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QQmlApplicationEngine;
class QQuickWindow;

namespace tessik {

class IOSAppState;
class WindowController;

// The application's one window: loads the QML module's root, hands it the
// controller, restores the window's last size and position and saves them when
// it closes. Main thread.
class WindowHost : public QObject {
    Q_OBJECT

public:
    explicit WindowHost(IOSAppState& state, QObject* parent = nullptr);
    ~WindowHost() override;

    // Builds and shows the window; false (with `error` set) when the QML
    // cannot be loaded.
    bool show(QString* error);
    // The application entry's way in: a shown window over `state`, or null
    // with `error` set.
    static std::unique_ptr<QObject> open(IOSAppState& state, QString* error);
    QQuickWindow* window() const { return m_window; }
    WindowController& controller() const { return *m_controller; }

private:
    void saveGeometry();

    std::unique_ptr<WindowController> m_controller;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QQuickWindow* m_window = nullptr;
};

} // namespace tessik
