// The interface that both event kinds of the kernel-object stand-in offer to SetEvent and its
// companions.
#pragma once

#include "platform/WinHandles.h"

namespace krel_platform {

// An event, of this process (KernelEvent) or with a name (NamedEvent). Every operation is
// called with kernelStateMutex() held.
class EventObject : public KernelObject {
public:
    virtual void set() = 0;
    virtual void reset() = 0;
    // Releases the threads waiting now (a manual-reset event) or the earliest of them (an
    // auto-reset event) and leaves the event not signalled.
    virtual void pulse() = 0;
};

} // namespace krel_platform
