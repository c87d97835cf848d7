#include "platform/registry/RegistryDirectoryNotice.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/UserNotice.h"
#include "platform/Utf16.h"

namespace krel_platform {

namespace {

bool isDirectory(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Why the directory could not be made: the nearest existing entry above it is no directory,
// or the account may not make entries in it.
std::string whyNotMade(const std::string& directory) {
    std::string above = directory;
    struct stat status {};
    while (!above.empty() && stat(above.c_str(), &status) != 0) {
        const size_t slash = above.find_last_of('/');
        above = slash == std::string::npos ? std::string() : above.substr(0, slash);
    }
    if (above.empty()) {
        return "cannot be made";
    }
    if (!S_ISDIR(status.st_mode)) {
        return "cannot be made: " + above + " is not a directory";
    }
    return "cannot be made: permission denied in " + above;
}

} // namespace

void sayWhyHiveDirectoryIsUnusable(const std::string& directory, bool userHive,
                                   bool fromEnvironment) {
    const bool present = isDirectory(directory);
    if (present && access(directory.c_str(), W_OK) == 0) {
        return;
    }
    if (!userHive && !fromEnvironment && geteuid() != 0) {
        return;
    }
    const std::string problem = present ? "is not writable" : whyNotMade(directory);
    // The variable puts both hives in the one directory: one line tells of both.
    const std::string hive = fromEnvironment ? "its hives are"
                             : userHive      ? "the user's hive is"
                                             : "the machine's hive is";
    const std::string remedy =
        fromEnvironment ? " (the directory named by KREL_REGISTRY_DIR)"
                        : "; set KREL_REGISTRY_DIR to a directory this account may write";
    sayToUser(utf8ToWide("registry directory " + directory + " " + problem + "; " + hive +
                         " read-only" + remedy));
}

} // namespace krel_platform
