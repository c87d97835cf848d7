/*
 * Wraps one use of a statement that the connection keeps. The constructor fetches it, bind calls
 * chain, step and run drive it, and the column readers read the current row. The destructor resets
 * the statement so the next use starts fresh. When the statement is null, binds do nothing and
 * steps answer SQLITE_ERROR.
 */
#include "platform/store/SqliteStatement.h"

#include <sqlite3.h>

#include "platform/store/SqliteConnection.h"

namespace krel_platform {

SqliteStatement::SqliteStatement(SqliteConnection& connection, const char* sql)
    : statement(connection.statement(sql)) {}

// Clearing bindings drops the pointers to blob bytes that were bound without a copy, before those
// bytes can go away.
SqliteStatement::~SqliteStatement() {
    if (statement != nullptr) {
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
    }
}

SqliteStatement& SqliteStatement::bind(int index, int64_t value) {
    if (statement != nullptr) {
        sqlite3_bind_int64(statement, index, value);
    }
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, const std::string& bytes) {
    return bind(index, bytes.data(), bytes.size());
}

// An empty blob is bound as a zero-length blob, not as NULL.
SqliteStatement& SqliteStatement::bind(int index, const void* bytes, size_t size) {
    if (statement != nullptr) {
        if (size == 0) {
            sqlite3_bind_zeroblob(statement, index, 0);
        } else {
            // SQLITE_STATIC makes SQLite read the caller's bytes in place.
            sqlite3_bind_blob64(statement, index, bytes, size, SQLITE_STATIC);
        }
    }
    return *this;
}

int SqliteStatement::step() {
    return statement == nullptr ? SQLITE_ERROR : sqlite3_step(statement);
}

int SqliteStatement::run() {
    const int result = step();
    // A query that yields a row gives SQLITE_ROW, which is answered as SQLITE_OK; later rows are
    // never stepped.
    return result == SQLITE_DONE || result == SQLITE_ROW ? SQLITE_OK : result;
}

bool SqliteStatement::isNull(int column) const {
    return sqlite3_column_type(statement, column) == SQLITE_NULL;
}

int64_t SqliteStatement::integer(int column) const {
    return sqlite3_column_int64(statement, column);
}

const void* SqliteStatement::blob(int column) const {
    return sqlite3_column_blob(statement, column);
}

size_t SqliteStatement::blobSize(int column) const {
    return static_cast<size_t>(sqlite3_column_bytes(statement, column));
}

} // namespace krel_platform
