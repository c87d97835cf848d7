#include "platform/sync/NamedEvent.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <mutex>
#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/Utf16.h"
#include "platform/base/CancellationOff.h"
#include "platform/base/Sha256.h"
#include "platform/base/ThreadName.h"
#include "platform/base/UserRuntimeDirectory.h"
#include "platform/sync/EventStateFile.h"

namespace krel_platform {

namespace {

const char STATE_PREFIX[] = "event-";
const char STATE_SUFFIX[] = ".state";
// The watcher only sleeps and updates a descriptor.
const size_t WATCHER_STACK_BYTES = 64 * 1024;
// How often the end of the watcher is asked for again while it has not ended.
const long WATCHER_END_RETRY_NS = 10 * 1000 * 1000;

bool isShortOfResources(int error) {
    return error == EMFILE || error == ENFILE || error == ENOMEM;
}

timespec monotonicAfter(long nanoseconds) {
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    now.tv_nsec += nanoseconds;
    now.tv_sec += now.tv_nsec / 1000000000;
    now.tv_nsec %= 1000000000;
    return now;
}

} // namespace

// The shared state and this process's eventfd that follows it, shared with the watcher thread.
class NamedEvent::Mirror {
public:
    Mirror(std::unique_ptr<EventStateFile> state, int descriptor)
        : state(std::move(state)), descriptor(descriptor), readable(false), closing(false),
          owner(getpid()) {}
    Mirror(const Mirror&) = delete;
    Mirror& operator=(const Mirror&) = delete;
    ~Mirror() { close(descriptor); }

    EventStateFile& shared() const { return *state; }
    int waitDescriptor() const { return descriptor; }

    // Makes the eventfd readable exactly when the shared state is signalled now, and answers
    // that state. The state is read under the mirror's mutex, so the last refresh wins.
    bool refresh() {
        std::lock_guard<std::mutex> guard(mutex);
        const bool signaled = state->isSignaled();
        if (signaled != readable) {
            eventfd_t value = 0;
            if (signaled) {
                eventfd_write(descriptor, 1);
            } else {
                eventfd_read(descriptor, &value);
            }
            readable = signaled;
        }
        return signaled;
    }

    // Starts the watcher with every signal blocked: signals are for the program's own threads.
    bool startWatcher(pthread_t& thread) {
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setstacksize(&attributes, WATCHER_STACK_BYTES);
        sigset_t all;
        sigset_t previous;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &previous);
        const int error = pthread_create(&thread, &attributes, watch, this);
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        pthread_attr_destroy(&attributes);
        errno = error;
        return error == 0;
    }

    // Wakes the watcher until it ends: a wake that comes between its test of closing and its
    // sleep is not seen, so it is repeated. A forked child has no watcher of its own.
    void endWatcher(pthread_t thread) {
        closing = true;
        int result = ETIMEDOUT;
        while (result == ETIMEDOUT && owner == getpid()) {
            state->wakeAll();
            const timespec until = monotonicAfter(WATCHER_END_RETRY_NS);
            result = pthread_clockjoin_np(thread, nullptr, CLOCK_MONOTONIC, &until);
        }
    }

private:
    static void* watch(void* argument) {
        nameCallingThread("krel-event");
        Mirror& mirror = *static_cast<Mirror*>(argument);
        while (!mirror.closing) {
            mirror.state->awaitChange(mirror.refresh());
        }
        return nullptr;
    }

    std::unique_ptr<EventStateFile> state;
    const int descriptor;
    std::mutex mutex;
    // Whether the eventfd is readable now; guarded by mutex.
    bool readable;
    std::atomic<bool> closing;
    // The process that started the watcher.
    const pid_t owner;
};

std::shared_ptr<NamedEvent> NamedEvent::create(const std::wstring& name, bool manualReset,
                                               bool initialState, bool& alreadyExists) {
    alreadyExists = false;
    errno = 0;
    const std::string directory = userRuntimeDirectory();
    if (directory.empty()) {
        errno = isShortOfResources(errno) ? errno : EACCES;
        return nullptr;
    }
    const int descriptor = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (descriptor < 0) {
        return nullptr;
    }
    bool created = false;
    std::unique_ptr<EventStateFile> state =
        EventStateFile::open(directory, eventStateName(name), manualReset, initialState, created);
    if (!state) {
        const int error = errno;
        close(descriptor);
        errno = error;
        return nullptr;
    }
    std::unique_ptr<Mirror> mirror(new Mirror(std::move(state), descriptor));
    mirror->refresh();
    pthread_t watcher;
    if (!mirror->startWatcher(watcher)) {
        // The state file goes with the mirror unless another process joined meanwhile.
        const int error = errno;
        mirror.reset();
        errno = error;
        return nullptr;
    }
    alreadyExists = !created;
    return std::shared_ptr<NamedEvent>(new NamedEvent(std::move(mirror), watcher));
}

NamedEvent::NamedEvent(std::unique_ptr<Mirror> mirror, pthread_t watcher)
    : mirror(std::move(mirror)), watcher(watcher), claimant(0) {}

// The join and the closes are cancellation points, which a destructor must not meet.
NamedEvent::~NamedEvent() {
    CancellationOff cancellationOff;
    mirror->endWatcher(watcher);
    mirror.reset();
}

int NamedEvent::waitDescriptor() const {
    return mirror->waitDescriptor();
}

bool NamedEvent::isSignaledFor(DWORD threadId) const {
    if (claimant != 0) {
        return claimant == threadId;
    }
    EventStateFile& state = mirror->shared();
    if (state.isManualReset()) {
        return mirror->refresh();
    }
    const bool taken = state.take();
    if (taken) {
        claimant = threadId;
    }
    mirror->refresh();
    return taken;
}

void NamedEvent::acquire(DWORD threadId) {
    if (claimant == threadId) {
        claimant = 0;
    }
}

void NamedEvent::addWaiter(WaitContext& context) {
    waiters.push_back(&context);
}

// A signal that the ending wait took without acquiring it is given back.
void NamedEvent::removeWaiter(WaitContext& context) {
    waiters.erase(std::remove(waiters.begin(), waiters.end(), &context), waiters.end());
    if (claimant != 0 && claimant == context.getThreadId()) {
        claimant = 0;
        set();
    }
}

void NamedEvent::set() {
    mirror->shared().set();
    mirror->refresh();
}

void NamedEvent::reset() {
    claimant = 0;
    mirror->shared().reset();
    mirror->refresh();
}

void NamedEvent::pulse() {
    for (WaitContext* waiter : waiters) {
        waiter->markReleased(this);
        if (!mirror->shared().isManualReset()) {
            break;
        }
    }
    reset();
}

std::string eventStateName(const std::wstring& name) {
    return STATE_PREFIX + hashName(wideToUtf8(name)) + STATE_SUFFIX;
}

std::string eventStatePath(const std::wstring& name) {
    const std::string directory = userRuntimeDirectory();
    return directory.empty() ? directory : directory + "/" + eventStateName(name);
}

} // namespace krel_platform
