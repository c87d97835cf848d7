/*
 * Each wait registers its context on every object under the state mutex for as long as it lives,
 * then loops: it decides under the mutex, and if nothing is decided it polls the undecided
 * objects' descriptors plus its own wake descriptor until the time-out, drains the wake descriptor
 * and decides again. The state mutex is never held while it sleeps.
 */
#include "platform/sync/HandleWait.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <poll.h>
#include <pthread.h>

namespace krel_platform {

HandleWait::HandleWait(const std::vector<std::shared_ptr<KernelObject>>& objects, bool waitAll)
    : objects(objects), waitAll(waitAll), abandoned(false) {
    std::lock_guard<std::mutex> guard(kernelStateMutex());
    for (const auto& object : objects) {
        object->addWaiter(context);
    }
}

HandleWait::~HandleWait() {
    std::lock_guard<std::mutex> guard(kernelStateMutex());
    for (const auto& object : objects) {
        object->removeWaiter(context);
    }
}

DWORD HandleWait::wait(DWORD milliseconds, int cancelState) {
    typedef std::chrono::steady_clock Clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    // Wakes left over from before this wait are drained, so the first poll does not return at once
    // for them.
    context.drain();
    for (;;) {
        std::vector<int> descriptors;
        {
            std::lock_guard<std::mutex> guard(kernelStateMutex());
            int index = decide(descriptors);
            if (index >= 0) {
                // For example, a wait for any that takes an abandoned mutex at index 2 answers
                // WAIT_ABANDONED_0 + 2.
                return (abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + static_cast<DWORD>(index);
            }
        }
        int timeout = -1;
        if (milliseconds != INFINITE) {
            Clock::duration remaining = deadline - Clock::now();
            if (remaining <= Clock::duration::zero()) {
                // The time-out is checked only after a decision was tried, so a time-out of 0
                // still tests the objects once.
                return WAIT_TIMEOUT;
            }
            // Rounded up, so the wait never ends before its time-out; a time-out beyond what
            // poll() takes is slept in parts.
            timeout = static_cast<int>(std::min<std::chrono::milliseconds::rep>(
                std::chrono::ceil<std::chrono::milliseconds>(remaining).count(),
                std::numeric_limits<int>::max()));
        }
        // The wake descriptor is polled with the objects, so the sleep also ends when the wait's
        // context is woken.
        descriptors.push_back(context.wakeDescriptor());
        sleep(descriptors, timeout, cancelState);
        // The wake is drained before the next test, so the next poll sleeps until a new change.
        context.drain();
    }
}

int HandleWait::decide(std::vector<int>& descriptors) {
    int index = waitAll ? decideAll(descriptors) : decideAny(descriptors);
    // A pulse releases only the waits that see it at once.
    context.clearReleased();
    return index;
}

int HandleWait::decideAny(std::vector<int>& descriptors) {
    for (size_t index = 0; index < objects.size(); ++index) {
        KernelObject& object = *objects[index];
        // The lowest signalled index wins, and only that object is acquired.
        if (object.isSignaledFor(context.getThreadId())) {
            abandoned = object.isAbandoned();
            object.acquire(context.getThreadId());
            return static_cast<int>(index);
        }
        // A pulse seen now ends the wait without acquiring anything, because the pulse has already
        // reset the event.
        if (context.wasReleased(&object)) {
            return static_cast<int>(index);
        }
    }
    for (const auto& object : objects) {
        descriptors.push_back(object->waitDescriptor());
    }
    return -1;
}

// Nothing is acquired until every object is satisfied at once. Until then, only the unsatisfied
// objects are watched.
int HandleWait::decideAll(std::vector<int>& descriptors) {
    for (const auto& object : objects) {
        if (!isSatisfied(*object)) {
            descriptors.push_back(object->waitDescriptor());
        }
    }
    if (!descriptors.empty()) {
        return -1;
    }
    // Windows answers the index of an abandoned mutex among the objects taken, if any.
    int index = 0;
    for (size_t i = 0; i < objects.size(); ++i) {
        if (!abandoned && objects[i]->isAbandoned()) {
            abandoned = true;
            index = static_cast<int>(i);
        }
        // Objects satisfied only by a pulse are not signalled and are therefore not acquired.
        if (objects[i]->isSignaledFor(context.getThreadId())) {
            objects[i]->acquire(context.getThreadId());
        }
    }
    return index;
}

bool HandleWait::isSatisfied(const KernelObject& object) const {
    return object.isSignaledFor(context.getThreadId()) || context.wasReleased(&object);
}

void HandleWait::sleep(const std::vector<int>& descriptors, int timeout, int cancelState) {
    std::vector<pollfd> polled;
    for (int descriptor : descriptors) {
        // Negative descriptors are left out of the poll.
        if (descriptor >= 0) {
            polled.push_back(pollfd{descriptor, POLLIN, 0});
        }
    }
    // Cancellation can act only inside poll, where no state mutex is held.
    pthread_setcancelstate(cancelState, nullptr);
    poll(polled.data(), polled.size(), timeout);
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
}

} // namespace krel_platform
