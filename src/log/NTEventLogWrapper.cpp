/*
 * Registers an event source for the Application event log and reports events under it.
 * Construction first writes the source's registry key in the machine hive, then gets a handle from
 * RegisterEventSourceW, which the destructor releases. A registry failure becomes a
 * KrelIOException carrying that failure as its cause. A null handle raises a KrelIOException with
 * the last error's description.
 */
#include "log/NTEventLogWrapper.h"

#include "base/ErrorUtils.h"
#include "exception/KrelIOException.h"
#include "exception/ThrowLogged.h"
#include "file/File.h"
#include "platform/WinEventLog.h"
#include "platform/WinReg.h"
#include "system/KrelRegistry.h"
#include "system/Paths.h"

namespace krel_std_internal {

namespace {

const wchar_t* const APPLICATION_LOG_KEY =
    L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\";

// Error, warning and information.
const int TYPES_SUPPORTED = 7;

// The file that carries the library's message table: its own module.
const wchar_t* const MESSAGE_FILE_NAME = L"libKrelStd.so";

} // namespace

// The entry is written before registering; if writing it throws, no handle is ever requested.
NTEventLogWrapper::NTEventLogWrapper(const std::wstring& sourceName) : eventLogHandle(nullptr) {
    createEventLogEntry(sourceName);
    registerEventSource(sourceName);
}

NTEventLogWrapper::~NTEventLogWrapper() {
    unregisterEventSource();
}

void NTEventLogWrapper::createEventLogEntry(const std::wstring& sourceName) {
    // The directory comes from the paths provider and is "." when the key is not set.
    const std::wstring directory =
        krel_std::Paths::getInstance()->getPath(L"System Executable Path Key", L".");
    const std::wstring messageFile =
        krel_std::File(directory, MESSAGE_FILE_NAME).getCanonicalPath();
    // With an empty category file and a count of 0, the category values are not written.
    createEventLogEntry(sourceName, messageFile, L"", 0);
}

void NTEventLogWrapper::createEventLogEntry(const std::wstring& sourceName,
                                            const std::wstring& messageFile,
                                            const std::wstring& categoryFile, int categoryCount) {
    try {
        krel_std::KrelRegistry registry;
        bool alreadyExists = false;
        // createKey opens an existing key as well, so building the wrapper again for the same
        // source rewrites its values.
        registry.createKey(alreadyExists, HKEY_LOCAL_MACHINE, APPLICATION_LOG_KEY + sourceName,
                           KEY_SET_VALUE, 0);
        registry.setStrValue(L"EventMessageFile", messageFile);
        registry.setIntValue(L"TypesSupported", TYPES_SUPPORTED);
        if (!categoryFile.empty() && categoryCount > 0) {
            registry.setStrValue(L"CategoryMessageFile", categoryFile);
            registry.setIntValue(L"CategoryCount", categoryCount);
        }
    } catch (const krel_std::KrelException& cause) {
        throwLogged<krel_std::KrelIOException>(
            L"krel_std_internal::NTEventLogWrapper::createEventLogEntry",
            L"Unable to create event log entry.", cause);
    }
}

bool NTEventLogWrapper::eventLogEntryExists(const std::wstring& sourceName) {
    try {
        krel_std::KrelRegistry registry;
        // Any KrelException counts as absent, so an entry that exists but cannot be read for lack
        // of rights also gives false.
        registry.openKey(HKEY_LOCAL_MACHINE, APPLICATION_LOG_KEY + sourceName, KEY_QUERY_VALUE);
        return true;
    } catch (const krel_std::KrelException&) {
        return false;
    }
}

bool NTEventLogWrapper::reportEvent(uint16_t eventType, uint32_t eventId, uint16_t category,
                                    const std::wstring& text) {
    if (eventLogHandle == nullptr) {
        return false;
    }
    // The event carries exactly one insertion string, the whole text.
    LPCWSTR strings[] = {text.c_str()};
    // The record is written with no user SID and no binary data.
    return ReportEventW(eventLogHandle, eventType, category, eventId, nullptr, 1, 0, strings,
                        nullptr) != FALSE;
}

void NTEventLogWrapper::registerEventSource(const std::wstring& sourceName) {
    eventLogHandle = RegisterEventSourceW(nullptr, sourceName.c_str());
    if (eventLogHandle == nullptr) {
        throwLogged<krel_std::KrelIOException>(
            L"krel_std_internal::NTEventLogWrapper::registerEventSource",
            L"Error registering event source: " + krel_std::ErrorUtils::getLastErrorDescription());
    }
}

void NTEventLogWrapper::unregisterEventSource() {
    // The null check lets this run more than once. Resetting the handle makes reportEvent return
    // false afterwards.
    if (eventLogHandle != nullptr) {
        DeregisterEventSource(eventLogHandle);
        eventLogHandle = nullptr;
    }
}

HANDLE NTEventLogWrapper::getEventLogHandle() const {
    return eventLogHandle;
}

} // namespace krel_std_internal
