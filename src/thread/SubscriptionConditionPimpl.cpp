/*
 * Wraps one POSIX mutex and one condition variable whose timed waits use absolute deadlines on
 * CLOCK_MONOTONIC. Callers lock, wait or signal, and unlock. now() reads that same clock, so
 * deadlines can be built from it.
 */
#include "thread/SubscriptionConditionPimpl.h"

#include <ctime>

#include "internal/PosixCalls.h"
#include "thread/TimeSpec.h"

namespace krel_std_internal {

namespace {
const clockid_t DEADLINE_CLOCK = CLOCK_MONOTONIC;
} // namespace

// The condition measures its deadlines on the monotonic clock: a step of the wall clock neither
// stretches nor cuts short a wait.
SubscriptionConditionPimpl::SubscriptionConditionPimpl() : until() {
    pthread_mutex_init(&mutex, nullptr);
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    // Without this attribute, a timed wait would measure its absolute deadline on CLOCK_REALTIME,
    // the POSIX default, and times from now() would not match it.
    pthread_condattr_setclock(&attributes, DEADLINE_CLOCK);
    pthread_cond_init(&condition, &attributes);
    pthread_condattr_destroy(&attributes);
}

SubscriptionConditionPimpl::~SubscriptionConditionPimpl() {
    pthread_cond_destroy(&condition);
    pthread_mutex_destroy(&mutex);
}

void SubscriptionConditionPimpl::lock() {
    PosixCalls::lockMutex(mutex);
}

void SubscriptionConditionPimpl::unlock() {
    PosixCalls::unlockMutex(mutex);
}

void SubscriptionConditionPimpl::signal() {
    pthread_cond_signal(&condition);
}

bool SubscriptionConditionPimpl::wait(const krel_std::TimeSpec& deadline) {
    // Negative seconds mean "no deadline", so this waits until a signal.
    if (deadline.getSeconds() < 0) {
        return pthread_cond_wait(&condition, &mutex) == 0;
    }
    until.tv_sec = static_cast<time_t>(deadline.getSeconds());
    until.tv_nsec = deadline.getNanoseconds();
    // Returns true only when woken with result 0; a passed deadline gives ETIMEDOUT and so false.
    // A spurious wakeup also returns true, so callers should recheck their own condition.
    return pthread_cond_timedwait(&condition, &mutex, &until) == 0;
}

// An absolute deadline is now() plus a timeout. For example, now() at 100 s plus 2.5 s gives
// seconds 102 and nanoseconds 500000000.
timespec SubscriptionConditionPimpl::now() {
    timespec time{};
    clock_gettime(DEADLINE_CLOCK, &time);
    return time;
}

} // namespace krel_std_internal
