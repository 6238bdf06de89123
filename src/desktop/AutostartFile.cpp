/*
 * Reads, writes and removes the autostart desktop entry. isEnabled scans the file's [Desktop
 * Entry] group for the keys that switch it off. setEnabled either deletes the file or writes the
 * text from contents(). That text's Exec line passes the program path through execArgument, so a
 * path with spaces or shell characters survives desktop-entry parsing.
 */
#include "AutostartFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace tessik {

namespace {

// Quotes an Exec argument as the desktop entry rules ask when it holds
// anything beyond plain characters.
QString execArgument(const QString& argument) {
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`=%");
    // An empty argument counts as not plain, so it comes out as a pair of quotes rather than
    // vanishing from the Exec line.
    bool plain = !argument.isEmpty();
    for (const QChar c : argument) {
        if (reserved.contains(c)) {
            plain = false;
        }
    }
    if (plain) {
        return argument;
    }
    QString quoted = argument;
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
        .replace(QLatin1Char('"'), QStringLiteral("\\\""))
        .replace(QLatin1Char('`'), QStringLiteral("\\`"))
        .replace(QLatin1Char('$'), QStringLiteral("\\$"));
    // A percent sign starts a field code in Exec, so it is doubled; for example a/100%b ends up as
    // "a/100%%b".
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    // Inside a desktop file value a backslash is itself escaped once more.
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace

AutostartFile::AutostartFile(QString path) : m_path(path.isEmpty() ? defaultPath() : std::move(path)) {}

QString AutostartFile::defaultPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/tessik.desktop");
}

bool AutostartFile::isEnabled() const {
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    bool inEntry = false;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.startsWith('[')) {
            // Only keys inside the [Desktop Entry] group count; any other group header switches
            // matching off until the next header.
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        if (!inEntry) {
            continue;
        }
        // A line without '=' gives -1, which makes both key and value the whole line, and that
        // cannot match the pairs below. Values are lower-cased, so Hidden=True also turns the
        // entry off.
        const int equals = line.indexOf('=');
        const QByteArray key = line.left(equals).trimmed();
        const QByteArray value = line.mid(equals + 1).trimmed().toLower();
        if ((key == "Hidden" && value == "true") || (key == "X-GNOME-Autostart-enabled" && value == "false")) {
            return false;
        }
    }
    return true;
}

QByteArray AutostartFile::contents(const QString& program) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=tessik\n"
           "Comment=Clipboard history\n"
           "Exec=" + execArgument(program).toUtf8() + " --hidden\n"
           "Icon=tessik\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

bool AutostartFile::setEnabled(bool enabled, const QString& program, QString* error) {
    if (!enabled) {
        // Removing an entry that is not there succeeds.
        if (QFile::exists(m_path) && !QFile::remove(m_path)) {
            if (error) {
                *error = QStringLiteral("cannot remove %1").arg(m_path);
            }
            return false;
        }
        return true;
    }
    if (!QDir().mkpath(QFileInfo(m_path).absolutePath())) {
        if (error) {
            *error = QStringLiteral("cannot make the folder of %1").arg(m_path);
        }
        return false;
    }
    // QSaveFile writes to a temporary file and replaces the entry only on commit, so a failed
    // write leaves the old file as it was.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly) || file.write(contents(program)) < 0 || !file.commit()) {
        if (error) {
            *error = QStringLiteral("cannot write %1: %2").arg(m_path, file.errorString());
        }
        return false;
    }
    return true;
}

} // namespace tessik
