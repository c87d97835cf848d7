/*
 * The event keeps its signalled flag in step with an eventfd. setState writes 1 when the event
 * becomes signalled and reads the counter back to 0 when it is cleared, so the descriptor is
 * readable exactly while the event is signalled.
 */
#include "platform/sync/KernelEvent.h"

#include <algorithm>
#include <sys/eventfd.h>
#include <unistd.h>

namespace krel_platform {

std::shared_ptr<KernelEvent> KernelEvent::create(bool manualReset, bool initialState) {
    int descriptor = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (descriptor < 0) {
        return nullptr;
    }
    std::shared_ptr<KernelEvent> event(new KernelEvent(descriptor, manualReset));
    // An initially signalled event writes its counter here, so the first poll already sees it
    // readable.
    event->setState(initialState);
    return event;
}

KernelEvent::KernelEvent(int descriptor, bool manualReset)
    : descriptor(descriptor), manualReset(manualReset), signaled(false) {}

KernelEvent::~KernelEvent() {
    close(descriptor);
}

bool KernelEvent::isSignaledFor(DWORD) const {
    return signaled;
}

void KernelEvent::acquire(DWORD) {
    // A manual-reset event stays signalled for every later waiter.
    if (!manualReset) {
        setState(false);
    }
}

void KernelEvent::addWaiter(WaitContext& context) {
    waiters.push_back(&context);
}

void KernelEvent::removeWaiter(WaitContext& context) {
    waiters.erase(std::remove(waiters.begin(), waiters.end(), &context), waiters.end());
}

void KernelEvent::set() {
    setState(true);
}

void KernelEvent::reset() {
    setState(false);
}

void KernelEvent::pulse() {
    // An auto-reset pulse marks only the first registered waiter, and a manual-reset pulse marks
    // them all. With no waiters, a pulse only resets the event.
    for (WaitContext* waiter : waiters) {
        waiter->markReleased(this);
        if (!manualReset) {
            break;
        }
    }
    setState(false);
}

void KernelEvent::setState(bool newState) {
    // Only a change of state touches the descriptor, which keeps the counter at 0 or 1.
    if (newState == signaled) {
        return;
    }
    signaled = newState;
    eventfd_t value = 0;
    if (signaled) {
        eventfd_write(descriptor, 1);
    } else {
        eventfd_read(descriptor, &value);
    }
}

} // namespace krel_platform
