// Qt Quick Test of the window's components, with the QML module linked in.
#include "ui/ShadowImages.h"

#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickControls2/QQuickStyle>
#include <QtQuickTest/quicktest.h>

Q_IMPORT_QML_PLUGIN(Tessik_UiPlugin)

class Setup : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
public Q_SLOTS:
    void applicationAvailable() { QQuickStyle::setStyle(QStringLiteral("Basic")); }
    void qmlEngineAvailable(QQmlEngine* engine) { tessik::ShadowImages::install(*engine); }
};

QUICK_TEST_MAIN_WITH_SETUP(tst_components, Setup)
#include "tst_components.moc"
