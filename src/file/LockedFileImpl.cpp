/*
 * Owns one Windows file handle opened with sharing chosen by access type. Read opens an existing
 * file and shares it only with readers. Overwrite creates or truncates the file and Append opens
 * or creates it, both sharing nothing. While a waitable is given, a sharing violation is retried
 * every 50 ms until the wait on it returns 0. hFile equal to INVALID_HANDLE_VALUE means closed,
 * and read, write and flush then throw KrelIllegalStateException.
 */
#include "file/LockedFileImpl.h"

#include <new>

#include "base/ByteArray.h"
#include "base/ErrorUtils.h"
#include "base/InternalTrace.h"
#include "base/KrelStdUtils.h"
#include "base/LogFunctionCall.h"
#include "exception/KrelIOException.h"
#include "exception/KrelIllegalStateException.h"
#include "exception/KrelInterruptedException.h"
#include "exception/ThrowLogged.h"
#include "file/WholeFileReader.h"
#include "platform/WinBase.h"
#include "platform/WinFile.h"
#include "thread/Concurrency.h"
#include "thread/Waitable.h"

using krel_std::ByteArray;
using krel_std::ErrorUtils;
using krel_std::KrelIOException;
using krel_std::LockedFile;

namespace krel_std_internal {

namespace {

// Pause between attempts to open a file that another handle holds.
const long RETRY_INTERVAL_MS = 50;

} // namespace

// Starts closed; accessType is set only when an open succeeds.
LockedFileImpl::LockedFileImpl() : hFile(INVALID_HANDLE_VALUE), accessType(LockedFile::Read) {}

LockedFileImpl::~LockedFileImpl() {
    close();
}

bool LockedFileImpl::isOpen() const {
    return hFile != INVALID_HANDLE_VALUE;
}

LockedFile::AccessType LockedFileImpl::getAccessType() const {
    return accessType;
}

void LockedFileImpl::open(const std::wstring& path, LockedFile::AccessType type,
                          const boost::shared_ptr<krel_std::Waitable>& waitable) {
    ErrorUtils::isEmptyEx(path, L"krel_std::LockedFileImpl::open", L"path");
    // Closed before creating: Overwrite and Append share nothing, so reopening the same file would
    // otherwise hit a sharing violation against this object's own handle.
    close();
    HANDLE handle = createFileRetrying(path, type, waitable);
    if (handle == INVALID_HANDLE_VALUE) {
        // Read at once, before later calls can replace the last error.
        const int error = static_cast<int>(GetLastError());
        ErrorUtils::isEqual(handle, INVALID_HANDLE_VALUE, L"krel_std::LockedFileImpl::open",
                            L"hFile");
        // The message stays as callers know it; the cause tells which file and why.
        throwLogged(L"krel_std::LockedFileImpl::open",
                    KrelIOException(
                        L"Unable to open or create file.",
                        KrelIOException(
                            path + L": " + ErrorUtils::getWindowsErrorDescription(error), error)));
    }
    if (type == LockedFile::Append) {
        // Positioned at the end once, so writes continue after the existing content.
        SetFilePointer(handle, 0, nullptr, FILE_END);
    }
    // Set only after success, so a failed open leaves the object closed with its old access type.
    hFile = handle;
    accessType = type;
}

void LockedFileImpl::close() {
    if (isOpen()) {
        CloseHandle(hFile);
        // Reset so a later close, including the destructor's, does nothing.
        hFile = INVALID_HANDLE_VALUE;
    }
}

boost::shared_ptr<ByteArray> LockedFileImpl::read() {
    assertOpen(L"krel_std::LockedFileImpl::read");
    const std::string bytes = WholeFileReader::readHandle(hFile, L"krel_std::LockedFileImpl::read");
    try {
        // Only the copy into ByteArray is mapped from bad_alloc to an I/O error with
        // ERROR_NOT_ENOUGH_MEMORY; failures while reading come from readHandle.
        return boost::shared_ptr<ByteArray>(new ByteArray(bytes));
    } catch (const std::bad_alloc&) {
        throwLogged(L"krel_std::LockedFileImpl::read",
                    KrelIOException(L"Read file failed.", ERROR_NOT_ENOUGH_MEMORY));
    }
}

void LockedFileImpl::write(const ByteArray& data) {
    assertOpen(L"krel_std::LockedFileImpl::write");
    const DWORD asked = static_cast<DWORD>(data.getLength());
    DWORD written = 0;
    if (!WriteFile(hFile, data.getArray().get(), asked, &written, nullptr)) {
        throwLogged(L"krel_std::LockedFileImpl::write",
                    KrelIOException(L"Write file failed.", static_cast<int>(GetLastError())));
    }
    // A call that succeeds but writes fewer bytes is also a failure. Example: 10 asked and 4
    // written throws a message carrying both counts.
    if (written != asked) {
        throwLogged(L"krel_std::LockedFileImpl::write",
                    KrelIOException(KrelStd::sprintfString(
                        L"Write failed, wrote %d bytes instead of %d bytes.",
                        static_cast<int>(written), static_cast<int>(asked))));
    }
}

void LockedFileImpl::flush() {
    assertOpen(L"krel_std::LockedFileImpl::flush");
    // A failure message carries the description of the last error.
    if (!FlushFileBuffers(hFile)) {
        throwLogged(L"krel_std::LockedFileImpl::flush",
                    KrelIOException(L"Unable to flush locked file: " +
                                    ErrorUtils::getLastErrorDescription()));
    }
}

HANDLE LockedFileImpl::createFile(const std::wstring& path, LockedFile::AccessType type) {
    // Example: Read on a missing file fails, since OPEN_EXISTING creates nothing; Append on a
    // missing file creates it empty; Overwrite on an existing file truncates it.
    switch (type) {
    case LockedFile::Read:
        return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    case LockedFile::Overwrite:
        return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    case LockedFile::Append:
        return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    // An unknown type sets a last error that is not a sharing violation, so createFileRetrying
    // returns without retrying.
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
}

HANDLE LockedFileImpl::createFileRetrying(const std::wstring& path, LockedFile::AccessType type,
                                          const boost::shared_ptr<krel_std::Waitable>& waitable) {
    for (;;) {
        HANDLE handle = createFile(path, type);
        // Without a waitable, the first attempt's result is returned whatever it is.
        if (handle != INVALID_HANDLE_VALUE || !waitable) {
            return handle;
        }
        const DWORD error = GetLastError();
        // Only a sharing violation, meaning another handle holds the file, is retried; any other
        // error returns the invalid handle for open to report.
        if (error != ERROR_SHARING_VIOLATION) {
            KREL_INTERNAL_DEBUG(L"krel_std::LockedFileImpl::open", L"Error Creating File: %ls.",
                                ErrorUtils::getErrorDescription(static_cast<int>(error)).c_str());
            return handle;
        }
        // The retries have no bound of their own: the caller ends them through its waitable.
        if (krel_std::Concurrency::waitForSingleObject(*waitable, RETRY_INTERVAL_MS) == 0) {
            // A result of 0 from the 50 ms wait ends the retries with KrelInterruptedException;
            // any other result tries again.
            throwLogged(L"krel_std::LockedFileImpl::open",
                        krel_std::KrelInterruptedException(
                            L"Wait object was signaled before file could be opened."));
        }
    }
}

void LockedFileImpl::assertOpen(const wchar_t* context) const {
    // Shared by read, write and flush; context names the caller in the logged exception.
    if (!isOpen()) {
        throwLogged(context, krel_std::KrelIllegalStateException(L"LockedFile is not open."));
    }
}

} // namespace krel_std_internal
