/*
 * Fills the per-thread id on first use; a forked child forgets it.
 */
#include "thread/CallerThread.h"

#include "thread/Thread.h"

namespace krel_std_internal {

__thread CallerThread::Record CallerThread::record;

uint64_t CallerThread::lookUpId() {
    // A static local registers the child handler once per process.
    static const int forkHandlerRegistered = pthread_atfork(nullptr, nullptr, forgetIdInChild);
    (void)forkHandlerRegistered;
    record.id = krel_std::Thread::getCurrentThreadId();
    return record.id;
}

void CallerThread::forgetIdInChild() {
    record.id = 0;
}

} // namespace krel_std_internal
