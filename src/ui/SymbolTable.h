#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace tessik {

// The one mapping from the symbol names the screens use ("clock",
// "star.fill", ...) to glyphs of the Material Icons font; nothing else draws
// icons. Any thread.
class SymbolTable : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)

public:
    using QObject::QObject;

    static QString fontFamily() { return QStringLiteral("Material Icons"); }
    // The glyph (one character) for a symbol name; an empty text for a name
    // the table does not hold, so an unknown category icon draws nothing
    // rather than a wrong picture.
    Q_INVOKABLE static QString glyph(const QString& name);
    static bool contains(const QString& name);
    static QStringList names();
};

} // namespace tessik
