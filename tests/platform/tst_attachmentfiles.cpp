// AttachmentFiles::create: a file appears only under a name nothing held,
// complete, private, and nothing that was there changes.
#include "platform/AttachmentFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace tessik;

namespace {

// Data-driven tests of AttachmentFiles::create in a throwaway QTemporaryDir. The first test fills
// the wanted name "U.png" with nothing, a file, a dangling symlink or a folder. It then calls
// create and checks the returned name, the old entry's lstat identity, the new content and mode,
// and that no ".new-" staging entry remains. The second test feeds traversal, slash, empty or
// unwritable-folder input and expects std::nullopt with the folders left empty.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A marker instead of an empty array on failure, so a missing file never matches expected bytes.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

} // namespace

class TestAttachmentFiles : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void createNeverReplaces_data() {
        QTest::addColumn<QString>("held");  // what holds "U.png" beforehand
        QTest::addColumn<int>("ifTaken");
        QTest::addColumn<bool>("expectWanted");  // the file got the wanted name

        // The enum is stored as int in the data table and cast back to IfTaken when the test runs.
        const int fresh = int(AttachmentFiles::IfTaken::FreshName);
        const int reuse = int(AttachmentFiles::IfTaken::Reuse);
        QTest::newRow("free name") << "" << fresh << true;
        QTest::newRow("held by a file") << "file" << fresh << true;
        QTest::newRow("held by a dangling symlink") << "dangling" << fresh << true;
        QTest::newRow("held by a folder") << "folder" << fresh << true;
        // "NEW BYTES" and "new bytes" are both 9 bytes and differ only in case, so under Reuse the
        // existing file must be kept as it is.
        QTest::newRow("content name, same size held") << "same size" << reuse << true;
        // The held file is 23 bytes against 9 new ones, so even under Reuse a fresh name is
        // expected.
        QTest::newRow("content name, other size held") << "file" << reuse << true;
        QTest::newRow("content name, symlink held") << "dangling" << reuse << true;
    }
    void createNeverReplaces() {
        QFETCH(QString, held);
        QFETCH(int, ifTaken);
        QTemporaryDir dir;
        const QString wanted = dir.filePath(QStringLiteral("U.png"));
        const QString outside = dir.filePath(QStringLiteral("outside"));
        if (held == QLatin1String("file")) {
            writeFile(wanted, "the local image, longer");
        } else if (held == QLatin1String("same size")) {
            writeFile(wanted, "NEW BYTES");
        } else if (held == QLatin1String("dangling")) {
            // Links U.png to "outside", which does not exist, so following the link would create
            // that file.
            QVERIFY(QFile::link(outside, wanted));
        } else if (held == QLatin1String("folder")) {
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("U.png")));
        }
        struct stat before {};
        // lstat, not stat, so a dangling symlink counts as existing and its own inode is recorded;
        // stat would fail on it.
        const bool existed = ::lstat(QFile::encodeName(wanted).constData(), &before) == 0;

        const auto mode = AttachmentFiles::IfTaken(ifTaken);
        const std::optional<QString> name =
            AttachmentFiles::create(dir.path(), QStringLiteral("U"), QStringLiteral(".png"),
                                    "new bytes", mode);
        QVERIFY(name.has_value());

        // Only the Reuse row whose held file has the same size keeps the wanted name with its old
        // content.
        const bool reused = mode == AttachmentFiles::IfTaken::Reuse && held == "same size";
        if (!existed || reused) {
            QCOMPARE(*name, QStringLiteral("U.png"));
        } else {
            // A fresh stem with the same suffix, and what held the name is untouched.
            QVERIFY2(name->endsWith(QLatin1String(".png")) && name->size() == 40, qPrintable(*name));
            struct stat after {};
            QCOMPARE(::lstat(QFile::encodeName(wanted).constData(), &after), 0);
            // Inode, mtime nanoseconds and size together show the entry was neither replaced nor
            // rewritten.
            QCOMPARE(after.st_ino, before.st_ino);
            QCOMPARE(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
            QCOMPARE(after.st_size, before.st_size);
            QVERIFY(!QFileInfo::exists(outside));  // the symlink was not followed
        }
        if (reused) {
            QCOMPARE(readFile(dir.filePath(*name)), QByteArray("NEW BYTES"));  // as it was
        } else {
            QCOMPARE(readFile(dir.filePath(*name)), QByteArray("new bytes"));
            struct stat created {};
            QCOMPARE(::stat(QFile::encodeName(dir.filePath(*name)).constData(), &created), 0);
            // Masks the permission bits; a created file must be readable and writable by its owner
            // only.
            QCOMPARE(created.st_mode & 0777, 0600u);
        }
        // No staging file is left behind.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Hidden | QDir::System | QDir::AllEntries |
                                            QDir::NoDotAndDotDot)
                     .filter(QStringLiteral(".new-")),
                 QStringList());
    }

    void createRefusesWhatItCannotDoCleanly_data() {
        QTest::addColumn<QString>("stem");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<bool>("readOnlyFolder");
        QTest::newRow("traversal stem") << "../U" << ".png" << false;
        QTest::newRow("slash in suffix") << "U" << "/x.png" << false;
        QTest::newRow("empty") << "" << "" << false;
        QTest::newRow("folder not writable") << "U" << ".png" << true;
    }
    void createRefusesWhatItCannotDoCleanly() {
        QFETCH(QString, stem);
        QFETCH(QString, suffix);
        QFETCH(bool, readOnlyFolder);
        // Root ignores permission bits, so create could succeed and the row would not test
        // refusal.
        if (readOnlyFolder && ::geteuid() == 0) {
            QSKIP("root writes into read-only folders");
        }
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("attachments"));
        QVERIFY(QDir().mkpath(folder));
        if (readOnlyFolder) {
            // Owner read and search only, so nothing can be created inside.
            QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        }
        // Uses create's default IfTaken mode.
        QCOMPARE(AttachmentFiles::create(folder, stem, suffix, "bytes"), std::nullopt);
        // Restores write access so QTemporaryDir can remove the folder.
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner);
        // The parent holding only "attachments" shows that the "../U" stem wrote nothing above the
        // folder.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("attachments")});
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
    }
};

QTEST_GUILESS_MAIN(TestAttachmentFiles)
#include "tst_attachmentfiles.moc"
