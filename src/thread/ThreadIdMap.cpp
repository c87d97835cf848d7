/*
 * Keeps a process-wide map from POSIX thread handles to numeric ids. put, remove, get and clear
 * each take the map's one mutex, and lookup builds on get.
 */
#include "thread/ThreadIdMap.h"

#include "internal/MutexGuard.h"
#include "thread/Thread.h"

namespace krel_std_internal {

ThreadIdMap& ThreadIdMap::getInstance() {
    // Created on first use and never deleted, so it stays usable while static objects are being
    // destroyed.
    static ThreadIdMap& instance = *new ThreadIdMap;
    return instance;
}

ThreadIdMap::ThreadIdMap() {
    pthread_mutex_init(&mutex, nullptr);
}

void ThreadIdMap::put(pthread_t thread, uint64_t id) {
    MutexGuard guard(mutex);
    ids[thread] = id;
}

void ThreadIdMap::remove(pthread_t thread) {
    MutexGuard guard(mutex);
    ids.erase(thread);
}

uint64_t ThreadIdMap::get(pthread_t thread) {
    MutexGuard guard(mutex);
    auto entry = ids.find(thread);
    return entry == ids.end() ? NO_ID : entry->second;
}

void ThreadIdMap::clear() {
    MutexGuard guard(mutex);
    ids.clear();
}

uint64_t ThreadIdMap::lookup(pthread_t thread) {
    // A default-constructed handle answers NO_ID without touching the map.
    if (thread == pthread_t()) {
        return NO_ID;
    }
    uint64_t id = get(thread);
    // A thread that did not enter the map still learns its own operating-system id. For any other
    // thread's unmapped handle, the answer is NO_ID.
    if (id == NO_ID && pthread_equal(thread, pthread_self())) {
        return krel_std::Thread::getCurrentThreadId();
    }
    return id;
}

} // namespace krel_std_internal
