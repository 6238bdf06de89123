/*
 * A thin layer over the SQLite C API that turns every failing result code into a thrown
 * DatabaseError carrying the code, the engine's message and the statement text. Connection owns
 * one database handle and runs plain SQL, prepares statements and reads the start of large values;
 * Statement owns one prepared statement, keeps the UTF-8 bytes of bound texts alive while SQLite
 * reads them in place, steps through rows and converts columns to Qt types.
 */
#include "Sqlite.h"

#include <sqlite3.h>

#include <algorithm>

namespace tessik::sqlite {

namespace {

// Builds, for example, "SQLite error 1: no such table: x - while executing `SELECT * FROM x`";
// simplified() folds the statement's line breaks and indentation into single spaces so it fits on
// one line.
QString describe(int code, const QString& message, const QString& sql) {
    QString text = QStringLiteral("SQLite error %1: %2").arg(code).arg(message);
    if (!sql.isEmpty()) {
        text += QStringLiteral(" - while executing `%1`").arg(sql.simplified());
    }
    return text;
}

} // namespace

DatabaseError::DatabaseError(int code, const QString& message, const QString& sql)
    : Error(describe(code, message, sql)), m_code(code) {}

Connection::Connection(const QString& path) {
    const QByteArray file = path.toUtf8();
    const int rc = sqlite3_open_v2(file.constData(), &m_db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // The open call can hand back a handle even when it fails; its message is the more specific
    // one, and the handle must still be closed.
    if (rc != SQLITE_OK) {
        const QString message = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db))
                                     : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close(m_db);
        m_db = nullptr;
        throw DatabaseError(rc, message);
    }
    // With extended result codes on, DatabaseError::code() carries the detailed code instead of
    // only its primary group.
    sqlite3_extended_result_codes(m_db, 1);
    // The application and tessik-cli may write the same file at once; wait
    // for the other's transaction instead of failing at the first lock.
    sqlite3_busy_timeout(m_db, 5000);
    // A constructor that throws runs no destructor, so the handle is closed here by hand before
    // the error goes on.
    try {
        execute(QStringLiteral("PRAGMA foreign_keys = ON"));
    } catch (...) {
        sqlite3_close(m_db);
        m_db = nullptr;
        throw;
    }
}

Connection::~Connection() {
    // The close_v2 form defers the actual close until every statement still open on the handle is
    // finalized, instead of failing.
    sqlite3_close_v2(m_db);
}

void Connection::fail(int code, const QString& sql) const {
    throw DatabaseError(code, QString::fromUtf8(sqlite3_errmsg(m_db)), sql);
}

void Connection::execute(const QString& sql) {
    char* error = nullptr;
    // sqlite3_exec runs each statement in the text in turn and stops at the first error, whose
    // message it allocates and the caller must free.
    const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        const QString message = error ? QString::fromUtf8(error) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_free(error);
        throw DatabaseError(rc, message, sql);
    }
}

Statement Connection::prepare(const QString& sql) {
    return Statement(*this, sql);
}

QByteArray Connection::readStart(const char* table, const char* column, qint64 rowid, qint64 maxBytes) {
    sqlite3_blob* blob = nullptr;
    // The blob is opened read-only (flag 0) on the main database.
    const int rc = sqlite3_blob_open(m_db, "main", table, column, rowid, 0, &blob);
    if (rc != SQLITE_OK) {
        sqlite3_blob_close(blob);
        fail(rc);
    }
    // Reads min(value size, maxBytes): a 10-byte value with maxBytes 4 yields 4 bytes, with
    // maxBytes 20 all 10.
    QByteArray bytes(static_cast<qsizetype>(std::min<qint64>(sqlite3_blob_bytes(blob), maxBytes)),
                     Qt::Uninitialized);
    const int read = sqlite3_blob_read(blob, bytes.data(), static_cast<int>(bytes.size()), 0);
    // Closed before any throw so the handle does not outlive this call.
    sqlite3_blob_close(blob);
    if (read != SQLITE_OK) {
        fail(read);
    }
    return bytes;
}

qint64 Connection::lastInsertRowid() const {
    return sqlite3_last_insert_rowid(m_db);
}

qint64 Connection::changes() const {
    return sqlite3_changes64(m_db);
}

bool Connection::inTransaction() const {
    // The connection is in autocommit mode outside any transaction, so zero means a transaction is
    // open.
    return sqlite3_get_autocommit(m_db) == 0;
}

Statement::Statement(Connection& connection, const QString& sql)
    : m_connection(&connection), m_sql(sql) {
    const QByteArray text = sql.toUtf8();
    // The byte length is passed so SQLite need not scan for a terminator.
    const int rc = sqlite3_prepare_v2(connection.handle(), text.constData(),
                                      static_cast<int>(text.size()), &m_stmt, nullptr);
    if (rc != SQLITE_OK) {
        connection.fail(rc, sql);
    }
}

Statement::~Statement() {
    sqlite3_finalize(m_stmt);
}

Statement::Statement(Statement&& other) noexcept
    : m_connection(other.m_connection),
      m_stmt(other.m_stmt),
      m_sql(std::move(other.m_sql)),
      m_boundTexts(std::move(other.m_boundTexts)) {
    // The moved-from statement then finalizes nothing. The bound texts move with their buffers, so
    // the addresses SQLite holds stay valid.
    other.m_stmt = nullptr;
}

Statement& Statement::bind(int index, const QString& value) {
    // SQLite reads the UTF-8 form where it is (SQLITE_STATIC) instead of
    // copying it: the form is kept until the index is bound again or the
    // statement goes, so a long text is held once more, not twice.
    QByteArray& text = m_boundTexts[index];
    text = value.toUtf8();
    const int rc = sqlite3_bind_text64(m_stmt, index, text.constData(),
                                       static_cast<sqlite3_uint64>(text.size()),
                                       SQLITE_STATIC, SQLITE_UTF8);
    if (rc != SQLITE_OK) {
        m_connection->fail(rc, m_sql);
    }
    return *this;
}

Statement& Statement::bindUtf8(int index, QByteArrayView utf8) {
    // An empty view may have no data pointer; SQLite takes null as NULL.
    const int rc = sqlite3_bind_text64(m_stmt, index, utf8.isEmpty() ? "" : utf8.data(),
                                       static_cast<sqlite3_uint64>(utf8.size()), SQLITE_STATIC,
                                       SQLITE_UTF8);
    if (rc != SQLITE_OK) {
        m_connection->fail(rc, m_sql);
    }
    // Dropped only after the new binding is in place, so the old bytes stay alive as long as
    // SQLite points at them.
    m_boundTexts.remove(index);
    return *this;
}

Statement& Statement::bind(int index, const std::optional<QString>& value) {
    return value ? bind(index, *value) : bindNull(index);
}

Statement& Statement::bind(int index, double value) {
    const int rc = sqlite3_bind_double(m_stmt, index, value);
    if (rc != SQLITE_OK) {
        m_connection->fail(rc, m_sql);
    }
    return *this;
}

Statement& Statement::bind(int index, qint64 value) {
    const int rc = sqlite3_bind_int64(m_stmt, index, value);
    if (rc != SQLITE_OK) {
        m_connection->fail(rc, m_sql);
    }
    return *this;
}

Statement& Statement::bind(int index, const QByteArray& value) {
    const int rc = sqlite3_bind_blob64(m_stmt, index, value.constData(),
                                       static_cast<sqlite3_uint64>(value.size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) {
        m_connection->fail(rc, m_sql);
    }
    return *this;
}

Statement& Statement::bindNull(int index) {
    const int rc = sqlite3_bind_null(m_stmt, index);
    if (rc != SQLITE_OK) {
        m_connection->fail(rc, m_sql);
    }
    return *this;
}

bool Statement::step() {
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc == SQLITE_DONE) {
        return false;
    }
    // Anything other than a row or the end, such as a busy database after the timeout, is thrown.
    m_connection->fail(rc, m_sql);
}

void Statement::run() {
    while (step()) {
    }
}

void Statement::reset() {
    sqlite3_reset(m_stmt);
    // All parameters revert to NULL; texts kept for earlier bindings stay until their index is
    // bound again or the statement goes.
    sqlite3_clear_bindings(m_stmt);
}

bool Statement::isNull(int column) const {
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

QString Statement::text(int column) const {
    // The text is fetched before its byte count so the count matches the UTF-8 form actually
    // returned; a NULL column yields no data and size 0, hence an empty string.
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    const int size = sqlite3_column_bytes(m_stmt, column);
    return QString::fromUtf8(data, size);
}

std::optional<QString> Statement::optionalText(int column) const {
    if (isNull(column)) {
        return std::nullopt;
    }
    return text(column);
}

double Statement::real(int column) const {
    return sqlite3_column_double(m_stmt, column);
}

qint64 Statement::integer(int column) const {
    return sqlite3_column_int64(m_stmt, column);
}

QByteArray Statement::blob(int column) const {
    const auto* data = static_cast<const char*>(sqlite3_column_blob(m_stmt, column));
    const int size = sqlite3_column_bytes(m_stmt, column);
    // A NULL or empty value gives an empty array.
    return QByteArray(data, size);
}

QString Statement::columnName(int column) const {
    return QString::fromUtf8(sqlite3_column_name(m_stmt, column));
}

int Statement::columnCount() const {
    return sqlite3_column_count(m_stmt);
}

} // namespace tessik::sqlite
