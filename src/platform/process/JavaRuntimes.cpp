/*
 * Finds installed Java runtimes on a POSIX file system and describes where it looked.
 * candidateHomes lists possible homes in search order: JAVA_HOME, the home of java on PATH, then
 * every entry under /usr/lib/jvm, or, while a test override is active, only the entries under the
 * test's directories. findInstalledJavaRuntimes resolves each to its real path, skips duplicates,
 * keeps those with a JAVA_VERSION line in release and a readable lib/server/libjvm.so, then sorts
 * them by version. The override state is shared, under a mutex, by the searches, the description
 * and the test hooks.
 */
#include "platform/JavaRuntimes.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <limits.h>
#include <memory>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Utf16.h"
#include "platform/process/JavaRuntimeSearchForTesting.h"
#include "platform/registry/RegistryName.h"

namespace krel_platform {

namespace {

const char* const SYSTEM_JAVA_DIRECTORY = "/usr/lib/jvm";
const char* const RELEASE_FILE_NAME = "/release";
const char* const RUNTIME_LIBRARY_NAME = "/lib/server/libjvm.so";
const std::string VERSION_KEY = "JAVA_VERSION=";

// The directories a test asked for; none set means the machine's own places. Never destroyed:
// a thread may search while the process exits.
struct SearchOverride {
    // Guards both fields; readers copy them out under the lock and do the search without holding
    // it.
    std::mutex mutex;
    bool active = false;
    std::vector<std::string> directories;
};

SearchOverride& searchOverride() {
    static SearchOverride& state = *new SearchOverride;
    return state;
}

// The real path of an existing directory or file; empty when it cannot be resolved.
std::string realPath(const std::string& path) {
    // realpath with a null buffer allocates the result, which free releases when resolved goes out
    // of scope.
    std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr),
                                                         &std::free);
    return resolved ? std::string(resolved.get()) : std::string();
}

std::string parentOf(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) {
        return std::string();
    }
    // Example: /opt/jdk/bin/java gives /opt/jdk/bin; /java gives /.
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

bool isReadableFile(const std::string& path) {
    struct stat status;
    // Directories and missing paths fail the stat or S_ISREG check; access then checks read
    // permission for the real user.
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           access(path.c_str(), R_OK) == 0;
}

// The names of a directory's entries (without "." and ".."), sorted; none when it cannot be
// read.
std::vector<std::string> entriesOf(const std::string& directory) {
    std::vector<std::string> names;
    DIR* stream = opendir(directory.c_str());
    if (stream == nullptr) {
        return names;
    }
    while (const dirent* entry = readdir(stream)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    closedir(stream);
    // Sorted because readdir returns entries in no fixed order, which keeps the search order
    // stable.
    std::sort(names.begin(), names.end());
    return names;
}

// The home of the first executable `java` on PATH: the grandparent of its real path.
std::string homeOfJavaOnPath() {
    const char* path = std::getenv("PATH");
    if (path == nullptr) {
        return std::string();
    }
    const std::string list = path;
    std::string::size_type start = 0;
    // Example: PATH=/a::/b visits /a, then an empty entry that is skipped, then /b; once no colon
    // remains, end is the list size and start moves past it, ending the loop.
    while (start <= list.size()) {
        const std::string::size_type end = std::min(list.find(':', start), list.size());
        const std::string directory = list.substr(start, end - start);
        if (!directory.empty()) {
            const std::string candidate = directory + "/java";
            if (access(candidate.c_str(), X_OK) == 0) {
                const std::string resolved = realPath(candidate);
                // Only the first executable java is used, even if its home is no runtime;
                // /usr/bin/java resolving to /opt/jdk/bin/java gives /opt/jdk.
                return resolved.empty() ? std::string() : parentOf(parentOf(resolved));
            }
        }
        start = end + 1;
    }
    return std::string();
}

// The homes to look at, in order of search.
std::vector<std::string> candidateHomes() {
    std::vector<std::string> scanned;
    std::vector<std::string> homes;
    bool overridden = false;
    {
        SearchOverride& state = searchOverride();
        std::lock_guard<std::mutex> guard(state.mutex);
        overridden = state.active;
        // Copied under the lock so that the directory scans below run without holding it.
        scanned = state.directories;
    }
    if (!overridden) {
        const char* javaHome = std::getenv("JAVA_HOME");
        if (javaHome != nullptr && *javaHome != '\0') {
            homes.push_back(javaHome);
        }
        // May push an empty string; findInstalledJavaRuntimes skips empty candidates.
        homes.push_back(homeOfJavaOnPath());
        scanned.push_back(SYSTEM_JAVA_DIRECTORY);
    }
    for (const std::string& directory : scanned) {
        for (const std::string& name : entriesOf(directory)) {
            homes.push_back(directory + "/" + name);
        }
    }
    return homes;
}

// JAVA_VERSION of the home's release file, without its quotes; empty when there is none.
std::string releaseVersion(const std::string& home) {
    std::ifstream release(home + RELEASE_FILE_NAME);
    std::string line;
    while (std::getline(release, line)) {
        // Comparing only the key's length matches just the lines that start with the key.
        if (line.compare(0, VERSION_KEY.size(), VERSION_KEY) != 0) {
            continue;
        }
        std::string value = line.substr(VERSION_KEY.size());
        // Drops a carriage return left by Windows line endings; example: JAVA_VERSION="17.0.2"
        // yields 17.0.2.
        if (!value.empty() && value.back() == '\r') {
            value.pop_back();
        }
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        return value;
    }
    return std::string();
}

bool versionOrder(const JavaRuntime& first, const JavaRuntime& second) {
    // Compares the folded RegistryName forms of the two version strings.
    return RegistryName(wideToUtf16(first.version)).folded() <
           RegistryName(wideToUtf16(second.version)).folded();
}

} // namespace

std::vector<JavaRuntime> findInstalledJavaRuntimes() {
    std::vector<JavaRuntime> runtimes;
    std::set<std::string> seen;
    for (const std::string& candidate : candidateHomes()) {
        const std::string home = candidate.empty() ? std::string() : realPath(candidate);
        // Deduplicates by real path, so a JAVA_HOME and a PATH home naming the same directory
        // count once, at the first position seen.
        if (home.empty() || !seen.insert(home).second) {
            continue;
        }
        const std::string version = releaseVersion(home);
        const std::string library = home + RUNTIME_LIBRARY_NAME;
        if (version.empty() || !isReadableFile(library)) {
            continue;
        }
        runtimes.push_back({utf8ToWide(version), utf8ToWide(home), utf8ToWide(library)});
    }
    // stable_sort keeps the search order among runtimes whose versions compare equal.
    std::stable_sort(runtimes.begin(), runtimes.end(), versionOrder);
    return runtimes;
}

std::wstring describeJavaRuntimeSearch() {
    std::string text;
    {
        SearchOverride& state = searchOverride();
        std::lock_guard<std::mutex> guard(state.mutex);
        if (state.active) {
            for (const std::string& directory : state.directories) {
                text += (text.empty() ? "" : ", ") + directory;
            }
            return utf8ToWide("the directories " + text);
        }
    }
    const char* javaHome = std::getenv("JAVA_HOME");
    const std::string onPath = homeOfJavaOnPath();
    text = javaHome != nullptr && *javaHome != '\0'
               ? "JAVA_HOME=" + std::string(javaHome) + " (no runtime there)"
               : std::string("JAVA_HOME (not set)");
    text += onPath.empty() ? ", java on PATH (none found)"
                           : ", the home of java on PATH, " + onPath + " (no runtime there)";
    text += std::string(", and the directories below ") + SYSTEM_JAVA_DIRECTORY +
            (entriesOf(SYSTEM_JAVA_DIRECTORY).empty() ? " (none)" : " (none a runtime)");
    return utf8ToWide(text);
}

void JavaRuntimeSearchForTesting::setDirectories(const std::vector<std::string>& directories) {
    SearchOverride& state = searchOverride();
    std::lock_guard<std::mutex> guard(state.mutex);
    state.active = true;
    // Takes effect on the next search; an empty list makes every search find nothing.
    state.directories = directories;
}

void JavaRuntimeSearchForTesting::reset() {
    SearchOverride& state = searchOverride();
    std::lock_guard<std::mutex> guard(state.mutex);
    state.active = false;
    state.directories.clear();
}

} // namespace krel_platform
