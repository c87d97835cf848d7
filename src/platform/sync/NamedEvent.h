// The event kind of the kernel-object stand-in for events with a name, which every process of
// the user that opens the name shares.
#pragma once

#include <memory>
#include <pthread.h>
#include <string>
#include <vector>

#include "platform/sync/EventObject.h"

namespace krel_platform {

class EventStateFile;

// A named event as one process holds it. The state lives in the name's state file (see
// EventStateFile.h), so it is the same for every holder and lasts while any holder does. An
// eventfd of this process is readable while the state is signalled, so that waits poll it
// beside other objects' descriptors: a watcher thread of the event sleeps on the shared state
// and brings the eventfd up to date after every change, and every test of the state here does
// so too. Every operation is called with kernelStateMutex() held.
//
// A wait satisfied by an auto-reset event takes the signal in the same step as it tests it,
// since another process may take it between a test and an acquire; a wait for several objects
// that took it and then ends unsatisfied gives it back. A pulse releases the waiters of this
// process only.
class NamedEvent : public EventObject {
public:
    // The event of the name: started with the mode and state given when no process holds the
    // name, else the one held (alreadyExists set; its mode stays as it was made). Empty, errno
    // set, when the user's event directory cannot be had (EACCES), or as EventStateFile::open
    // answers, or when no watcher thread can be started (EAGAIN).
    static std::shared_ptr<NamedEvent> create(const std::wstring& name, bool manualReset,
                                              bool initialState, bool& alreadyExists);
    // Ends the watcher, then lets go of the name.
    ~NamedEvent() override;

    int waitDescriptor() const override;
    bool isSignaledFor(DWORD threadId) const override;
    void acquire(DWORD threadId) override;
    void addWaiter(WaitContext& context) override;
    void removeWaiter(WaitContext& context) override;

    void set() override;
    void reset() override;
    // Releases the waiters of this process only.
    void pulse() override;

private:
    class Mirror;

    NamedEvent(std::unique_ptr<Mirror> mirror, pthread_t watcher);

    std::unique_ptr<Mirror> mirror;
    pthread_t watcher;
    // The thread whose wait took the signal of an auto-reset event and has not acquired it yet;
    // 0 when none.
    mutable DWORD claimant;
    std::vector<WaitContext*> waiters;
};

// The file name of a name's state in the user's event directory: "event-", 32 hex digits and
// ".state".
std::string eventStateName(const std::wstring& name);

// The path of a name's state file; empty (errno set) when the user's event directory cannot be
// had.
std::string eventStatePath(const std::wstring& name);

} // namespace krel_platform
