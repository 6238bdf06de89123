// A small program with one text field, for pasting into under Xvfb. It
// prints "ready" once its field has the focus, "key SHORTCUT" for every
// paste shortcut it receives (ctrl+v, shift+insert) and "text TEXT" whenever
// the field's text changes. Start it with "-name xterm" to look like a
// terminal (WM_CLASS).
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

#include <cstdio>

namespace {

void say(const QByteArray& line) {
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

class Field : public QLineEdit {
protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_V && event->modifiers() == Qt::ControlModifier) {
            say("key ctrl+v");
        } else if (event->key() == Qt::Key_Insert && event->modifiers() == Qt::ShiftModifier) {
            say("key shift+insert");
        }
        QLineEdit::keyPressEvent(event);
    }
};

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    Field field;
    field.setWindowTitle(QStringLiteral("paste target"));
    field.resize(300, 40);
    QObject::connect(&field, &QLineEdit::textChanged, [](const QString& text) { say("text " + text.toUtf8()); });
    field.show();
    field.activateWindow();
    field.setFocus();
    QTimer ready;
    QObject::connect(&ready, &QTimer::timeout, [&] {
        if (field.hasFocus() && field.isActiveWindow()) {
            say("ready");
            ready.stop();
        }
    });
    ready.start(20);
    return app.exec();
}
