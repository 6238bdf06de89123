/*
 * Finds and creates the app's data folders under the platform's generic data location, makes them
 * and their contents owner-only, and hands out a per-installation device id kept in user defaults.
 * Folder paths are computed once per process in function-local statics, so each folder is created
 * and restricted only on its first request.
 */
#include "AppPaths.h"

#include "UserDefaults.h"

#include "Logging.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMutex>
#include <QStandardPaths>
#include <QUuid>

namespace tessik::AppPaths {

namespace {

// Owner read, write and search for folders; owner read and write for files; group and others get
// nothing.
constexpr QFileDevice::Permissions kPrivateFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions kPrivateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

QString createdFolder(const QString& path) {
    // The result is ignored, so a folder that cannot be made still has its path returned.
    QDir().mkpath(path);  // failure surfaces at the first file operation inside
    QFile::setPermissions(path, kPrivateFolder);
    return path;
}

} // namespace

// The static is set once, so a folder removed later in the process is not made again by this call.
QString appSupportDirectory() {
    static const QString dir = createdFolder(
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
        QStringLiteral("/tessik"));
    return dir;
}

// Calls appSupportDirectory first, so the parent folder is created before the attachments folder
// inside it.
QString attachmentsDirectory() {
    static const QString dir = createdFolder(appSupportDirectory() + QStringLiteral("/attachments"));
    return dir;
}

void restrictDataFolder() {
    const QString root = appSupportDirectory();
    QFile::setPermissions(root, kPrivateFolder);
    // Walks every entry below the root, hidden and system ones included, across all subfolder
    // levels.
    QDirIterator entries(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QFileInfo entry(entries.next());
        // Symbolic links are skipped, so no permissions are changed through them.
        if (entry.isSymLink()) {
            continue;
        }
        const QFileDevice::Permissions wanted = entry.isDir() ? kPrivateFolder : kPrivateFile;
        // Permissions are written only when they differ; a failure is logged and the walk goes on.
        if (QFile::permissions(entry.filePath()) != wanted &&
            !QFile::setPermissions(entry.filePath(), wanted)) {
            qCWarning(lcTessik, "AppPaths: cannot make %s private", qUtf8Printable(entry.filePath()));
        }
    }
}

void makePrivateFile(const QString& path) {
    QFile file(path);
    // A missing file is created empty so that there is something to set permissions on; the QFile
    // closes it when it goes out of scope.
    if (!file.exists()) {
        file.open(QIODevice::WriteOnly);  // failure surfaces when the caller opens it
    }
    file.setPermissions(kPrivateFile);
}

QString databaseURL() {
    // Returns a plain file path inside the app folder, despite the function's name.
    return appSupportDirectory() + QStringLiteral("/clips.sqlite");
}

QString deviceId() {
    // Two threads asking at once on a fresh installation must agree on one id.
    static QMutex mutex;
    QMutexLocker lock(&mutex);
    auto defaults = UserDefaults::open();
    const QString key = QStringLiteral("deviceId");
    QString stored = defaults->value(key).toString();
    // An empty stored value counts as missing, and a new id replaces it.
    if (!stored.isEmpty()) {
        return stored;
    }
    // A new UUID in upper case without braces is saved and synced at once, so later calls and
    // later launches read the same id.
    const QString fresh = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    defaults->setValue(key, fresh);
    defaults->sync();
    return fresh;
}

} // namespace tessik::AppPaths
