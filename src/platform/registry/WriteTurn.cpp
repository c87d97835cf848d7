/*
 * Takes the cross-process writers' turn first and locks the hive's mutex only when that turn was
 * had; begin then opens the write transaction over the cache.
 */
#include "platform/registry/WriteTurn.h"

#include <sqlite3.h>

namespace krel_platform {

WriteTurn::WriteTurn(SqliteWriteLock& lock, std::mutex& mutex) : turn(lock) {
    if (turn.status() == SQLITE_OK) {
        guard = std::unique_lock<std::mutex>(mutex);
    }
}

LSTATUS WriteTurn::begin(SqliteConnection& connection, RegistryValueCache& writes) {
    transaction.emplace(connection, true, &writes);
    return transaction->begun();
}

} // namespace krel_platform
