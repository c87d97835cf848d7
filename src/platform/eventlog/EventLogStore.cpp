/*
 * Keeps event log records in one SQLite database next to the machine hive and converts between
 * EventLogRecord and table rows. append and read each take the store's mutex, and then open()
 * reuses the connection or makes a new one. append goes on only over a writable connection: it
 * creates the schema once, then, in the lock file's writers' turn, opens a transaction, lets the
 * bound make room, inserts and commits. read picks a start number through firstOfLast and hands
 * each row, rebuilt by recordOf, to the caller. Names are stored as UTF-8 and insertion strings as
 * NUL-ended UTF-16.
 */
#include "platform/eventlog/EventLogStore.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <sqlite3.h>
#include <unistd.h>

#include "platform/Utf16.h"
#include "platform/WinReg.h"
#include "platform/store/RegistryHiveFiles.h"
#include "platform/store/SqliteConnection.h"
#include "platform/store/SqliteStatement.h"
#include "platform/store/SqliteWriteLock.h"

namespace krel_platform {

namespace {

// AUTOINCREMENT keeps every new number above any number used before, even after the newest records
// were deleted, so a number never comes back for another record.
const char* const SCHEMA =
    "CREATE TABLE IF NOT EXISTS records("
    "number INTEGER PRIMARY KEY AUTOINCREMENT,"
    "time INTEGER NOT NULL,"
    "source BLOB NOT NULL,"
    "type INTEGER NOT NULL,"
    "category INTEGER NOT NULL,"
    "event_id INTEGER NOT NULL,"
    "computer BLOB NOT NULL,"
    "process_id INTEGER NOT NULL,"
    "thread_id INTEGER NOT NULL,"
    "string_count INTEGER NOT NULL,"
    "strings BLOB NOT NULL,"
    "data BLOB NOT NULL);"
    // One source's records are found without reading the others'.
    "CREATE INDEX IF NOT EXISTS records_by_source ON records(source, number)";

// number is left out, so SQLite assigns it; append reads it back through
// sqlite3_last_insert_rowid.
const char* const INSERT = "INSERT INTO records(time, source, type, category, event_id, computer,"
                           " process_id, thread_id, string_count, strings, data)"
                           " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)";

// Texts are kept as UTF-8 bytes. Of every source, and of the source ?2, so that the latter
// reads the source's index.
const char* const SELECT =
    "SELECT number, time, source, type, category, event_id, computer, process_id, thread_id,"
    " string_count, strings, data FROM records"
    " WHERE number >= ?1 ORDER BY number LIMIT ?3";
// ?1 is the first number wanted and ?3 the most rows, where -1 means no limit.
const char* const SELECT_SOURCE =
    "SELECT number, time, source, type, category, event_id, computer, process_id, thread_id,"
    " string_count, strings, data FROM records"
    " WHERE source = ?2 AND number >= ?1 ORDER BY number LIMIT ?3";

// The number of the ?3-th last record from ?1 on, of every source and of the source ?2.
const char* const NTH_LAST =
    "SELECT number FROM records WHERE number >= ?1 ORDER BY number DESC LIMIT 1 OFFSET ?3";
// OFFSET ?3 counts back from the newest: with records 1 to 10 and ?3 = 2 the answer is 8.
const char* const NTH_LAST_SOURCE = "SELECT number FROM records WHERE source = ?2 AND number >= ?1"
                                    " ORDER BY number DESC LIMIT 1 OFFSET ?3";

// The Windows error code for an SQLite result.
LONG errorOf(int result) {
    // Extended result codes are cut to their primary code first: SQLITE_BUSY_SNAPSHOT (517) masks
    // to 5, SQLITE_BUSY, and gives ERROR_BUSY.
    switch (result & 0xFF) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
        return ERROR_SUCCESS;
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_AUTH:
        return ERROR_ACCESS_DENIED;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return ERROR_BUSY;
    case SQLITE_NOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case SQLITE_FULL:
        return ERROR_DISK_FULL;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return ERROR_INVALID_DATA;
    default:
        return ERROR_GEN_FAILURE;
    }
}

// Insertion strings are kept as Windows keeps them: UTF-16LE, each ending in a NUL.
std::u16string joinStrings(const std::vector<std::wstring>& strings) {
    // Every string ends in its own NUL, so an empty string still takes one code unit and keeps its
    // place.
    std::u16string joined;
    for (const std::wstring& text : strings) {
        joined += wideToUtf16(text);
        joined.push_back(u'\0');
    }
    return joined;
}

std::vector<std::wstring> splitStrings(const void* bytes, size_t size, int64_t count) {
    // An odd trailing byte is dropped: 7 bytes give 3 code units.
    std::u16string joined(size / 2, u'\0');
    if (!joined.empty()) {
        std::copy_n(static_cast<const char*>(bytes), joined.size() * 2,
                    reinterpret_cast<char*>(&joined[0]));
    }
    std::vector<std::wstring> strings;
    size_t start = 0;
    // The loop stops after count strings or at the end of the blob, and a last string with no NUL
    // runs to the end: units "ab\0c" with count 2 give "ab" and "c".
    while (static_cast<int64_t>(strings.size()) < count && start < joined.size()) {
        size_t end = joined.find(u'\0', start);
        if (end == std::u16string::npos) {
            end = joined.size();
        }
        strings.push_back(utf16ToWide(joined.substr(start, end - start)));
        start = end + 1;
    }
    return strings;
}

// A zero-length value may come back as a null pointer, and it reads as an empty text.
std::wstring textColumn(const SqliteStatement& statement, int column) {
    const char* bytes = static_cast<const char*>(statement.blob(column));
    return bytes != nullptr ? utf8ToWide(std::string(bytes, statement.blobSize(column)))
                            : std::wstring();
}

// The column numbers follow the order of the columns in SELECT and SELECT_SOURCE.
EventLogRecord recordOf(const SqliteStatement& statement) {
    EventLogRecord record;
    record.recordNumber = static_cast<DWORD>(statement.integer(0));
    record.timeWritten = statement.integer(1);
    record.sourceName = textColumn(statement, 2);
    record.eventType = static_cast<WORD>(statement.integer(3));
    record.eventCategory = static_cast<WORD>(statement.integer(4));
    record.eventId = static_cast<DWORD>(statement.integer(5));
    record.computerName = textColumn(statement, 6);
    record.processId = static_cast<DWORD>(statement.integer(7));
    record.threadId = static_cast<DWORD>(statement.integer(8));
    record.strings = splitStrings(statement.blob(10), statement.blobSize(10), statement.integer(9));
    const auto* data = static_cast<const unsigned char*>(statement.blob(11));
    if (data != nullptr) {
        record.data.assign(data, data + statement.blobSize(11));
    }
    return record;
}

} // namespace

EventLogStore& EventLogStore::instance() {
    // The store is made once and never destroyed, so it still works in calls made during static
    // destruction.
    static EventLogStore& store = *new EventLogStore;
    return store;
}

EventLogStore::EventLogStore() = default;

EventLogStore::~EventLogStore() = default;

std::string EventLogStore::databasePath() {
    return registryHiveDirectory(HKEY_LOCAL_MACHINE) + "/eventlog.db";
}

LONG EventLogStore::open() {
    const std::string path = databasePath();
    // The path is compared as well, so a machine hive that has moved since the last call opens a
    // new database instead of reusing the old one.
    if (connection != nullptr && path == openPath) {
        return ERROR_SUCCESS;
    }
    connection.reset();
    writeLock.reset();
    openPath = path;
    const std::filesystem::path directory = std::filesystem::path(path).parent_path();
    std::error_code ignored;
    // A failure here is ignored; it shows up as a failed access or open below.
    std::filesystem::create_directories(directory, ignored);
    writable = false;
    schemaReady = false;
    // The next record reads the size settings again, since the new database may carry other ones.
    bound.forget();
    // Without write access to the directory, no write is tried at all and the code goes straight
    // to a read-only open.
    if (access(directory.c_str(), W_OK) == 0) {
        const int error = openWritable(directory.string());
        if (error == 0) {
            return ERROR_SUCCESS;
        }
        writeLock.reset();
        connection.reset();
        // A refusal to write still falls through to the read-only open below; any other error
        // fails the call, and the next call tries again because the connection was reset.
        if (!isWriteRefusal(error)) {
            return statusOfSystemError(error);
        }
    }
    int result = SQLITE_CANTOPEN;
    int error = 0;
    connection = SqliteConnection::open(path, false, result, &error);
    if (connection == nullptr) {
        return error != 0 ? statusOfSystemError(error) : errorOf(result);
    }
    return ERROR_SUCCESS;
}

// The database is made as the machine hive's is (only its owner writes it; a privileged maker
// gives it the directory's owner), the lock file for the writers alone.
int EventLogStore::openWritable(const std::string& directory) {
    // The descriptor is only used to create the file with the given mode, so it is closed at once;
    // when creating the file is refused, the open below may still find an existing file.
    const int made = openStoreFile(openPath, 0644);
    if (made < 0 && !isWriteRefusal(errno)) {
        return errno;
    }
    if (made >= 0) {
        close(made);
    }
    int result = SQLITE_CANTOPEN;
    int error = 0;
    connection = SqliteConnection::open(openPath, true, result, &error);
    if (connection == nullptr) {
        // When SQLite gives no system error, its result becomes an errno: SQLITE_NOMEM becomes
        // ENOMEM and anything else becomes EIO.
        return error != 0 ? error : result == SQLITE_NOMEM ? ENOMEM : EIO;
    }
    // SQLite may open a file read-only even when write access was asked for; that is answered as
    // EACCES.
    if (connection->isReadOnly()) {
        return EACCES;
    }
    writeLock = std::make_unique<SqliteWriteLock>();
    if (!writeLock->open(directory + "/eventlog.lock", 0600)) {
        return errno;
    }
    writable = true;
    return 0;
}

// A write-ahead log, as the registry's hives keep: no reader of any account holds off an
// append.
LONG EventLogStore::createSchema() {
    // The journal switch and the table creation run in the writers' turn, so a writer of another
    // process is never in the middle of a transaction then.
    SqliteWriteLock::Turn turn(*writeLock);
    LONG error = errorOf(turn.status());
    if (error == ERROR_SUCCESS) {
        // Synchronous OFF leaves syncing to the system, so a process that dies keeps its commits
        // but a system crash may lose the latest ones; the 4 MiB limit holds until the bound sets
        // its own.
        error = errorOf(connection->execute("PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF;"
                                            " PRAGMA journal_size_limit=4194304"));
    }
    if (error == ERROR_SUCCESS) {
        error = errorOf(connection->execute(SCHEMA));
    }
    // Only success is remembered, so after a failure the next append or writable read tries again.
    schemaReady = error == ERROR_SUCCESS;
    return error;
}

bool EventLogStore::hasSchema() {
    SqliteStatement statement(
        *connection, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'records'");
    return statement.step() == SQLITE_ROW;
}

LONG EventLogStore::insert(const EventLogRecord& record) {
    const std::string source = wideToUtf8(record.sourceName);
    const std::string computer = wideToUtf8(record.computerName);
    const std::u16string strings = joinStrings(record.strings);
    SqliteStatement statement(*connection, INSERT);
    statement.bind(1, record.timeWritten)
        .bind(2, source)
        .bind(3, record.eventType)
        .bind(4, record.eventCategory)
        .bind(5, record.eventId)
        .bind(6, computer)
        .bind(7, record.processId)
        .bind(8, record.threadId)
        .bind(9, static_cast<int64_t>(record.strings.size()))
        .bind(10, strings.data(), strings.size() * 2)
        .bind(11, record.data.data(), record.data.size());
    // The strings blob is bound as strings.size() * 2 bytes, the byte length of its UTF-16 units.
    return errorOf(statement.run());
}

LONG EventLogStore::append(EventLogRecord& record) {
    std::lock_guard<std::mutex> guard(mutex);
    LONG error = open();
    if (error != ERROR_SUCCESS) {
        return error;
    }
    if (!writable) {
        return ERROR_ACCESS_DENIED;
    }
    // The schema is created lazily on the first append, not when the store is opened.
    if (!schemaReady && (error = createSchema()) != ERROR_SUCCESS) {
        return error;
    }
    SqliteWriteLock::Turn turn(*writeLock);
    if ((error = errorOf(turn.status())) != ERROR_SUCCESS) {
        return error;
    }
    // BEGIN IMMEDIATE takes the database's write lock at once, so makeRoom's size readings and the
    // insert see the same state.
    error = errorOf(connection->execute("BEGIN IMMEDIATE"));
    if (error != ERROR_SUCCESS) {
        return error;
    }
    // The time is taken inside the transaction, so later records never carry earlier times.
    record.timeWritten = static_cast<int64_t>(std::time(nullptr));
    // makeRoom may delete the oldest records inside this same transaction, so a later failure
    // rolls those deletions back too.
    error = bound.makeRoom(*connection, record.timeWritten);
    if (error == ERROR_SUCCESS) {
        error = insert(record);
    }
    if (error == ERROR_SUCCESS) {
        // The rowid is read before COMMIT, while it still belongs to this connection's insert.
        record.recordNumber = static_cast<DWORD>(sqlite3_last_insert_rowid(connection->handle()));
        error = errorOf(connection->execute("COMMIT"));
        if (error == ERROR_SUCCESS) {
            // The checkpoint after dropped records runs only once the commit has succeeded.
            bound.afterCommit(*connection);
        }
    }
    if (error != ERROR_SUCCESS) {
        // This covers a failed COMMIT as well as a failure before it, so the connection never
        // stays in an open transaction.
        connection->execute("ROLLBACK");
    }
    return error;
}

int64_t EventLogStore::firstOfLast(const EventLogQuery& query, const std::string& source) {
    // A lastCount of 0 puts no limit on how many of the newest records are read.
    if (query.lastCount == 0) {
        return query.firstRecordNumber;
    }
    SqliteStatement statement(*connection, source.empty() ? NTH_LAST : NTH_LAST_SOURCE);
    statement.bind(1, query.firstRecordNumber)
        .bind(3, static_cast<int64_t>(std::min<size_t>(query.lastCount - 1, INT64_MAX)));
    if (!source.empty()) {
        statement.bind(2, source);
    }
    // Fewer records than asked for: all of them.
    return statement.step() == SQLITE_ROW ? statement.integer(0) : query.firstRecordNumber;
}

LONG EventLogStore::read(const EventLogQuery& query,
                         const std::function<bool(const EventLogRecord&)>& each) {
    std::lock_guard<std::mutex> guard(mutex);
    const LONG error = open();
    if (error != ERROR_SUCCESS) {
        return error;
    }
    // A database without the records table is read as an empty log with success.
    if (!schemaReady && !hasSchema()) {
        return ERROR_SUCCESS;
    }
    // A log written before the source index existed gets it from its first writable reader;
    // without it the read is only slower.
    if (!schemaReady && writable) {
        // Its result is ignored, since the read works without the index.
        createSchema();
    }
    const std::string source = wideToUtf8(query.sourceName);
    // A count too large for int64_t becomes -1, which SQLite takes as no limit.
    const int64_t limit =
        query.maximumCount > static_cast<size_t>(std::numeric_limits<int64_t>::max())
            ? -1
            : static_cast<int64_t>(query.maximumCount);
    SqliteStatement statement(*connection, source.empty() ? SELECT : SELECT_SOURCE);
    // Records 1 to 10 with firstRecordNumber 1 and lastCount 3 give start 8, so 8, 9 and 10 are
    // read.
    statement.bind(1, firstOfLast(query, source)).bind(3, limit);
    if (!source.empty()) {
        statement.bind(2, source);
    }
    int result;
    while ((result = statement.step()) == SQLITE_ROW) {
        // A false answer ends the read early, and that still counts as success.
        if (!each(recordOf(statement))) {
            return ERROR_SUCCESS;
        }
    }
    // The steps end in SQLITE_DONE when all rows were read; any other result is a failure and is
    // mapped to a Windows code.
    return result == SQLITE_DONE ? ERROR_SUCCESS : errorOf(result);
}

} // namespace krel_platform
