#include "platform/eventlog/EventLogBound.h"

#include <algorithm>
#include <sqlite3.h>

#include "platform/WinReg.h"
#include "platform/store/SqliteConnection.h"
#include "platform/store/SqliteStatement.h"

namespace krel_platform {

namespace {

const LONG ERROR_LOG_FILE_FULL = 1502;
const DWORD NEVER_OVERWRITE = 0xFFFFFFFF;
const wchar_t* const LOG_KEY = L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application";

// The DWORD value, or the fallback when it is missing or of another type.
DWORD readNumber(HKEY key, const wchar_t* name, DWORD fallback) {
    DWORD type = REG_NONE;
    DWORD value = 0;
    DWORD size = sizeof value;
    const LSTATUS status =
        RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    return status == ERROR_SUCCESS && type == REG_DWORD ? value : fallback;
}

int64_t pragma(SqliteConnection& connection, const char* sql) {
    SqliteStatement statement(connection, sql);
    return statement.step() == SQLITE_ROW ? statement.integer(0) : 0;
}

} // namespace

LONG EventLogBound::makeRoom(SqliteConnection& connection, int64_t now) {
    const int64_t pageSize = pragma(connection, "PRAGMA page_size");
    if (recordsUntilRefresh-- <= 0) {
        refresh();
        limitWriteAheadLog(connection, pageSize);
    }
    // The file grows only when no freed page is left to take a record's pages: a record and its
    // index entries take up to RECORD_PAGES of them.
    const int64_t pages = pragma(connection, "PRAGMA page_count");
    const int64_t freePages = pragma(connection, "PRAGMA freelist_count");
    const int64_t growth = std::max<int64_t>(0, RECORD_PAGES - freePages);
    if ((pages + growth) * pageSize <= databaseBound(pageSize)) {
        return ERROR_SUCCESS;
    }
    dropped = dropOldest(connection, now);
    return dropped ? ERROR_SUCCESS : ERROR_LOG_FILE_FULL;
}

// A transaction that dropped records changed many pages: their frames are moved into the
// database and the write-ahead log cut back at once, instead of at the next checkpoint.
void EventLogBound::afterCommit(SqliteConnection& connection) {
    if (dropped) {
        dropped = false;
        connection.execute("PRAGMA wal_checkpoint(TRUNCATE)");
    }
}

// A log of frames, each a page with its 24-byte header, after the log's own 32-byte header.
int64_t EventLogBound::writeAheadBound(int64_t pageSize) const {
    return std::max<int64_t>(maxSize / 8, 32 + WRITE_AHEAD_PAGES * (pageSize + 24));
}

int64_t EventLogBound::databaseBound(int64_t pageSize) const {
    return maxSize - writeAheadBound(pageSize);
}

// The write-ahead log is checkpointed once it holds a quarter of its share, so that the
// transaction that passes that mark still fits, and is cut back to its share after, so the
// database and its log together keep within the bound.
void EventLogBound::limitWriteAheadLog(SqliteConnection& connection, int64_t pageSize) {
    const int64_t bound = writeAheadBound(pageSize);
    connection.execute(
        ("PRAGMA wal_autocheckpoint=" + std::to_string((bound - 32) / (pageSize + 24) / 4) +
         "; PRAGMA journal_size_limit=" + std::to_string(bound))
            .c_str());
}

void EventLogBound::refresh() {
    recordsUntilRefresh = REFRESH_INTERVAL;
    maxSize = DEFAULT_MAX_SIZE;
    retention = 0;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, LOG_KEY, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
        return;
    }
    maxSize = std::max<int64_t>(readNumber(key, L"MaxSize", DEFAULT_MAX_SIZE), SMALLEST_MAX_SIZE);
    retention = readNumber(key, L"Retention", 0);
    RegCloseKey(key);
}

int64_t EventLogBound::bytesInUse(SqliteConnection& connection) const {
    const int64_t pages =
        pragma(connection, "PRAGMA page_count") - pragma(connection, "PRAGMA freelist_count");
    return pages * pragma(connection, "PRAGMA page_size");
}

bool EventLogBound::dropOldest(SqliteConnection& connection, int64_t now) {
    if (retention == NEVER_OVERWRITE) {
        return false;
    }
    // Records are only ever removed from the front, so their numbers run without a gap.
    const int64_t first = pragma(connection, "SELECT min(number) FROM records");
    const int64_t last = pragma(connection, "SELECT max(number) FROM records");
    const int64_t count = last - first + 1;
    if (last == 0 || count <= 0) {
        return false;
    }
    const int64_t used = bytesInUse(connection);
    const int64_t bound = databaseBound(pragma(connection, "PRAGMA page_size"));
    const int64_t excess = used - bound + bound / 8;
    const int64_t dropped =
        std::clamp<int64_t>(excess * count / std::max<int64_t>(used, 1), 1, count);
    const int64_t newestAllowed =
        retention == 0 ? INT64_MAX : now - static_cast<int64_t>(retention);
    SqliteStatement statement(connection, "DELETE FROM records WHERE number < ?1 AND time <= ?2");
    statement.bind(1, first + dropped).bind(2, newestAllowed);
    return statement.run() == SQLITE_OK && sqlite3_changes(connection.handle()) > 0;
}

} // namespace krel_platform
