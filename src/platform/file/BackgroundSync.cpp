#include "platform/BackgroundSync.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <signal.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/base/ThreadName.h"

namespace krel_platform {

namespace {

// A path with the open flags it is synced through.
using SyncEntry = std::pair<std::string, int>;

std::mutex& observerLock() {
    static std::mutex& lock = *new std::mutex;
    return lock;
}

BackgroundSync::Observer& observer() {
    static BackgroundSync::Observer& installed = *new BackgroundSync::Observer;
    return installed;
}

void notifyObserver(const std::string& path) {
    BackgroundSync::Observer current;
    {
        std::lock_guard<std::mutex> guard(observerLock());
        current = observer();
    }
    if (current) {
        current(path);
    }
}

// Syncs what the path names now. Nothing there is nothing to sync; the flags never wait on a
// FIFO put in the file's place, and never follow a link.
void syncPath(const SyncEntry& entry) {
    const int descriptor =
        open(entry.first.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | entry.second);
    if (descriptor >= 0) {
        fsync(descriptor);
        close(descriptor);
    }
    notifyObserver(entry.first);
}

// The queue and thread of one process. A child made by fork makes its own: the parent's thread
// is not in the child, and the parent's queue may have been locked by it at the fork.
class Syncer {
public:
    Syncer() : owner(getpid()), running(0), threadless(false) {}

    bool belongsToCaller() const { return owner == getpid(); }

    // Starts the thread; when it cannot be started, every request is synced by its caller.
    void start() {
        sigset_t all;
        sigset_t callers;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &callers);
        try {
            std::thread([this] { run(); }).detach();
        } catch (const std::system_error&) {
            threadless.store(true);
        }
        pthread_sigmask(SIG_SETMASK, &callers, nullptr);
        if (threadless.load()) {
            syncPending();
        }
    }

    bool hasThread() const { return !threadless.load(); }

    void add(const std::string& path, int flags) {
        std::lock_guard<std::mutex> guard(mutex);
        if (queued.insert(path).second) {
            pending.emplace_back(path, flags);
        }
        wake.notify_one();
    }

    bool waitIdle(unsigned int timeoutMilliseconds) {
        std::unique_lock<std::mutex> guard(mutex);
        return idle.wait_for(guard, std::chrono::milliseconds(timeoutMilliseconds),
                             [this] { return pending.empty() && running == 0; });
    }

    // Syncs what is pending now, on the calling thread.
    void syncPending() {
        for (const SyncEntry& entry : take(false)) {
            syncPath(entry);
        }
        finish();
    }

private:
    void run() {
        nameCallingThread("krel-sync");
        for (;;) {
            for (const SyncEntry& entry : take(true)) {
                syncPath(entry);
            }
            finish();
        }
    }

    // Takes every request pending, waiting for one when asked to; a path asked for again from
    // now on is synced again, since it may have been replaced after this sync opens it.
    std::vector<SyncEntry> take(bool waitForOne) {
        std::unique_lock<std::mutex> guard(mutex);
        if (waitForOne) {
            wake.wait(guard, [this] { return !pending.empty(); });
        }
        std::vector<SyncEntry> work;
        work.swap(pending);
        queued.clear();
        ++running;
        return work;
    }

    void finish() {
        std::lock_guard<std::mutex> guard(mutex);
        --running;
        if (pending.empty() && running == 0) {
            idle.notify_all();
        }
    }

    const pid_t owner;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::vector<SyncEntry> pending;
    std::set<std::string> queued;
    // Passes taking place: the thread's, or its callers' when it has none.
    unsigned int running;
    std::atomic<bool> threadless;
};

// Syncers of earlier processes (before a fork) are left behind, never destroyed: their mutex
// may be held for good.
std::atomic<Syncer*> current{nullptr};

// The caller's process's syncer, made and started on the process's first request.
Syncer& syncerOfCaller() {
    Syncer* seen = current.load(std::memory_order_acquire);
    if (seen != nullptr && seen->belongsToCaller()) {
        return *seen;
    }
    Syncer* const made = new Syncer();
    if (!current.compare_exchange_strong(seen, made, std::memory_order_acq_rel)) {
        // Another thread of this process made one first.
        delete made;
        return *seen;
    }
    made->start();
    return *made;
}

} // namespace

void BackgroundSync::request(const std::string& file, const std::string& directory) {
    Syncer& syncer = syncerOfCaller();
    syncer.add(file, O_NONBLOCK);
    syncer.add(directory, O_DIRECTORY);
    if (!syncer.hasThread()) {
        syncer.syncPending();
    }
}

bool BackgroundSync::waitIdle(unsigned int timeoutMilliseconds) {
    Syncer* const seen = current.load(std::memory_order_acquire);
    return seen == nullptr || !seen->belongsToCaller() || seen->waitIdle(timeoutMilliseconds);
}

void BackgroundSync::setObserver(Observer installed) {
    std::lock_guard<std::mutex> guard(observerLock());
    observer() = std::move(installed);
}

} // namespace krel_platform
