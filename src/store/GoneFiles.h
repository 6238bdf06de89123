#pragma once

#include "store/Sqlite.h"

#include <QStringList>

namespace tessik::GoneFiles {

// The attachment files of history rows that leave, by whatever statement
// deletes them on this connection (pruning, deletion, clearing): a TEMP
// trigger records the file names each deleted row named, inside the deleting
// transaction, so a rolled-back deletion records nothing. The clip store takes
// the record before it commits and removes the files once the commit is done.
//
// Runs on the database's queue, like every use of the connection.

// Creates the record and its trigger for this connection (a TEMP table and
// trigger live with the connection; the schema in the file is unchanged).
void install(sqlite::Connection& db);

// The names recorded since the last call that no remaining row names in any
// of its three file columns, and empties the record. Call inside the write
// that deleted the rows, so that nothing can name them again before the
// files go.
QStringList takeUnnamed(sqlite::Connection& db);

} // namespace tessik::GoneFiles
