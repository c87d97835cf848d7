// Syncs that a caller needs made soon but need not wait for.
//
// A file replaced by a rename whose bytes were written out to the device first is whole after a
// crash, old or new, whenever the rename reaches the disk; the syncs that make the new file and
// its directory entry durable only shorten the time in which a crash brings the old file back.
// A caller on a hot path (a log call that rolls over) leaves them to one thread of the process,
// which makes them in the order asked for, each path once however often it was asked for
// meanwhile. Syncs still pending when the process ends are left to the file system's own
// write-back.
#pragma once

#include <functional>
#include <string>

namespace krel_platform {

class BackgroundSync {
public:
    // Called by the syncing thread with each path once it is synced.
    using Observer = std::function<void(const std::string& path)>;

    // Asks for the file, then its directory, to be synced; returns at once. The thread is started
    // on the first request of a process (in a child made by fork, on its first request there);
    // when it cannot be started the syncs are made before the call returns.
    static void request(const std::string& file, const std::string& directory);

    // Waits until no sync is pending or running, or until the timeout has passed; true when none
    // is.
    static bool waitIdle(unsigned int timeoutMilliseconds);

    // Tests watch what the thread syncs; an empty observer ends the watch.
    static void setObserver(Observer observer);
};

} // namespace krel_platform
