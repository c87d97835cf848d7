#include "platform/registry/RegistryHive.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sqlite3.h>
#include <string_view>
#include <unistd.h>

#include "platform/FileReplacement.h"
#include "platform/WinError.h"
#include "platform/registry/RegistryNotifier.h"
#include "platform/registry/RegistryTransaction.h"
#include "platform/registry/RegistryValueBuffer.h"
#include "platform/registry/RegistryValueCache.h"
#include "platform/registry/WriteTurn.h"
#include "platform/store/RegistryHiveFiles.h"
#include "platform/store/SqliteConnection.h"
#include "platform/store/SqliteStatement.h"

namespace krel_platform {

namespace {

// Key names are unique among their siblings by folded name, value names within their key; the
// root key is row 1. A key's changes counts the writes of its values, its children the subkeys
// made or deleted below it. AUTOINCREMENT keeps deleted row ids from being used again, so a key
// made anew at a deleted key's path is another key. Values enumerate by row id: creation order,
// kept by an overwrite, which updates the row in place; vals_in_order lists a key's values in
// that order from any of them.
const char* const SCHEMA =
    "CREATE TABLE IF NOT EXISTS keys(id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " parent INTEGER NOT NULL, name BLOB NOT NULL, folded BLOB NOT NULL,"
    " changes INTEGER NOT NULL DEFAULT 0, children INTEGER NOT NULL DEFAULT 0);"
    "CREATE UNIQUE INDEX IF NOT EXISTS keys_by_name ON keys(parent, folded);"
    "CREATE TABLE IF NOT EXISTS vals(id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " key INTEGER NOT NULL, name BLOB NOT NULL, folded BLOB NOT NULL,"
    " type INTEGER NOT NULL, data BLOB NOT NULL);"
    "CREATE UNIQUE INDEX IF NOT EXISTS vals_by_name ON vals(key, folded);"
    "CREATE INDEX IF NOT EXISTS vals_in_order ON vals(key, id);"
    "INSERT OR IGNORE INTO keys(id, parent, name, folded) VALUES(1, 0, x'', x'');";

// The journal of every writing connection: see initialise.
const char* const JOURNAL = "PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF;"
                            " PRAGMA journal_size_limit=4194304";

// The counter of a key whose listed entries cannot be known unchanged.
constexpr int64_t NO_COUNTER = -1;

// Where writers ring the doorbell file, apart from the write version at its start.
constexpr off_t RING_OFFSET = 64;

// Steps a query that answers at most one row: ERROR_SUCCESS with the query on its row, none
// when it answers no row, or the error.
LSTATUS stepRow(SqliteStatement& query, LSTATUS none) {
    const int result = query.step();
    return result == SQLITE_ROW    ? ERROR_SUCCESS
           : result == SQLITE_DONE ? none
                                   : statusOfSqlite(result);
}

// A listing reads a run of at most this many entries, and stops early once the values' data
// it holds passes RUN_BYTES.
constexpr int64_t RUN_LENGTH = 64;
constexpr size_t RUN_BYTES = 64 * 1024;

// The listings' queries: ?1 the key, ?3 the run's length; "at" queries count ?2 entries from
// the first, "after" queries continue after the place ?2.
const char* const SUBKEYS_AT = "SELECT name, folded, id, 0, NULL FROM keys WHERE parent = ?1"
                               " ORDER BY folded LIMIT ?3 OFFSET ?2";
const char* const SUBKEYS_AFTER = "SELECT name, folded, id, 0, NULL FROM keys WHERE parent = ?1"
                                  " AND folded > ?2 ORDER BY folded LIMIT ?3";
const char* const VALUES_AT = "SELECT name, folded, id, type, data FROM vals WHERE key = ?1"
                              " ORDER BY id LIMIT ?3 OFFSET ?2";
const char* const VALUES_AFTER = "SELECT name, folded, id, type, data FROM vals WHERE key = ?1"
                                 " AND id > ?2 ORDER BY id LIMIT ?3";
// "before" queries read backwards from just before the place ?2.
const char* const SUBKEYS_BEFORE = "SELECT name, folded, id, 0, NULL FROM keys WHERE parent = ?1"
                                   " AND folded < ?2 ORDER BY folded DESC LIMIT ?3";
const char* const VALUES_BEFORE = "SELECT name, folded, id, type, data FROM vals WHERE key = ?1"
                                  " AND id < ?2 ORDER BY id DESC LIMIT ?3";

// Reads the query's rows as entries (columns: name, folded name, and for values row id, type
// and data; NULL for subkeys) until the run is long enough: whether the rows ended first.
bool readEntries(SqliteStatement& query, std::vector<RegistryEnumCursor::Entry>& run, int& result) {
    size_t bytes = 0;
    while (bytes <= RUN_BYTES && (result = query.step()) == SQLITE_ROW) {
        RegistryEnumCursor::Entry entry;
        const void* name = query.blob(0);
        entry.name = RegistryName::textOf(name, query.blobSize(0));
        const void* folded = query.blob(1);
        entry.folded.assign(static_cast<const char*>(folded), query.blobSize(1));
        entry.row = query.integer(2);
        entry.type = static_cast<DWORD>(query.integer(3));
        const void* data = query.blob(4);
        entry.data.assign(static_cast<const char*>(data), data == nullptr ? 0 : query.blobSize(4));
        bytes += entry.data.size();
        run.push_back(std::move(entry));
    }
    return result == SQLITE_DONE;
}

} // namespace

RegistryHive::RegistryHive(const std::string& databasePath, const std::string& doorbellPath,
                           const std::string& lockPath, mode_t fileMode)
    : databasePath(databasePath), doorbellPath(doorbellPath) {
    open(lockPath, fileMode);
}

RegistryHive::~RegistryHive() {
    if (doorbellDescriptor >= 0) {
        close(doorbellDescriptor);
    }
}

// Only the owner writes the database, as SQLite itself would make it (0644); SQLite gives its
// log and index files the database's mode, and its owner when it makes them as root.
int RegistryHive::createDatabase(mode_t fileMode) {
    const int created = openStoreFile(databasePath, fileMode & 0644);
    if (created < 0) {
        return errno;
    }
    close(created);
    return 0;
}

// Whether the hive is writable depends on the files alone; its database is set up at the first
// call, in the writers' turn. Without the shared write version other processes could not tell
// this one's writes from their remembered reads, and without the lock file it could not take
// its turn: such a hive is not written. A hive whose files could not be opened for another
// reason (descriptors or memory used up) is not opened at all.
void RegistryHive::open(const std::string& lockPath, mode_t fileMode) {
    const std::filesystem::path directory = std::filesystem::path(databasePath).parent_path();
    std::error_code ignored;
    std::filesystem::create_directories(directory, ignored);
    if (access(directory.c_str(), W_OK) == 0) {
        const int error = openWritable(lockPath, fileMode);
        if (error == 0 || !isWriteRefusal(error)) {
            openError = error == 0 ? ERROR_SUCCESS : statusOfSystemError(error);
            return;
        }
        connection.reset();
    }
    openError = openReadOnly();
}

// The lock file lets only the writers open it, whatever the database's mode.
int RegistryHive::openWritable(const std::string& lockPath, mode_t fileMode) {
    int error = createDatabase(fileMode);
    if (error != 0 && !isWriteRefusal(error)) {
        return error;
    }
    int result = SQLITE_OK;
    connection = SqliteConnection::open(databasePath, true, result, &error);
    if (connection == nullptr) {
        return error != 0 ? error : result == SQLITE_NOMEM ? ENOMEM : EIO;
    }
    if (connection->isReadOnly()) {
        return EACCES;
    }
    if (!writeLock.open(lockPath, fileMode & 0600)) {
        return errno;
    }
    doorbellDescriptor = openStoreFile(doorbellPath, fileMode & 0644);
    if (doorbellDescriptor < 0) {
        return errno;
    }
    if (!cache.attach(doorbellDescriptor, true)) {
        return ENOMEM;
    }
    writable = true;
    return 0;
}

LSTATUS RegistryHive::openReadOnly() {
    ready = true;
    if (doorbellDescriptor >= 0) {
        close(doorbellDescriptor);
        doorbellDescriptor = -1;
    }
    const int doorbell = ::open(doorbellPath.c_str(), O_RDONLY | O_CLOEXEC);
    cache.attach(doorbell, false);
    if (doorbell >= 0) {
        close(doorbell);
    }
    int result = SQLITE_OK;
    int error = 0;
    connection = SqliteConnection::open(databasePath, false, result, &error);
    if (connection != nullptr) {
        return ERROR_SUCCESS;
    }
    return error != 0 ? statusOfSystemError(error) : statusOfSqlite(result);
}

// A write-ahead log, so that a reader of any account, holding a read transaction as long as
// it likes, never holds off a committing writer; the log is emptied into the database as it
// grows, and kept short once no reader needs its old pages. Commits are not flushed to the
// disk: a process that ends at any moment leaves every committed write in the log or the
// database, as the operating system keeps what was written; only a crash of the whole system
// may lose the latest writes. Databases of earlier builds are given the column of children
// counters.
LSTATUS RegistryHive::initialise(SqliteConnection& candidate) {
    if (const int result = candidate.execute(JOURNAL)) {
        return statusOfSqlite(result);
    }
    RegistryTransaction transaction(candidate, true);
    if (LSTATUS status = transaction.begun()) {
        return status;
    }
    if (const int result = candidate.execute(SCHEMA)) {
        return statusOfSqlite(result);
    }
    SqliteStatement column(candidate, "SELECT 1 FROM pragma_table_info('keys')"
                                      " WHERE name = 'children'");
    LSTATUS status = stepRow(column, ERROR_FILE_NOT_FOUND);
    if (status == ERROR_FILE_NOT_FOUND) {
        status = statusOfSqlite(
            candidate.execute("ALTER TABLE keys ADD COLUMN children INTEGER NOT NULL DEFAULT 0"));
    }
    if (status != ERROR_SUCCESS) {
        return status;
    }
    return transaction.commit();
}

LSTATUS RegistryHive::prepare() {
    if (ready.load(std::memory_order_acquire)) {
        return ERROR_SUCCESS;
    }
    WriteTurn turn(writeLock, mutex);
    if (LSTATUS status = turn.status()) {
        return status;
    }
    if (!ready.load(std::memory_order_relaxed)) {
        if (LSTATUS status = initialise(*connection)) {
            return status;
        }
        ready.store(true, std::memory_order_release);
    }
    return ERROR_SUCCESS;
}

LSTATUS RegistryHive::checkKey(int64_t key) {
    SqliteStatement exists(*connection, "SELECT 1 FROM keys WHERE id = ?1");
    return stepRow(exists.bind(1, key), ERROR_KEY_DELETED);
}

LSTATUS RegistryHive::walk(int64_t base, const std::vector<RegistryName>& path, int64_t& key,
                           size_t& depth) {
    if (LSTATUS status = checkKey(base)) {
        return status;
    }
    key = base;
    for (depth = 0; depth < path.size(); ++depth) {
        SqliteStatement child(*connection, "SELECT id FROM keys WHERE parent = ?1 AND folded = ?2");
        if (LSTATUS status =
                stepRow(child.bind(1, key).bind(2, path[depth].folded()), ERROR_FILE_NOT_FOUND)) {
            return status;
        }
        key = child.integer(0);
    }
    return ERROR_SUCCESS;
}

LSTATUS RegistryHive::openKey(int64_t base, LPCWSTR subKey, int64_t& key) {
    const std::wstring_view text = subKey == nullptr ? std::wstring_view() : subKey;
    if (LSTATUS status = prepare()) {
        return status;
    }
    std::lock_guard<std::mutex> guard(mutex);
    const uint64_t before = cache.version();
    LSTATUS status = ERROR_SUCCESS;
    if (keys.answer(before, base, text, key, status)) {
        return status;
    }
    std::vector<RegistryName> path;
    if ((status = RegistryName::splitPath(subKey, path)) != ERROR_SUCCESS) {
        return status;
    }
    int64_t found = 0;
    status = lookUp(base, path, found);
    // Only what the database answered is remembered, not a failure to read it.
    if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND || status == ERROR_KEY_DELETED) {
        keys.remember(before, cache.version(), base, text, status, found);
    }
    if (status == ERROR_SUCCESS) {
        key = found;
    }
    return status;
}

LSTATUS RegistryHive::lookUp(int64_t base, const std::vector<RegistryName>& path, int64_t& key) {
    RegistryTransaction transaction(*connection, false);
    if (LSTATUS status = transaction.begun()) {
        return status;
    }
    size_t depth = 0;
    if (LSTATUS status = walk(base, path, key, depth)) {
        return status;
    }
    return transaction.commit();
}

LSTATUS RegistryHive::createKey(int64_t base, LPCWSTR subKey, bool mayCreate, int64_t& key,
                                bool& created) {
    created = false;
    LSTATUS status = openKey(base, subKey, key);
    if (status != ERROR_FILE_NOT_FOUND) {
        return status;
    }
    if (!mayCreate || !isWritable()) {
        return ERROR_ACCESS_DENIED;
    }
    std::vector<RegistryName> path;
    if ((status = RegistryName::splitPath(subKey, path)) != ERROR_SUCCESS) {
        return status;
    }
    WriteTurn turn(writeLock, mutex);
    if ((status = turn.status()) != ERROR_SUCCESS ||
        (status = turn.begin(*connection, cache)) != ERROR_SUCCESS) {
        return status;
    }
    size_t depth = 0;
    int64_t found = 0;
    status = walk(base, path, found, depth);
    if (status == ERROR_FILE_NOT_FOUND) {
        for (; depth < path.size(); ++depth) {
            if ((status = bumpChildren(found)) != ERROR_SUCCESS) {
                return status;
            }
            SqliteStatement insert(*connection,
                                   "INSERT INTO keys(parent, name, folded) VALUES(?1, ?2, ?3)");
            const int result = insert.bind(1, found)
                                   .bind(2, path[depth].spelling())
                                   .bind(3, path[depth].folded())
                                   .run();
            if (result != SQLITE_OK) {
                return statusOfSqlite(result);
            }
            found = sqlite3_last_insert_rowid(connection->handle());
        }
        created = true;
        status = ERROR_SUCCESS;
    }
    if (status == ERROR_SUCCESS && (status = turn.commit()) == ERROR_SUCCESS) {
        key = found;
    }
    return status;
}

// A value read again with the name spelled as before is answered before the name is converted;
// only a name that was read without error is remembered.
bool RegistryHive::answerRemembered(int64_t key, LPCWSTR valueName,
                                    const RegistryValueBuffer& buffer, LSTATUS& status) {
    const std::wstring_view spelling = valueName == nullptr ? std::wstring_view() : valueName;
    std::lock_guard<std::mutex> guard(mutex);
    return cache.answer(cache.version(), key, spelling, buffer, status);
}

LSTATUS RegistryHive::queryValue(int64_t key, LPCWSTR valueName,
                                 const RegistryValueBuffer& buffer) {
    LSTATUS status = ERROR_SUCCESS;
    if (answerRemembered(key, valueName, buffer, status)) {
        return status;
    }
    const std::wstring_view spelling = valueName == nullptr ? std::wstring_view() : valueName;
    RegistryName name;
    if ((status = RegistryName::fromValueName(valueName, name)) != ERROR_SUCCESS) {
        return status;
    }
    if ((status = prepare()) != ERROR_SUCCESS) {
        return status;
    }
    std::lock_guard<std::mutex> guard(mutex);
    const uint64_t before = cache.version();
    if (cache.answer(before, key, name.folded(), buffer, status)) {
        return status;
    }
    SqliteStatement query(*connection, "SELECT v.type, v.data, v.id FROM keys k LEFT JOIN vals v"
                                       " ON v.key = k.id AND v.folded = ?2 WHERE k.id = ?1");
    status = stepRow(query.bind(1, key).bind(2, name.folded()), ERROR_KEY_DELETED);
    if (status != ERROR_SUCCESS && status != ERROR_KEY_DELETED) {
        return status;
    }
    DWORD type = 0;
    const void* data = nullptr;
    size_t size = 0;
    if (status == ERROR_SUCCESS && query.isNull(2)) {
        status = ERROR_FILE_NOT_FOUND;
    }
    if (status == ERROR_SUCCESS) {
        type = static_cast<DWORD>(query.integer(0));
        data = query.blob(1);
        size = query.blobSize(1);
    }
    cache.remember(before, cache.version(), key, spelling, name.folded(), status, type, data, size);
    return status == ERROR_SUCCESS ? buffer.deliver(type, data, size) : status;
}

// Bumping the counter first also finds out whether the key still exists.
LSTATUS RegistryHive::bumpCounter(int64_t key) {
    SqliteStatement bump(*connection, "UPDATE keys SET changes = changes + 1 WHERE id = ?1");
    const int result = bump.bind(1, key).run();
    if (result != SQLITE_OK) {
        return statusOfSqlite(result);
    }
    return sqlite3_changes(connection->handle()) == 0 ? ERROR_KEY_DELETED : ERROR_SUCCESS;
}

// The parent's children counter is bumped here, in the deleting transaction.
LSTATUS RegistryHive::deletedPlace(int64_t target, Deletion& deletion) {
    SqliteStatement place(*connection, "SELECT parent, folded FROM keys WHERE id = ?1");
    if (LSTATUS status = stepRow(place.bind(1, target), ERROR_KEY_DELETED)) {
        return status;
    }
    deletion.key = place.integer(0);
    deletion.folded.assign(static_cast<const char*>(place.blob(1)), place.blobSize(1));
    if (LSTATUS status = bumpChildren(deletion.key)) {
        return status;
    }
    SqliteStatement counter(*connection, "SELECT children FROM keys WHERE id = ?1");
    if (LSTATUS status = stepRow(counter.bind(1, deletion.key), ERROR_KEY_DELETED)) {
        return status;
    }
    deletion.counter = counter.integer(0);
    return ERROR_SUCCESS;
}

LSTATUS RegistryHive::bumpChildren(int64_t key) {
    SqliteStatement bump(*connection, "UPDATE keys SET children = children + 1 WHERE id = ?1");
    return statusOfSqlite(bump.bind(1, key).run());
}

template <typename Change>
LSTATUS RegistryHive::changeValues(int64_t key, Change change, const Deletion* deletion) {
    if (!isWritable()) {
        return ERROR_ACCESS_DENIED;
    }
    if (LSTATUS status = prepare()) {
        return status;
    }
    {
        WriteTurn turn(writeLock, mutex);
        LSTATUS status = turn.status();
        if (status == ERROR_SUCCESS) {
            status = turn.begin(*connection, cache);
        }
        if (status == ERROR_SUCCESS) {
            status = bumpCounter(key);
        }
        if (status == ERROR_SUCCESS) {
            status = change();
        }
        if (status == ERROR_SUCCESS) {
            status = turn.commit();
        }
        if (status != ERROR_SUCCESS) {
            return status;
        }
        if (deletion != nullptr) {
            lastDeletion = *deletion;
        }
    }
    announce({key});
    return ERROR_SUCCESS;
}

LSTATUS RegistryHive::setValue(int64_t key, const RegistryName& name, DWORD type, const void* data,
                               size_t size) {
    return changeValues(key, [&]() {
        SqliteStatement upsert(*connection,
                               "INSERT INTO vals(key, name, folded, type, data)"
                               " VALUES(?1, ?2, ?3, ?4, ?5) ON CONFLICT(key, folded)"
                               " DO UPDATE SET type = excluded.type, data = excluded.data");
        return statusOfSqlite(upsert.bind(1, key)
                                  .bind(2, name.spelling())
                                  .bind(3, name.folded())
                                  .bind(4, static_cast<int64_t>(type))
                                  .bind(5, data, size)
                                  .run());
    });
}

LSTATUS RegistryHive::deleteValue(int64_t key, const RegistryName& name) {
    Deletion deletion;
    deletion.key = key;
    deletion.value = true;
    return changeValues(
        key,
        [&]() {
            SqliteStatement remove(*connection,
                                   "DELETE FROM vals WHERE key = ?1 AND folded = ?2 RETURNING id");
            LSTATUS status =
                stepRow(remove.bind(1, key).bind(2, name.folded()), ERROR_FILE_NOT_FOUND);
            if (status != ERROR_SUCCESS) {
                return status;
            }
            deletion.row = remove.integer(0);
            SqliteStatement counter(*connection, "SELECT changes FROM keys WHERE id = ?1");
            if ((status = stepRow(counter.bind(1, key), ERROR_KEY_DELETED)) == ERROR_SUCCESS) {
                deletion.counter = counter.integer(0);
            }
            return status;
        },
        &deletion);
}

// The index-th entry of the key's listing, through the cursor given or the hive's own, is
// handed to the use under the mutex.
template <typename Use>
LSTATUS RegistryHive::withListedEntry(int64_t key, DWORD index, bool values,
                                      RegistryEnumCursor* cursor, Use use) {
    if (LSTATUS status = prepare()) {
        return status;
    }
    std::lock_guard<std::mutex> guard(mutex);
    RegistryEnumCursor& at = cursor != nullptr ? *cursor : values ? rootValues : rootSubkeys;
    if (LSTATUS status = listed(key, index, values, at)) {
        return status;
    }
    return use(*at.entryOfRun(key, index));
}

LSTATUS RegistryHive::enumKey(int64_t key, DWORD index, RegistryEnumCursor* cursor,
                              std::wstring& name) {
    return withListedEntry(key, index, false, cursor, [&](const RegistryEnumCursor::Entry& entry) {
        name = entry.name;
        return ERROR_SUCCESS;
    });
}

LSTATUS RegistryHive::enumValue(int64_t key, DWORD index, RegistryEnumCursor* cursor,
                                std::wstring& name, const RegistryValueBuffer& buffer) {
    return withListedEntry(key, index, true, cursor, [&](const RegistryEnumCursor::Entry& entry) {
        name = entry.name;
        return buffer.deliver(entry.type, entry.data.data(), entry.data.size());
    });
}

// The cursor's run answers while no process has written the hive since it was read, without a
// look at the database. Otherwise the key's counter (its value changes for values, its subkey
// changes for subkeys) tells in one read transaction whether the run still holds the key's
// entries: it then answers, and an index just past either end of it continues after or before
// that end's place in the listing order. Any other index is counted from the key's first entry.
LSTATUS RegistryHive::listed(int64_t key, DWORD index, bool values, RegistryEnumCursor& at) {
    const uint64_t version = cache.version();
    if (at.entryAt(key, index, version) != nullptr) {
        return ERROR_SUCCESS;
    }
    if (at.endsBefore(key, index, version)) {
        return ERROR_NO_MORE_ITEMS;
    }
    RegistryTransaction transaction(*connection, false);
    if (LSTATUS status = transaction.begun()) {
        return status;
    }
    int64_t counter = NO_COUNTER;
    if (LSTATUS status = listedCounter(key, values, counter)) {
        return status;
    }
    const bool unchanged = counter != NO_COUNTER && at.holdsKey(key) &&
                           (at.counter() == counter || followDeletion(key, values, counter, at));
    // Stamped with the version read before the counter when no write began meanwhile.
    const uint64_t stamp = cache.version() == version ? version : RegistryValueCache::NO_VERSION;
    if (unchanged) {
        at.restamp(stamp);
        if (at.entryOfRun(key, index) != nullptr) {
            return ERROR_SUCCESS;
        }
        if (at.endsBefore(key, index)) {
            return ERROR_NO_MORE_ITEMS;
        }
    }
    RunStart from = RunStart::atIndex;
    const RegistryEnumCursor::Entry* edge = nullptr;
    if (unchanged && (edge = at.entryBefore(key, index)) != nullptr) {
        from = RunStart::afterEntry;
    } else if (unchanged && (edge = at.entryAfter(key, index)) != nullptr) {
        from = RunStart::beforeEntry;
    }
    if (LSTATUS status = readRun(key, index, values, from, edge, at)) {
        return status;
    }
    at.stamp(stamp, counter);
    return at.entryOfRun(key, index) == nullptr ? ERROR_NO_MORE_ITEMS : ERROR_SUCCESS;
}

// A counter one past the run's, left so by this process's deletion, was moved by that deletion
// alone: every change bumps it by one in its own transaction.
bool RegistryHive::followDeletion(int64_t key, bool values, int64_t counter,
                                  RegistryEnumCursor& at) {
    const Deletion& deletion = lastDeletion;
    return deletion.key == key && deletion.value == values && deletion.counter == counter &&
           at.counter() + 1 == counter &&
           at.dropPlace(values, deletion.row, deletion.folded, counter);
}

// A database of an earlier build that no writer of this one has opened yet has no children
// counters: its subkey listings count from the first entry at every index that its run does
// not hold.
LSTATUS RegistryHive::listedCounter(int64_t key, bool values, int64_t& counter) {
    SqliteStatement owner(*connection, values ? "SELECT changes FROM keys WHERE id = ?1"
                                              : "SELECT children FROM keys WHERE id = ?1");
    LSTATUS status = stepRow(owner.bind(1, key), ERROR_KEY_DELETED);
    if (status == ERROR_SUCCESS) {
        counter = owner.integer(0);
    } else if (!values && status == ERROR_REGISTRY_IO_FAILED) {
        status = checkKey(key);
    }
    return status;
}

// Reads the run holding the index within the caller's transaction: from the index counted
// from the first entry, after the edge entry (the index's predecessor) or before it (the
// index's successor), in which case the run ends at the index.
LSTATUS RegistryHive::readRun(int64_t key, DWORD index, bool values, RunStart from,
                              const RegistryEnumCursor::Entry* edge, RegistryEnumCursor& at) {
    const char* const queries[2][3] = {{SUBKEYS_AT, SUBKEYS_AFTER, SUBKEYS_BEFORE},
                                       {VALUES_AT, VALUES_AFTER, VALUES_BEFORE}};
    SqliteStatement query(*connection, queries[values ? 1 : 0][static_cast<int>(from)]);
    query.bind(1, key).bind(3, RUN_LENGTH);
    if (from == RunStart::atIndex) {
        query.bind(2, static_cast<int64_t>(index));
    } else if (values) {
        query.bind(2, edge->row);
    } else {
        query.bind(2, edge->folded);
    }
    std::vector<RegistryEnumCursor::Entry> run;
    int result = SQLITE_OK;
    const bool reachedEnd = readEntries(query, run, result);
    if (result != SQLITE_ROW && result != SQLITE_DONE) {
        return statusOfSqlite(result);
    }
    if (from == RunStart::beforeEntry) {
        // The run was read backwards from the index; it never reaches the key's last entry.
        std::reverse(run.begin(), run.end());
        const DWORD first = index + 1 - static_cast<DWORD>(run.size());
        at.fill(key, first, std::move(run), false);
        return ERROR_SUCCESS;
    }
    const bool complete = reachedEnd && run.size() < static_cast<size_t>(RUN_LENGTH);
    at.fill(key, index, std::move(run), complete);
    return ERROR_SUCCESS;
}

LSTATUS RegistryHive::deleteTree(int64_t base, const std::vector<RegistryName>& path) {
    if (!isWritable()) {
        return ERROR_ACCESS_DENIED;
    }
    if (LSTATUS status = prepare()) {
        return status;
    }
    std::vector<int64_t> deleted;
    {
        WriteTurn turn(writeLock, mutex);
        if (LSTATUS status = turn.status()) {
            return status;
        }
        if (LSTATUS status = turn.begin(*connection, cache)) {
            return status;
        }
        size_t depth = 0;
        int64_t target = 0;
        if (LSTATUS status = walk(base, path, target, depth)) {
            return status;
        }
        if (target == ROOT_KEY) {
            return ERROR_ACCESS_DENIED;
        }
        Deletion deletion;
        if (LSTATUS status = deletedPlace(target, deletion)) {
            return status;
        }
        SqliteStatement subtree(*connection,
                                "WITH RECURSIVE sub(id) AS (SELECT ?1 UNION ALL"
                                " SELECT k.id FROM keys k JOIN sub ON k.parent = sub.id)"
                                " SELECT id FROM sub");
        subtree.bind(1, target);
        int result;
        while ((result = subtree.step()) == SQLITE_ROW) {
            deleted.push_back(subtree.integer(0));
        }
        if (result != SQLITE_DONE) {
            return statusOfSqlite(result);
        }
        for (int64_t key : deleted) {
            SqliteStatement values(*connection, "DELETE FROM vals WHERE key = ?1");
            SqliteStatement keys(*connection, "DELETE FROM keys WHERE id = ?1");
            if ((result = values.bind(1, key).run()) != SQLITE_OK ||
                (result = keys.bind(1, key).run()) != SQLITE_OK) {
                return statusOfSqlite(result);
            }
        }
        if (LSTATUS status = turn.commit()) {
            return status;
        }
        lastDeletion = deletion;
    }
    announce(deleted);
    return ERROR_SUCCESS;
}

LSTATUS RegistryHive::changeCounter(int64_t key, int64_t& counter) {
    if (LSTATUS status = prepare()) {
        return status;
    }
    std::lock_guard<std::mutex> guard(mutex);
    SqliteStatement query(*connection, "SELECT changes FROM keys WHERE id = ?1");
    if (LSTATUS status = stepRow(query.bind(1, key), ERROR_KEY_DELETED)) {
        return status;
    }
    counter = query.integer(0);
    return ERROR_SUCCESS;
}

void RegistryHive::announce(const std::vector<int64_t>& keys) {
    if (rings.mustRingNow()) {
        ring();
    }
    RegistryNotifier::instance().keysChanged(this, keys);
}

void RegistryHive::ring() {
    if (doorbellDescriptor >= 0) {
        const char ring = 1;
        // A lost ring is caught by the notifiers' safety poll.
        [[maybe_unused]] const ssize_t written = pwrite(doorbellDescriptor, &ring, 1, RING_OFFSET);
    }
}

void RegistryHive::ringOwed() {
    if (rings.takeOwed()) {
        ring();
    }
}

void RegistryHive::stopDeferringRings() {
    if (rings.stopDeferring()) {
        ring();
    }
}

// The watch connection is opened on first use, read-only, so it never takes the write lock.
int64_t RegistryHive::watchedDataVersion() {
    int error = SQLITE_OK;
    if (watchConnection == nullptr) {
        watchConnection = SqliteConnection::open(databasePath, false, error);
        if (watchConnection == nullptr) {
            return -1;
        }
    }
    SqliteStatement version(*watchConnection, "PRAGMA data_version");
    return version.step() == SQLITE_ROW ? version.integer(0) : -1;
}

// A counter that cannot be read is reported as -2, which never counts as a change.
std::vector<int64_t> RegistryHive::watchedCounters(const std::vector<int64_t>& keys) {
    std::vector<int64_t> counters(keys.size(), -2);
    if (watchConnection == nullptr) {
        watchedDataVersion();
    }
    if (watchConnection == nullptr) {
        return counters;
    }
    RegistryTransaction transaction(*watchConnection, false);
    for (size_t i = 0; i < keys.size(); ++i) {
        SqliteStatement query(*watchConnection, "SELECT changes FROM keys WHERE id = ?1");
        const LSTATUS status = stepRow(query.bind(1, keys[i]), ERROR_KEY_DELETED);
        if (status == ERROR_SUCCESS) {
            counters[i] = query.integer(0);
        } else if (status == ERROR_KEY_DELETED) {
            counters[i] = -1;
        }
    }
    return counters;
}

bool RegistryHive::hasUnannouncedChanges(uint64_t& writeVersion) const {
    return cache.movedSinceAccounted(writeVersion);
}

void RegistryHive::accountChanges(uint64_t writeVersion) {
    cache.account(writeVersion);
}

} // namespace krel_platform
