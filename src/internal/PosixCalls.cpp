/*
 * Wraps the POSIX mutex and semaphore calls so that an interrupted call (EINTR) is simply
 * repeated, and turns the error numbers they answer into logged library exceptions. The mutex
 * wrappers pass on the pthread result code, while the semaphore wrappers read errno after a failed
 * call. Callers hand those numbers to checkMutexResult or checkSemaphoreError, which throw for the
 * mapped numbers and return for the rest.
 */
#include "internal/PosixCalls.h"

#include <cerrno>
#include <cstdio>

#include "exception/KrelAccessException.h"
#include "exception/KrelDeadlockException.h"
#include "exception/KrelIllegalStateException.h"
#include "exception/KrelOutOfResourcesException.h"
#include "exception/KrelUnsupportedOperationException.h"
#include "exception/ThrowLogged.h"

using namespace krel_std;

namespace krel_std_internal {

int PosixCalls::lockMutex(pthread_mutex_t& mutex) {
    int result;
    do {
        result = pthread_mutex_lock(&mutex);
    } while (result == EINTR);
    return result;
}

int PosixCalls::tryLockMutex(pthread_mutex_t& mutex) {
    int result;
    do {
        result = pthread_mutex_trylock(&mutex);
    } while (result == EINTR);
    return result;
}

int PosixCalls::unlockMutex(pthread_mutex_t& mutex) {
    int result;
    do {
        result = pthread_mutex_unlock(&mutex);
    } while (result == EINTR);
    return result;
}

// sem_wait signals failure by a nonzero answer plus errno. The loop repeats only while errno is
// EINTR and answers that errno otherwise.
int PosixCalls::semWait(sem_t& semaphore) {
    while (sem_wait(&semaphore) != 0) {
        if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

int PosixCalls::semTryWait(sem_t& semaphore) {
    while (sem_trywait(&semaphore) != 0) {
        if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

int PosixCalls::semPost(sem_t& semaphore) {
    while (sem_post(&semaphore) != 0) {
        if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

bool PosixCalls::isCurrentThread(pthread_t thread) {
    return pthread_equal(thread, pthread_self()) != 0;
}

void PosixCalls::checkMutexResult(int error, const wchar_t* context) {
    switch (error) {
    case 0:
    // EBUSY is what a trylock answers for a held mutex, so it raises nothing here; the caller
    // tells a busy lock apart by the number itself.
    case EBUSY:
        return;
    case EPERM:
        throwLogged<KrelAccessException>(context, L"The current thread does not own the lock.",
                                         error);
    case EAGAIN:
        throwLogged<KrelOutOfResourcesException>(
            context, L"The recursion limit for this lock has been exceeded.", error);
    case EINVAL:
        throwLogged<KrelIllegalStateException>(
            context,
            L"Lock was in an invalid state, check that the mutex has "
            L"been initialized correctly.",
            error);
    case EDEADLK:
        throwLogged<KrelDeadlockException>(context, L"Locking this mutex would cause a deadlock.",
                                           error);
    // An unmapped number only goes to standard output, and the call returns normally.
    default:
        std::printf("Other error: %d\n", error);
        std::fflush(stdout);
    }
}

void PosixCalls::checkSemaphoreError(int error, const wchar_t* context) {
    switch (error) {
    case EINVAL:
        throwLogged<KrelIllegalStateException>(
            context, L"The semaphore was in an invalid state, check that it has been initialized.",
            error);
    case EDEADLK:
        throwLogged<KrelDeadlockException>(context, L"A deadlock condition was detected.", error);
    case ENOSYS:
        throwLogged<KrelUnsupportedOperationException>(
            context, L"The functions are not supported by this implementation.", error);
    // Unmapped numbers return without throwing. These include 0 and the EAGAIN of a sem_trywait on
    // a semaphore at zero.
    default:
        return;
    }
}

} // namespace krel_std_internal
