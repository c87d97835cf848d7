/*
 * Wraps a directory's disk figures behind a FileSystemInfoImpl. The constructor checks that the
 * path is an existing directory, builds the implementation and refreshes it at once, so the counts
 * are filled before any getter runs. Every getter and refresh forwards to that implementation.
 */
#include "file/FileSystemInfo.h"

#include "base/LogFunctionCall.h"
#include "exception/KrelIllegalArgumentException.h"
#include "exception/ThrowLogged.h"
#include "file/FileSystemInfoImpl.h"

using krel_std_internal::throwLogged;

namespace krel_std {

FileSystemInfo::FileSystemInfo(const File& directory) {
    KREL_TRACE_SCOPE_ARGS(L"krel_std::FileSystemInfo::FileSystemInfo", L"Begin. Directory <%ls>.",
                          directory.getPath().c_str());
    // A missing path and a plain file are both refused, and the message shows the canonical path.
    if (!directory.isDirectory()) {
        throwLogged<KrelIllegalArgumentException>(
            L"krel_std::FileSystemInfo::FileSystemInfo",
            L"Specified path does not exist or is not a directory: " +
                directory.getCanonicalPath());
    }
    impl.reset(new krel_std_internal::FileSystemInfoImpl(directory));
    // A failed first refresh throws out of the constructor, so no object with unread counts is
    // ever made.
    impl->refresh();
}

FileSystemInfo::~FileSystemInfo() {}

std::wstring FileSystemInfo::toString() const {
    return L"FileSystemInfo{directory='" + getDirectory().getPath() + L"'}";
}

File FileSystemInfo::getDirectory() const {
    return impl->getDirectory();
}

uint64_t FileSystemInfo::getDiskSpace() const {
    return impl->getDiskSpace();
}

uint64_t FileSystemInfo::getDiskUsage() const {
    return impl->getDiskUsage();
}

void FileSystemInfo::refresh() {
    KREL_TRACE_SCOPE(L"krel_std::FileSystemInfo::refresh");
    impl->refresh();
}

} // namespace krel_std
