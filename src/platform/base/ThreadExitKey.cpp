/*
 * Wraps one pthread key: a failed pthread_key_create leaves made false, after which attach always
 * fails and detach does nothing.
 */
#include "platform/base/ThreadExitKey.h"

namespace krel_platform {

ThreadExitKey::ThreadExitKey(Release release)
    : key(), made(pthread_key_create(&key, release) == 0) {}

bool ThreadExitKey::attach(void* value) {
    return made && pthread_setspecific(key, value) == 0;
}

void ThreadExitKey::detach() {
    if (made) {
        pthread_setspecific(key, nullptr);
    }
}

} // namespace krel_platform
