/*
 * Windows change-notification calls built on ChangeNotification objects kept in the handle table.
 * FindFirstChangeNotificationW creates one, attaches it to the shared ChangeNotificationHub under
 * kernelStateMutex and hands back its handle. The next-notification calls rearm it under the same
 * mutex, and FindCloseChangeNotification drops it from the table. Each call holds a
 * CancellationOff for its whole run.
 */
#include "platform/WinChangeNotify.h"

#include <mutex>
#include <set>

#include "platform/NativePath.h"
#include "platform/Utf16.h"
#include "platform/WinBase.h"
#include "platform/base/CancellationOff.h"
#include "platform/file/ChangeNotification.h"
#include "platform/file/ChangeNotificationHub.h"

HANDLE FindFirstChangeNotificationW(LPCWSTR pathName, BOOL watchSubtree, DWORD notifyFilter) {
    krel_platform::CancellationOff cancellationOff;
    // A filter that yields no events is rejected like a null path.
    if (pathName == nullptr ||
        krel_platform::ChangeNotification::eventsForFilter(notifyFilter) == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // inotify watches one directory, not its subtree.
    if (watchSubtree) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return INVALID_HANDLE_VALUE;
    }
    auto notification = std::make_shared<krel_platform::ChangeNotification>(
        krel_platform::nativePath(pathName), notifyFilter);
    DWORD error;
    {
        std::lock_guard<std::mutex> guard(krel_platform::kernelStateMutex());
        error = krel_platform::ChangeNotificationHub::instance().attach(*notification);
    }
    // On attach failure the notification is never inserted, so no handle refers to it.
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    return krel_platform::insertHandle(notification);
}

BOOL FindNextChangeNotification(HANDLE changeHandle) {
    krel_platform::CancellationOff cancellationOff;
    auto notification =
        krel_platform::referenceHandleAs<krel_platform::ChangeNotification>(changeHandle);
    if (!notification) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    DWORD error;
    {
        std::lock_guard<std::mutex> guard(krel_platform::kernelStateMutex());
        error = notification->rearm();
    }
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

BOOL FindCloseChangeNotification(HANDLE changeHandle) {
    krel_platform::CancellationOff cancellationOff;
    // The type check comes first, so a handle of another kind is reported invalid and stays in the
    // table.
    if (!krel_platform::referenceHandleAs<krel_platform::ChangeNotification>(changeHandle) ||
        !krel_platform::removeHandle(changeHandle)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

namespace krel_platform {

BOOL findNextChangeNotification(HANDLE changeHandle, ChangedEntries& changed) {
    CancellationOff cancellationOff;
    auto notification = referenceHandleAs<ChangeNotification>(changeHandle);
    if (!notification) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // A set, so changed names arrive sorted and each only once before being widened.
    std::set<std::string> names;
    DWORD error;
    {
        std::lock_guard<std::mutex> guard(kernelStateMutex());
        error = notification->rearm(names, changed.every);
    }
    // The names are filled in even when rearming failed, and the error is reported afterwards.
    changed.names.clear();
    for (const std::string& name : names) {
        changed.names.push_back(utf8ToWide(name));
    }
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

HANDLE createChangeActivityHandle() {
    CancellationOff cancellationOff;
    auto activity = std::make_shared<ChangeActivity>();
    bool ready;
    {
        std::lock_guard<std::mutex> guard(kernelStateMutex());
        ready = ChangeNotificationHub::instance().descriptor() >= 0;
    }
    // Failure answers a null handle, not INVALID_HANDLE_VALUE; the activity is only inserted once
    // the hub has an open descriptor.
    if (!ready) {
        SetLastError(ERROR_TOO_MANY_OPEN_FILES);
        return nullptr;
    }
    return insertHandle(activity);
}

} // namespace krel_platform
