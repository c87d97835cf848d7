/*
 * Windows-style thread and time services on POSIX: a per-thread last error, a cached kernel thread
 * id, the process id, sleeping, local wall-clock time and millisecond tick counts. Both tick
 * counts read the monotonic clock, so setting the wall clock never moves them back.
 */
#include "platform/WinBase.h"

#include <ctime>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Each thread has its own copy, starting at ERROR_SUCCESS, so one thread's SetLastError never
// shows in another thread's GetLastError.
thread_local DWORD lastError = ERROR_SUCCESS;

// The calling thread's id, asked of the kernel once. A forked child starts with the forking
// thread's cache but runs under an id of its own, so the cache is cleared in the child.
thread_local DWORD cachedThreadId = 0;

void forgetThreadIdInChild() {
    cachedThreadId = 0;
}

// Whole milliseconds, truncated: 5 s and 250,999,999 ns give 5250.
ULONGLONG monotonicMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<ULONGLONG>(now.tv_sec) * 1000u +
           static_cast<ULONGLONG>(now.tv_nsec) / 1000000u;
}

} // namespace

DWORD GetLastError() {
    return lastError;
}

void SetLastError(DWORD errorCode) {
    lastError = errorCode;
}

DWORD GetCurrentThreadId() {
    if (cachedThreadId == 0) {
        // The function-local static is initialised once per process, so the fork handler is
        // registered at the first call of any thread and never again.
        static const int forkHandlerRegistered =
            pthread_atfork(nullptr, nullptr, forgetThreadIdInChild);
        (void)forkHandlerRegistered;
        cachedThreadId = static_cast<DWORD>(syscall(SYS_gettid));
    }
    return cachedThreadId;
}

DWORD GetCurrentProcessId() {
    return static_cast<DWORD>(getpid());
}

void Sleep(DWORD milliseconds) {
    timespec remaining{static_cast<time_t>(milliseconds / 1000u),
                       static_cast<long>(milliseconds % 1000u) * 1000000L};
    // After a signal interrupts it, nanosleep has stored the time left in remaining, so the loop
    // sleeps only that rest and never returns early.
    while (nanosleep(&remaining, &remaining) != 0) {
    }
}

void GetLocalTime(SYSTEMTIME* systemTime) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm local {};
    localtime_r(&now.tv_sec, &local);
    systemTime->wYear = static_cast<WORD>(local.tm_year + 1900);
    systemTime->wMonth = static_cast<WORD>(local.tm_mon + 1);
    systemTime->wDayOfWeek = static_cast<WORD>(local.tm_wday);
    systemTime->wDay = static_cast<WORD>(local.tm_mday);
    systemTime->wHour = static_cast<WORD>(local.tm_hour);
    systemTime->wMinute = static_cast<WORD>(local.tm_min);
    systemTime->wSecond = static_cast<WORD>(local.tm_sec);
    systemTime->wMilliseconds = static_cast<WORD>(now.tv_nsec / 1000000L);
}

// Truncated to 32 bits, so the count wraps to 0 about every 49.7 days; GetTickCount64 does not
// wrap.
DWORD GetTickCount() {
    return static_cast<DWORD>(monotonicMilliseconds());
}

ULONGLONG GetTickCount64() {
    return monotonicMilliseconds();
}
