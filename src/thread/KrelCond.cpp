#include "thread/KrelCond.h"

#include "platform/WinSync.h"

namespace KrelStd {

KrelCond::KrelCond() : event(nullptr), lock(nullptr) {}

KrelCond::~KrelCond() {}

void KrelCond::Create() {
    event = CreateEventW(nullptr, TRUE, FALSE, L"");
    lock = CreateMutexW(nullptr, FALSE, L"");
}

void KrelCond::Destroy() {
    if (event != nullptr) {
        CloseHandle(event);
        event = nullptr;
    }
    if (lock != nullptr) {
        CloseHandle(lock);
        lock = nullptr;
    }
}

// The internal mutex is taken before the caller's is released and given up only together with
// the start of the wait, and Signal pulses under it: no Signal falls between the two.
void KrelCond::Wait(KrelMutex& m) {
    if (event == nullptr || lock == nullptr) {
        return;
    }
    WaitForSingleObject(lock, INFINITE);
    m.UnLock();
    SignalObjectAndWait(lock, event, INFINITE, FALSE);
    m.Lock();
}

void KrelCond::Signal() {
    if (event == nullptr || lock == nullptr) {
        return;
    }
    WaitForSingleObject(lock, INFINITE);
    PulseEvent(event);
    ReleaseMutex(lock);
}

} // namespace KrelStd
