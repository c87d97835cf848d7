/*
 * Wraps a Win32 mutex handle that Create opens and Destroy closes; Lock and UnLock do nothing
 * while no handle is held.
 */
#include "thread/KrelMutex.h"

#include "platform/WinSync.h"

namespace KrelStd {

KrelMutex::KrelMutex() : mutex(nullptr) {}

// Closing the handle is left to Destroy.
KrelMutex::~KrelMutex() {}

void KrelMutex::Create() {
    mutex = CreateMutexW(nullptr, FALSE, L"");
}

void KrelMutex::Destroy() {
    if (mutex != nullptr) {
        CloseHandle(mutex);
        mutex = nullptr;
    }
}

void KrelMutex::Lock() const {
    if (mutex != nullptr) {
        WaitForSingleObject(mutex, INFINITE);
    }
}

void KrelMutex::UnLock() const {
    if (mutex != nullptr) {
        ReleaseMutex(mutex);
    }
}

} // namespace KrelStd
