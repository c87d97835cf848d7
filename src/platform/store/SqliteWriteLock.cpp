#include "platform/store/SqliteWriteLock.h"

#include <atomic>
#include <cerrno>
#include <sqlite3.h>
#include <unistd.h>

#include "platform/store/RegistryHiveFiles.h"
#include "platform/sync/FileLockWait.h"

namespace krel_platform {

namespace {

// The writer next in line holds the gate while it waits for the turn, so the writer whose
// turn has just ended cannot take the turn again before it: it queues at the gate.
constexpr FileRange GATE{0, 1};
constexpr FileRange TURN{1, 1};

std::atomic<int> waitLimit{SqliteWriteLock::WAIT_LIMIT_MS};

// The SQLite code for the errno of a wait for the turn given up.
int resultOfWait(int error) {
    switch (error) {
    case ETIMEDOUT:
        return SQLITE_BUSY;
    case EAGAIN: // no thread could be made to wait
        return SQLITE_NOMEM;
    default:
        return SQLITE_IOERR;
    }
}

} // namespace

void SqliteWriteLock::setWaitLimitForTesting(std::chrono::milliseconds limit) {
    waitLimit.store(static_cast<int>(limit.count()));
}

SqliteWriteLock::~SqliteWriteLock() {
    if (descriptor >= 0) {
        close(descriptor);
    }
}

bool SqliteWriteLock::open(const std::string& path, mode_t mode) {
    descriptor = openWritersFile(path, mode);
    return descriptor >= 0;
}

int SqliteWriteLock::acquire() {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(waitLimit.load());
    if (descriptor < 0) {
        return SQLITE_CANTOPEN;
    }
    if (!threads.try_lock_until(deadline)) {
        return SQLITE_BUSY;
    }
    const int result = queue(deadline);
    if (result != SQLITE_OK) {
        threads.unlock();
    }
    return result;
}

void SqliteWriteLock::release() {
    unlockRange(descriptor, TURN);
    threads.unlock();
}

// The gate, then the turn; the gate is let go as soon as the turn is held, so a writer arriving
// while others wait for the turn finds the gate taken and queues. A wait given up leaves neither
// byte locked.
int SqliteWriteLock::queue(std::chrono::steady_clock::time_point deadline) {
    if (!lockRangesUntil(descriptor, {GATE, TURN}, deadline)) {
        return resultOfWait(errno);
    }
    unlockRange(descriptor, GATE);
    return SQLITE_OK;
}

} // namespace krel_platform
