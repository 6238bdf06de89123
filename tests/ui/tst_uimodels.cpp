// The window's list models apply a new list row by row (never a reset), the
// palettes give each kind of content its colour and symbol, and every symbol
// the screens use has a glyph in the icon font.
#include "ui/ClipListModel.h"
#include "ui/CategoryListModel.h"
#include "ui/IOSTypePalette.h"
#include "ui/SymbolTable.h"
#include "ui/WindowController.h"
#include "ui/ClipTextPieces.h"
#include "TestEnvironment.h"
#include "app/AppTestSupport.h"
#include "app/IOSAppState.h"
#include "platform/InMemoryPasteboard.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QRawFont>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

using namespace tessik;

namespace {

// One clip per letter; the same letter is the same clip (same id).
QUuid idFor(QChar letter) {
    // A version-5 id from the null namespace and the letter is deterministic, so clipsFor("AB")
    // called twice gives the same ids. That is what lets setClips match rows across calls.
    return QUuid::createUuidV5(QUuid(), QString(letter));
}

// Each letter becomes a text clip with that id. Letters also in `pinned` are pinned, e.g.
// clipsFor("ABC", "B") pins only B.
QList<ClipItem> clipsFor(const QString& letters, const QString& pinned = {}) {
    QList<ClipItem> clips;
    for (const QChar letter : letters) {
        ClipItem clip;
        clip.id = idFor(letter);
        clip.plainText = QString(letter);
        clip.isPinned = pinned.contains(letter);
        clips << clip;
    }
    return clips;
}

// Reads the model's order back as a string, e.g. "XABCD", since each clip's preview is its single
// letter.
QString lettersOf(const ClipListModel& model) {
    QString letters;
    for (int row = 0; row < model.rowCount(); ++row) {
        letters += model.index(row).data(ClipListModel::ShortPreviewRole).toString();
    }
    return letters;
}

// Each call gets a fresh random id, so two file clips never match as the same row.
ClipItem fileClip(const QString& paths) {
    ClipItem clip;
    clip.id = QUuid::createUuid();
    clip.contentType = ContentType::file;
    clip.plainText = paths;
    return clip;
}

} // namespace

class TestUiModels : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row is a before/after letter sequence that covers insertion, removal, moves and mixes
    // of these.
    void replaceRows_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("from empty") << "" << "ABC";
        QTest::newRow("to empty") << "ABC" << "";
        QTest::newRow("new clip on top") << "ABCD" << "XABCD";
        QTest::newRow("pruned at the end") << "ABCD" << "ABC";
        QTest::newRow("deleted in the middle") << "ABCDE" << "ABDE";
        QTest::newRow("pinned clip moves up") << "ABCDE" << "DABCE";
        QTest::newRow("reversed") << "ABCDE" << "EDCBA";
        QTest::newRow("search result") << "ABCDEFGH" << "CFH";
        QTest::newRow("mixed") << "ABCDEF" << "XFBYAD";
    }

    void replaceRows() {
        QFETCH(QString, before);
        QFETCH(QString, after);
        ClipListModel model(QStringLiteral("/attachments"));
        // The tester checks the model's consistency on every signal and fails the test on a
        // breach.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setClips(clipsFor(before));

        // Rows that stay keep their persistent indexes (views keep their
        // current item and scroll position).
        QList<QPersistentModelIndex> kept;
        // kept.at(i) tracks before.at(i) through the second setClips.
        for (int row = 0; row < model.rowCount(); ++row) {
            kept << QPersistentModelIndex(model.index(row));
        }
        // The spies are attached after the first setClips, so only the change to `after` is
        // counted.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy counts(&model, &ClipListModel::countChanged);
        model.setClips(clipsFor(after));

        QCOMPARE(lettersOf(model), after);
        QCOMPARE(resets.count(), 0);
        // countChanged must fire exactly when the size differs. "reversed" and "mixed" keep six
        // rows and must emit none.
        QCOMPARE(counts.isEmpty(), before.size() == after.size());
        for (int i = 0; i < before.size(); ++i) {
            const QPersistentModelIndex& index = kept.at(i);
            // A letter that survives keeps a valid index with its own data even after moving, e.g.
            // A in "reversed" goes from row 0 to row 4. A removed letter, such as C in "deleted in
            // the middle", must invalidate its index.
            if (after.contains(before.at(i))) {
                QVERIFY(index.isValid());
                QCOMPARE(index.data(ClipListModel::ShortPreviewRole).toString(), QString(before.at(i)));
            } else {
                QVERIFY(!index.isValid());
            }
        }
    }

    // Same ids in the same order with only B's pin flag changed must give one dataChanged at row 1
    // and no row insertions or removals.
    void changedRowIsReportedInPlace() {
        ClipListModel model(QStringLiteral("/attachments"));
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setClips(clipsFor(QStringLiteral("ABC")));
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        model.setClips(clipsFor(QStringLiteral("ABC"), QStringLiteral("B")));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).value<QModelIndex>().row(), 1);
        QCOMPARE(inserted.count(), 0);
        QCOMPARE(removed.count(), 0);
        QCOMPARE(model.index(1).data(ClipListModel::IsPinnedRole).toBool(), true);
        // The same list again changes nothing.
        model.setClips(clipsFor(QStringLiteral("ABC"), QStringLiteral("B")));
        QCOMPARE(changed.count(), 1);
    }

    // The label is the upper-cased extension, the name is the last path component, and only the
    // first line counts when several paths are given. With no path both fall back to the generic
    // file label.
    void rolesOfACard_data() {
        QTest::addColumn<QString>("paths");
        QTest::addColumn<QString>("typeLabel");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("icon");
        // The icon for "PDF" matches lower-case pdf here, unlike forFileExtension("PDF") below, so
        // the card lowers the extension first.
        QTest::newRow("pdf, upper case") << "/docs/Report.PDF" << "PDF" << "Report.PDF" << "doc.richtext.fill";
        QTest::newRow("no extension") << "/usr/bin/deploy" << "文件" << "deploy" << "doc.fill";
        QTest::newRow("no path") << "" << "文件" << "文件" << "doc.fill";
        QTest::newRow("code") << "/src/build.sh\n/src/a.py" << "SH" << "build.sh"
                              << "chevron.left.forwardslash.chevron.right";
    }

    void rolesOfACard() {
        QFETCH(QString, paths);
        ClipListModel model(QStringLiteral("/attachments"));
        model.setClips({fileClip(paths)});
        const QModelIndex at = model.index(0);
        QFETCH(QString, typeLabel);
        QCOMPARE(at.data(ClipListModel::CardTypeLabelRole).toString(), typeLabel);
        QFETCH(QString, fileName);
        QCOMPARE(at.data(ClipListModel::FileNameRole).toString(), fileName);
        QFETCH(QString, icon);
        QCOMPARE(at.data(ClipListModel::CardIconRole).toString(), icon);
        // The row's type bar keeps the file colour of the content type.
        QCOMPARE(at.data(ClipListModel::TypeAccentRole).value<QColor>(),
                 IOSTypePalette::accentFor(ContentType::file));
    }

    void footerText() {
        ClipItem text = clipsFor(QStringLiteral("A")).first();
        // This text is 41 characters long. For text the footer is the character count and the
        // source application is ignored.
        text.plainText = QStringLiteral("forty-two characters of text, more or les");
        text.sourceAppName = QStringLiteral("备忘录");
        QCOMPARE(ClipListModel::footerText(text), QStringLiteral("41 字符"));
        ClipItem image;
        image.contentType = ContentType::image;
        image.sourceAppName = QStringLiteral("预览");
        // For an image the footer is the source application name, and empty once it is reset.
        QCOMPARE(ClipListModel::footerText(image), QStringLiteral("预览"));
        image.sourceAppName.reset();
        QCOMPARE(ClipListModel::footerText(image), QString());
    }

    void imageUrlResolvesAttachments() {
        ClipItem image;
        image.contentType = ContentType::image;
        image.imagePath = QStringLiteral("a.png");
        // The relative imagePath is joined to the attachments folder as a local-file URL. A text
        // clip without imagePath gives an empty QUrl.
        QCOMPARE(ClipListModel::imageUrl(image, QStringLiteral("/data/attachments")),
                 QUrl::fromLocalFile(QStringLiteral("/data/attachments/a.png")));
        QCOMPARE(ClipListModel::imageUrl(clipsFor(QStringLiteral("A")).first(), QStringLiteral("/x")), QUrl());
    }

    void categories() {
        CategoryListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        FavoriteCategory a{QUuid::createUuid(), QStringLiteral("常用"), QStringLiteral("star.fill"), 0, 1};
        FavoriteCategory b{QUuid::createUuid(), QStringLiteral("工作"), QStringLiteral("briefcase.fill"), 1, 1};
        model.setCategories({a, b});
        FavoriteCategory renamed = b;
        renamed.name = QStringLiteral("项目");
        // b is renamed and moved to the top. The model must follow both and still hold two rows.
        model.setCategories({renamed, a});
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.index(0).data(CategoryListModel::NameRole).toString(), QStringLiteral("项目"));
        // nameOf is looked up with the id in upper case without braces. An unparsable id gives an
        // empty string from iconOf.
        QCOMPARE(model.nameOf(a.id.toString(QUuid::WithoutBraces).toUpper()), QStringLiteral("常用"));
        QCOMPARE(model.iconOf(QStringLiteral("not an id")), QString());
    }

    void contentTypePalette_data() {
        QTest::addColumn<ContentType>("type");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QColor>("accent");
        // Expected accents are written as fractional channels.
        const auto rgb = [](double r, double g, double b) {
            return QColor::fromRgbF(float(r), float(g), float(b));
        };
        QTest::newRow("plainText") << ContentType::plainText << "text.alignleft" << rgb(0.22, 0.52, 0.98);
        QTest::newRow("richText") << ContentType::richText << "textformat" << rgb(0.62, 0.34, 0.95);
        QTest::newRow("image") << ContentType::image << "photo.fill" << rgb(0.12, 0.78, 0.58);
        QTest::newRow("url") << ContentType::url << "link" << rgb(0.98, 0.52, 0.18);
        QTest::newRow("file") << ContentType::file << "doc.fill" << rgb(0.95, 0.38, 0.42);
    }

    void contentTypePalette() {
        QFETCH(ContentType, type);
        const IOSTypePalette palette = IOSTypePalette::forContentType(type);
        QFETCH(QString, icon);
        QCOMPARE(palette.icon, icon);
        QFETCH(QColor, accent);
        QCOMPARE(palette.accent, accent);
    }

    void extensionPalette_data() {
        // A QString column cannot carry std::nullopt, so "-" stands for it and is mapped at the
        // fetch.
        QTest::addColumn<QString>("extension");  // "-" for none
        QTest::addColumn<QString>("icon");
        QTest::newRow("none") << "-" << "doc.fill";
        QTest::newRow("pdf") << "pdf" << "doc.richtext.fill";
        // forFileExtension compares the extension as given, so "PDF" misses the pdf entry and
        // falls back to doc.fill. forClip does the lowering.
        QTest::newRow("upper case is not lowered here") << "PDF" << "doc.fill";
        QTest::newRow("png") << "png" << "photo.fill";
        QTest::newRow("heic") << "heic" << "photo.fill";
        QTest::newRow("mkv") << "mkv" << "film.fill";
        QTest::newRow("swift") << "swift" << "chevron.left.forwardslash.chevron.right";
        QTest::newRow("md") << "md" << "chevron.left.forwardslash.chevron.right";
        QTest::newRow("flac") << "flac" << "music.note";
        QTest::newRow("docx") << "docx" << "doc.fill";
    }

    void extensionPalette() {
        QFETCH(QString, extension);
        const std::optional<QString> given =
            extension == QLatin1String("-") ? std::nullopt : std::optional<QString>(extension);
        QFETCH(QString, icon);
        QCOMPARE(IOSTypePalette::forFileExtension(given).icon, icon);
    }

    void clipPaletteLowersTheExtension() {
        QCOMPARE(IOSTypePalette::forClip(fileClip(QStringLiteral("/a/B.PDF"))).icon, QStringLiteral("doc.richtext.fill"));
        // A path without an extension keeps the plain file accent.
        QCOMPARE(IOSTypePalette::forClip(fileClip(QStringLiteral("/a/README"))).accent,
                 IOSTypePalette::accentFor(ContentType::file));
        ClipItem url;
        url.contentType = ContentType::url;
        // A non-file clip gets exactly its content type's palette.
        QCOMPARE(IOSTypePalette::forClip(url), IOSTypePalette::forContentType(ContentType::url));
    }

    // Every symbol named in the palettes, the default categories and the
    // QML files has an entry, and the icon font has its glyph.
    void everySymbolHasAGlyph() {
        QStringList names;
        for (ContentType type : ContentTypes::allCases()) {
            names << IOSTypePalette::iconFor(type);
        }
        // A sample of extensions reaches the image, video, code, audio and archive branches as
        // well as pdf.
        for (const char* ext : {"pdf", "png", "mp4", "py", "mp3", "zip"}) {
            names << IOSTypePalette::forFileExtension(QString::fromLatin1(ext)).icon;
        }
        names << QStringLiteral("star.fill") << QStringLiteral("briefcase.fill")
              << QStringLiteral("chevron.left.forwardslash.chevron.right") << QStringLiteral("folder.fill");
        const QDir sources(QStringLiteral(TESSIK_UI_SOURCE_DIR));
        // Catches only names of lower-case letters and dots after symbol:, name:, typeIcon: or
        // icon:.
        const QRegularExpression used(QStringLiteral("(?:symbol|name|typeIcon|icon): \"([a-z.]+)\""));
        for (const QString& file : sources.entryList({QStringLiteral("*.qml")})) {
            QFile qml(sources.filePath(file));
            QVERIFY(qml.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(qml.readAll());
            for (auto it = used.globalMatch(text); it.hasNext();) {
                names << it.next().captured(1);
            }
        }
        names.removeDuplicates();
        // More than 20 names guards against the QML folder or the pattern matching nothing.
        QVERIFY(names.size() > 20);

        // Loaded from a fixed system path. If it is absent, the test fails with the message naming
        // the font package.
        const QRawFont font(QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"), 24);
        QVERIFY2(font.isValid(), "the Material Icons font (fonts-material-design-icons-iconfont) is missing");
        for (const QString& name : std::as_const(names)) {
            QVERIFY2(SymbolTable::contains(name), qPrintable(QStringLiteral("no symbol for ") + name));
            const QString glyph = SymbolTable::glyph(name);
            // Each glyph must be one code point, which may take two UTF-16 units, so that
            // supportsCharacter can check it.
            QCOMPARE(glyph.toUcs4().size(), 1);
            QVERIFY2(font.supportsCharacter(glyph.toUcs4().first()),
                     qPrintable(QStringLiteral("no glyph for ") + name));
        }
        // An unknown name gives an empty glyph rather than failing.
        QCOMPARE(SymbolTable::glyph(QStringLiteral("no.such.symbol")), QString());
    }

    void relativeTime_data() {
        QTest::addColumn<double>("elapsed");
        QTest::addColumn<QString>("text");
        QTest::newRow("now") << 5.0 << "刚刚";
        QTest::newRow("minutes") << 125.0 << "2 分钟前";
        QTest::newRow("hours") << 3.0 * 3600 + 5 << "3 小时前";
        QTest::newRow("days") << 2.0 * 86400 << "2 天前";
        QTest::newRow("months") << 65.0 * 86400 << "2 个月前";
        QTest::newRow("years") << 800.0 * 86400 << "2 年前";
    }

    void relativeTime() {
        QFETCH(double, elapsed);
        QFETCH(QString, text);
        // Elapsed time is measured from a fixed 1,000,000-second start. 5 s still reads as just
        // now, 125 s as 2 minutes, 65 days as 2 months and 800 days as 2 years.
        QCOMPARE(WindowController::formatRelativeTime(1'000'000.0, 1'000'000.0 + elapsed), text);
    }

    // Pieces join to the text, stay within their length, end after a space
    // when one is near, and never split a surrogate pair.
    void textPiecesSplit_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("length");
        const QString emoji = QString::fromUcs4(U"\U0001F600");
        QTest::newRow("words") << QStringLiteral("alpha beta gamma delta ").repeated(40) << 64;
        QTest::newRow("no spaces") << QString(1000, QLatin1Char('x')) << 64;
        // One x then 100 two-unit emoji. A 64-unit cut would end on the high surrogate at index
        // 63, so that piece must stop at 63.
        QTest::newRow("pairs across the cut") << (QStringLiteral("x") + emoji.repeated(100)) << 64;
        QTest::newRow("shorter than a piece") << QStringLiteral("short") << 64;
        QTest::newRow("empty") << QString() << 64;
    }
    void textPiecesSplit() {
        QFETCH(QString, text);
        QFETCH(int, length);
        const QStringList pieces = ClipTextPieces::split(text, length);
        QCOMPARE(pieces.join(QString()), text);
        for (const QString& piece : pieces) {
            QVERIFY(!piece.isEmpty() && piece.size() <= length);
            QVERIFY(!piece.back().isHighSurrogate());
        }
        // Only texts with a space require each piece but the last to end with one.
        if (text.contains(QLatin1Char(' '))) {
            for (qsizetype i = 0; i + 1 < pieces.size(); ++i) {
                QVERIFY(pieces.at(i).endsWith(QLatin1Char(' ')));
            }
        }
    }

    // A long clip's detail: the preview's first screenful at once, the whole
    // text read off the main thread, rows added as the view asks.
    void detailTextArrivesInPieces() {
        TestEnvironment environment;
        StoreFixture fixture;
        QString line = QStringLiteral("2026-12-13 INFO request handled\n");
        // 32 characters × 5000 lines gives 160,000 characters, far more than kFirstRows pieces.
        const tessik::ClipItem longClip = fixture.add(line.repeated(5000));  // 160,000 characters
        const tessik::ClipItem shortClip = fixture.add(QStringLiteral("a short text"));
        InMemoryPasteboard pasteboard;
        IOSAppStateOptions options;
        options.pasteboard = &pasteboard;
        options.attachmentsDir = fixture.attachments();
        IOSAppState state(fixture.store, options);
        WindowController controller(state, fixture.attachments());

        ClipTextPieces pieces;
        QAbstractItemModelTester tester(&pieces);
        pieces.setAppState(&controller);
        pieces.setClipId(uuidText(longClip.id));
        const QString whole = longClip.previewText();
        // Right after setClipId the first rows come from the preview and loading is still true, so
        // up to kFirstRows rows exist before the full read ends.
        QVERIFY(pieces.loading());
        QVERIFY(pieces.rowCount() >= 1 && pieces.rowCount() <= ClipTextPieces::kFirstRows);
        QVERIFY(whole.startsWith(pieces.index(0).data(ClipTextPieces::PieceRole).toString()));
        // Waits for the background read of the whole text to finish.
        QTRY_VERIFY(!pieces.loading());
        // Each showMore must add exactly one row until complete() turns true.
        while (!pieces.complete()) {
            const int before = pieces.rowCount();
            pieces.showMore();
            QCOMPARE(pieces.rowCount(), before + 1);
        }
        QStringList shown;
        for (int row = 0; row < pieces.rowCount(); ++row) {
            shown.append(pieces.index(row).data(ClipTextPieces::PieceRole).toString());
        }
        // The shown pieces joined together must equal previewText exactly, with nothing lost or
        // repeated.
        QCOMPARE(shown.join(QString()), whole);

        // A text the list holds whole is not read again.
        pieces.setClipId(uuidText(shortClip.id));
        // A short text is complete at once with no loading phase.
        QVERIFY(!pieces.loading());
        QVERIFY(pieces.complete());
        QCOMPARE(pieces.index(0).data(ClipTextPieces::PieceRole).toString(), QStringLiteral("a short text"));
    }
};

QTEST_MAIN(TestUiModels)
#include "tst_uimodels.moc"
