#include "platform/base/UserRuntimeDirectory.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/base/UnixChannel.h"

namespace krel_platform {

namespace {

const char SUBDIRECTORY[] = "/krelstd";
const char ROOT_DIRECTORY[] = "/run/krelstd";
const char USER_SESSION_PREFIX[] = "/run/user/";
const char CACHE_SUBDIRECTORY[] = "/krelstd/events";
const char FALLBACK_PREFIX[] = "/tmp/krelstd-";

// Whether an existing entry is a directory of the effective user closed to everyone else;
// otherwise false, errno EACCES or ENOTDIR. With create, a missing one is made first.
bool isPrivateDirectory(const std::string& path, bool create = false) {
    const int directory = openPrivateDirectory(path, geteuid(), create);
    if (directory < 0) {
        if (errno == EPERM) {
            errno = EACCES;
        } else if (errno == ELOOP) {
            errno = ENOTDIR;
        }
        return false;
    }
    close(directory);
    return true;
}

// "krelstd" in a session directory (absolute, private to the user), made private when missing;
// empty when the session directory is unusable.
std::string channelsInSession(const std::string& session) {
    const std::string directory = session + SUBDIRECTORY;
    if (session.empty() || session[0] != '/' || !isPrivateDirectory(session) ||
        !ensurePrivateDirectory(directory)) {
        return std::string();
    }
    return directory;
}

std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : std::string();
}

// The home directory of the effective user from the account database (HOME may be unset).
std::string accountHome() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || found->pw_dir == nullptr) {
        return std::string();
    }
    return found->pw_dir;
}

// $XDG_CACHE_HOME, else ".cache" in the home directory; empty when neither is known.
std::string cacheDirectory() {
    const std::string cache = environmentValue("XDG_CACHE_HOME");
    if (!cache.empty() && cache[0] == '/') {
        return cache;
    }
    std::string home = environmentValue("HOME");
    if (home.empty() || home[0] != '/') {
        home = accountHome();
    }
    return home.empty() || home[0] != '/' ? std::string() : home + "/.cache";
}

// Whether a failure to lock a file says that the file system cannot lock files at all, as some
// network and user-space file systems do.
bool refusesLocks(int error) {
    return error == ENOLCK || error == EINVAL || error == EOPNOTSUPP || error == ENOSYS;
}

// Whether the directory's file system keeps open-file-description locks, which named events
// need. A failure that says nothing about the file system (no descriptor left, say) counts as
// yes: creating the event then reports it.
bool holdsFileLocks(const std::string& directory) {
    const std::string probe = directory + "/probe-" + std::to_string(getpid());
    const int descriptor =
        open(probe.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    if (descriptor < 0) {
        return true;
    }
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    const int error = fcntl(descriptor, F_OFD_SETLK, &lock) == 0 ? 0 : errno;
    unlink(probe.c_str());
    close(descriptor);
    return !refusesLocks(error);
}

// "krelstd/events" in the user's cache directory, made private when missing; empty when it
// cannot be made there or its file system cannot lock files. A directory found there has passed
// that check when it was made.
std::string channelsInCache() {
    const std::string cache = cacheDirectory();
    const std::string directory = cache + CACHE_SUBDIRECTORY;
    if (cache.empty()) {
        return std::string();
    }
    if (isPrivateDirectory(directory)) {
        return directory;
    }
    if (errno != ENOENT) {
        return std::string();
    }
    if (mkdir(cache.c_str(), S_IRWXU) == 0) {
        (void)!chmod(cache.c_str(), S_IRWXU);
    }
    if (!ensurePrivateDirectory(cache + SUBDIRECTORY) || !ensurePrivateDirectory(directory)) {
        return std::string();
    }
    if (!holdsFileLocks(directory)) {
        rmdir(directory.c_str());
        return std::string();
    }
    return directory;
}

// A directory under /run that only this user (root: nobody else) can have made.
std::string channelsInRun() {
    if (geteuid() == 0) {
        return ensurePrivateDirectory(ROOT_DIRECTORY) ? ROOT_DIRECTORY : std::string();
    }
    return channelsInSession(USER_SESSION_PREFIX + std::to_string(geteuid()));
}

// "krelstd" in $XDG_RUNTIME_DIR.
std::string channelsInSessionOfEnvironment() {
    return channelsInSession(environmentValue("XDG_RUNTIME_DIR"));
}

// "/tmp/krelstd-<effective uid>".
std::string channelsInTmp() {
    const std::string directory = FALLBACK_PREFIX + std::to_string(geteuid());
    return ensurePrivateDirectory(directory) ? directory : std::string();
}

bool isShortOfResources(int error) {
    return error == EMFILE || error == ENFILE || error == ENOMEM;
}

} // namespace

bool ensurePrivateDirectory(const std::string& path) {
    return isPrivateDirectory(path, true);
}

std::string userRuntimeDirectory() {
    typedef std::string (*Candidate)();
    for (Candidate candidate :
         {channelsInSessionOfEnvironment, channelsInRun, channelsInCache, channelsInTmp}) {
        errno = 0;
        const std::string directory = candidate();
        if (!directory.empty() || isShortOfResources(errno)) {
            return directory;
        }
    }
    return std::string();
}

} // namespace krel_platform
