// The bound on the event log's size: at most MaxSize bytes of records, the oldest overwritten
// when full unless Retention forbids it.
#pragma once

#include <cstdint>

#include "platform/WinTypes.h"

namespace krel_platform {

class SqliteConnection;

// Keeps the Application log within the DWORD value MaxSize (bytes, default 20 MiB, at least
// 64 KiB) of its key SYSTEM\CurrentControlSet\Services\EventLog\Application, as Windows keeps
// its logs: with Retention 0 (the default) the oldest records make room for a new one; with
// Retention 0xFFFFFFFF no record is overwritten and a report into a full log fails with
// ERROR_LOG_FILE_FULL; any other Retention overwrites only records older than that many
// seconds. Freed pages are used again before the file grows. The settings are read again every few
// hundred records, so a change reaches a running writer. The database file and its write-ahead
// log together keep within the bound: the log takes an eighth of it (at least 8 pages) (while no
// reader of another process holds it from being cut back).
class EventLogBound {
public:
    // Makes room for one more record in the transaction that the connection has open; answers
    // ERROR_SUCCESS or ERROR_LOG_FILE_FULL.
    LONG makeRoom(SqliteConnection& connection, int64_t now);
    // Called once the transaction that made room committed.
    void afterCommit(SqliteConnection& connection);
    // Reads the settings again at the next record.
    void forget() { recordsUntilRefresh = 0; }

private:
    void refresh();
    // The share of the bound the write-ahead log may take, and the database's own share.
    int64_t writeAheadBound(int64_t pageSize) const;
    int64_t databaseBound(int64_t pageSize) const;
    void limitWriteAheadLog(SqliteConnection& connection, int64_t pageSize);
    int64_t bytesInUse(SqliteConnection& connection) const;
    // Deletes the oldest records (not younger than the retention allows) until about an eighth
    // of the bound is free; false when none may go.
    bool dropOldest(SqliteConnection& connection, int64_t now);

    int64_t maxSize = DEFAULT_MAX_SIZE;
    DWORD retention = 0;
    int recordsUntilRefresh = 0;
    bool dropped = false;

    static constexpr int64_t DEFAULT_MAX_SIZE = 20 * 1024 * 1024;
    static constexpr int64_t SMALLEST_MAX_SIZE = 64 * 1024;
    static constexpr int REFRESH_INTERVAL = 256;
    static constexpr int64_t RECORD_PAGES = 3;
    static constexpr int64_t WRITE_AHEAD_PAGES = 8;
};

} // namespace krel_platform
