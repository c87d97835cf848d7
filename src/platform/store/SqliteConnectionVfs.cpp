/*
 * Registers an SQLite file system layer over the default one that moves the index's three writer
 * locks onto open-file-description locks in a writers' lock file beside the database. Each file
 * SQLite opens goes through openFile, which places the default layer's file right after a
 * LayeredFile record. shmLock routes each lock request, passing slots from WRITER_LOCKS up
 * straight through. A shared request only probes the writers' file and goes on when that file
 * cannot be opened, while an exclusive one needs a write lock there plus the index's own lock
 * unless only readers hold it.
 */
#include "platform/store/SqliteConnectionVfs.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sqlite3.h>
#include <string>
#include <unistd.h>

#include "platform/FileReplacement.h"

namespace krel_platform {

namespace {

// The index's locks that only one writer holds: writing, emptying the log, rebuilding the index.
constexpr int WRITER_LOCKS = 3;
// Where those locks lie in the writers' lock file, clear of the bytes of SqliteWriteLock.
constexpr off_t WRITERS_FILE_BASE = 16;
// Where SQLite's default layer locks the index file's locks: after its 22 + 8 words of header.
constexpr off_t INDEX_LOCK_BASE = (22 + SQLITE_SHM_NLOCK) * 4;

// The name the layer is registered under and that sqlite3_open_v2 is given to select it.
const char* const VFS_NAME = "krel-writers";

// One open file: the default layer's file follows this structure in the same allocation.
struct LayeredFile {
    // First member, so the sqlite3_file pointer SQLite passes also points at this record.
    sqlite3_file methods;
    // Points just past this record, at the default layer's file that shares the allocation.
    sqlite3_file* real;
    // The database's path, kept by SQLite until the file is closed; null for other files.
    const char* database;
    // The writers' lock file, opened at the first writer lock taken; -1 until it is.
    int writers;
    // Which writer locks this connection holds on the index file itself.
    unsigned heldInIndex;
};

// A null name gives SQLite's default layer at the time of the call.
sqlite3_vfs* defaultVfs() {
    return sqlite3_vfs_find(nullptr);
}

LayeredFile& layered(sqlite3_file* file) {
    return *reinterpret_cast<LayeredFile*>(file);
}

sqlite3_file* real(sqlite3_file* file) {
    return layered(file).real;
}

const sqlite3_io_methods& realMethods(sqlite3_file* file) {
    return *real(file)->pMethods;
}

// The writers' lock file beside a database named "<name>.db": "<name>.lock". An open that
// failed is tried again at the next lock: descriptors may have run short for a moment.
bool openWriters(LayeredFile& file) {
    // Only the main database file gets a writers' file; a successful open is kept until closeFile.
    if (file.writers < 0 && file.database != nullptr) {
        const std::string database = file.database;
        const size_t length = database.size();
        // Example: /srv/system.db gives /srv/system.lock; a name not ending in .db, or just .db,
        // gets none and writers stays -1.
        if (length > 3 && database.compare(length - 3, 3, ".db") == 0) {
            // Without O_CREAT the file must already exist, so the mode 0 is never used.
            file.writers = openResolved(database.substr(0, length - 3) + ".lock",
                                        O_RDWR | O_CLOEXEC | O_NONBLOCK, 0);
        }
    }
    return file.writers >= 0;
}

bool lockRange(int descriptor, short type, off_t start, off_t length, int command) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = start;
    range.l_len = length;
    int result;
    do {
        result = fcntl(descriptor, command, &range);
    } while (result != 0 && errno == EINTR);
    // For F_OFD_SETLK, true when the lock was taken; for F_OFD_GETLK, true when a conflicting lock
    // exists, since the kernel rewrites l_type with that lock's type instead of F_UNLCK.
    // Interrupted calls are retried.
    return result == 0 && (command != F_OFD_GETLK || range.l_type != F_UNLCK);
}

bool lockWriters(LayeredFile& file, short type, int first, int end) {
    // Slot n sits at byte 16 + n, so slots 0 to 2 take bytes 16 to 18; F_OFD_SETLK fails at once
    // instead of waiting.
    return lockRange(file.writers, type, WRITERS_FILE_BASE + first, end - first, F_OFD_SETLK);
}

// Whether a connection that may write the index holds one of the locks on the index file: a
// write lock there conflicts with a read lock asked for.
bool indexWriteLocked(const LayeredFile& file, int first, int end) {
    const std::string index = std::string(file.database) + "-shm";
    const int descriptor = open(index.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    // The index is opened only for the probe and closed right after; one that cannot be opened
    // counts as write-locked, so the caller reports busy.
    if (descriptor < 0) {
        return true;
    }
    // Probes the default layer's lock bytes: slots 0 to 2 are bytes 120 to 122, as INDEX_LOCK_BASE
    // is (22 + 8) * 4.
    const bool locked =
        lockRange(descriptor, F_RDLCK, INDEX_LOCK_BASE + first, end - first, F_OFD_GETLK);
    close(descriptor);
    return locked;
}

unsigned maskOf(int first, int end) {
    // Bits first up to end - 1: first 1, end 3 gives 0b111 & ~0b001 = 0b110.
    return ((1u << end) - 1) & ~((1u << first) - 1);
}

// Takes the writer locks on the index file too, passing over readers' locks there.
int lockIndex(sqlite3_file* file, int first, int end) {
    LayeredFile& self = layered(file);
    // The whole range is asked for at once, so on failure none of it is held.
    const int result = realMethods(file).xShmLock(real(file), first, end - first,
                                                  SQLITE_SHM_LOCK | SQLITE_SHM_EXCLUSIVE);
    if (result == SQLITE_OK) {
        self.heldInIndex |= maskOf(first, end);
        return SQLITE_OK;
    }
    // A busy index with no write lock on it is held only by shared locks; the writer then goes on
    // without the index lock and records nothing, so unlockIndex leaves those slots alone.
    return result == SQLITE_BUSY && !indexWriteLocked(self, first, end) ? SQLITE_OK : result;
}

void unlockIndex(sqlite3_file* file, int first, int end) {
    LayeredFile& self = layered(file);
    // Only slots this connection took on the index are released, one at a time, since a grant may
    // have come without them.
    for (int lock = first; lock < end; ++lock) {
        if ((self.heldInIndex & (1u << lock)) != 0) {
            realMethods(file).xShmLock(real(file), lock, 1,
                                       SQLITE_SHM_UNLOCK | SQLITE_SHM_EXCLUSIVE);
            self.heldInIndex &= ~(1u << lock);
        }
    }
}

// Readers of the writer locks probe whether a writer is at work; one that cannot open the
// writers' lock file finds none.
int lockShared(sqlite3_file* file, int first, int end, int flags) {
    LayeredFile& self = layered(file);
    // Requests reaching here start below WRITER_LOCKS; writersEnd cuts the range down to the part
    // the writers' file covers.
    const int writersEnd = std::min(end, WRITER_LOCKS);
    // A reader that cannot open the writers' file skips the probe; one that can is refused while a
    // writer holds the range.
    if (openWriters(self) && !lockWriters(self, F_RDLCK, first, writersEnd)) {
        return SQLITE_BUSY;
    }
    // Slots from WRITER_LOCKS on keep the default layer's locking.
    const int result = end > WRITER_LOCKS ? realMethods(file).xShmLock(real(file), WRITER_LOCKS,
                                                                       end - WRITER_LOCKS, flags)
                                          : SQLITE_OK;
    // A failure there gives back the read lock just taken on the writers' file.
    if (result != SQLITE_OK && self.writers >= 0) {
        lockWriters(self, F_UNLCK, first, writersEnd);
    }
    return result;
}

int lockExclusive(sqlite3_file* file, int first, int end, int flags) {
    LayeredFile& self = layered(file);
    const int writersEnd = std::min(end, WRITER_LOCKS);
    // Unlike a reader, a writer without the writers' file is refused as busy, since its write lock
    // there is what keeps writers apart.
    if (!openWriters(self) || !lockWriters(self, F_WRLCK, first, writersEnd)) {
        return SQLITE_BUSY;
    }
    int result = SQLITE_OK;
    if (end > WRITER_LOCKS) {
        result = realMethods(file).xShmLock(real(file), WRITER_LOCKS, end - WRITER_LOCKS, flags);
    }
    // The order is writers' file, then slots above the writer locks, then the index; a failure at
    // the index undoes the upper slots and then the writers' lock, leaving nothing held.
    if (result == SQLITE_OK && (result = lockIndex(file, first, writersEnd)) != SQLITE_OK &&
        end > WRITER_LOCKS) {
        realMethods(file).xShmLock(real(file), WRITER_LOCKS, end - WRITER_LOCKS,
                                   SQLITE_SHM_UNLOCK | SQLITE_SHM_EXCLUSIVE);
    }
    if (result != SQLITE_OK) {
        lockWriters(self, F_UNLCK, first, writersEnd);
    }
    return result;
}

int shmLock(sqlite3_file* file, int offset, int count, int flags) {
    LayeredFile& self = layered(file);
    const int end = offset + count;
    // Slots from WRITER_LOCKS up, and files other than the main database, pass through unchanged.
    if (offset >= WRITER_LOCKS || self.database == nullptr) {
        return realMethods(file).xShmLock(real(file), offset, count, flags);
    }
    const int writersEnd = std::min(end, WRITER_LOCKS);
    // An unlock releases in the reverse of locking: upper slots, the index slots actually held,
    // then the writers' range.
    if ((flags & SQLITE_SHM_UNLOCK) != 0) {
        int result = SQLITE_OK;
        if (end > WRITER_LOCKS) {
            result =
                realMethods(file).xShmLock(real(file), WRITER_LOCKS, end - WRITER_LOCKS, flags);
        }
        unlockIndex(file, offset, writersEnd);
        if (self.writers >= 0) {
            lockWriters(self, F_UNLCK, offset, writersEnd);
        }
        return result;
    }
    // Any request without the shared flag is taken as exclusive.
    return (flags & SQLITE_SHM_SHARED) != 0 ? lockShared(file, offset, end, flags)
                                            : lockExclusive(file, offset, end, flags);
}

int closeFile(sqlite3_file* file) {
    LayeredFile& self = layered(file);
    // Closing the descriptor drops every OFD lock this file took on the writers' file.
    if (self.writers >= 0) {
        close(self.writers);
        self.writers = -1;
    }
    return realMethods(file).xClose(real(file));
}

// The other methods pass the call on to the default layer's file.
int readFile(sqlite3_file* f, void* b, int n, sqlite3_int64 o) {
    return realMethods(f).xRead(real(f), b, n, o);
}
int writeFile(sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
    return realMethods(f).xWrite(real(f), b, n, o);
}
int truncateFile(sqlite3_file* f, sqlite3_int64 size) {
    return realMethods(f).xTruncate(real(f), size);
}
int syncFile(sqlite3_file* f, int flags) {
    return realMethods(f).xSync(real(f), flags);
}
int fileSize(sqlite3_file* f, sqlite3_int64* size) {
    return realMethods(f).xFileSize(real(f), size);
}
int lockFile(sqlite3_file* f, int level) {
    return realMethods(f).xLock(real(f), level);
}
int unlockFile(sqlite3_file* f, int level) {
    return realMethods(f).xUnlock(real(f), level);
}
int checkReserved(sqlite3_file* f, int* out) {
    return realMethods(f).xCheckReservedLock(real(f), out);
}
int fileControl(sqlite3_file* f, int op, void* argument) {
    return realMethods(f).xFileControl(real(f), op, argument);
}
int sectorSize(sqlite3_file* f) {
    return realMethods(f).xSectorSize(real(f));
}
int deviceCharacteristics(sqlite3_file* f) {
    return realMethods(f).xDeviceCharacteristics(real(f));
}
int shmMap(sqlite3_file* f, int region, int size, int extend, void volatile** mapped) {
    return realMethods(f).xShmMap(real(f), region, size, extend, mapped);
}
void shmBarrier(sqlite3_file* f) {
    realMethods(f).xShmBarrier(real(f));
}
int shmUnmap(sqlite3_file* f, int deleteFlag) {
    return realMethods(f).xShmUnmap(real(f), deleteFlag);
}
int fetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** page) {
    return realMethods(f).xFetch(real(f), offset, amount, page);
}
int unfetch(sqlite3_file* f, sqlite3_int64 offset, void* page) {
    return realMethods(f).xUnfetch(real(f), offset, page);
}

// Version 3 so SQLite calls the shared-memory methods of version 2 and the fetch methods of
// version 3; the fields follow sqlite3_io_methods order.
const sqlite3_io_methods LAYERED_METHODS = {3,
                                            closeFile,
                                            readFile,
                                            writeFile,
                                            truncateFile,
                                            syncFile,
                                            fileSize,
                                            lockFile,
                                            unlockFile,
                                            checkReserved,
                                            fileControl,
                                            sectorSize,
                                            deviceCharacteristics,
                                            shmMap,
                                            shmLock,
                                            shmBarrier,
                                            shmUnmap,
                                            fetch,
                                            unfetch};

// The default layer's files have methods of version 3, as those of SQLite's Unix layer have;
// a file with fewer methods cannot be layered and is refused.
int openFile(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags,
             int* outFlags) {
    auto* base = static_cast<sqlite3_vfs*>(vfs->pAppData);
    LayeredFile& self = layered(file);
    // The default layer's file lives right after the record, in the szOsFile bytes writersFileVfs
    // asks for.
    self.real = reinterpret_cast<sqlite3_file*>(&self + 1);
    // SQLite keeps the main database's name alive until close, so the pointer may be kept.
    self.database = (flags & SQLITE_OPEN_MAIN_DB) != 0 ? name : nullptr;
    self.writers = -1;
    self.heldInIndex = 0;
    // Stays null until the real open succeeds, so a failed open leaves SQLite none of this layer's
    // methods to call.
    self.methods.pMethods = nullptr;
    const int result = base->xOpen(base, name, self.real, flags, outFlags);
    if (result == SQLITE_OK && self.real->pMethods != nullptr) {
        self.methods.pMethods = self.real->pMethods->iVersion >= 3 ? &LAYERED_METHODS : nullptr;
    }
    if (result == SQLITE_OK && self.methods.pMethods == nullptr && self.real->pMethods != nullptr) {
        // The real file is closed here because, with this layer's methods null, SQLite will not
        // close it.
        self.real->pMethods->xClose(self.real);
        return SQLITE_CANTOPEN;
    }
    return result;
}

// The layer below, stored in pAppData when the layer is registered.
sqlite3_vfs* base(sqlite3_vfs* vfs) {
    return static_cast<sqlite3_vfs*>(vfs->pAppData);
}
int deleteFile(sqlite3_vfs* v, const char* name, int syncDirectory) {
    return base(v)->xDelete(base(v), name, syncDirectory);
}
int accessFile(sqlite3_vfs* v, const char* name, int flags, int* out) {
    return base(v)->xAccess(base(v), name, flags, out);
}
int fullPathname(sqlite3_vfs* v, const char* name, int size, char* out) {
    return base(v)->xFullPathname(base(v), name, size, out);
}
void* dlOpen(sqlite3_vfs* v, const char* name) {
    return base(v)->xDlOpen(base(v), name);
}
void dlError(sqlite3_vfs* v, int size, char* message) {
    base(v)->xDlError(base(v), size, message);
}
void (*dlSym(sqlite3_vfs* v, void* library, const char* symbol))(void) {
    return base(v)->xDlSym(base(v), library, symbol);
}
void dlClose(sqlite3_vfs* v, void* library) {
    base(v)->xDlClose(base(v), library);
}
int randomness(sqlite3_vfs* v, int size, char* out) {
    return base(v)->xRandomness(base(v), size, out);
}
int sleepFor(sqlite3_vfs* v, int microseconds) {
    return base(v)->xSleep(base(v), microseconds);
}
int currentTime(sqlite3_vfs* v, double* now) {
    return base(v)->xCurrentTime(base(v), now);
}
int lastError(sqlite3_vfs* v, int size, char* message) {
    return base(v)->xGetLastError(base(v), size, message);
}
int currentTimeInt64(sqlite3_vfs* v, sqlite3_int64* now) {
    return base(v)->xCurrentTimeInt64(base(v), now);
}

} // namespace

const char* writersFileVfs() {
    static std::once_flag registered;
    // call_once registers the layer a single time even when connections open from several threads
    // at once.
    std::call_once(registered, [] {
        sqlite3_vfs* below = defaultVfs();
        // Static because SQLite keeps the registered pointer for as long as the layer stays
        // registered.
        static sqlite3_vfs layer{};
        // Version 2 carries xCurrentTimeInt64 but none of the system-call overrides.
        layer.iVersion = 2;
        // Each file needs room for the LayeredFile record and the default layer's file after it.
        layer.szOsFile = static_cast<int>(sizeof(LayeredFile)) + below->szOsFile;
        layer.mxPathname = below->mxPathname;
        layer.zName = VFS_NAME;
        layer.pAppData = below;
        layer.xOpen = openFile;
        layer.xDelete = deleteFile;
        layer.xAccess = accessFile;
        layer.xFullPathname = fullPathname;
        layer.xDlOpen = dlOpen;
        layer.xDlError = dlError;
        layer.xDlSym = dlSym;
        layer.xDlClose = dlClose;
        layer.xRandomness = randomness;
        layer.xSleep = sleepFor;
        layer.xCurrentTime = currentTime;
        layer.xGetLastError = lastError;
        layer.xCurrentTimeInt64 = currentTimeInt64;
        // Not made the default, so only opens that name the layer use it.
        sqlite3_vfs_register(&layer, 0);
    });
    return VFS_NAME;
}

} // namespace krel_platform
