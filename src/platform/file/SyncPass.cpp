#include "platform/SyncPass.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <signal.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

#include "platform/NativePath.h"

namespace krel_platform {

namespace {

thread_local SyncPass* openPass = nullptr;
thread_local bool deferring = false;

std::mutex& observerLock() {
    static std::mutex& lock = *new std::mutex;
    return lock;
}

SyncPass::Observer& observer() {
    static SyncPass::Observer& installed = *new SyncPass::Observer;
    return installed;
}

void notifyObserver(const std::vector<std::string>& files,
                    const std::vector<std::string>& directories) {
    SyncPass::Observer current;
    {
        std::lock_guard<std::mutex> guard(observerLock());
        current = observer();
    }
    if (current) {
        current(files, directories);
    }
}

// Syncs what the path names now. Nothing there is nothing to sync; the flags never wait on a
// FIFO put in the file's place, and never follow a link.
bool syncPath(const std::string& path, int flags) {
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | flags);
    if (descriptor < 0) {
        return errno == ENOENT;
    }
    const bool synced = fsync(descriptor) == 0 || errno == EINVAL || errno == EROFS;
    const int error = errno;
    close(descriptor);
    errno = error;
    return synced;
}

// The syncs of a pass are made by a few threads at once. Once the first has committed the file
// system's journal, each further sync still waits for a flush of the device's cache, and flushes
// asked for at the same time are served together.
const std::size_t SYNC_THREADS = 8;

// The descriptors to close and the paths of the pass with the open flags of each, closed and
// synced in turn.
class SyncWork {
public:
    explicit SyncWork(std::vector<int> closing) : descriptors(std::move(closing)) {}

    void add(const std::string& path, int flags) { entries.emplace_back(path, flags); }
    std::size_t size() const { return descriptors.size() + entries.size(); }

    void run(std::size_t index) {
        if (index < descriptors.size()) {
            close(descriptors[index]);
        } else if (!syncPath(entries[index - descriptors.size()].first,
                             entries[index - descriptors.size()].second)) {
            error = errno;
        }
    }

    // The errno of a failed sync, 0 when every one succeeded.
    int failure() const { return error; }

private:
    std::vector<int> descriptors;
    std::vector<std::pair<std::string, int>> entries;
    std::atomic<int> error{0};
};

// Items 0 to count - 1 of a task, each taken once by whichever thread asks first. The threads
// that run it commit to the pass given, if any.
class SharedTask {
public:
    SharedTask(std::size_t count, const std::function<void(std::size_t)>& task, SyncPass* pass)
        : count(count), task(task), pass(pass) {}

    std::size_t size() const { return count; }

    void run() {
        SyncPass* const outer = openPass;
        openPass = pass;
        for (std::size_t index = next++; index < count; index = next++) {
            task(index);
        }
        openPass = outer;
    }

private:
    const std::size_t count;
    const std::function<void(std::size_t)>& task;
    SyncPass* const pass;
    std::atomic<std::size_t> next{0};
};

// Starts helpers that run the task, as many as are wanted and can be started. They block every
// signal, so none of them takes one meant for the process's own threads.
void startHelpers(SharedTask& work, std::size_t wanted, std::vector<std::thread>& helpers) {
    helpers.reserve(wanted);
    sigset_t all;
    sigset_t callers;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &callers);
    try {
        while (helpers.size() < wanted) {
            helpers.emplace_back([&work] { work.run(); });
        }
    } catch (const std::system_error&) {
        // Fewer helpers share the work.
    }
    pthread_sigmask(SIG_SETMASK, &callers, nullptr);
}

// Runs the task on the calling thread and on helpers beside it; a helper that cannot be started
// leaves its share to the others. The caller is not cancelled while helpers still use the task.
void runOnHelpers(SharedTask& work) {
    int cancelState = PTHREAD_CANCEL_ENABLE;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &cancelState);
    std::vector<std::thread> helpers;
    if (work.size() > 1) {
        startHelpers(work, std::min(SYNC_THREADS, work.size()) - 1, helpers);
    }
    work.run();
    for (std::thread& helper : helpers) {
        helper.join();
    }
    pthread_setcancelstate(cancelState, nullptr);
}

void syncShared(SyncWork& work) {
    const std::function<void(std::size_t)> task = [&work](std::size_t index) { work.run(index); };
    SharedTask shared(work.size(), task, nullptr);
    runOnHelpers(shared);
}

} // namespace

SyncPass::Deferral::Deferral() : outer(deferring) {
    deferring = true;
}

SyncPass::Deferral::~Deferral() {
    deferring = outer;
}

SyncPass::SyncPass() : outer(openPass) {
    openPass = this;
}

SyncPass::~SyncPass() {
    if (!files.empty() || !retired.empty()) {
        complete();
    }
    openPass = outer;
}

bool SyncPass::complete() {
    std::vector<std::string> syncedFiles;
    std::vector<std::string> syncedDirectories;
    std::vector<int> closing;
    {
        std::lock_guard<std::mutex> guard(entriesLock);
        syncedFiles.swap(files);
        syncedDirectories.swap(directories);
        closing.swap(retired);
        known.clear();
    }
    notifyObserver(syncedFiles, syncedDirectories);
    SyncWork work(std::move(closing));
    for (const std::string& file : syncedFiles) {
        work.add(file, O_NONBLOCK);
    }
    for (const std::string& directory : syncedDirectories) {
        work.add(directory, O_DIRECTORY);
    }
    syncShared(work);
    if (work.failure() != 0) {
        errno = work.failure();
        setLastErrorFromErrno();
        return false;
    }
    return true;
}

void SyncPass::runShared(std::size_t count, const std::function<void(std::size_t)>& task) {
    SharedTask shared(count, task, this);
    runOnHelpers(shared);
}

SyncPass* SyncPass::joined() {
    return deferring ? openPass : nullptr;
}

void SyncPass::join(const std::string& file, const std::string& directory) {
    std::lock_guard<std::mutex> guard(entriesLock);
    if (known.insert(file).second) {
        files.push_back(file);
    }
    if (known.insert(directory).second) {
        directories.push_back(directory);
    }
}

void SyncPass::retire(int descriptor) {
    std::vector<int> closing;
    {
        std::lock_guard<std::mutex> guard(entriesLock);
        retired.push_back(descriptor);
        if (retired.size() >= RETIRED_LIMIT) {
            closing.swap(retired);
        }
    }
    if (!closing.empty()) {
        SyncWork work(std::move(closing));
        syncShared(work);
    }
}

void SyncPass::setObserver(Observer installed) {
    std::lock_guard<std::mutex> guard(observerLock());
    observer() = std::move(installed);
}

} // namespace krel_platform
