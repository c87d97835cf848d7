/*
 * Wraps one sqlite3 handle opened through the writers' lock layer and caches its prepared
 * statements, keyed by the address of their text, until the connection is destroyed.
 */
#include "platform/store/SqliteConnection.h"

#include <sqlite3.h>

#include "platform/store/SqliteConnectionVfs.h"

namespace krel_platform {

std::unique_ptr<SqliteConnection> SqliteConnection::open(const std::string& path, bool writable,
                                                         int& error, int* systemError) {
    sqlite3* database = nullptr;
    const int flags =
        (writable ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY) |
        SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_PRIVATECACHE;
    // sqlite3_open_v2 can hand back a handle even when it fails, which is why the failure path
    // below still closes it.
    error = sqlite3_open_v2(path.c_str(), &database, flags, writersFileVfs());
    if (error == SQLITE_OK) {
        error = sqlite3_busy_timeout(database, BUSY_TIMEOUT_MS);
    }
    if (error == SQLITE_OK && writable) {
        int persist = 1;
        error = sqlite3_file_control(database, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    }
    // The errno is read before the handle is closed, since it is kept on the handle.
    if (systemError != nullptr) {
        *systemError =
            error == SQLITE_OK || database == nullptr ? 0 : sqlite3_system_errno(database);
    }
    if (error != SQLITE_OK) {
        sqlite3_close_v2(database);
        return nullptr;
    }
    // With extended codes off, callers see only primary result codes such as SQLITE_BUSY.
    sqlite3_extended_result_codes(database, 0);
    return std::unique_ptr<SqliteConnection>(new SqliteConnection(database));
}

SqliteConnection::~SqliteConnection() {
    for (auto& entry : statements) {
        sqlite3_finalize(entry.second);
    }
    sqlite3_close_v2(database);
}

sqlite3_stmt* SqliteConnection::statement(const char* sql) {
    // The key is the pointer, not the text: the same SQL at two addresses is prepared twice, so
    // callers pass the same string constant each time.
    auto found = statements.find(sql);
    if (found != statements.end()) {
        return found->second;
    }
    sqlite3_stmt* prepared = nullptr;
    if (sqlite3_prepare_v3(database, sql, -1, SQLITE_PREPARE_PERSISTENT, &prepared, nullptr) !=
        SQLITE_OK) {
        // A failed prepare is not cached, so the next call tries again.
        sqlite3_finalize(prepared);
        return nullptr;
    }
    statements.emplace(sql, prepared);
    return prepared;
}

int SqliteConnection::execute(const char* sql) {
    return sqlite3_exec(database, sql, nullptr, nullptr, nullptr);
}

bool SqliteConnection::isReadOnly() const {
    return sqlite3_db_readonly(database, "main") != 0;
}

} // namespace krel_platform
