/*
 * Runs the watching thread behind FileWatcher. Callers register listeners under lock, in a map
 * from directory to watched files, where each directory owns one change notification. Removals
 * only empty a file's list; the pair of keys is queued in emptied and erased by the thread when
 * the update event wakes it. The thread waits on the update, change-activity and shutdown events,
 * tests each notification with a zero wait, drains and rescans signalled or lost directories, and
 * collects Change records under the lock. Listeners are then called outside the lock, each call
 * rechecked by beginCall and bracketed by CallScope so removeListener can wait for it.
 */
#include "file/FileWatcherImpl.h"

#include <algorithm>
#include <tuple>

#include "base/ErrorUtils.h"
#include "base/InternalTrace.h"
#include "base/LogFunctionCall.h"
#include "exception/KrelIOException.h"
#include "exception/KrelUnknownException.h"
#include "internal/GuardedCall.h"
#include "platform/WinBase.h"
#include "platform/WinChangeNotify.h"
#include "platform/WinSync.h"
#include "thread/AutoLock.h"

using krel_std::AutoLock;
using krel_std::File;
using krel_std::IFileListener;
using krel_std::Lock;

namespace krel_std_internal {

namespace {

// Trace contexts, RUN also used by processChangedDirectories for its per-handle trace.
const wchar_t* const RUN = L"krel_std_internal::FileWatcherImpl::run";
const wchar_t* const UPDATE = L"krel_std_internal::FileWatcherImpl::updateAndNotifyDirectory";

// File and directory names, attributes, size, last write and security.
const DWORD NOTIFY_FILTER = 0x11F;

// How often a directory that went away is looked for while nothing else wakes the thread.
const DWORD LOST_DIRECTORY_RETRY_MS = 250;

// Indexes of the wait list.
const DWORD UPDATE_INDEX = 0;
const DWORD ACTIVITY_INDEX = 1;
// The shutdown event takes the remaining index 2; run stops on any wait result other than update,
// activity or a timeout.
const DWORD WAIT_COUNT = 3;

// Used only to print handles in traces; the cast keeps the low bits of the pointer value.
unsigned int handleValue(HANDLE handle) {
    return static_cast<unsigned int>(reinterpret_cast<uintptr_t>(handle));
}

// FindFirstChangeNotificationW reports failure as INVALID_HANDLE_VALUE; null is treated as no
// handle as well.
bool isValid(HANDLE handle) {
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

} // namespace

// Starts not lost; the entry owns handle from here on.
FileWatcherImpl::DirectoryInfo::DirectoryInfo(const File& directory, HANDLE handle)
    : directory(directory), handle(handle), lost(false) {}

// Closing here ties the notification to the map entry, so erasing a directory from the map ends
// its watch.
FileWatcherImpl::DirectoryInfo::~DirectoryInfo() {
    if (isValid(handle)) {
        FindCloseChangeNotification(handle);
    }
}

// watcherThreadId stays 0 until run stores the watcher thread's id.
FileWatcherImpl::FileWatcherImpl()
    : Thread(L"krel_std::FileWatcherImpl"), shutdownEvent(nullptr), updateEvent(nullptr),
      changeActivity(nullptr), calling(nullptr), watcherThreadId(0) {
    // Manual reset: once the destructor sets it, it stays signalled for every later wait of the
    // thread.
    shutdownEvent = createEvent(true, L"Could not create Shutdown Event");
    try {
        // Auto reset: many SetEvent calls before the thread wakes give one wake-up, which handles
        // the whole emptied queue.
        updateEvent = createEvent(false, L"Could not create Update Event");
        changeActivity = krel_platform::createChangeActivityHandle();
        if (changeActivity == nullptr) {
            throw krel_std::KrelUnknownException(L"Could not create Change Activity Event",
                                                 static_cast<int>(GetLastError()));
        }
    } catch (...) {
        // The destructor does not run for a constructor that throws, so the handles already made
        // are closed here before rethrowing.
        closeHandles(shutdownEvent, updateEvent, nullptr);
        throw;
    }
}

// Shutdown is signalled first so run returns at its next wait; the join is skipped when the thread
// is not running and when the watcher itself destroys the object, as a thread cannot wait for its
// own end.
FileWatcherImpl::~FileWatcherImpl() {
    SetEvent(shutdownEvent);
    if (getState() == RUNNING && watcherThreadId.load() != Thread::getCurrentThreadId()) {
        join(-1);
    }
    // Done after the join, since run waits on these handles.
    closeHandles(shutdownEvent, updateEvent, changeActivity);
}

// Unnamed event, initially not signalled; failure throws with the given message and the system
// error code.
HANDLE FileWatcherImpl::createEvent(bool manualReset, const wchar_t* failure) {
    HANDLE event = CreateEventW(nullptr, manualReset ? TRUE : FALSE, FALSE, nullptr);
    if (event == nullptr) {
        throw krel_std::KrelUnknownException(failure, static_cast<int>(GetLastError()));
    }
    return event;
}

// Null entries are skipped, so the constructor can pass handles it has not created yet.
void FileWatcherImpl::closeHandles(HANDLE first, HANDLE second, HANDLE third) {
    for (HANDLE handle : {first, second, third}) {
        if (handle != nullptr) {
            CloseHandle(handle);
        }
    }
}

// Adding and removing both compute keys here, so a file is found again only when its key comes out
// the same way. Example: if canonicalization throws, the path as written becomes the key.
std::wstring FileWatcherImpl::keyOf(const File& file) {
    try {
        return file.getCanonicalPath();
    } catch (const krel_std::KrelIOException& e) {
        KREL_INTERNAL_DEBUG(L"krel_std_internal::FileWatcherImpl::keyOf",
                            L"Could not get canonical path: '%ls'", e.getMessage().c_str());
        return file.getPath();
    }
}

void FileWatcherImpl::addListener(const boost::shared_ptr<IFileListener>& listener,
                                  const File& file) {
    AutoLock<Lock> guard(lock);
    // Checked under the lock; a null listener changes nothing and does not wake the thread.
    if (!listener) {
        return;
    }
    const std::wstring fileKey = keyOf(file);
    // The directory key comes from the parent of the file's key, so every spelling of a file that
    // yields the same key lands in the same directory entry.
    const File parent = File(fileKey).getParentFile();
    const std::wstring directoryKey = keyOf(parent);
    auto directory = directories.find(directoryKey);
    if (directory == directories.end()) {
        // FALSE watches the directory itself, not its subdirectories; one notification serves
        // every watched file in it.
        HANDLE handle = FindFirstChangeNotificationW(directoryKey.c_str(), FALSE, NOTIFY_FILTER);
        if (!isValid(handle)) {
            const DWORD error = GetLastError();
            KREL_INTERNAL_DEBUG(
                L"krel_std_internal::FileWatcherImpl::addListener",
                L"Error creating monitor event for directory <%ls> : '%ls'",
                parent.getPath().c_str(),
                krel_std::ErrorUtils::getWindowsErrorDescription(static_cast<int>(error)).c_str());
            // Thrown before anything is inserted, so the map never holds a directory without a
            // notification.
            throw krel_std::KrelIOException(L"Could not monitor directory",
                                            static_cast<int>(error));
        }
        // Piecewise construction builds the DirectoryInfo in place, as it cannot be copied and
        // owns handle.
        directory = directories
                        .emplace(std::piecewise_construct, std::forward_as_tuple(directoryKey),
                                 std::forward_as_tuple(parent, handle))
                        .first;
    }
    auto entry = directory->second.files.find(fileKey);
    if (entry == directory->second.files.end()) {
        // The status is read at registration, so the first change compares against the file as it
        // was then; a file missing now is reported as created when it appears.
        FileInfo info{file, ListenerList(), false, krel_platform::FileStamp()};
        info.exists = krel_platform::readFileStamp(fileKey, info.stamp);
        entry = directory->second.files.emplace(fileKey, info).first;
        // Indexed by name because the drain reports changed entries by their names within the
        // directory.
        directory->second.keysByName.emplace(File(fileKey).getName(), fileKey);
    }
    ListenerList& listeners = entry->second.listeners;
    // A listener already on the list is not added again, so it gets each event once.
    if (std::find(listeners.begin(), listeners.end(), listener) == listeners.end()) {
        listeners.push_back(listener);
    }
    // Wakes the thread so it forgets emptied entries and looks at the directories again.
    SetEvent(updateEvent);
}

// The drop happens under the lock and the wait after releasing it, so the watcher thread can still
// take the lock while the caller waits.
void FileWatcherImpl::removeListener(const boost::shared_ptr<IFileListener>& listener) {
    {
        AutoLock<Lock> guard(lock);
        for (auto& directory : directories) {
            for (auto& file : directory.second.files) {
                // Walks every file of every directory; only lists the listener was on change.
                dropListener(directory.first, file.first, file.second, listener);
            }
        }
        // Set even if nothing was dropped; the thread then forgets whatever lists this emptied.
        SetEvent(updateEvent);
    }
    // Once the drop is visible under the lock, beginCall refuses this listener, so only a call
    // already begun is waited for.
    waitForCallsTo(listener.get());
}

void FileWatcherImpl::removeListener(const boost::shared_ptr<IFileListener>& listener,
                                     const File& file) {
    {
        AutoLock<Lock> guard(lock);
        // The same key computation as addListener, so the entry made there is found.
        const std::wstring fileKey = keyOf(file);
        auto directory = directories.find(keyOf(File(fileKey).getParentFile()));
        if (directory != directories.end()) {
            auto entry = directory->second.files.find(fileKey);
            if (entry != directory->second.files.end()) {
                dropListener(directory->first, entry->first, entry->second, listener);
                // A file never watched does not wake the thread, though the wait below still runs.
                SetEvent(updateEvent);
            }
        }
    }
    waitForCallsTo(listener.get());
}

void FileWatcherImpl::run() {
    KREL_TRACE_SCOPE(RUN);
    // Stored before the first wait, so waitForCallsTo and the destructor can recognise calls made
    // on this thread.
    watcherThreadId.store(Thread::getCurrentThreadId());
    const HANDLE handles[WAIT_COUNT] = {updateEvent, changeActivity, shutdownEvent};
    for (;;) {
        KREL_INTERNAL_TRACE(RUN, L"Top of the loop, waiting for event");
        // A lost directory has no notification to wake the thread, so it polls every 250 ms until
        // none is lost; otherwise it sleeps until an event.
        const DWORD timeout = hasLostDirectories() ? LOST_DIRECTORY_RETRY_MS : INFINITE;
        // FALSE: any one signalled handle ends the wait; when several are signalled, the lowest
        // index is reported.
        const DWORD result = WaitForMultipleObjects(WAIT_COUNT, handles, FALSE, timeout);
        KREL_INTERNAL_TRACE(RUN, L"Wait result: %d", static_cast<int>(result));
        // An update cleans and then goes on to processing; a timeout or activity goes straight to
        // processing; anything else, such as WAIT_OBJECT_0 + 2 for shutdown or WAIT_FAILED, ends
        // the thread.
        if (result == WAIT_OBJECT_0 + UPDATE_INDEX) {
            KREL_INTERNAL_DEBUG(RUN, L"Update signaled, cleaning directories");
            cleanDirectories();
            KREL_INTERNAL_TRACE(RUN, L"Updating event list");
        } else if (result != WAIT_TIMEOUT && result != WAIT_OBJECT_0 + ACTIVITY_INDEX) {
            KREL_INTERNAL_DEBUG(RUN, L"WaitForMultipleObjects returned %d.  Shutting down.",
                                static_cast<int>(result));
            return;
        }
        // Every directory is tested because activity only tells that some notification fired, not
        // which one.
        processChangedDirectories();
    }
}

void FileWatcherImpl::dropListener(const std::wstring& directoryKey, const std::wstring& fileKey,
                                   FileInfo& info,
                                   const boost::shared_ptr<IFileListener>& listener) {
    ListenerList& listeners = info.listeners;
    // std::remove moves the other listeners forward in order; a result of end means the listener
    // was not on the list, so nothing is erased or noted.
    const auto kept = std::remove(listeners.begin(), listeners.end(), listener);
    if (kept == listeners.end()) {
        return;
    }
    listeners.erase(kept, listeners.end());
    if (listeners.empty()) {
        // Only queued: the entry is erased later by cleanDirectories on the thread, and only once
        // its list is still empty.
        emptied.emplace_back(directoryKey, fileKey);
    }
}

// Only the files whose last listener went are looked at, so that adding files costs the same
// whatever the number watched already; one given a listener again since stays.
void FileWatcherImpl::cleanDirectories() {
    const wchar_t* const context = L"krel_std_internal::FileWatcherImpl::cleanDirectories";
    KREL_TRACE_SCOPE(context);
    AutoLock<Lock> guard(lock);
    std::vector<std::pair<std::wstring, std::wstring>> noted;
    // Takes the whole queue and leaves it empty; a pair noted twice does no harm, as its second
    // lookup misses.
    noted.swap(emptied);
    for (const auto& entry : noted) {
        auto directory = directories.find(entry.first);
        if (directory == directories.end()) {
            continue;
        }
        auto& files = directory->second.files;
        auto file = files.find(entry.second);
        // The emptiness check keeps a file that was given a listener again after it was noted.
        if (file != files.end() && file->second.listeners.empty()) {
            KREL_INTERNAL_DEBUG(context, L"Subscriber list for file <%ls> is empty; removing.",
                                file->second.file.getPath().c_str());
            // keysByName is cleaned first, while file->first still exists; erasing the entry
            // destroys the key it refers to.
            forgetFile(directory->second, file->first);
            files.erase(file);
        }
        // Checked even when no file was erased; erasing the directory destroys its DirectoryInfo,
        // closing its notification, and later pairs look the directory up again.
        if (files.empty()) {
            KREL_INTERNAL_DEBUG(context, L"File list for directory <%ls> is empty; removing.",
                                directory->second.directory.getPath().c_str());
            directories.erase(directory);
        }
    }
}

// A notification stays signalled until it is drained, so a wait of 0 ms tells which ones
// changed; the handles are collected first, as listeners called meanwhile may change the map.
void FileWatcherImpl::processChangedDirectories() {
    std::vector<HANDLE> changed;
    {
        AutoLock<Lock> guard(lock);
        for (const auto& directory : directories) {
            HANDLE handle = directory.second.handle;
            // A lost directory is taken on every pass because its notification no longer signals,
            // letting updateAndNotifyDirectory try to watch it again.
            if (directory.second.lost || WaitForSingleObject(handle, 0) == WAIT_OBJECT_0) {
                changed.push_back(handle);
            }
        }
    }
    for (HANDLE handle : changed) {
        KREL_INTERNAL_DEBUG(RUN, L"Event handle signaled, processing changes for handle <0x%x>",
                            handleValue(handle));
        // Called without the lock held; a directory removed meanwhile is not found there by its
        // handle and is skipped.
        updateAndNotifyDirectory(handle);
    }
}

// Checked under the lock on each pass, so a directory watched again ends the 250 ms polling at the
// next wait.
bool FileWatcherImpl::hasLostDirectories() {
    AutoLock<Lock> guard(lock);
    for (const auto& directory : directories) {
        if (directory.second.lost) {
            return true;
        }
    }
    return false;
}

void FileWatcherImpl::updateAndNotifyDirectory(HANDLE handle) {
    KREL_TRACE_SCOPE(UPDATE);
    std::vector<Change> changes;
    {
        AutoLock<Lock> guard(lock);
        // A linear scan by handle, since the map is keyed by path.
        auto directory = directories.begin();
        while (directory != directories.end() && directory->second.handle != handle) {
            ++directory;
        }
        if (directory == directories.end()) {
            KREL_INTERNAL_DEBUG(UPDATE,
                                L"The specified directory <0x%x> is no longer being monitored.",
                                handleValue(handle));
            // The handle is only compared and traced here, never used, as its directory has left
            // the map.
            return;
        }
        // Drained before the files are read: a change made while they are read signals the
        // notification again.
        krel_platform::ChangedEntries changed;
        const BOOL rearmed = krel_platform::findNextChangeNotification(handle, changed);
        KREL_INTERNAL_TRACE(UPDATE, L"FindNextChangeNotification returned %d",
                            static_cast<int>(rearmed));
        // What changed while the directory was not watched has no name.
        changed.every = changed.every || directory->second.lost || rearmed == FALSE;
        // Example: a failed drain marks the directory lost and reads every file; on the next pass
        // lost is still set, so every file is read again even if the drain now succeeds, and then
        // lost is cleared.
        directory->second.lost = rearmed == FALSE;
        // Stamps are updated under the lock while the changes are gathered, so each change of a
        // file is reported once.
        findChanges(directory->first, directory->second, changed, changes);
    }
    // Listeners are called after the lock is released, each from the copy of the list taken into
    // its Change.
    for (const Change& change : changes) {
        KREL_INTERNAL_TRACE(UPDATE, L"Notifying listeners.");
        notifyListeners(change);
    }
}

void FileWatcherImpl::forgetFile(DirectoryInfo& directory, const std::wstring& fileKey) {
    // Several keys may share a name, so only the pair holding this exact key is erased, and only
    // the first one found.
    auto named = directory.keysByName.equal_range(File(fileKey).getName());
    for (auto key = named.first; key != named.second; ++key) {
        if (key->second == fileKey) {
            directory.keysByName.erase(key);
            return;
        }
    }
}

void FileWatcherImpl::findChanges(const std::wstring& directoryKey, DirectoryInfo& directory,
                                  const krel_platform::ChangedEntries& changed,
                                  std::vector<Change>& changes) {
    // When the drain cannot name entries, every watched file is read; otherwise each name leads
    // through keysByName to the files with that name, and unwatched names find nothing.
    if (changed.every) {
        for (auto& entry : directory.files) {
            findChanges(directoryKey, entry.first, entry.second, changes);
        }
        return;
    }
    for (const std::wstring& name : changed.names) {
        auto named = directory.keysByName.equal_range(name);
        for (auto key = named.first; key != named.second; ++key) {
            auto entry = directory.files.find(key->second);
            if (entry != directory.files.end()) {
                findChanges(directoryKey, entry->first, entry->second, changes);
            }
        }
    }
}

void FileWatcherImpl::findChanges(const std::wstring& directoryKey, const std::wstring& fileKey,
                                  FileInfo& info, std::vector<Change>& changes) {
    // Example: the file existed and still does, with new content and a new mode: two Change
    // records, content first, then mode; a file missing before and now yields none.
    krel_platform::FileStamp now;
    const bool exists = krel_platform::readFileStamp(fileKey, now);
    std::vector<Handler> handlers;
    if (!info.exists && exists) {
        handlers.push_back(&IFileListener::onFileCreated);
    } else if (info.exists && !exists) {
        handlers.push_back(&IFileListener::onFileDeleted);
    } else if (exists) {
        if (now.contentDiffers(info.stamp)) {
            handlers.push_back(&IFileListener::onFileContentChange);
        }
        if (now.modeDiffers(info.stamp)) {
            handlers.push_back(&IFileListener::onFileModeChange);
        }
    }
    info.exists = exists;
    if (exists) {
        // The stamp is only replaced while the file exists, keeping the last known status during
        // its absence.
        info.stamp = now;
    }
    for (Handler handler : handlers) {
        // Each Change copies the listener list as it is now; beginCall rechecks each listener
        // before it is called.
        changes.push_back(Change{directoryKey, fileKey, info.file, info.listeners, handler});
    }
}

void FileWatcherImpl::notifyListeners(const Change& change) {
    for (const auto& listener : change.listeners) {
        // Skips a listener removed since the change was collected, and every listener once the
        // file or directory is forgotten.
        if (!beginCall(change, listener.get())) {
            continue;
        }
        // Made only after beginCall succeeded, so endCall clears calling even if the call unwinds
        // past callGuarded.
        CallScope scope(*this);
        callGuarded(*listener, change.handler, change.file);
    }
}

bool FileWatcherImpl::beginCall(const Change& change, const IFileListener* listener) {
    AutoLock<Lock> guard(lock);
    auto directory = directories.find(change.directoryKey);
    if (directory == directories.end()) {
        return false;
    }
    auto entry = directory->second.files.find(change.fileKey);
    if (entry == directory->second.files.end()) {
        return false;
    }
    const ListenerList& listeners = entry->second.listeners;
    auto found = std::find_if(listeners.begin(), listeners.end(),
                              [listener](const boost::shared_ptr<IFileListener>& registered) {
                                  return registered.get() == listener;
                              });
    if (found == listeners.end()) {
        return false;
    }
    // calling is set while lock is still held, so a removeListener that takes the lock afterwards
    // either finds this call marked or has already dropped the listener first.
    std::lock_guard<std::mutex> callGuard(callMutex);
    calling = listener;
    return true;
}

void FileWatcherImpl::endCall() {
    std::lock_guard<std::mutex> callGuard(callMutex);
    // Wakes every waiting remover; each rechecks whether its own listener is still the one being
    // called.
    calling = nullptr;
    callEnded.notify_all();
}

void FileWatcherImpl::waitForCallsTo(const IFileListener* listener) {
    // On the watcher thread, that is from inside a listener, the call in progress is the caller's
    // own, so waiting for calling to change would never end.
    if (listener == nullptr || watcherThreadId.load() == Thread::getCurrentThreadId()) {
        return;
    }
    std::unique_lock<std::mutex> callGuard(callMutex);
    // Returns at once if that listener is not being called now.
    callEnded.wait(callGuard, [this, listener] { return calling != listener; });
}

// A listener's exception is traced and goes no further: the thread serves every other
// listener, and this one stays registered.
void FileWatcherImpl::callGuarded(IFileListener& listener, Handler handler, const File& file) {
    // The first lambda gives the text naming the watched file for the trace; the second makes the
    // call through the member pointer.
    krel_std_internal::callGuarded(
        L"krel_std_internal::FileWatcherImpl::notifyListeners",
        [&file] { return L"Listener for <" + file.getPath() + L">"; },
        [&] { (listener.*handler)(file); });
}

} // namespace krel_std_internal
