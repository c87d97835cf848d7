#include "platform/registry/RegistryRingSchedule.h"

#include <mutex>
#include <pthread.h>

namespace krel_platform {

namespace {

// Moves on in every child made by fork: a schedule started before the fork belongs to the
// parent's notifier thread, which the child does not have.
std::atomic<uint32_t> forkGeneration{0};

void forked() {
    forkGeneration.fetch_add(1);
}

} // namespace

uint32_t RegistryRingSchedule::processGeneration() {
    static std::once_flag registered;
    std::call_once(registered, [] { pthread_atfork(nullptr, nullptr, forked); });
    return forkGeneration.load();
}

// The generation is stored before the state leaves STOPPED, so a commit that sees the state
// started sees the generation too.
void RegistryRingSchedule::startDeferring(uint32_t notifierGeneration) {
    if (notifierGeneration != processGeneration()) {
        return;
    }
    generation.store(notifierGeneration);
    int expected = STOPPED;
    state.compare_exchange_strong(expected, QUIET);
}

bool RegistryRingSchedule::stopDeferring() {
    return state.exchange(STOPPED) == OWED;
}

bool RegistryRingSchedule::mustRingNow() {
    int seen = state.load();
    for (;;) {
        if (seen == STOPPED || generation.load(std::memory_order_relaxed) !=
                                   forkGeneration.load(std::memory_order_relaxed)) {
            return true;
        }
        if (seen == OWED) {
            return false;
        }
        if (state.compare_exchange_weak(seen, seen == QUIET ? FRESH : OWED)) {
            return seen == QUIET;
        }
    }
}

bool RegistryRingSchedule::takeOwed() {
    int seen = state.load();
    while (seen == FRESH || seen == OWED) {
        if (state.compare_exchange_weak(seen, seen == OWED ? FRESH : QUIET)) {
            return seen == OWED;
        }
    }
    return false;
}

} // namespace krel_platform
