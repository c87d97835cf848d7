// A reader of another account that holds share locks for reading on files, as any account that
// may read them can: a forked child that becomes nobody and keeps a read lock (an
// open-file-description lock, as a reader's CreateFileW takes, and a shared flock) on each
// file, taking one on the file now at each path again whenever a writer has replaced it, until
// the holder is released.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "support/HelperProcess.h"

namespace krel_test {

class ReadLockHolder {
public:
    // Starts the holder on the files; ready() tells when it holds a lock on each.
    explicit ReadLockHolder(const std::vector<std::string>& files)
        : paths(files), child([this] { return hold(); }, asNobody()) {}

    // Releases the holder and waits for it to end.
    ~ReadLockHolder() { child.finish(); }

    // Whether the holder, as nobody, holds a read lock on every file (waits for it to say so).
    bool ready() { return child.nextLine() == "y"; }

private:
    // One file as the child holds it: the path, and the descriptor and inode of the file that
    // it locked there last.
    struct Held {
        const char* path;
        int descriptor = -1;
        ino_t inode = 0;
    };

    static HelperOptions asNobody() {
        HelperOptions options;
        options.asNobody = true;
        return options;
    }

    // In the child, as nobody: locks every file and tells so, then keeps a lock on the file at
    // each path until its standard input ends.
    int hold() {
        std::vector<Held> held;
        for (const std::string& path : paths) {
            held.push_back(Held{path.c_str()});
        }
        bool all = true;
        for (Held& file : held) {
            all = lockCurrent(file) && all;
        }
        if (!HelperProcess::tell(all ? "y" : "n") || !all) {
            return 1;
        }
        pollfd released{STDIN_FILENO, POLLIN, 0};
        while (poll(&released, 1, 1) == 0) {
            for (Held& file : held) {
                lockCurrent(file);
            }
        }
        return 0;
    }

    // Takes a read lock on the file at the path when it is not the one locked last, and keeps
    // its descriptor open, and with it the lock.
    static bool lockCurrent(Held& file) {
        struct stat status {};
        if (stat(file.path, &status) != 0) {
            return false;
        }
        if (status.st_ino == file.inode) {
            return true;
        }
        const int descriptor = open(file.path, O_RDONLY | O_CLOEXEC);
        if (descriptor < 0) {
            return false;
        }
        struct flock lock {};
        lock.l_type = F_RDLCK;
        lock.l_whence = SEEK_SET;
        if (fcntl(descriptor, F_OFD_SETLK, &lock) != 0 ||
            flock(descriptor, LOCK_SH | LOCK_NB) != 0 || fstat(descriptor, &status) != 0) {
            close(descriptor);
            return false;
        }
        if (file.descriptor >= 0) {
            close(file.descriptor);
        }
        file.descriptor = descriptor;
        file.inode = status.st_ino;
        return true;
    }

    const std::vector<std::string> paths;
    HelperProcess child;
};

} // namespace krel_test
