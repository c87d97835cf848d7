// When a hive's doorbell is rung after this process's commits.
#pragma once

#include <atomic>
#include <cstdint>

namespace krel_platform {

// Every commit is followed by a ring of the hive's doorbell. While this process's notifier
// thread watches the doorbell, a commit made while an earlier ring is still fresh leaves its
// ring to that thread, which rings at its next turn, at most one of its rests after the fresh
// ring: the notifiers of every process listen to a doorbell at most once a rest, so they hear
// the rings of a burst no later, while the writers of the burst skip the write and the wake-up
// of every notifier that each ring costs. The first commit after a quiet turn rings at once.
// A process that ends, even when killed, closes its doorbell, which every notifier hears as a
// ring. In a child made by fork, where the notifier thread does not run, every commit rings.
class RegistryRingSchedule {
public:
    RegistryRingSchedule() = default;
    RegistryRingSchedule(const RegistryRingSchedule&) = delete;
    RegistryRingSchedule& operator=(const RegistryRingSchedule&) = delete;

    // Counts the children made by fork: 0 in the process that loaded the library, more in each
    // child. The notifier thread runs only in the process of the generation it started in.
    static uint32_t processGeneration();

    // The notifier thread, started in the given generation of the process, watches the doorbell
    // from now on and calls takeOwed at every turn; a child of that process does not defer.
    void startDeferring(uint32_t notifierGeneration);
    // Commits ring at once from now on; true when a ring is owed, to be rung by the caller.
    bool stopDeferring();
    // After a commit: whether the commit must ring now; false when the notifier owes its ring.
    bool mustRingNow();
    // For the notifier thread, at every turn: true when a ring is owed, to be rung by the
    // caller now; otherwise the next commit rings at once.
    bool takeOwed();

private:
    // STOPPED: every commit rings. QUIET: no ring is fresh. FRESH: a ring was made and the
    // notifier has not turned since. OWED: fresh, and a commit since has left its ring.
    enum State : int { STOPPED, QUIET, FRESH, OWED };

    std::atomic<int> state{STOPPED};
    // The process generation of the notifier thread that takes the owed rings.
    std::atomic<uint32_t> generation{0};
};

} // namespace krel_platform
