// The event kind of the kernel-object stand-in.
#pragma once

#include <memory>
#include <vector>

#include "platform/sync/EventObject.h"

namespace krel_platform {

// An event on an eventfd that is readable exactly while the event is signalled; the reset mode
// is kept here. Every operation is called with kernelStateMutex() held.
class KernelEvent : public EventObject {
public:
    // Empty when no descriptor can be made.
    static std::shared_ptr<KernelEvent> create(bool manualReset, bool initialState);
    ~KernelEvent() override;

    int waitDescriptor() const override { return descriptor; }
    bool isSignaledFor(DWORD threadId) const override;
    void acquire(DWORD threadId) override;
    void addWaiter(WaitContext& context) override;
    void removeWaiter(WaitContext& context) override;

    void set() override;
    void reset() override;
    void pulse() override;

private:
    KernelEvent(int descriptor, bool manualReset);
    void setState(bool newState);

    int descriptor;
    bool manualReset;
    bool signaled;
    std::vector<WaitContext*> waiters;
};

} // namespace krel_platform
