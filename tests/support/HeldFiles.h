// What the test process still holds open, read from /proc/self/fd.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <system_error>

namespace krel_test {

// The descriptors of the process open on files below the directory that are no longer linked
// (removed, or replaced by a rename).
inline std::size_t heldUnlinkedFilesBelow(const std::filesystem::path& directory) {
    const std::string prefix = std::filesystem::canonical(directory).string() + "/";
    const std::string deleted = " (deleted)";
    std::size_t held = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code unreadable;
        const std::string target = std::filesystem::read_symlink(entry, unreadable).string();
        const bool unlinked =
            target.size() > deleted.size() &&
            target.compare(target.size() - deleted.size(), deleted.size(), deleted) == 0;
        held += target.rfind(prefix, 0) == 0 && unlinked ? 1 : 0;
    }
    return held;
}

} // namespace krel_test
