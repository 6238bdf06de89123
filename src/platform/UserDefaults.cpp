#include "UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>

namespace tessik::UserDefaults {

namespace {

// The preferences name the cloud server, the user and this device: its
// folder is the owner's only (0700) and the file too (0600), also where an
// earlier version created them with the default modes. The file is made
// before QSettings first writes it, and QSettings' atomic rewrite keeps the
// mode of the file it replaces. Done once per file and process.
void keepPrivate(const QString& path) {
    static QMutex mutex;
    static QSet<QString> done;
    QMutexLocker lock(&mutex);
    if (done.contains(path)) {
        return;
    }
    done.insert(path);
    const QString folder = QFileInfo(path).absolutePath();
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile file(path);
    if (!file.exists()) {
        file.open(QIODevice::WriteOnly);  // empty reads as no preferences
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace

std::unique_ptr<QSettings> open() {
    auto settings = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                                QStringLiteral("tessik"), QStringLiteral("tessik"));
    keepPrivate(settings->fileName());
    return settings;
}

} // namespace tessik::UserDefaults
