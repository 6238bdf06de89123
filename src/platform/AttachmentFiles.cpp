/*
 * Stores and reads attachment files in one flat folder, checking every name with isSafeName before
 * any path is built from it. Reads go through readablePath, which resolves symbolic links and
 * accepts only a regular file whose real parent is the folder itself. create first writes the
 * bytes to a hidden ".new-" file that only it opened, then moves that file under the wanted name
 * without replacing anything. When the name is taken, create either draws a fresh name or reuses
 * the existing file. Any failure unlinks the staged file.
 */
#include "AttachmentFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessik::AttachmentFiles {

bool isSafeName(const QString& name) {
    // Any ".." is refused, not only the whole name: "a..b" fails as well. A leading "/" already
    // fails the slash test, so absolute names need no separate check.
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) &&
           !name.contains(QLatin1Char('\\')) && !name.contains(QLatin1String("..")) &&
           name != QLatin1String(".") && !name.contains(QChar(0));
}

std::optional<QString> safeName(const std::optional<QString>& name) {
    if (name && isSafeName(*name)) {
        return name;
    }
    return std::nullopt;
}

std::optional<QString> readablePath(const QString& folder, const QString& name) {
    if (!isSafeName(name)) {
        return std::nullopt;
    }
    // canonicalFilePath is empty for a path that does not exist, and the test below treats an
    // empty result as a refusal.
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    const QFileInfo file(QDir(folder).filePath(name));
    const QString canonicalFile = file.canonicalFilePath();  // resolves symbolic links
    // Comparing the resolved parent with the resolved folder rejects links that lead out. For
    // example, "a.png" linking to "/etc/passwd" resolves to parent "/etc", which is not the
    // folder, so none is returned. A link to another file in the folder passes, and its target's
    // path is returned.
    if (canonicalFolder.isEmpty() || canonicalFile.isEmpty() ||
        QFileInfo(canonicalFile).path() != canonicalFolder || !QFileInfo(canonicalFile).isFile()) {
        return std::nullopt;
    }
    return canonicalFile;
}

std::optional<QByteArray> read(const QString& folder, const QString& name) {
    const std::optional<QString> path = readablePath(folder, name);
    if (!path) {
        return std::nullopt;
    }
    QFile input(*path);
    if (!input.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return input.readAll();
}

namespace {

bool writeAll(int fd, const QByteArray& bytes) {
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        // write may store fewer bytes than asked, so the loop advances by n and writes again until
        // nothing is left.
        const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A result of zero counts as failure as well, since retrying it could loop forever.
        if (n <= 0) {
            return false;
        }
        data += n;
        left -= n;
    }
    return true;
}

// A file only this call has opened, holding the bytes, under a hidden name.
std::optional<QByteArray> writeStaged(const QDir& dir, const QByteArray& bytes) {
    const QByteArray path =
        QFile::encodeName(dir.filePath(QStringLiteral(".new-") + freshStem()));
    // O_EXCL fails if the name already exists, so no earlier file is ever opened or truncated.
    // O_NOFOLLOW refuses a symbolic link planted under the name. The mode gives the owner read and
    // write only.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                          S_IRUSR | S_IWUSR);
    if (fd < 0) {
        return std::nullopt;
    }
    const bool written = writeAll(fd, bytes);
    // A close error can report a write that failed late, so it fails the call too. Either failure
    // removes the half-written file.
    if (::close(fd) != 0 || !written) {
        ::unlink(path.constData());
        return std::nullopt;
    }
    return path;
}

// Gives the staged file the name `target` unless something holds it: 0 on
// success, otherwise the errno (EEXIST when the name is held).
int linkNoReplace(const QByteArray& staged, const QByteArray& target) {
    if (::renameat2(AT_FDCWD, staged.constData(), AT_FDCWD, target.constData(),
                    RENAME_NOREPLACE) == 0) {
        return 0;
    }
    // EINVAL (a file system without the flag) and ENOSYS (a kernel without renameat2) lead to the
    // fallback; every other error, EEXIST included, goes back to the caller.
    if (errno != EINVAL && errno != ENOSYS) {
        return errno;
    }
    // A file system without RENAME_NOREPLACE: link(2) never replaces either.
    if (::link(staged.constData(), target.constData()) != 0) {
        // On failure the staged file stays, and create unlinks it.
        return errno;
    }
    ::unlink(staged.constData());
    return 0;
}

bool holdsSameSize(const QString& path, qsizetype size) {
    struct stat info {};
    // lstat does not follow links, so a symbolic link under the name is never taken as a matching
    // file. Only the size is compared, not the content.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode) &&
           info.st_size == size;
}

} // namespace

QString freshStem() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QString> create(const QString& folder, const QString& stem, const QString& suffix,
                              const QByteArray& bytes, IfTaken ifTaken) {
    QString name = stem + suffix;
    // Checking "X" + suffix tests the suffix on its own, because each retry puts it after a fresh
    // stem. For example, ".png" passes as "X.png", while a suffix holding "/" fails before
    // anything is written.
    if (!isSafeName(name) || !isSafeName(QStringLiteral("X") + suffix)) {
        return std::nullopt;
    }
    const QDir dir(folder);
    const std::optional<QByteArray> staged = writeStaged(dir, bytes);
    if (!staged) {
        return std::nullopt;
    }
    // A fresh UUID is held by nothing; a few tries only guard against a
    // folder someone fills on purpose.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int error = linkNoReplace(*staged, QFile::encodeName(dir.filePath(name)));
        if (error == 0) {
            return name;
        }
        if (error != EEXIST) {
            // Only a held name is worth another try; any other error ends the loop, and the staged
            // file is removed below.
            break;
        }
        if (ifTaken == IfTaken::Reuse && holdsSameSize(dir.filePath(name), bytes.size())) {
            ::unlink(staged->constData());
            return name;
        }
        // The loop then tries the new name. After eight held names it gives up.
        name = freshStem() + suffix;
    }
    ::unlink(staged->constData());
    return std::nullopt;
}

void remove(const QString& folder, const QStringList& names) {
    for (const QString& name : names) {
        if (isSafeName(name)) {
            // The result is ignored, so a missing file is silently skipped.
            QFile::remove(QDir(folder).filePath(name));
        }
    }
}

} // namespace tessik::AttachmentFiles
