// A transaction on a hive's database connection, and the Windows error for an SQLite result.
#pragma once

#include <cstdint>

#include "platform/WinTypes.h"

namespace krel_platform {

class RegistryValueCache;
class SqliteConnection;

// The Windows error for an SQLite result: ERROR_SUCCESS for SQLITE_OK, SQLITE_DONE and
// SQLITE_ROW, ERROR_BUSY for a database busy or locked, ERROR_ACCESS_DENIED for a refusal,
// ERROR_OUTOFMEMORY, ERROR_DISK_FULL, and ERROR_REGISTRY_IO_FAILED for any other failure.
LSTATUS statusOfSqlite(int result);

// A transaction on the hive's connection, rolled back unless committed. A write transaction
// takes the write lock at once, so it never fails half way for want of it, and marks the
// hive's write version from then until its end.
class RegistryTransaction {
public:
    RegistryTransaction(SqliteConnection& connection, bool write,
                        RegistryValueCache* writes = nullptr);
    RegistryTransaction(const RegistryTransaction&) = delete;
    RegistryTransaction& operator=(const RegistryTransaction&) = delete;
    ~RegistryTransaction();

    LSTATUS begun() const { return statusOfSqlite(result); }
    LSTATUS commit();

private:
    void finish();

    SqliteConnection& connection;
    RegistryValueCache* writes;
    uint64_t mark = 0;
    int result;
    bool open;
};

} // namespace krel_platform
