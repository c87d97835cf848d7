/*
 * Models Windows directory change notifications on inotify. A ChangeNotification turns Windows
 * filter bits into inotify events and is attached to a watch through the shared hub. As the hub
 * dispatches events, the notification gathers changed entry names and a pending flag, and rearm
 * drains both and attaches a lost watch again. A ChangeActivity is an auto-reset flag that the hub
 * sets whenever any notification is signalled. Constructors and destructors take
 * kernelStateMutex() themselves for the hub's lists; every other operation relies on the caller
 * holding it.
 */
#include "platform/file/ChangeNotification.h"

#include <algorithm>
#include <mutex>
#include <sys/inotify.h>

#include "platform/WinChangeNotify.h"
#include "platform/file/ChangeNotificationHub.h"

namespace krel_platform {

namespace {

// Events that add or remove a name; a rename inside the directory gives both IN_MOVED_FROM and
// IN_MOVED_TO.
const uint32_t NAME_EVENTS = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
const uint32_t WRITE_EVENTS = IN_MODIFY | IN_CLOSE_WRITE;
const uint32_t KNOWN_FILTER_BITS = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                                   FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_SIZE |
                                   FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_LAST_ACCESS |
                                   FILE_NOTIFY_CHANGE_CREATION | FILE_NOTIFY_CHANGE_SECURITY;

} // namespace

void WaiterList::remove(WaitContext& context) {
    // Erase-remove drops every occurrence of the context, not just the first.
    waiters.erase(std::remove(waiters.begin(), waiters.end(), &context), waiters.end());
}

void WaiterList::wakeAll() const {
    for (const WaitContext* waiter : waiters) {
        waiter->wake();
    }
}

// A watch of -1 means not attached; the first rearm attaches it, because rearm attaches whenever
// the watch is below 0.
ChangeNotification::ChangeNotification(const std::string& path, uint32_t filter)
    : path(path), filter(filter), events(eventsForFilter(filter)), watch(-1), pending(false),
      everyEntryChanged(false) {}

ChangeNotification::~ChangeNotification() {
    std::lock_guard<std::mutex> guard(kernelStateMutex());
    ChangeNotificationHub::instance().detach(*this);
}

uint32_t ChangeNotification::eventsForFilter(uint32_t filter) {
    // Any unknown bit rejects the whole filter, even when known bits are also set.
    if (filter == 0 || (filter & ~KNOWN_FILTER_BITS) != 0) {
        return 0;
    }
    uint32_t events = 0;
    // For example, FILE_NAME|LAST_WRITE gives NAME_EVENTS|IN_MODIFY|IN_CLOSE_WRITE.
    if (filter & (FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME)) {
        events |= NAME_EVENTS;
    }
    if (filter & (FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_CREATION |
                  FILE_NOTIFY_CHANGE_SECURITY)) {
        events |= IN_ATTRIB;
    }
    if (filter & (FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE)) {
        events |= WRITE_EVENTS;
    }
    if (filter & FILE_NOTIFY_CHANGE_LAST_ACCESS) {
        events |= IN_ACCESS;
    }
    return events;
}

int ChangeNotification::waitDescriptor() const {
    return ChangeNotificationHub::instance().descriptor();
}

// Reading the shared descriptor here lets any waiting thread move events on, so no thread of
// the stand-in is needed for it.
bool ChangeNotification::isSignaledFor(DWORD) const {
    // The pump may signal this very object before pending is read.
    ChangeNotificationHub::instance().pump();
    return pending;
}

// A name event passes the file-name or the directory-name bit according to the kind of the
// entry named; every other event passes when the filter selects it.
bool ChangeNotification::accepts(uint32_t mask) const {
    if (mask & NAME_EVENTS) {
        // For example, IN_CREATE|IN_ISDIR under a filter of FILE_NAME alone is rejected, even
        // though events includes NAME_EVENTS.
        uint32_t nameBit =
            (mask & IN_ISDIR) ? FILE_NOTIFY_CHANGE_DIR_NAME : FILE_NOTIFY_CHANGE_FILE_NAME;
        return (filter & nameBit) != 0;
    }
    return (mask & events) != 0;
}

void ChangeNotification::signal() {
    // Only the change from not pending to pending wakes waiters; further events while pending only
    // add names.
    if (!pending) {
        pending = true;
        waiters.wakeAll();
    }
}

void ChangeNotification::noteEntry(const char* name) {
    if (everyEntryChanged) {
        return;
    }
    // The directory itself ("") cannot be listed as an entry. Once 4096 names are held, any
    // further event, even for a name already held, turns into every entry.
    if (*name == '\0' || changedNames.size() >= MAX_NAMES) {
        noteEveryEntry();
    } else {
        changedNames.insert(name);
    }
}

void ChangeNotification::noteEveryEntry() {
    everyEntryChanged = true;
    // The names are dropped because they no longer tell all that changed.
    changedNames.clear();
}

// Whatever happened while the directory was not watched has no name.
void ChangeNotification::markLost() {
    // A watch of -1 makes the next rearm attach again.
    watch = -1;
    noteEveryEntry();
    signal();
}

DWORD ChangeNotification::rearm() {
    std::set<std::string> names;
    bool every;
    return rearm(names, every);
}

DWORD ChangeNotification::rearm(std::set<std::string>& names, bool& every) {
    ChangeNotificationHub& hub = ChangeNotificationHub::instance();
    // Pumping first puts events the kernel already queued into this drain.
    hub.pump();
    pending = false;
    // The swap hands the names over; whatever the caller's set held is then discarded.
    names.swap(changedNames);
    changedNames.clear();
    every = everyEntryChanged;
    everyEntryChanged = false;
    const DWORD error = watch < 0 ? hub.attach(*this) : ERROR_SUCCESS;
    // Still lost: what happens until it is watched again will have no name either.
    if (error != ERROR_SUCCESS) {
        noteEveryEntry();
    }
    return error;
}

// Registering with the hub makes every later notification signal set this flag.
ChangeActivity::ChangeActivity() : active(false) {
    std::lock_guard<std::mutex> guard(kernelStateMutex());
    ChangeNotificationHub::instance().addActivity(*this);
}

ChangeActivity::~ChangeActivity() {
    std::lock_guard<std::mutex> guard(kernelStateMutex());
    ChangeNotificationHub::instance().removeActivity(*this);
}

int ChangeActivity::waitDescriptor() const {
    return ChangeNotificationHub::instance().descriptor();
}

bool ChangeActivity::isSignaledFor(DWORD) const {
    ChangeNotificationHub::instance().pump();
    return active;
}

void ChangeActivity::signal() {
    if (!active) {
        active = true;
        waiters.wakeAll();
    }
}

} // namespace krel_platform
