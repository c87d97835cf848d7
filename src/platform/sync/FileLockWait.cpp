#include "platform/sync/FileLockWait.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>

#include "platform/base/CancellationOff.h"

namespace krel_platform {

namespace {

// The error a waiting thread leaves until its lock calls have returned.
const int STILL_WAITING = -1;

const FileRange WHOLE_FILE{0, 0};

typedef std::initializer_list<FileRange> Ranges;

// The ranges from first on are still to take.
struct LockWaiter {
    int descriptor;
    const FileRange* first;
    const FileRange* last;
    std::atomic<int> error{STILL_WAITING};
};

int lockRange(int descriptor, FileRange range, short type, int command) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = range.start;
    lock.l_len = range.length;
    int result = 0;
    do {
        result = fcntl(descriptor, command, &lock);
    } while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : errno;
}

void unlockAll(int descriptor, Ranges ranges) {
    for (const FileRange& range : ranges) {
        unlockRange(descriptor, range);
    }
}

bool isConflict(int error) {
    return error == EAGAIN || error == EACCES;
}

// Gives back every range of the call and answers false with errno set to the error.
bool giveUp(int descriptor, Ranges all, int error) {
    unlockAll(descriptor, all);
    errno = error;
    return false;
}

void* waitForLocks(void* argument) {
    LockWaiter* waiter = static_cast<LockWaiter*>(argument);
    int error = 0;
    for (const FileRange* range = waiter->first; range != waiter->last; ++range) {
        error = lockRange(waiter->descriptor, *range, F_WRLCK, F_OFD_SETLKW);
        if (error != 0) {
            break;
        }
    }
    waiter->error = error;
    return nullptr;
}

timespec monotonicTime(std::chrono::steady_clock::time_point point) {
    const auto nanoseconds =
        std::chrono::duration_cast<std::chrono::nanoseconds>(point.time_since_epoch()).count();
    return timespec{static_cast<time_t>(nanoseconds / 1000000000),
                    static_cast<long>(nanoseconds % 1000000000)};
}

// A blocking lock cannot be given a time limit, so a thread of its own blocks for the caller,
// which joins it no longer than the deadline and then cancels it. Cancellation is off for the
// caller meanwhile: the thread uses the caller's stack. All names every range of the call, to
// give back when the wait fails.
bool waitInThread(LockWaiter& waiter, Ranges all, std::chrono::steady_clock::time_point deadline) {
    CancellationOff cancellationOff;
    sigset_t blocked;
    sigset_t previous;
    sigfillset(&blocked);
    pthread_sigmask(SIG_SETMASK, &blocked, &previous);
    pthread_t thread;
    const int created = pthread_create(&thread, nullptr, waitForLocks, &waiter);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (created != 0) {
        return giveUp(waiter.descriptor, all, created);
    }
    const timespec until = monotonicTime(deadline);
    if (pthread_clockjoin_np(thread, nullptr, CLOCK_MONOTONIC, &until) != 0) {
        pthread_cancel(thread);
        pthread_join(thread, nullptr);
    }
    const int error = waiter.error.load();
    if (error == 0) {
        return true;
    }
    // A lock granted as the wait was cancelled is given back: nothing stays locked.
    return giveUp(waiter.descriptor, all, error == STILL_WAITING ? ETIMEDOUT : error);
}

} // namespace

bool lockRangesUntil(int descriptor, Ranges all, std::chrono::steady_clock::time_point deadline) {
    for (const FileRange* next = all.begin(); next != all.end(); ++next) {
        const int error = lockRange(descriptor, *next, F_WRLCK, F_OFD_SETLK);
        if (error == 0) {
            continue;
        }
        if (!isConflict(error)) {
            return giveUp(descriptor, all, error);
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return giveUp(descriptor, all, ETIMEDOUT);
        }
        LockWaiter waiter{descriptor, next, all.end()};
        return waitInThread(waiter, all, deadline);
    }
    return true;
}

bool lockFileUntil(int descriptor, std::chrono::steady_clock::time_point deadline) {
    return lockRangesUntil(descriptor, {WHOLE_FILE}, deadline);
}

void unlockRange(int descriptor, FileRange range) {
    lockRange(descriptor, range, F_UNLCK, F_OFD_SETLK);
}

} // namespace krel_platform
