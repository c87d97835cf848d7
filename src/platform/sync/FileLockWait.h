// Waiting for the locks of a lock file with a deadline, blocked in the kernel.
#pragma once

#include <chrono>
#include <initializer_list>
#include <sys/types.h>

namespace krel_platform {

// A byte range of a file as fcntl locks it; a length of 0 reaches past the end of the file,
// however long it grows.
struct FileRange {
    off_t start;
    off_t length;
};

// Takes the exclusive open-file-description locks of the ranges of the file open at descriptor,
// one after the other: each at once when it is free, else blocked in the kernel (F_OFD_SETLKW)
// until its holder lets go or the deadline passes. A range taken stays held while the next one
// is waited for, so others that want it queue behind this caller. The locks go with the last
// close of the description, so a holder that dies lets the next one in. False with errno
// ETIMEDOUT at the deadline (with a deadline already passed, each range is tried once), or with
// the error of the lock; none of the ranges is then left locked.
bool lockRangesUntil(int descriptor, std::initializer_list<FileRange> ranges,
                     std::chrono::steady_clock::time_point deadline);

// lockRangesUntil for the whole file as one range.
bool lockFileUntil(int descriptor, std::chrono::steady_clock::time_point deadline);

// Gives back this description's lock of the range, if it holds one.
void unlockRange(int descriptor, FileRange range);

} // namespace krel_platform
