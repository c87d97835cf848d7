// The name a thread of the stand-in shows where `top -H` and `ps -L` list the threads.
#pragma once

#include <pthread.h>

namespace krel_platform {

// Names the calling thread; the kernel keeps at most 15 bytes, so the names are short.
inline void nameCallingThread(const char* name) {
    pthread_setname_np(pthread_self(), name);
}

} // namespace krel_platform
