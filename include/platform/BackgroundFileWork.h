// File work that a caller needs done soon but need not wait for.
//
// A file replaced by a rename whose bytes were written out to the device first is whole after a
// crash, old or new, whenever the rename reaches the disk; the syncs that make the new file and
// its directory entry durable only shorten the time in which a crash brings the old file back.
// And a removed file's name is gone once unlink returns; what follows, the release of a large
// file's pages and blocks, costs more than the removal and changes nothing anyone sees. A
// caller on a hot path (a log call that rolls over) leaves both to one thread of the process,
// which does them in the order asked for, each sync once however often it was asked for
// meanwhile. Syncs still pending when the process ends are left to the file system's own
// write-back; files still held are released as the process ends.
#pragma once

#include <functional>
#include <string>

namespace krel_platform {

class BackgroundFileWork {
public:
    // Called by the thread with each path once it is synced or its removed file released.
    using Observer = std::function<void(const std::string& path)>;

    // Asks for the file, then its directory, to be synced; returns at once. The thread is started
    // on the first request of a process (in a child made by fork, on its first request there);
    // when it cannot be started the work is done before the call returns.
    static void requestSync(const std::string& file, const std::string& directory);

    // Removes the regular file at the path (a link there is removed itself, as unlink does)
    // and leaves the release of its content to the thread, which closes the descriptor that
    // keeps it until then. A child made by fork meanwhile holds a copy of that descriptor, and
    // the content, until it ends. False with errno set when unlink fails; nothing is removed
    // then.
    static bool removeReleasingLater(const std::string& path);

    // Waits until no work is pending or running, or until the timeout has passed; true when none
    // is.
    static bool waitIdle(unsigned int timeoutMilliseconds);

    // Tests watch what the thread does; an empty observer ends the watch: once this returns, the
    // observer it replaced is not running and is not called again. The observer must not call
    // setObserver itself.
    static void setObserver(Observer observer);
};

} // namespace krel_platform
