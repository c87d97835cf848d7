// Fresh directories of a benchmark program below $TMPDIR (or /tmp), so that no run touches a
// registry, preference tree or file of the user's, and none is left behind.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace bench_support {

// Makes a fresh directory named <prefix>-XXXXXX; its path, or "" when it could not be made.
inline std::string makeTempDirectory(const std::string& prefix = "krel-bench") {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/" + prefix + "-XXXXXX";
    return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

// A fresh directory, removed with the object; its path is "" when it could not be made.
class TempDirectory {
public:
    explicit TempDirectory(const std::string& prefix = "krel-bench")
        : path(makeTempDirectory(prefix)) {}
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;
    ~TempDirectory() {
        std::error_code ignored;
        if (!path.empty()) {
            std::filesystem::remove_all(path, ignored);
        }
    }

    const std::string path;
};

// The program's preference directory: a fresh directory made at the first call (named with the
// prefix given then) and named to the library as KREL_PREFS_DIR, so that the file tree lies
// below it before its roots exist. Removed at exit, after the preference roots made later are
// gone; the program ends when it cannot be made.
inline const std::string& programPrefsDirectory(const std::string& prefix = "krel-bench") {
    // Never destroyed, so that the handler that removes the directory at exit can still name it.
    static const std::string& directory = *new std::string([&prefix] {
        const std::string made = makeTempDirectory(prefix);
        if (made.empty()) {
            std::abort();
        }
        setenv("KREL_PREFS_DIR", made.c_str(), 1);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(programPrefsDirectory(), ignored);
        });
        return made;
    }());
    return directory;
}

} // namespace bench_support
