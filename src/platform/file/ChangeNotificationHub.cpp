/*
 * Owns the one inotify descriptor shared by every ChangeNotification. It keeps a map from watch
 * descriptor to the notifications sharing that watch, and the list of ChangeActivity objects. The
 * descriptor is created lazily. pump drains it without blocking and hands each event to dispatch.
 * A queue overflow marks every notification; a loss event removes the watch and marks its owners
 * lost; any other event goes to the owners whose filter accepts it. Each signal also sets every
 * activity, so a thread waiting on an activity learns that some notification fired.
 */
#include "platform/file/ChangeNotificationHub.h"

#include <algorithm>
#include <cerrno>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/NativePath.h"
#include "platform/WinError.h"
#include "platform/file/ChangeNotification.h"

namespace krel_platform {

namespace {

// Events that end a watch: its directory was deleted, moved, or its file system unmounted.
const uint32_t LOSS_EVENTS = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED;

// The Windows error for a watch that inotify refused.
DWORD watchError(int error, const std::string& path) {
    struct stat status;
    switch (error) {
    case ENOTDIR:
        // IN_ONLYDIR makes a non-directory fail with ENOTDIR; stat tells an existing non-directory
        // (ERROR_DIRECTORY) from a missing path component.
        return stat(path.c_str(), &status) == 0 ? ERROR_DIRECTORY : ERROR_PATH_NOT_FOUND;
    case ENOSPC:
        // The per-user limit of watches.
        return ERROR_TOO_MANY_OPEN_FILES;
    default:
        return fileErrorFromErrno(error);
    }
}

} // namespace

ChangeNotificationHub& ChangeNotificationHub::instance() {
    // Allocated once and never destroyed, so the hub outlives every object that refers to it.
    static ChangeNotificationHub& hub = *new ChangeNotificationHub;
    return hub;
}

int ChangeNotificationHub::descriptor() {
    if (inotifyDescriptor < 0) {
        // On failure the descriptor stays -1 and creation is tried again on the next call; attach
        // reads errno from that attempt.
        inotifyDescriptor = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    }
    return inotifyDescriptor;
}

DWORD ChangeNotificationHub::attach(ChangeNotification& notification) {
    if (descriptor() < 0) {
        return fileErrorFromErrno(errno);
    }
    // Adding to the events keeps what other notifications of the same directory asked for.
    int watch = inotify_add_watch(inotifyDescriptor, notification.getPath().c_str(),
                                  notification.getEvents() | IN_DELETE_SELF | IN_MOVE_SELF |
                                      IN_ONLYDIR | IN_MASK_ADD);
    if (watch < 0) {
        return watchError(errno, notification.getPath());
    }
    notification.setWatch(watch);
    watches[watch].push_back(&notification);
    return ERROR_SUCCESS;
}

void ChangeNotificationHub::detach(ChangeNotification& notification) {
    // An unattached notification, with watch -1, is not in the map and needs nothing removed.
    auto entry = watches.find(notification.getWatch());
    if (entry == watches.end()) {
        return;
    }
    std::vector<ChangeNotification*>& owners = entry->second;
    owners.erase(std::remove(owners.begin(), owners.end(), &notification), owners.end());
    // The kernel watch is removed only when no notification shares it any longer.
    if (owners.empty()) {
        inotify_rm_watch(inotifyDescriptor, entry->first);
        watches.erase(entry);
    }
    notification.setWatch(-1);
}

void ChangeNotificationHub::addActivity(ChangeActivity& activity) {
    activities.push_back(&activity);
}

void ChangeNotificationHub::removeActivity(ChangeActivity& activity) {
    activities.erase(std::remove(activities.begin(), activities.end(), &activity),
                     activities.end());
}

void ChangeNotificationHub::pump() {
    if (inotifyDescriptor < 0) {
        return;
    }
    // The buffer is aligned for inotify_event so that the cast below is valid.
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        ssize_t length = read(inotifyDescriptor, buffer, sizeof buffer);
        // End of data (EAGAIN on the non-blocking descriptor) or any error other than EINTR ends
        // the pump.
        if (length <= 0) {
            if (length < 0 && errno == EINTR) {
                continue;
            }
            return;
        }
        for (ssize_t offset = 0; offset < length;) {
            const inotify_event* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            dispatch(event->wd, event->mask, event->len > 0 ? event->name : "");
            // Each record is the header plus len bytes of padded name; for example, len 16
            // advances sizeof(inotify_event)+16 bytes.
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

void ChangeNotificationHub::dispatch(int watch, uint32_t mask, const char* name) {
    // An overflow carries a watch of -1, so it is handled before any map lookup.
    if (mask & IN_Q_OVERFLOW) {
        // Events were dropped: every directory may have changed.
        for (auto& entry : watches) {
            for (ChangeNotification* notification : entry.second) {
                notification->noteEveryEntry();
                signal(*notification);
            }
        }
        return;
    }
    if (mask & LOSS_EVENTS) {
        // IN_IGNORED means the kernel has already dropped the watch, so only the other loss events
        // remove it. The IN_IGNORED that follows such a removal then finds no entry and does
        // nothing.
        loseWatch(watch, (mask & IN_IGNORED) == 0);
        return;
    }
    auto entry = watches.find(watch);
    if (entry == watches.end()) {
        return;
    }
    for (ChangeNotification* notification : entry->second) {
        if (notification->accepts(mask)) {
            notification->noteEntry(name);
            signal(*notification);
        }
    }
}

void ChangeNotificationHub::loseWatch(int watch, bool removeFromKernel) {
    auto entry = watches.find(watch);
    if (entry == watches.end()) {
        return;
    }
    std::vector<ChangeNotification*> owners;
    // The owners are moved out and the entry erased before markLost, which resets each owner's
    // watch to -1.
    owners.swap(entry->second);
    watches.erase(entry);
    if (removeFromKernel) {
        inotify_rm_watch(inotifyDescriptor, watch);
    }
    for (ChangeNotification* notification : owners) {
        notification->markLost();
    }
    for (ChangeActivity* activity : activities) {
        activity->signal();
    }
}

void ChangeNotificationHub::signal(ChangeNotification& notification) {
    notification.signal();
    // Activities are set on every signal, even when the notification was already pending.
    for (ChangeActivity* activity : activities) {
        activity->signal();
    }
}

} // namespace krel_platform
