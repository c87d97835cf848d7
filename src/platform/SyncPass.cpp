/*
 * Collects files and their directories so that each is fsynced once per pass. A thread's open
 * passes nest through a thread-local pointer, and a Deferral marks that the thread's writes should
 * join the innermost pass. complete first tells a process-wide observer, then syncs the files,
 * then the directories.
 */
#include "platform/SyncPass.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>
#include <utility>

#include "platform/NativePath.h"

namespace krel_platform {

namespace {

// The innermost open pass on this thread. Each constructor pushes itself here, and each destructor
// restores the outer pass.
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
    // The observer is copied under the lock and called outside it, so an observer that calls
    // setObserver does not deadlock on the non-recursive mutex.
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
        // A path that no longer exists counts as synced.
        return errno == ENOENT;
    }
    // EINVAL and EROFS count as success. errno is saved across close so that the caller sees the
    // fsync's error.
    const bool synced = fsync(descriptor) == 0 || errno == EINVAL || errno == EROFS;
    const int error = errno;
    close(descriptor);
    errno = error;
    return synced;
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
    // The destructor completes only pending work and discards the result. join always adds a file
    // along with any directory.
    if (!files.empty()) {
        complete();
    }
    openPass = outer;
}

bool SyncPass::complete() {
    notifyObserver(files, directories);
    bool synced = true;
    int error = 0;
    for (const std::string& file : files) {
        if (!syncPath(file, O_NONBLOCK)) {
            synced = false;
            // Only the last failure's errno is kept. For example, if a file and a directory both
            // fail, the directory's error is reported.
            error = errno;
        }
    }
    for (const std::string& directory : directories) {
        if (!syncPath(directory, O_DIRECTORY)) {
            synced = false;
            error = errno;
        }
    }
    files.clear();
    directories.clear();
    known.clear();
    if (!synced) {
        errno = error;
        setLastErrorFromErrno();
    }
    return synced;
}

SyncPass* SyncPass::joined() {
    // Answers null unless a Deferral is active, and also when no pass is open.
    return deferring ? openPass : nullptr;
}

void SyncPass::join(const std::string& file, const std::string& directory) {
    // Files and directories share `known`. Example: joining "/a/x" and "/a/y", both with directory
    // "/a", gives files [x, y] and directories [/a].
    if (known.insert(file).second) {
        files.push_back(file);
    }
    if (known.insert(directory).second) {
        directories.push_back(directory);
    }
}

void SyncPass::setObserver(Observer installed) {
    std::lock_guard<std::mutex> guard(observerLock());
    observer() = std::move(installed);
}

} // namespace krel_platform
