// One durability step shared by many file replacements.
//
// A FileReplacement committed on its own flushes its file, renames it over the target and syncs
// the directory: two syncs of its own, each waiting for the file system's journal. A series of
// replacements (every node file that an import rewrites) can instead join a pass: each one's
// bytes are written out to the device before its rename, as before, so a crash leaves every
// target whole, old or new; the syncs that make the files and renames durable are made once for
// the whole series, when the pass completes. The caller completes the pass before it reports the
// series done.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace krel_platform {

class SyncPass {
public:
    // Called by complete with the files and the directories it syncs.
    using Observer = std::function<void(const std::vector<std::string>& files,
                                        const std::vector<std::string>& directories)>;

    // Lets the replacements that the calling thread commits while it lives join the pass open on
    // the thread, if any. Scopes nest.
    class Deferral {
    public:
        Deferral();
        Deferral(const Deferral&) = delete;
        Deferral& operator=(const Deferral&) = delete;
        ~Deferral();

    private:
        bool outer;
    };

    // Opens the pass on the calling thread; a pass open before comes back when this one ends.
    SyncPass();
    SyncPass(const SyncPass&) = delete;
    SyncPass& operator=(const SyncPass&) = delete;
    // Completes what complete did not, its failures unreported, and closes the pass.
    ~SyncPass();

    // Syncs every file that joined and each distinct directory of them, a few at once on helper
    // threads that end before it returns; every one is tried even after a failure. A file removed
    // or replaced since it joined has nothing of this pass left to sync. False with the calling
    // thread's last Windows error set when a sync failed. The pass stays open, empty.
    bool complete();

    // Runs task(0) to task(count - 1), each once, a few at once on the calling thread and on
    // helper threads that end before it returns. The replacements that a task commits under a
    // Deferral join this pass, on whichever thread it runs. The task must not throw.
    void runShared(std::size_t count, const std::function<void(std::size_t)>& task);

    // The pass that a replacement committed now on the calling thread joins: the thread's open
    // pass while a Deferral lives on the thread, none otherwise.
    static SyncPass* joined();

    // Notes a file renamed in place whose file and directory entry the pass makes durable.
    void join(const std::string& file, const std::string& directory);

    // Takes over a descriptor of a file that a rename just unlinked, to close on the pass's
    // helper threads: the last close frees the file's blocks, which a file system mounted to
    // discard them does with a wait for the device, so the waits of many replacements overlap
    // there instead of each holding up the thread that renamed. Once RETIRED_LIMIT descriptors
    // are held, they are closed at once, so a long series holds few of the process's
    // descriptors.
    void retire(int descriptor);

    static constexpr std::size_t RETIRED_LIMIT = 64;

    // Tests watch what each completion syncs; an empty observer ends the watch.
    static void setObserver(Observer observer);

private:
    std::vector<std::string> files;
    std::vector<std::string> directories;
    std::vector<int> retired;
    // The files and directories joined, each synced once.
    std::set<std::string> known;
    // Guards the four above against the threads of runShared.
    std::mutex entriesLock;
    SyncPass* outer;
};

} // namespace krel_platform
