/*
 * Keeps a directory with two atomic counts that refresh overwrites: the volume's free bytes, read
 * with GetDiskFreeSpaceExW, and the bytes below the directory, from FileSystemCalls::getTreeSize.
 */
#include "file/FileSystemInfoImpl.h"

#include "base/ErrorUtils.h"
#include "exception/KrelIOException.h"
#include "exception/ThrowLogged.h"
#include "file/FileSystemCalls.h"
#include "platform/WinFile.h"

using krel_std::File;

namespace krel_std_internal {

FileSystemInfoImpl::FileSystemInfoImpl(const File& directory)
    : directory(directory), diskSpace(0), diskUsage(0) {}

// std::atomic cannot be copied, so each count is loaded and stored; the two loads are separate, so
// a copy made during a refresh may hold one old and one new count.
FileSystemInfoImpl::FileSystemInfoImpl(const FileSystemInfoImpl& other)
    : directory(other.directory), diskSpace(other.diskSpace.load()),
      diskUsage(other.diskUsage.load()) {}

FileSystemInfoImpl& FileSystemInfoImpl::operator=(const FileSystemInfoImpl& other) {
    if (this != &other) {
        directory = other.directory;
        diskSpace = other.diskSpace.load();
        diskUsage = other.diskUsage.load();
    }
    return *this;
}

FileSystemInfoImpl::~FileSystemInfoImpl() {}

File FileSystemInfoImpl::getDirectory() const {
    return directory;
}

uint64_t FileSystemInfoImpl::getDiskSpace() const {
    return diskSpace;
}

uint64_t FileSystemInfoImpl::getDiskUsage() const {
    return diskUsage;
}

void FileSystemInfoImpl::refresh() {
    const File canonical = directory.getCanonicalFile();
    ULARGE_INTEGER freeBytes;
    // The fourth argument receives the volume's total free bytes, not the part left to the caller
    // under a quota; the path is made canonical first.
    if (!GetDiskFreeSpaceExW(canonical.getPath().c_str(), nullptr, nullptr, &freeBytes)) {
        throwLogged<krel_std::KrelIOException>(L"krel_std_internal::FileSystemInfoImpl::refresh",
                                               L"Unable to get disk free space: " +
                                                   krel_std::ErrorUtils::getLastErrorDescription());
    }
    // Space is stored before usage, so a reader may briefly see the new space beside the old
    // usage.
    diskSpace = freeBytes.QuadPart;
    diskUsage = FileSystemCalls::getTreeSize(canonical.getPath());
}

} // namespace krel_std_internal
