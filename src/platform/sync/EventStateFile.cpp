#include "platform/sync/EventStateFile.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/sync/FileLockWait.h"

namespace krel_platform {

namespace {

typedef std::chrono::steady_clock Clock;

const char LOCK_FILE[] = "/events.lock";
const char STATE_PREFIX[] = "event-";
const char STATE_SUFFIX[] = ".state";
// "KEV1": written last when an event starts, so a file whose start was cut short is never used.
const uint32_t STATE_MAGIC = 0x4b455631;
// How long an open waits for other processes opening, starting or removing events.
const int DIRECTORY_PATIENCE_MS = 5000;
// How long the last close waits for them before it leaves the file to the next opener.
const int REMOVAL_PATIENCE_MS = 1000;

// The directory's lock file, held while a state file is opened, started afresh or removed.
class DirectoryLock {
public:
    // Waits for the lock until the deadline; with a deadline already passed, tries once.
    DirectoryLock(const std::string& directory, Clock::time_point deadline)
        : descriptor(::open((directory + LOCK_FILE).c_str(),
                            O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR)),
          held(descriptor >= 0 && lockFileUntil(descriptor, deadline)) {}
    DirectoryLock(const DirectoryLock&) = delete;
    DirectoryLock& operator=(const DirectoryLock&) = delete;
    // Closing the file lets go of the lock.
    ~DirectoryLock() {
        if (descriptor >= 0) {
            close(descriptor);
        }
    }

    bool isHeld() const { return held; }

private:
    const int descriptor;
    const bool held;
};

// Sets this open file description's lock of the whole file to type (F_RDLCK, F_WRLCK) without
// waiting; a change between read and write replaces the lock in one step. False with errno.
bool lockFile(int descriptor, short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    int result = 0;
    do {
        result = fcntl(descriptor, F_OFD_SETLK, &lock);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

// Whether no other open file description holds a lock of the file: nobody holds the event.
// Leaves this description's write lock in place when true.
bool isHeldByNobodyElse(int descriptor) {
    return lockFile(descriptor, F_WRLCK);
}

bool isOwnPrivateFile(int descriptor) {
    struct stat status = {};
    return fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
           status.st_uid == geteuid() && (status.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

// Removes the file at path while it is still the one open at descriptor.
void removeIfSame(const std::string& path, int descriptor) {
    struct stat opened = {};
    struct stat named = {};
    if (fstat(descriptor, &opened) == 0 && lstat(path.c_str(), &named) == 0 &&
        opened.st_dev == named.st_dev && opened.st_ino == named.st_ino) {
        unlink(path.c_str());
    }
}

// Opens the user's own private state file at path, making it when missing (mode 0600 whatever
// the umask). Anything else found there (a file of another account, a link, a socket) is
// replaced: the directory is the user's own, so only root can have put it there. -1 with errno.
int openStateFile(const std::string& path) {
    const int flags = O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    int descriptor = ::open(path.c_str(), flags, S_IRUSR | S_IWUSR);
    if (descriptor < 0 && errno != ELOOP && errno != ENXIO && errno != EACCES) {
        return -1;
    }
    if (descriptor >= 0 && !isOwnPrivateFile(descriptor)) {
        close(descriptor);
        descriptor = -1;
    }
    if (descriptor < 0) {
        descriptor = unlink(path.c_str()) == 0
                         ? ::open(path.c_str(), flags | O_EXCL, S_IRUSR | S_IWUSR)
                         : -1;
    }
    if (descriptor >= 0 &&
        (!isOwnPrivateFile(descriptor) || fchmod(descriptor, S_IRUSR | S_IWUSR) != 0)) {
        close(descriptor);
        errno = EACCES;
        return -1;
    }
    return descriptor;
}

bool isStateFileName(const char* name) {
    const size_t length = std::strlen(name);
    const size_t suffix = sizeof(STATE_SUFFIX) - 1;
    return std::strncmp(name, STATE_PREFIX, sizeof(STATE_PREFIX) - 1) == 0 && length > suffix &&
           std::strcmp(name + length - suffix, STATE_SUFFIX) == 0;
}

// Removes a state file that no process holds (its last holder was killed).
void removeIfUnheld(const std::string& path) {
    const int descriptor = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) {
        return;
    }
    if (isOwnPrivateFile(descriptor) && isHeldByNobodyElse(descriptor)) {
        removeIfSame(path, descriptor);
    }
    close(descriptor);
}

// Removes the state files of killed last holders from the directory, once per process, so
// that they do not gather there. Called with the directory's lock held.
void sweepUnheldStateFiles(const std::string& directory) {
    static std::atomic<bool> swept(false);
    if (swept.exchange(true)) {
        return;
    }
    DIR* listing = opendir(directory.c_str());
    if (listing == nullptr) {
        return;
    }
    while (const dirent* entry = readdir(listing)) {
        if (isStateFileName(entry->d_name)) {
            removeIfUnheld(directory + "/" + entry->d_name);
        }
    }
    closedir(listing);
}

long futex(const std::atomic<uint32_t>& word, int operation, uint32_t value) {
    return syscall(SYS_futex, reinterpret_cast<const uint32_t*>(&word), operation, value, nullptr,
                   nullptr, 0);
}

} // namespace

// The mapped content of a state file. Every member is a process-shared atomic word.
struct SharedEventState {
    std::atomic<uint32_t> magic;
    std::atomic<uint32_t> manualReset;
    // 1 while signalled; the futex word the holders' watchers sleep on.
    std::atomic<uint32_t> signaled;
};

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) &&
                  std::atomic<uint32_t>::is_always_lock_free,
              "the futex word is a plain 32-bit word");

namespace {

// Maps the state file open at descriptor; null (errno set) when it cannot be.
SharedEventState* mapState(int descriptor) {
    void* address =
        mmap(nullptr, sizeof(SharedEventState), PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    return address == MAP_FAILED ? nullptr : static_cast<SharedEventState*>(address);
}

// Starts the event afresh in a file nobody holds (this description's write lock held), then
// turns the write lock into a shared one.
SharedEventState* startState(int descriptor, bool manualReset, bool initialState) {
    if (ftruncate(descriptor, 0) != 0 || ftruncate(descriptor, sizeof(SharedEventState)) != 0) {
        return nullptr;
    }
    SharedEventState* shared = mapState(descriptor);
    if (shared == nullptr) {
        return nullptr;
    }
    shared->manualReset.store(manualReset ? 1 : 0);
    shared->signaled.store(initialState ? 1 : 0);
    shared->magic.store(STATE_MAGIC);
    if (!lockFile(descriptor, F_RDLCK)) {
        munmap(shared, sizeof(SharedEventState));
        return nullptr;
    }
    return shared;
}

// Joins the event another process holds; null (errno set) when the file is not a started one.
SharedEventState* joinState(int descriptor) {
    struct stat status = {};
    if (!lockFile(descriptor, F_RDLCK) || fstat(descriptor, &status) != 0) {
        return nullptr;
    }
    if (status.st_size < static_cast<off_t>(sizeof(SharedEventState))) {
        errno = EACCES;
        return nullptr;
    }
    SharedEventState* shared = mapState(descriptor);
    if (shared != nullptr && shared->magic.load() != STATE_MAGIC) {
        munmap(shared, sizeof(SharedEventState));
        errno = EACCES;
        return nullptr;
    }
    return shared;
}

// The cause reported for a state file that cannot be opened: a lack of space, memory,
// descriptors, threads (EAGAIN: the wait for the directory's lock needs one) or time as it is,
// anything else as a denial.
int openingError(int error) {
    switch (error) {
    case EAGAIN:
    case ENOSPC:
    case EDQUOT:
    case EMFILE:
    case ENFILE:
    case ENOMEM:
    case ETIMEDOUT:
        return error;
    default:
        return EACCES;
    }
}

} // namespace

std::unique_ptr<EventStateFile> EventStateFile::open(const std::string& directory,
                                                     const std::string& fileName, bool manualReset,
                                                     bool initialState, bool& created) {
    created = false;
    DirectoryLock lock(directory, Clock::now() + std::chrono::milliseconds(DIRECTORY_PATIENCE_MS));
    if (!lock.isHeld()) {
        errno = openingError(errno);
        return nullptr;
    }
    sweepUnheldStateFiles(directory);
    const std::string path = directory + "/" + fileName;
    const int descriptor = openStateFile(path);
    if (descriptor < 0) {
        errno = openingError(errno);
        return nullptr;
    }
    created = isHeldByNobodyElse(descriptor);
    SharedEventState* shared =
        created ? startState(descriptor, manualReset, initialState) : joinState(descriptor);
    if (shared == nullptr) {
        const int error = errno;
        if (created) {
            unlink(path.c_str());
        }
        close(descriptor);
        errno = openingError(error);
        return nullptr;
    }
    return std::unique_ptr<EventStateFile>(new EventStateFile(descriptor, shared, directory, path));
}

EventStateFile::EventStateFile(int descriptor, SharedEventState* shared, std::string directory,
                               std::string path)
    : descriptor(descriptor), shared(shared), manualReset(shared->manualReset.load() != 0),
      directory(std::move(directory)), path(std::move(path)), owner(getpid()) {}

// The file is removed only under the directory's lock, which other processes hold only for a
// moment; a file left because the lock stayed busy is started afresh by its next opener or
// swept away. A forked child shares its parent's open file and lock, so it never
// removes the file.
EventStateFile::~EventStateFile() {
    if (owner == getpid()) {
        DirectoryLock lock(directory,
                           Clock::now() + std::chrono::milliseconds(REMOVAL_PATIENCE_MS));
        if (lock.isHeld() && isHeldByNobodyElse(descriptor)) {
            removeIfSame(path, descriptor);
        }
    }
    munmap(shared, sizeof(SharedEventState));
    close(descriptor);
}

bool EventStateFile::isSignaled() const {
    return shared->signaled.load() != 0;
}

void EventStateFile::set() {
    if (shared->signaled.exchange(1) == 0) {
        wakeAll();
    }
}

void EventStateFile::reset() {
    shared->signaled.store(0);
}

bool EventStateFile::take() {
    uint32_t expected = 1;
    return shared->signaled.compare_exchange_strong(expected, 0);
}

void EventStateFile::awaitChange(bool seen) const {
    futex(shared->signaled, FUTEX_WAIT, seen ? 1 : 0);
}

void EventStateFile::wakeAll() const {
    futex(shared->signaled, FUTEX_WAKE, INT_MAX);
}

} // namespace krel_platform
