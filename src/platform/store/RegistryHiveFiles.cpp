/*
 * Opens the files of the shared stores so that a file a root process creates belongs to its
 * directory's account, narrows an over-wide writers' lock file, and turns the errno of a failed
 * open into a Windows status.
 */
#include "platform/store/RegistryHiveFiles.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FileReplacement.h"
#include "platform/WinError.h"

namespace krel_platform {

namespace {

// Gives a file just made the owner and group of its directory when the caller may.
void giveToDirectoryOwner(int descriptor, const std::string& path) {
    struct stat directory {};
    const std::string parent = std::filesystem::path(path).parent_path().string();
    // Only root may give a file away; a path with no directory part is taken as relative to the
    // current directory.
    if (geteuid() != 0 || stat(parent.empty() ? "." : parent.c_str(), &directory) != 0) {
        return;
    }
    if (fchown(descriptor, directory.st_uid, directory.st_gid) != 0) {
        // When the owner cannot change, the group alone is still given, since an owner of -1 is
        // left as it is.
        fchown(descriptor, static_cast<uid_t>(-1), directory.st_gid);
    }
}

} // namespace

LSTATUS statusOfSystemError(int error) {
    switch (error) {
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM:
    case EAGAIN:
        return ERROR_NO_SYSTEM_RESOURCES;
    case ENOSPC:
        return ERROR_DISK_FULL;
    case EACCES:
    case EPERM:
    case EROFS:
        return ERROR_ACCESS_DENIED;
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    default:
        return ERROR_REGISTRY_IO_FAILED;
    }
}

bool isWriteRefusal(int error) {
    return error == EACCES || error == EPERM || error == EROFS;
}

int openStoreFile(const std::string& path, mode_t mode) {
    // O_EXCL tells a file made by this call apart from one that already existed, so only a new
    // file is given away.
    const int created = openResolved(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (created >= 0) {
        giveToDirectoryOwner(created, path);
        return created;
    }
    return errno == EEXIST ? openResolved(path, O_RDWR | O_CLOEXEC, mode) : -1;
}

int openWritersFile(const std::string& path, mode_t mode) {
    const int descriptor = openStoreFile(path, mode);
    struct stat status {};
    if (descriptor < 0 || fstat(descriptor, &status) != 0) {
        // A failed fstat still returns the open descriptor, just without narrowing.
        return descriptor;
    }
    const bool mayNarrow = geteuid() == 0 || status.st_uid == geteuid();
    // Example: an existing 0666 file opened with mode 0600 has 0066 outside the mode, so it
    // becomes 0666 & 0600 = 0600; bits are only ever removed.
    if (S_ISREG(status.st_mode) && status.st_nlink == 1 && mayNarrow &&
        (status.st_mode & 07777 & ~mode) != 0) {
        fchmod(descriptor, status.st_mode & mode & 07777);
    }
    return descriptor;
}

} // namespace krel_platform
