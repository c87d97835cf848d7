/*
 * Runs one SQLite transaction over a hive's connection as an object: the constructor begins it,
 * commit ends it, and the destructor rolls back whatever is still open. A write transaction given
 * the value cache marks the version word from start to end through startWrite and finishWrite.
 */
#include "platform/registry/RegistryTransaction.h"

#include <sqlite3.h>

#include "platform/WinError.h"
#include "platform/registry/RegistryValueCache.h"
#include "platform/store/SqliteConnection.h"
#include "platform/store/SqliteStatement.h"

namespace krel_platform {

LSTATUS statusOfSqlite(int result) {
    switch (result) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW:
        return ERROR_SUCCESS;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return ERROR_BUSY;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
    case SQLITE_CANTOPEN:
        return ERROR_ACCESS_DENIED;
    case SQLITE_NOMEM:
        return ERROR_OUTOFMEMORY;
    case SQLITE_FULL:
        return ERROR_DISK_FULL;
    default:
        return ERROR_REGISTRY_IO_FAILED;
    }
}

RegistryTransaction::RegistryTransaction(SqliteConnection& connection, bool write,
                                         RegistryValueCache* writes)
    : connection(connection), writes(writes) {
    // IMMEDIATE takes the write lock at begin, so a busy database fails here rather than in a
    // later statement.
    result = SqliteStatement(connection, write ? "BEGIN IMMEDIATE" : "BEGIN").run();
    open = result == SQLITE_OK;
    // No mark is taken when begin failed, so finish has nothing to end.
    if (open && writes != nullptr) {
        mark = writes->startWrite();
    }
}

RegistryTransaction::~RegistryTransaction() {
    if (open) {
        // The rollback comes before finish, so the version turns even only after the database has
        // dropped the write.
        SqliteStatement(connection, "ROLLBACK").run();
        open = false;
    }
    finish();
}

LSTATUS RegistryTransaction::commit() {
    result = SqliteStatement(connection, "COMMIT").run();
    // A failed commit leaves the transaction open, and the destructor rolls it back.
    if (result == SQLITE_OK) {
        open = false;
        finish();
    }
    return statusOfSqlite(result);
}

void RegistryTransaction::finish() {
    // mark is zeroed so the write is finished once; startWrite also answers 0 for a cache without
    // a mapping.
    if (writes != nullptr && mark != 0) {
        writes->finishWrite(mark);
        mark = 0;
    }
}

} // namespace krel_platform
