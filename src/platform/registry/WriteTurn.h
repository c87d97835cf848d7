// A writer's turn on a hive: the writers' lock, the hive's mutex and the write transaction.
#pragma once

#include <mutex>
#include <optional>

#include "platform/WinTypes.h"
#include "platform/registry/RegistryTransaction.h"
#include "platform/store/SqliteWriteLock.h"

namespace krel_platform {

// Takes a hive's locks in their one order: the turn among the writers of every process, then
// the hive's mutex, then (with begin) the write transaction. They are let go in reverse order
// at the end of the scope; a step that fails takes none of the later ones.
class WriteTurn {
public:
    WriteTurn(SqliteWriteLock& lock, std::mutex& mutex);
    WriteTurn(const WriteTurn&) = delete;
    WriteTurn& operator=(const WriteTurn&) = delete;

    // ERROR_SUCCESS while the turn and the mutex are held, else why the turn was not had.
    LSTATUS status() const { return statusOfSqlite(turn.status()); }

    // Begins the write transaction, which marks the cache's write version while it lasts;
    // called once, after status() was ERROR_SUCCESS. Rolled back at the end unless committed.
    LSTATUS begin(SqliteConnection& connection, RegistryValueCache& writes);
    LSTATUS commit() { return transaction->commit(); }

private:
    SqliteWriteLock::Turn turn;
    std::unique_lock<std::mutex> guard;
    std::optional<RegistryTransaction> transaction;
};

} // namespace krel_platform
