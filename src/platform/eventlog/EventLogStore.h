// The SQLite store behind the event log stand-in.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/WinEventLog.h"
#include "platform/eventlog/EventLogBound.h"

namespace krel_platform {

class SqliteConnection;
class SqliteWriteLock;

// The process's one connection to eventlog.db, opened on first use and kept for the process.
// Every append is one transaction, taken in the writers' turn on the lock file eventlog.lock
// (SqliteWriteLock, which only the log's writers can open), so appenders of several processes
// queue instead of failing, and assigns the next record number; the log keeps within its bound
// (EventLogBound). Readers of any account never hold off an append: the database keeps a
// write-ahead log. Commits are kept
// as the registry's hives keep theirs: a process that ends at any moment leaves every committed
// record, only a crash of the whole system may lose the latest ones. Calls of all
// threads are serialised on the store's mutex. The callers keep cancellation off.
class EventLogStore {
public:
    static EventLogStore& instance();

    // Stores the record, setting its number and time; answers a Windows error code.
    LONG append(EventLogRecord& record);
    // Hands each selected record to each in turn, oldest first, until each answers false.
    LONG read(const EventLogQuery& query, const std::function<bool(const EventLogRecord&)>& each);

    // The database file: eventlog.db in the machine hive's directory.
    static std::string databasePath();

private:
    EventLogStore();
    ~EventLogStore();
    EventLogStore(const EventLogStore&) = delete;
    EventLogStore& operator=(const EventLogStore&) = delete;

    // Opens the connection when it is not open yet, or again when the environment has moved the
    // machine hive since (tests give each case a directory of its own); a directory that cannot
    // be written still gives a reading connection to an existing log. Whether the log is
    // written depends on the files alone, never on another process being busy; a log that
    // could not be opened for another reason (descriptors or memory used up) fails the call
    // with the cause and is opened again by the next one.
    LONG open();
    // Opens the database and the lock file for writing: 0, or the errno of what failed.
    int openWritable(const std::string& directory);
    // Sets the journal and creates the table, in the writers' turn.
    LONG createSchema();
    LONG insert(const EventLogRecord& record);
    bool hasSchema();
    // The first record number that the query's lastCount leaves in, or the query's own.
    int64_t firstOfLast(const EventLogQuery& query, const std::string& source);

    std::mutex mutex;
    // The database file the connection has open.
    std::string openPath;
    std::unique_ptr<SqliteConnection> connection;
    std::unique_ptr<SqliteWriteLock> writeLock;
    bool writable = false;
    bool schemaReady = false;
    EventLogBound bound;
};

} // namespace krel_platform
