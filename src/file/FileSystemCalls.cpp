/*
 * Answers file-system questions and makes disk changes for a path, each with one call into the
 * wide-character C runtime or the Windows API, and keeps no state between calls. Attribute tests
 * read GetFileAttributesW, so a path that cannot be looked up answers false. Times and length come
 * from _wstat64 and answer 0 when it fails, with times scaled from seconds to milliseconds. Disk
 * changes report success as a bool, while the process-wide lookups of drive roots and of the
 * working, root and user directories throw a logged KrelIOException. The two lookups that fill a
 * buffer grow it when the API reports a larger size.
 */
#include "file/FileSystemCalls.h"

#include "base/ErrorUtils.h"
#include "exception/KrelIOException.h"
#include "exception/ThrowLogged.h"
#include "file/FindHandle.h"
#include "file/SmartFileHandle.h"
#include "platform/DirectoryTree.h"
#include "platform/WinBase.h"
#include "platform/WinCrtFile.h"
#include "platform/WinFile.h"
#include "system/KrelSystem.h"

using krel_std::ErrorUtils;
using krel_std::KrelIOException;

namespace krel_std_internal {

namespace {

// Starting size in characters; getWorkingDirectory grows the buffer when the path is longer.
const size_t WORKING_DIRECTORY_BUFFER = 260;
// Starting size for the drive-root list; listRoots asks again with the reported size when this is
// too small.
const DWORD DRIVE_BUFFER = 110;

bool attributesHave(const std::wstring& path, DWORD flag) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // A path whose attributes cannot be read has none of the flags, so the tests built on this
    // answer false rather than fail.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & flag) != 0;
}

// A nonzero _wstat64 result means the lookup failed; the callers then answer 0.
bool status(const std::wstring& path, struct _stat64& buffer) {
    return _wstat64(path.c_str(), &buffer) == 0;
}

uint64_t milliseconds(__time64_t seconds) {
    // Whole seconds become milliseconds, e.g. 42 s gives 42000; the stat times hold no finer part.
    return static_cast<uint64_t>(seconds) * 1000u;
}

// The texts of a buffer of zero-terminated entries, `length` characters long.
std::vector<std::wstring> splitEntries(const wchar_t* buffer, DWORD length) {
    std::vector<std::wstring> entries;
    // Entries follow each other with one terminator each and the list ends with an empty entry,
    // e.g. "A\0BC\0\0" with length 5: start 0 gives "A", start 2 gives "BC", and start 5 ends the
    // loop.
    for (DWORD start = 0; start < length;) {
        const std::wstring entry(buffer + start);
        // The empty entry at the end of the list stops the split even if length reaches past it.
        if (entry.empty()) {
            break;
        }
        entries.push_back(entry);
        start += static_cast<DWORD>(entry.size()) + 1;
    }
    return entries;
}

} // namespace

bool FileSystemCalls::exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool FileSystemCalls::isDirectory(const std::wstring& path) {
    return attributesHave(path, FILE_ATTRIBUTE_DIRECTORY);
}

bool FileSystemCalls::isFile(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // Any existing entry that is not a directory counts as a file, including one that is a reparse
    // point.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool FileSystemCalls::isHidden(const std::wstring& path) {
    return attributesHave(path, FILE_ATTRIBUTE_HIDDEN);
}

bool FileSystemCalls::isSymbolicLink(const std::wstring& path) {
    return attributesHave(path, FILE_ATTRIBUTE_REPARSE_POINT);
}

bool FileSystemCalls::canRead(const std::wstring& path) {
    // _waccess mode 4 tests read permission; 0 means it is granted.
    return _waccess(path.c_str(), 4) == 0;
}

bool FileSystemCalls::canWrite(const std::wstring& path) {
    // Mode 2 tests write permission; 0 means it is granted.
    return _waccess(path.c_str(), 2) == 0;
}

uint64_t FileSystemCalls::getCreationTime(const std::wstring& path) {
    struct _stat64 buffer {};
    // st_ctime serves as the creation time; a failed lookup gives 0.
    return status(path, buffer) ? milliseconds(buffer.st_ctime) : 0;
}

uint64_t FileSystemCalls::getLastModificationTime(const std::wstring& path) {
    struct _stat64 buffer {};
    return status(path, buffer) ? milliseconds(buffer.st_mtime) : 0;
}

uint64_t FileSystemCalls::getLength(const std::wstring& path) {
    struct _stat64 buffer {};
    return status(path, buffer) ? static_cast<uint64_t>(buffer.st_size) : 0;
}

uint64_t FileSystemCalls::getTreeSize(const std::wstring& path) {
    return krel_platform::treeSize(path);
}

bool FileSystemCalls::makeDirectory(const std::wstring& path) {
    return _wmkdir(path.c_str()) == 0;
}

bool FileSystemCalls::removeDirectory(const std::wstring& path) {
    return _wrmdir(path.c_str()) == 0;
}

bool FileSystemCalls::removeFile(const std::wstring& path) {
    return _wremove(path.c_str()) == 0;
}

bool FileSystemCalls::rename(const std::wstring& from, const std::wstring& to) {
    return _wrename(from.c_str(), to.c_str()) == 0;
}

bool FileSystemCalls::removeTree(const std::wstring& path) {
    return krel_platform::removeTree(path);
}

bool FileSystemCalls::touchExisting(const std::wstring& path) {
    return _wutime64(path.c_str(), nullptr) == 0;
}

bool FileSystemCalls::createEmpty(const std::wstring& path) {
    // "a+" creates the file when absent and opens an existing one for appending, so its bytes
    // stay; success only means the stream opened.
    krel_std::SmartFileHandle<FILE*> stream(path, L"a+");
    return stream.get() != nullptr;
}

std::vector<std::wstring> FileSystemCalls::list(const std::wstring& directory) {
    std::vector<std::wstring> names;
    const bool endsWithSeparator = !directory.empty() && directory.back() == L'/';
    const std::wstring pattern = directory + (endsWithSeparator ? L"*" : L"/*");
    struct _wfinddata64i32_t entry {};
    FindHandle search(_wfindfirst64i32(pattern.c_str(), &entry));
    // A directory that is missing or unreadable gives an empty list, not an error.
    if (!search.isValid()) {
        return names;
    }
    do {
        const std::wstring name(entry.name);
        // The self and parent entries that the search returns are skipped.
        if (name != L"." && name != L"..") {
            names.push_back(name);
        }
    } while (_wfindnext64i32(search.get(), &entry) == 0);
    return names;
}

std::vector<std::wstring> FileSystemCalls::listRoots() {
    std::vector<wchar_t> buffer(DRIVE_BUFFER);
    // When the buffer is too small the call returns the size it needs, terminator included, so a
    // result above DRIVE_BUFFER leads to one retry at that size.
    DWORD length = GetLogicalDriveStringsW(DRIVE_BUFFER, buffer.data());
    if (length > DRIVE_BUFFER) {
        buffer.resize(length);
        length = GetLogicalDriveStringsW(length, buffer.data());
    }
    // 0 is the API's failure result, from either call.
    if (length == 0) {
        const int error = ErrorUtils::getLastError();
        throwLogged<KrelIOException>(L"krel_std::File::listRoots",
                                     ErrorUtils::getErrorDescription(error), error);
    }
    // On success length leaves out the final terminator, so the split covers every entry.
    return splitEntries(buffer.data(), length);
}

std::wstring FileSystemCalls::getWorkingDirectory() {
    std::vector<wchar_t> buffer(WORKING_DIRECTORY_BUFFER);
    DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    // A working directory longer than the first buffer is read whole with a buffer of its size.
    while (length >= buffer.size()) {
        // The reported length counts the terminator, so the resized buffer fits the whole path;
        // the loop asks again if the directory grew in between.
        buffer.resize(length);
        length = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    }
    if (length == 0) {
        const int error = ErrorUtils::getLastError();
        throwLogged<KrelIOException>(L"krel_std::File::getWorkingDirectory",
                                     ErrorUtils::getErrorDescription(error), error);
    }
    // On success length leaves out the terminator, so the text holds exactly the path.
    return std::wstring(buffer.data(), length);
}

std::wstring FileSystemCalls::getRootDirectory() {
    const std::wstring workingDirectory = getWorkingDirectory();
    // Only a working directory starting with '/' passes, and every such directory gives the same
    // root "/".
    if (workingDirectory.empty() || workingDirectory[0] != L'/') {
        throwLogged<KrelIOException>(L"krel_std::File::getRootDirectory",
                                     L"Working directory string doesn't contain drive letter", 0);
    }
    return L"/";
}

void FileSystemCalls::setWorkingDirectory(const std::wstring& path) {
    // The Windows error code goes with the exception.
    if (!SetCurrentDirectoryW(path.c_str())) {
        throwLogged<KrelIOException>(L"krel_std::File::setWorkingDirectory",
                                     L"Unable to set the working directory.",
                                     static_cast<int>(GetLastError()));
    }
}

std::wstring FileSystemCalls::getUserDirectory() {
    const std::wstring home = krel_std::KrelSystem::getInstance().getEnv(L"HOME");
    // An empty result for HOME throws; no other variable is consulted.
    if (home.empty()) {
        throwLogged<KrelIOException>(
            L"krel_std::File::getUserDirectory",
            L"Couldn't find the expected environment variable for user directory.", 0);
    }
    return home;
}

bool FileSystemCalls::hasInvalidCharacters(const std::wstring& element) {
    // Built once and never destroyed, so it stays usable even during static destruction.
    static const std::wstring& invalid = *new std::wstring(L"*?<>|\"");
    for (size_t index = 0; index < element.size(); ++index) {
        const wchar_t c = element[index];
        // Control characters below 32 and the listed characters fail anywhere, while a ':' fails
        // only from index 2 on, so "C:" and "C:x" pass but "ab:c" fails.
        if (c < 32 || invalid.find(c) != std::wstring::npos || (c == L':' && index >= 2)) {
            return true;
        }
    }
    return false;
}

} // namespace krel_std_internal
