/*
 * Implements the services' control channels in the machine hive's services directory, with side
 * files beside each socket named by the hashed service name: a channel lock, a start lock and a
 * kept final status. Each entry point opens the directory through openChannelDirectory, which
 * learns the hive owner, and then works relative to that descriptor with openat or unlinkat. The
 * listener takes the channel lock exclusively before it removes stale files and binds. Clients
 * probe that lock, connect to the socket, or read the status file the last instance left. Files
 * that root makes are handed to the hive owner.
 */
#include "platform/service/ServiceChannel.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wctype.h>

#include "platform/FileReplacement.h"
#include "platform/Utf16.h"
#include "platform/WinError.h"
#include "platform/WinReg.h"
#include "platform/base/Sha256.h"
#include "platform/base/UnixChannel.h"
#include "platform/sync/FileLockWait.h"
#include "platform/text/UnicodeLocale.h"

namespace krel_platform {

namespace {

// A client gives up on a service that does not take its connection within this time.
const int CONNECT_TIMEOUT_MILLISECONDS = 5000;
// Pending connections the listening socket queues before its service accepts them.
const int BACKLOG = 64;

// Suffixes on the hashed name: <hash>.lock, <hash>.start and <hash>.status sit beside the socket
// file <hash>.
const char CHANNEL_LOCK_SUFFIX[] = ".lock";
const char START_LOCK_SUFFIX[] = ".start";
const char FINAL_STATUS_SUFFIX[] = ".status";

// The account owning the machine hive's directory: the one account (besides root) whose
// services may serve channels.
bool machineHiveOwner(const std::string& hiveDirectory, uid_t& owner) {
    struct stat status {};
    if (stat(hiveDirectory.c_str(), &status) != 0) {
        return false;
    }
    owner = status.st_uid;
    return true;
}

std::string channelDirectoryPath() {
    return registryHiveDirectory(HKEY_LOCAL_MACHINE) + "/services";
}

// owner is filled with the hive directory's owner either way; -1 comes back when that directory
// cannot be stat'ed or the private directory cannot be opened (with create, made).
int openChannelDirectory(bool create, uid_t& owner) {
    const std::string hiveDirectory = registryHiveDirectory(HKEY_LOCAL_MACHINE);
    if (!machineHiveOwner(hiveDirectory, owner)) {
        return -1;
    }
    return openPrivateDirectory(channelDirectoryPath(), owner, create);
}

// Opens (with create, makes) a lock file of the channel directory; no link is followed, and
// one that root makes becomes the machine hive owner's.
int openLockFile(int directory, const std::string& fileName, uid_t owner, bool create) {
    const int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | (create ? O_CREAT : 0);
    const int descriptor = openat(directory, fileName.c_str(), flags, S_IRUSR | S_IWUSR);
    // Only a process running as root changes the owner, and never to root itself; the group stays
    // (gid -1), and a failed fchown is ignored.
    if (descriptor >= 0 && geteuid() == 0 && owner != 0) {
        (void)!fchown(descriptor, owner, static_cast<gid_t>(-1));
    }
    return descriptor;
}

} // namespace

std::string serviceChannelName(const std::wstring& serviceName) {
    // Upper-case folding through the Unicode locale before hashing, so "Spooler" and "SPOOLER"
    // share one channel name.
    std::wstring folded = serviceName;
    for (wchar_t& character : folded) {
        character =
            static_cast<wchar_t>(towupper_l(static_cast<wint_t>(character), unicodeLocale()));
    }
    return hashName(wideToUtf8(folded));
}

int connectServiceChannel(const std::wstring& serviceName, ServiceChannelState& state) {
    uid_t owner = 0;
    const int directory = openChannelDirectory(false, owner);
    if (directory < 0) {
        // A missing hive or services directory means no channel was ever made there, so the
        // service counts as absent.
        state = errno == ENOENT ? ServiceChannelState::absent : ServiceChannelState::unreachable;
        return -1;
    }
    const int connection = connectToOwner(entryPath(directory, serviceChannelName(serviceName)),
                                          SOCK_SEQPACKET, owner, CONNECT_TIMEOUT_MILLISECONDS);
    // errno is saved before close, which could overwrite it.
    const int error = errno;
    ::close(directory);
    // Each errno of the connection maps to one state; any errno not listed counts as unreachable.
    if (connection >= 0) {
        state = ServiceChannelState::connected;
    } else if (error == ENOENT) {
        state = ServiceChannelState::absent;
    } else if (error == ECONNREFUSED) {
        state = ServiceChannelState::abandoned;
    } else if (error == EPERM) {
        state = ServiceChannelState::foreign;
    } else if (error == EAGAIN || error == EWOULDBLOCK) {
        state = ServiceChannelState::busy;
    } else {
        state = ServiceChannelState::unreachable;
    }
    return connection;
}

int lockServiceStart(const std::wstring& serviceName, int timeoutMilliseconds) {
    // The deadline is fixed before the directory and the file are opened, so their time counts
    // against the timeout.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    uid_t owner = 0;
    const int directory = openChannelDirectory(true, owner);
    if (directory < 0) {
        return -1;
    }
    const int descriptor =
        openLockFile(directory, serviceChannelName(serviceName) + START_LOCK_SUFFIX, owner, true);
    // The open's errno is kept across the directory's close, so the caller sees why the lock file
    // could not be had.
    const int openError = errno;
    ::close(directory);
    if (descriptor < 0) {
        errno = openError;
        return -1;
    }
    // lockFileUntil's errno is restored after the descriptor's close.
    if (!lockFileUntil(descriptor, deadline)) {
        const int error = errno;
        ::close(descriptor);
        errno = error;
        return -1;
    }
    return descriptor;
}

bool serviceChannelHeld(const std::wstring& serviceName) {
    uid_t owner = 0;
    const int directory = openChannelDirectory(false, owner);
    if (directory < 0) {
        return false;
    }
    // Opened without create: with no lock file, no instance ever held the channel, and the answer
    // is false.
    const int descriptor = openLockFile(
        directory, serviceChannelName(serviceName) + CHANNEL_LOCK_SUFFIX, owner, false);
    ::close(directory);
    if (descriptor < 0) {
        return false;
    }
    // A shared lock is refused only while an instance holds the channel's exclusive one.
    const bool held = flock(descriptor, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(descriptor);
    return held;
}

bool readFinalServiceStatus(const std::wstring& serviceName, SERVICE_STATUS& status) {
    uid_t owner = 0;
    const int directory = openChannelDirectory(false, owner);
    if (directory < 0) {
        return false;
    }
    const std::string fileName = serviceChannelName(serviceName) + FINAL_STATUS_SUFFIX;
    // O_NOFOLLOW refuses a link left in the status file's place.
    const int descriptor = openat(directory, fileName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    ::close(directory);
    if (descriptor < 0) {
        return false;
    }
    SERVICE_STATUS kept{};
    const ssize_t got = read(descriptor, &kept, sizeof(kept));
    ::close(descriptor);
    // A short read, or a status other than SERVICE_STOPPED, leaves the caller's status untouched.
    if (got != static_cast<ssize_t>(sizeof(kept)) || kept.dwCurrentState != SERVICE_STOPPED) {
        return false;
    }
    status = kept;
    return true;
}

ServiceChannelListener::~ServiceChannelListener() {
    close();
}

DWORD ServiceChannelListener::open(const std::wstring& serviceName) {
    // Closing first lets the same listener be opened again without leaking its earlier
    // descriptors.
    close();
    directory = openChannelDirectory(true, owner);
    if (directory < 0) {
        return ERROR_ACCESS_DENIED;
    }
    directoryPath = channelDirectoryPath();
    name = serviceChannelName(serviceName);
    // The lock is created if missing; the non-blocking exclusive flock below decides which process
    // owns the channel, and it is let go only when this descriptor closes.
    lock = openLockFile(directory, name + CHANNEL_LOCK_SUFFIX, owner, true);
    if (lock < 0) {
        close();
        return ERROR_ACCESS_DENIED;
    }
    // A second instance fails here at once rather than waiting for the first to end.
    if (flock(lock, LOCK_EX | LOCK_NB) != 0) {
        close();
        return ERROR_SERVICE_ALREADY_RUNNING;
    }
    // Holding the lock, whatever socket file is left there belongs to an instance that ended,
    // and so does the status one kept.
    unlinkat(directory, name.c_str(), 0);
    unlinkat(directory, (name + FINAL_STATUS_SUFFIX).c_str(), 0);
    // Non-blocking, so accept returns instead of waiting when no client is queued.
    listener = listenAt(entryPath(directory, name), SOCK_SEQPACKET | SOCK_NONBLOCK, BACKLOG);
    if (listener < 0) {
        close();
        return ERROR_ACCESS_DENIED;
    }
    return ERROR_SUCCESS;
}

void ServiceChannelListener::keepFinalStatus(const SERVICE_STATUS& status) {
    // Without the channel lock nothing is written, so only the instance holding the channel keeps
    // a status.
    if (lock < 0) {
        return;
    }
    const std::string fileName = name + FINAL_STATUS_SUFFIX;
    FileReplacement replacement;
    // FileReplacement takes the file by its path under the directory; when any step fails, the
    // status is not handed to the hive owner.
    if (!replacement.begin(utf8ToWide(directoryPath + "/" + fileName), FileReplacement::Unlocked,
                           S_IRUSR | S_IWUSR) ||
        !replacement.write(&status, sizeof(status)) || !replacement.commit()) {
        return;
    }
    // As in openLockFile, a file that root made goes to the hive owner, without following a link.
    if (geteuid() == 0 && owner != 0) {
        (void)!fchownat(directory, fileName.c_str(), owner, static_cast<gid_t>(-1),
                        AT_SYMLINK_NOFOLLOW);
    }
}

void ServiceChannelListener::close() {
    // The socket file is removed while the lock is still held, so this can never remove a socket
    // that a newer instance bound after taking the lock.
    if (listener >= 0) {
        unlinkat(directory, name.c_str(), 0);
        ::close(listener);
        listener = -1;
    }
    if (lock >= 0) {
        ::close(lock);
        lock = -1;
    }
    if (directory >= 0) {
        ::close(directory);
        directory = -1;
    }
}

} // namespace krel_platform
