/*
 * Records the attachment file names of deleted history rows and later hands back those no
 * remaining row names, so that the clip store removes only files nothing points to any more.
 * install() sets up a TEMP table and an AFTER DELETE trigger on this connection; every deletion
 * from clip_items inside a write then appends its non-null file names. takeUnnamed() reads that
 * record inside the same write, drops names still used by surviving rows and empties the record
 * for the next write.
 */
#include "GoneFiles.h"

#include <QSet>

namespace tessik::GoneFiles {

void install(sqlite::Connection& db) {
    // IF NOT EXISTS makes a second install on the same connection harmless; the trigger's WHEN
    // clause skips rows that name no file at all.
    db.execute(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS clip_files_gone (name TEXT NOT NULL)"));
    db.execute(QStringLiteral(
        "CREATE TEMP TRIGGER IF NOT EXISTS clip_items_files_gone AFTER DELETE ON main.clip_items\n"
        "WHEN old.richTextPath IS NOT NULL OR old.imagePath IS NOT NULL OR old.thumbnailPath IS NOT NULL\n"
        "BEGIN\n"
        "    INSERT INTO clip_files_gone (name) SELECT old.richTextPath WHERE old.richTextPath IS NOT NULL;\n"
        "    INSERT INTO clip_files_gone (name) SELECT old.imagePath WHERE old.imagePath IS NOT NULL;\n"
        "    INSERT INTO clip_files_gone (name) SELECT old.thumbnailPath WHERE old.thumbnailPath IS NOT NULL;\n"
        "END"));
}

QStringList takeUnnamed(sqlite::Connection& db) {
    auto gone = db.prepare(QStringLiteral("SELECT DISTINCT name FROM temp.clip_files_gone"));
    QSet<QString> names;
    while (gone.step()) {
        names.insert(gone.text(0));
    }
    // The record holds no row at all here (name is NOT NULL), so the lookup below and the emptying
    // can be skipped.
    if (names.isEmpty()) {
        return {};
    }
    // One pass over the history for all of them: a file another row still
    // names (two clips may share one) stays.
    auto named = db.prepare(QStringLiteral(
        "SELECT richTextPath, imagePath, thumbnailPath FROM main.clip_items\n"
        "WHERE richTextPath IN (SELECT name FROM temp.clip_files_gone)\n"
        "   OR imagePath IN (SELECT name FROM temp.clip_files_gone)\n"
        "   OR thumbnailPath IN (SELECT name FROM temp.clip_files_gone)"));
    // A clip whose deleted neighbour named "a.png" and which names "a.png" itself removes it from
    // the set, so only names no row mentions in any of the three columns are returned.
    while (named.step()) {
        for (int column = 0; column < 3; ++column) {
            if (const auto name = named.optionalText(column)) {
                names.remove(*name);
            }
        }
    }
    // Emptied so the next write's call does not hand back these names again.
    db.execute(QStringLiteral("DELETE FROM temp.clip_files_gone"));
    return QStringList(names.cbegin(), names.cend());
}

} // namespace tessik::GoneFiles
