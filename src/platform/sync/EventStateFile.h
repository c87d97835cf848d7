// The state of a named event, kept where every process holding the name reads and changes it.
//
// Each name has a small file in the user's private event directory (see UserRuntimeDirectory.h),
// "event-<32 hex digits>.state" after the SHA-256 of the name's UTF-8 text, mapped shared by
// every process that holds a handle to the event. Its signalled flag is a process-shared futex
// word: a change is seen by every holder the moment it is made, and a holder that does not look
// for a while finds the latest state when it does. Each holder keeps a shared lock of the open
// file (an open-file-description lock, which the kernel drops when the process ends however it
// ends), so the event lives exactly as long as some process holds it: a process that finds no
// lock on the file starts the event afresh, and the last holder to close removes the file.
// Opening, starting afresh and removing happen under the directory's lock file, so two processes
// never both start the same name. No other account can reach a file in the directory; a file
// that is not the user's own private regular file is refused.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>

namespace krel_platform {

// The mapped content of a state file.
struct SharedEventState;

class EventStateFile {
public:
    // Opens the state of the name whose file is fileName in directory, starting the event with
    // the mode and state given when no process holds it (created set), else joining the one held
    // (created clear; its mode stays the holder's). Empty, errno set, when the directory's lock
    // cannot be had in a few seconds (ETIMEDOUT), a descriptor, memory or a thread is lacking
    // (EMFILE, ENFILE, ENOMEM, EAGAIN), the disk is full (ENOSPC, EDQUOT), or the file is not
    // usable (EACCES).
    static std::unique_ptr<EventStateFile> open(const std::string& directory,
                                                const std::string& fileName, bool manualReset,
                                                bool initialState, bool& created);
    EventStateFile(const EventStateFile&) = delete;
    EventStateFile& operator=(const EventStateFile&) = delete;
    // Lets go of this process's hold; the file goes when no other process holds it.
    ~EventStateFile();

    bool isManualReset() const { return manualReset; }
    bool isSignaled() const;
    // Signals the event and wakes every holder's watcher.
    void set();
    void reset();
    // Clears the signalled state, answering whether it was signalled: exactly one of several
    // takers in any processes gets a signal.
    bool take();
    // Sleeps until the state may no longer be seen (a spurious return is possible) or wakeAll.
    void awaitChange(bool seen) const;
    // Wakes every thread of every process sleeping in awaitChange.
    void wakeAll() const;

private:
    EventStateFile(int descriptor, SharedEventState* shared, std::string directory,
                   std::string path);

    int descriptor;
    SharedEventState* shared;
    bool manualReset;
    std::string directory;
    std::string path;
    // The process that opened the file.
    pid_t owner;
};

} // namespace krel_platform
