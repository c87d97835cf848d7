/*
 * Implements the Windows event, mutex, wait and critical-section calls over the process's handle
 * table. Creation looks a name up in a process-wide map of weak references, so a live object of
 * that name gets a further handle with ERROR_ALREADY_EXISTS, and a live object of another kind
 * makes the call fail. Set, reset, pulse and release first find the object by handle, then act on
 * it under kernelStateMutex. Waits resolve every handle first and hand the objects to HandleWait.
 * Every entry point except the critical-section ones turns cancellation off for its run; critical
 * sections are plain recursive pthread mutexes.
 */
#include "platform/WinSync.h"

#include <cerrno>
#include <map>
#include <string>

#include "platform/WinBase.h"
#include "platform/base/CancellationOff.h"
#include "platform/sync/EventObject.h"
#include "platform/sync/HandleWait.h"
#include "platform/sync/KernelEvent.h"
#include "platform/sync/KernelMutex.h"
#include "platform/sync/NamedEvent.h"

namespace {

using krel_platform::EventObject;
using krel_platform::KernelEvent;
using krel_platform::KernelMutex;
using krel_platform::KernelObject;
using krel_platform::NamedEvent;

// Too few threads (or other system resources) for the object.
const DWORD NO_SYSTEM_RESOURCES = 1450;

// Objects made with a name, so that a second creation with that name shares the first object.
class NamedObjects {
public:
    std::mutex mutex;
    // Weak references, so a name stops being shared once every handle to its object is closed.
    // Each lookup with operator[] leaves an entry behind, and a later creation finds that entry
    // expired and fills it.
    std::map<std::wstring, std::weak_ptr<KernelObject>> objects;
};

NamedObjects& namedObjects() {
    // Allocated and never freed, so the map stays usable by code that runs during static
    // destruction at exit.
    static NamedObjects& named = *new NamedObjects;
    return named;
}

// Reads errno as the failed factory left it. For example, EMFILE from running out of descriptors
// gives ERROR_TOO_MANY_OPEN_FILES, and any errno not listed gives ERROR_GEN_FAILURE.
DWORD creationError() {
    switch (errno) {
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    case ENOMEM:
    case ENOBUFS:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EAGAIN:
        return NO_SYSTEM_RESOURCES;
    case EACCES:
        return ERROR_ACCESS_DENIED;
    case ETIMEDOUT:
        return ERROR_TIMEOUT;
    default:
        return ERROR_GEN_FAILURE;
    }
}

template <typename T, typename Factory> HANDLE createUnnamed(Factory factory) {
    std::shared_ptr<T> object = factory();
    if (!object) {
        SetLastError(creationError());
        return nullptr;
    }
    // Clearing the last error on success lets a caller tell a fresh object from a shared one by
    // ERROR_ALREADY_EXISTS.
    SetLastError(ERROR_SUCCESS);
    return krel_platform::insertHandle(object);
}

template <typename T, typename Factory> HANDLE createObject(LPCWSTR name, Factory factory) {
    // A null or empty name makes an object that no one else can find.
    if (name == nullptr || *name == L'\0') {
        return createUnnamed<T>(factory);
    }
    NamedObjects& named = namedObjects();
    // Held across the lookup and the creation, so two threads creating the same name cannot both
    // make an object.
    std::lock_guard<std::mutex> guard(named.mutex);
    std::shared_ptr<KernelObject> existing = named.objects[name].lock();
    if (!existing) {
        HANDLE handle = createUnnamed<T>(factory);
        if (handle != nullptr) {
            // The map refers to the very object the new handle names, read back from the handle
            // table.
            named.objects[name] = krel_platform::referenceHandle(handle);
        }
        return handle;
    }
    // The name is held by a live object of another kind, for example CreateMutexW with the name of
    // an open event.
    if (!std::dynamic_pointer_cast<T>(existing)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    HANDLE handle = krel_platform::insertHandle(existing);
    SetLastError(ERROR_ALREADY_EXISTS);
    return handle;
}

// An event of a name: shared within this process through the table of names, and across
// processes through the name's state file.
HANDLE createNamedEvent(LPCWSTR name, bool manualReset, bool initialState) {
    NamedObjects& named = namedObjects();
    std::lock_guard<std::mutex> guard(named.mutex);
    // Only this process's objects are found here. A name held only by other processes is found by
    // NamedEvent::create through alreadyExists.
    std::shared_ptr<KernelObject> existing = named.objects[name].lock();
    if (existing) {
        if (!std::dynamic_pointer_cast<NamedEvent>(existing)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        HANDLE handle = krel_platform::insertHandle(existing);
        SetLastError(ERROR_ALREADY_EXISTS);
        return handle;
    }
    bool alreadyExists = false;
    std::shared_ptr<NamedEvent> object =
        NamedEvent::create(name, manualReset, initialState, alreadyExists);
    if (!object) {
        SetLastError(creationError());
        return nullptr;
    }
    named.objects[name] = object;
    HANDLE handle = krel_platform::insertHandle(object);
    SetLastError(alreadyExists ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

// Runs an operation on the event a handle names (of this process or named), under the state
// mutex.
BOOL withEvent(HANDLE handle, void (EventObject::*operation)()) {
    krel_platform::CancellationOff cancellationOff;
    // The reference keeps the object alive even if another thread closes the handle before the
    // state mutex is taken.
    std::shared_ptr<KernelObject> object = krel_platform::referenceHandle(handle);
    std::lock_guard<std::mutex> guard(krel_platform::kernelStateMutex());
    // An unknown handle gives a null object, which also fails the cast.
    if (auto event = std::dynamic_pointer_cast<EventObject>(object)) {
        (event.get()->*operation)();
        return TRUE;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

DWORD waitFailed(DWORD error) {
    SetLastError(error);
    return WAIT_FAILED;
}

// Compares objects rather than handles, so two handles to one object, such as two CreateMutexW
// calls with one name, count as duplicates. The pairwise scan is quadratic, but count is at most
// MAXIMUM_WAIT_OBJECTS.
bool hasDuplicates(const std::vector<std::shared_ptr<KernelObject>>& objects) {
    for (size_t i = 0; i < objects.size(); ++i) {
        for (size_t j = i + 1; j < objects.size(); ++j) {
            if (objects[i] == objects[j]) {
                return true;
            }
        }
    }
    return false;
}

// Releases a mutex or sets an event; anything else fails.
DWORD signalObject(HANDLE handle) {
    // Answers an error code instead of setting one, so the caller can report it as WAIT_FAILED.
    krel_platform::CancellationOff cancellationOff;
    std::shared_ptr<KernelObject> object = krel_platform::referenceHandle(handle);
    std::lock_guard<std::mutex> guard(krel_platform::kernelStateMutex());
    if (auto mutex = std::dynamic_pointer_cast<KernelMutex>(object)) {
        // Fails when the calling thread does not own the mutex.
        return mutex->release(GetCurrentThreadId()) ? ERROR_SUCCESS : ERROR_NOT_OWNER;
    }
    if (auto event = std::dynamic_pointer_cast<EventObject>(object)) {
        event->set();
        return ERROR_SUCCESS;
    }
    return ERROR_INVALID_HANDLE;
}

} // namespace

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name) {
    krel_platform::CancellationOff cancellationOff;
    if (name != nullptr && *name != L'\0') {
        return createNamedEvent(name, manualReset != FALSE, initialState != FALSE);
    }
    return createUnnamed<KernelEvent>(
        [=] { return KernelEvent::create(manualReset != FALSE, initialState != FALSE); });
}

BOOL SetEvent(HANDLE event) {
    return withEvent(event, &EventObject::set);
}

BOOL ResetEvent(HANDLE event) {
    return withEvent(event, &EventObject::reset);
}

BOOL PulseEvent(HANDLE event) {
    return withEvent(event, &EventObject::pulse);
}

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR name) {
    krel_platform::CancellationOff cancellationOff;
    return createObject<KernelMutex>(name,
                                     [=] { return KernelMutex::create(initialOwner != FALSE); });
}

BOOL ReleaseMutex(HANDLE mutex) {
    krel_platform::CancellationOff cancellationOff;
    // The lookup happens before the state mutex is taken, as in withEvent.
    std::shared_ptr<KernelMutex> object = krel_platform::referenceHandleAs<KernelMutex>(mutex);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(krel_platform::kernelStateMutex());
    if (!object->release(GetCurrentThreadId())) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    // A single wait is a wait for any one of one object.
    return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
    krel_platform::CancellationOff cancellationOff;
    // A null array or a count outside 1..MAXIMUM_WAIT_OBJECTS fails before any handle is read.
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || handles == nullptr) {
        return waitFailed(ERROR_INVALID_PARAMETER);
    }
    std::vector<std::shared_ptr<KernelObject>> objects;
    for (DWORD index = 0; index < count; ++index) {
        std::shared_ptr<KernelObject> object = krel_platform::referenceHandle(handles[index]);
        if (!object) {
            return waitFailed(ERROR_INVALID_HANDLE);
        }
        objects.push_back(object);
    }
    // Only a wait for all objects rejects duplicates; a wait for any one object accepts them.
    if (waitAll && hasDuplicates(objects)) {
        return waitFailed(ERROR_INVALID_PARAMETER);
    }
    krel_platform::HandleWait wait(objects, waitAll != FALSE);
    return wait.wait(milliseconds, cancellationOff.callerState());
}

DWORD SignalObjectAndWait(HANDLE objectToSignal, HANDLE objectToWaitOn, DWORD milliseconds, BOOL) {
    krel_platform::CancellationOff cancellationOff;
    std::shared_ptr<KernelObject> awaited = krel_platform::referenceHandle(objectToWaitOn);
    // An unknown handle to wait on fails before anything is signalled, so the object to signal is
    // left as it was.
    if (!awaited) {
        return waitFailed(ERROR_INVALID_HANDLE);
    }
    krel_platform::HandleWait wait({awaited}, false);
    DWORD error = signalObject(objectToSignal);
    // When the signal fails, for example on a mutex this thread does not own, nothing is waited
    // for.
    if (error != ERROR_SUCCESS) {
        return waitFailed(error);
    }
    return wait.wait(milliseconds, cancellationOff.callerState());
}

void InitializeCriticalSection(LPCRITICAL_SECTION section) {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    // Recursive, so the owning thread may enter again; each Enter needs its own Leave before
    // another thread can enter.
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&section->mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

void EnterCriticalSection(LPCRITICAL_SECTION section) {
    pthread_mutex_lock(&section->mutex);
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section) {
    // Also TRUE when the calling thread already owns the section, since the mutex is recursive.
    return pthread_mutex_trylock(&section->mutex) == 0 ? TRUE : FALSE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION section) {
    pthread_mutex_unlock(&section->mutex);
}

void DeleteCriticalSection(LPCRITICAL_SECTION section) {
    pthread_mutex_destroy(&section->mutex);
}
