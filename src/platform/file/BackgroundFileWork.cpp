#include "platform/BackgroundFileWork.h"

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

#include "platform/base/SwallowingCall.h"
#include "platform/base/ThreadName.h"

namespace krel_platform {

namespace {

// A path to sync through the open flags given, or, with a descriptor held, a removed file whose
// last descriptor that is.
struct WorkItem {
    std::string path;
    int flags;
    int held;
};

std::mutex& observerLock() {
    static std::mutex& lock = *new std::mutex;
    return lock;
}

BackgroundFileWork::Observer& observer() {
    static BackgroundFileWork::Observer& installed = *new BackgroundFileWork::Observer;
    return installed;
}

// Called under the observer's lock, so that once setObserver has returned no call of the
// observer it replaced is still running.
void notifyObserver(const std::string& path) {
    std::lock_guard<std::mutex> guard(observerLock());
    const BackgroundFileWork::Observer& current = observer();
    if (current) {
        // The thread outlives an observer that throws.
        callSwallowing([&] { current(path); });
    }
}

// Syncs what the path names now. Nothing there is nothing to sync; the flags never wait on a
// FIFO put in the file's place, and never follow a link.
void syncPath(const std::string& path, int flags) {
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | flags);
    if (descriptor >= 0) {
        fsync(descriptor);
        close(descriptor);
    }
}

// Closing the last descriptor of a removed file releases its content.
void perform(const WorkItem& item) {
    if (item.held >= 0) {
        close(item.held);
    } else {
        syncPath(item.path, item.flags);
    }
    notifyObserver(item.path);
}

// The queue and thread of one process. A child made by fork makes its own: the parent's thread
// is not in the child, and the parent's queue may have been locked by it at the fork.
class Worker {
public:
    // Keeps the worker of the process before a fork reachable.
    explicit Worker(Worker* earlier)
        : owner(getpid()), earlier(earlier), running(0), threadless(false) {}

    bool belongsToCaller() const { return owner == getpid(); }

    // Starts the thread; when it cannot be started, every request is done by its caller.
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
            performPending();
        }
    }

    bool hasThread() const { return !threadless.load(); }

    void addSync(const std::string& path, int flags) {
        std::lock_guard<std::mutex> guard(mutex);
        if (queued.insert(path).second) {
            pending.push_back(WorkItem{path, flags, -1});
        }
        wake.notify_one();
    }

    void addRelease(const std::string& path, int held) {
        std::lock_guard<std::mutex> guard(mutex);
        pending.push_back(WorkItem{path, 0, held});
        wake.notify_one();
    }

    bool waitIdle(unsigned int timeoutMilliseconds) {
        std::unique_lock<std::mutex> guard(mutex);
        return idle.wait_for(guard, std::chrono::milliseconds(timeoutMilliseconds),
                             [this] { return pending.empty() && running == 0; });
    }

    // Does what is pending now, on the calling thread.
    void performPending() {
        for (const WorkItem& item : take(false)) {
            perform(item);
        }
        finish();
    }

private:
    void run() {
        nameCallingThread("krel-filework");
        for (;;) {
            for (const WorkItem& item : take(true)) {
                perform(item);
            }
            finish();
        }
    }

    // Takes every request pending, waiting for one when asked to; a path asked for again from
    // now on is synced again, since it may have been replaced after this sync opens it.
    std::vector<WorkItem> take(bool waitForOne) {
        std::unique_lock<std::mutex> guard(mutex);
        if (waitForOne) {
            wake.wait(guard, [this] { return !pending.empty(); });
        }
        std::vector<WorkItem> work;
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
    Worker* const earlier;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::vector<WorkItem> pending;
    std::set<std::string> queued;
    // Passes taking place: the thread's, or its callers' when it has none.
    unsigned int running;
    std::atomic<bool> threadless;
};

// Workers of earlier processes (before a fork) are left behind, never destroyed: their mutex
// may be held for good.
std::atomic<Worker*> current{nullptr};

// The caller's process's worker, made and started on the process's first request.
Worker& workerOfCaller() {
    Worker* seen = current.load(std::memory_order_acquire);
    if (seen != nullptr && seen->belongsToCaller()) {
        return *seen;
    }
    Worker* const made = new Worker(seen);
    if (!current.compare_exchange_strong(seen, made, std::memory_order_acq_rel)) {
        // Another thread of this process made one first.
        delete made;
        return *seen;
    }
    made->start();
    return *made;
}

} // namespace

void BackgroundFileWork::requestSync(const std::string& file, const std::string& directory) {
    Worker& worker = workerOfCaller();
    worker.addSync(file, O_NONBLOCK);
    worker.addSync(directory, O_DIRECTORY);
    if (!worker.hasThread()) {
        worker.performPending();
    }
}

bool BackgroundFileWork::removeReleasingLater(const std::string& path) {
    // The descriptor keeps the content alive past the unlink; a link or a FIFO is not opened.
    const int held = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (unlink(path.c_str()) != 0) {
        const int error = errno;
        if (held >= 0) {
            close(held);
        }
        errno = error;
        return false;
    }
    if (held >= 0) {
        Worker& worker = workerOfCaller();
        worker.addRelease(path, held);
        if (!worker.hasThread()) {
            worker.performPending();
        }
    }
    return true;
}

bool BackgroundFileWork::waitIdle(unsigned int timeoutMilliseconds) {
    Worker* const seen = current.load(std::memory_order_acquire);
    return seen == nullptr || !seen->belongsToCaller() || seen->waitIdle(timeoutMilliseconds);
}

void BackgroundFileWork::setObserver(Observer installed) {
    std::lock_guard<std::mutex> guard(observerLock());
    observer() = std::move(installed);
}

} // namespace krel_platform
