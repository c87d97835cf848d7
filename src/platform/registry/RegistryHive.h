// The keys and values of one registry hive, kept in an SQLite database of their own.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

#include "platform/WinTypes.h"
#include "platform/registry/RegistryEnumCursor.h"
#include "platform/registry/RegistryKeyCache.h"
#include "platform/registry/RegistryName.h"
#include "platform/registry/RegistryRingSchedule.h"
#include "platform/registry/RegistryValueCache.h"
#include "platform/store/SqliteWriteLock.h"

namespace krel_platform {

class RegistryValueBuffer;
class SqliteConnection;

// Every operation is one transaction on the hive's connection, which this process shares
// between its threads. Writers of every process take their turns on the hive's lock file
// (SqliteWriteLock) before they take the database's write lock (BEGIN IMMEDIATE), so each
// write waits for the writes ahead of it and then lands, however busy the hive. Value reads and key
// lookups are remembered while no process writes the hive (RegistryValueCache,
// RegistryKeyCache). Each key has a row id that is never used again and a change counter that
// every value write and value deletion of the key bumps in its transaction, and a counter of
// its children that making or deleting one of its subkeys bumps; listings rely on the latter.
// After each value commit the hive rings its doorbell, a small file beside the database that the
// notifiers of every process watch; while this process's notifier watches it, the rings of a
// burst of commits are gathered (RegistryRingSchedule). Readers never hold off a writer: the
// database keeps a write-ahead log, and the writers' lock file is for the writers alone. Key ids
// name keys here; a key that no longer exists answers ERROR_KEY_DELETED.
class RegistryHive {
public:
    static constexpr int64_t ROOT_KEY = 1;

    // Opens the database, creating it and its directory when the process may; the database and
    // doorbell it creates get fileMode without write permission for others, the writers' lock
    // file the owner's bits alone, so that no mere reader can open it. A privileged caller gives
    // the files it makes the owner and group of the hive's directory. A hive that cannot be
    // written is opened read-only; one whose files could not be opened at all answers the cause
    // from openStatus() and must not be used. A writable hive's database is set up at the first
    // call; one that stays busy meanwhile is set up at a later call.
    RegistryHive(const std::string& databasePath, const std::string& doorbellPath,
                 const std::string& lockPath, mode_t fileMode);
    RegistryHive(const RegistryHive&) = delete;
    RegistryHive& operator=(const RegistryHive&) = delete;
    ~RegistryHive();

    // Whether writes can succeed: the files are writable and no test made the hive read-only;
    // never false because another process was busy.
    bool isWritable() const { return writable && !forcedReadOnly; }
    // ERROR_SUCCESS when the hive was opened, else why not: ERROR_TOO_MANY_OPEN_FILES or
    // ERROR_NO_SYSTEM_RESOURCES while the process is short of them, ERROR_FILE_NOT_FOUND for a
    // database that is missing and cannot be made, ERROR_REGISTRY_IO_FAILED...
    LSTATUS openStatus() const { return openError; }
    void setForcedReadOnly(bool readOnly) { forcedReadOnly = readOnly; }
    const std::string& doorbell() const { return doorbellPath; }
    // The write version now (RegistryValueCache::version), read without the hive's mutex.
    uint64_t writeVersion() const { return cache.version(); }

    // Opens the key at the '\\'-separated path below base (null or empty: base itself); a
    // malformed path answers RegistryName::splitPath's error.
    LSTATUS openKey(int64_t base, LPCWSTR subKey, int64_t& key);
    // Opens the key, creating it and the keys on its way when missing; creation needs
    // mayCreate (ERROR_ACCESS_DENIED otherwise).
    LSTATUS createKey(int64_t base, LPCWSTR subKey, bool mayCreate, int64_t& key, bool& created);
    // Reads the value named valueName (null: the default value); a malformed name answers
    // RegistryName::fromValueName's error.
    LSTATUS queryValue(int64_t key, LPCWSTR valueName, const RegistryValueBuffer& buffer);
    // Delivers the value as a read spelling its name the same way remembered it under the write
    // version now, and answers true; false when no such answer is at hand. Touches neither the
    // database nor any descriptor, so it is no cancellation point.
    bool answerRemembered(int64_t key, LPCWSTR valueName, const RegistryValueBuffer& buffer,
                          LSTATUS& status);
    LSTATUS setValue(int64_t key, const RegistryName& name, DWORD type, const void* data,
                     size_t size);
    LSTATUS deleteValue(int64_t key, const RegistryName& name);
    // The name of the index-th subkey in name order, as the hive holds the subkeys at the
    // call; ERROR_NO_MORE_ITEMS past the last. The cursor is the handle's (null: the hive's
    // own, for its predefined root handle); it makes the next index as cheap as the first.
    LSTATUS enumKey(int64_t key, DWORD index, RegistryEnumCursor* cursor, std::wstring& name);
    // The index-th value in creation order, as the hive holds the values at the call; the data
    // goes to the buffer. The cursor as for enumKey.
    LSTATUS enumValue(int64_t key, DWORD index, RegistryEnumCursor* cursor, std::wstring& name,
                      const RegistryValueBuffer& buffer);
    // Deletes the key at the path below base with everything below it. The root key is
    // refused (ERROR_ACCESS_DENIED).
    LSTATUS deleteTree(int64_t base, const std::vector<RegistryName>& path);
    // The key's change counter; ERROR_KEY_DELETED when the key is gone.
    LSTATUS changeCounter(int64_t key, int64_t& counter);

    // For the notifier thread alone, on a connection of its own: the number that changes when
    // another connection commits, and the counters of keys (-1 for a deleted key).
    int64_t watchedDataVersion();
    std::vector<int64_t> watchedCounters(const std::vector<int64_t>& keys);
    // For the notifier thread: whether the hive may hold changes that no look of the notifier
    // and no announcement of this process's writes has covered; writeVersion receives the
    // write version now, to be accounted for once the counters have been looked at.
    bool hasUnannouncedChanges(uint64_t& writeVersion) const;
    void accountChanges(uint64_t writeVersion);
    // For the notifier: its thread, started in the given process generation, watches the
    // doorbell and calls ringOwed at every turn from now on, until stopDeferringRings.
    void deferRings(uint32_t notifierGeneration) { rings.startDeferring(notifierGeneration); }
    void ringOwed();
    void stopDeferringRings();

private:
    // This process's latest committed deletion of one listed entry: the key listed, whether the
    // entry was a value, the key's counter as the deletion's transaction left it, and the
    // entry's place (row id or folded name). Listings keep their runs across it.
    struct Deletion {
        int64_t key = 0;
        bool value = false;
        int64_t counter = -1;
        int64_t row = 0;
        std::string folded;
    };

    // Where a listing's run starts: at its index counted from the first entry, just after the
    // entry before the index, or reading backwards from just before the entry after it.
    enum class RunStart { atIndex, afterEntry, beforeEntry };

    void open(const std::string& lockPath, mode_t fileMode);
    // Opens the files for writing: 0, or the errno of what failed.
    int openWritable(const std::string& lockPath, mode_t fileMode);
    LSTATUS openReadOnly();
    // Makes the missing database file with the mode, so that SQLite's log files, which copy its
    // mode and owner, get them too: 0, or the errno of the failure.
    int createDatabase(mode_t fileMode);
    LSTATUS initialise(SqliteConnection& candidate);
    // Sets up a writable hive's database in the writers' turn when that has not succeeded yet:
    // the error that stopped it (ERROR_BUSY when other writers kept the hive the whole time).
    LSTATUS prepare();
    // Finds the key at the path below base within the current transaction: ERROR_SUCCESS with
    // key set, ERROR_FILE_NOT_FOUND with key the last existing one and depth the number of
    // elements found, or an error.
    LSTATUS walk(int64_t base, const std::vector<RegistryName>& path, int64_t& key, size_t& depth);
    // Finds the key at the path below base in a read transaction of its own.
    LSTATUS lookUp(int64_t base, const std::vector<RegistryName>& path, int64_t& key);
    LSTATUS checkKey(int64_t key);
    // Bumps the key's change counter: ERROR_KEY_DELETED when the key is gone.
    LSTATUS bumpCounter(int64_t key);
    // Finds the parent and folded name of the key about to be deleted and bumps the parent's
    // children counter, within the deleting transaction.
    LSTATUS deletedPlace(int64_t target, Deletion& deletion);
    // Bumps the counter of the key's children, within the transaction that makes or deletes one.
    LSTATUS bumpChildren(int64_t key);
    // A value write in a transaction of its own: refused on a read-only hive; bumps the key's
    // counter, runs the change (under the hive's lock, returning its status) and commits, then
    // announces the key.
    template <typename Change>
    LSTATUS changeValues(int64_t key, Change change, const Deletion* deletion = nullptr);
    // After a committed value write: rings the doorbell, now or through the notifier thread,
    // and tells this process's notifier.
    void announce(const std::vector<int64_t>& keys);
    void ring();
    // Makes the cursor's run hold the key's value (subkey unless values) at the index:
    // ERROR_SUCCESS when it does, ERROR_NO_MORE_ITEMS past the last entry, or the error.
    LSTATUS listed(int64_t key, DWORD index, bool values, RegistryEnumCursor& at);
    template <typename Use>
    LSTATUS withListedEntry(int64_t key, DWORD index, bool values, RegistryEnumCursor* cursor,
                            Use use);
    // Applies this process's latest deletion to the cursor's run when it is the one change since
    // the run was read; whether it did.
    bool followDeletion(int64_t key, bool values, int64_t counter, RegistryEnumCursor& at);
    // The key's counter of the entries listed (NO_COUNTER when the database keeps none), read
    // in the caller's transaction.
    LSTATUS listedCounter(int64_t key, bool values, int64_t& counter);
    // Reads the cursor's run holding the index, starting as from tells; edge is the entry
    // before or after the index that the run continues from.
    LSTATUS readRun(int64_t key, DWORD index, bool values, RunStart from,
                    const RegistryEnumCursor::Entry* edge, RegistryEnumCursor& at);

    std::string databasePath;
    std::string doorbellPath;
    std::mutex mutex;
    std::unique_ptr<SqliteConnection> connection;
    std::unique_ptr<SqliteConnection> watchConnection;
    RegistryValueCache cache;
    RegistryKeyCache keys;
    // The listings' cursors of the predefined root handle, which every thread shares.
    RegistryEnumCursor rootValues;
    RegistryEnumCursor rootSubkeys;
    Deletion lastDeletion;
    SqliteWriteLock writeLock;
    int doorbellDescriptor = -1;
    RegistryRingSchedule rings;
    bool writable = false;
    LSTATUS openError = 0;
    std::atomic<bool> ready{false};
    std::atomic<bool> forcedReadOnly{false};
};

} // namespace krel_platform
