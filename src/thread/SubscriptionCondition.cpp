/*
 * Passes each lock, unlock, signal and wait call to a SubscriptionConditionPimpl made at
 * construction and held by a shared pointer.
 */
#include "thread/SubscriptionCondition.h"

#include <boost/make_shared.hpp>

#include "thread/SubscriptionConditionPimpl.h"

using krel_std_internal::SubscriptionConditionPimpl;

namespace krel_std {

SubscriptionCondition::SubscriptionCondition()
    : pimpl(boost::make_shared<SubscriptionConditionPimpl>()) {}

SubscriptionCondition::~SubscriptionCondition() {}

std::wstring SubscriptionCondition::toString() const {
    return L"SubscriptionCondition{}";
}

void SubscriptionCondition::lock() {
    pimpl->lock();
}

void SubscriptionCondition::unlock() {
    pimpl->unlock();
}

void SubscriptionCondition::signal() {
    pimpl->signal();
}

// A deadline with negative seconds waits with no time limit. As with any POSIX condition, the
// caller must hold the lock from lock() while waiting.
bool SubscriptionCondition::wait(const TimeSpec& deadline) {
    return pimpl->wait(deadline);
}

} // namespace krel_std
