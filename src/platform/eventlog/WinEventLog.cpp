/*
 * Puts the Windows event-log entry points on top of a local store. RegisterEventSourceW hands out
 * a handle to an EventSource that holds the source's name. ReportEventW looks that handle up,
 * checks and copies the caller's strings and data into an EventLogRecord, and stamps the record
 * with the source, type, category, ID, computer, process and thread. It then appends the record to
 * EventLogStore and, once the append succeeds, sends it to the system log. Readers get records
 * back from the same store through readEventLogRecords. Each entry point holds a CancellationOff
 * and turns std::bad_alloc into ERROR_NOT_ENOUGH_MEMORY.
 */
#include "platform/WinEventLog.h"

#include <climits>
#include <new>
#include <unistd.h>

#include "platform/Utf16.h"
#include "platform/WinBase.h"
#include "platform/WinHandles.h"
#include "platform/base/CancellationOff.h"
#include "platform/eventlog/EventLogStore.h"
#include "platform/eventlog/SystemLogSender.h"

namespace {

// Windows' own bounds of a report: the length of one insertion string and of the data.
const size_t MAXIMUM_STRING_UNITS = 31839;
const DWORD MAXIMUM_DATA_BYTES = 61440;

// A registered event source: the name its records carry.
class EventSource : public krel_platform::KernelObject {
public:
    // The name is copied when the source is registered, so later reports do not depend on the
    // caller's string.
    explicit EventSource(const std::wstring& name) : name(name) {}
    const std::wstring name;
};

std::wstring computerName() {
    char name[HOST_NAME_MAX + 1] = {};
    // The buffer starts zeroed and gethostname gets one byte less than its size, so the name stays
    // NUL-terminated even when it is cut short.
    if (gethostname(name, sizeof name - 1) != 0) {
        return L"localhost";
    }
    return krel_platform::utf8ToWide(name);
}

// A server name that names this computer: null, empty, or its name with or without the
// leading backslashes.
bool isLocalServer(LPCWSTR server) {
    if (server == nullptr || *server == L'\0') {
        return true;
    }
    std::wstring name(server);
    // Only the first two backslashes are dropped, and the comparison is exact and case-sensitive:
    // "\\\\host" matches a host named "host", but "\\\\HOST" does not.
    if (name.compare(0, 2, L"\\\\") == 0) {
        name.erase(0, 2);
    }
    return name == computerName();
}

// Lets each failure path set the last error and return FALSE in one statement.
BOOL fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// Checks the caller's strings and data and copies them into the record; an error code when
// they cannot be reported.
DWORD takeContent(krel_platform::EventLogRecord& record, WORD numStrings, LPCWSTR* strings,
                  DWORD dataSize, LPVOID rawData) {
    if ((numStrings > 0 && strings == nullptr) || (dataSize > 0 && rawData == nullptr) ||
        dataSize > MAXIMUM_DATA_BYTES) {
        return ERROR_INVALID_PARAMETER;
    }
    for (WORD i = 0; i < numStrings; ++i) {
        if (strings[i] == nullptr) {
            return ERROR_INVALID_PARAMETER;
        }
        record.strings.emplace_back(strings[i]);
        // Each string is copied before its length is checked. The bound counts UTF-16 units after
        // conversion, so a character outside the BMP counts as two. On failure the half-filled
        // record is thrown away by the caller.
        if (krel_platform::wideToUtf16(record.strings.back()).size() > MAXIMUM_STRING_UNITS) {
            return ERROR_INVALID_PARAMETER;
        }
    }
    const auto* bytes = static_cast<const unsigned char*>(rawData);
    record.data.assign(bytes, bytes + dataSize);
    return ERROR_SUCCESS;
}

} // namespace

HANDLE RegisterEventSourceW(LPCWSTR uncServerName, LPCWSTR sourceName) {
    krel_platform::CancellationOff cancellationOff;
    try {
        if (sourceName == nullptr || *sourceName == L'\0') {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        // Any other server is refused, since only the local store exists.
        if (!isLocalServer(uncServerName)) {
            SetLastError(RPC_S_SERVER_UNAVAILABLE);
            return nullptr;
        }
        return krel_platform::insertHandle(std::make_shared<EventSource>(sourceName));
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

BOOL DeregisterEventSource(HANDLE eventLog) {
    krel_platform::CancellationOff cancellationOff;
    // The handle must be an EventSource before it is removed, so this call never closes handles of
    // other kinds.
    if (!krel_platform::referenceHandleAs<EventSource>(eventLog) ||
        !krel_platform::removeHandle(eventLog)) {
        return fail(ERROR_INVALID_HANDLE);
    }
    return TRUE;
}

BOOL ReportEventW(HANDLE eventLog, WORD type, WORD category, DWORD eventId, PSID, WORD numStrings,
                  DWORD dataSize, LPCWSTR* strings, LPVOID rawData) {
    krel_platform::CancellationOff cancellationOff;
    try {
        const auto source = krel_platform::referenceHandleAs<EventSource>(eventLog);
        if (!source) {
            return fail(ERROR_INVALID_HANDLE);
        }
        krel_platform::EventLogRecord record;
        // The content is checked before anything else is stamped, so bad input leaves the store
        // untouched.
        const DWORD contentError = takeContent(record, numStrings, strings, dataSize, rawData);
        if (contentError != ERROR_SUCCESS) {
            return fail(contentError);
        }
        record.sourceName = source->name;
        record.eventType = type;
        record.eventCategory = category;
        record.eventId = eventId;
        record.computerName = computerName();
        record.processId = GetCurrentProcessId();
        record.threadId = GetCurrentThreadId();
        // A store error fails the report and nothing is sent. The system log sees only records
        // that were stored, and sending cannot fail the call.
        const LONG error = krel_platform::EventLogStore::instance().append(record);
        if (error != ERROR_SUCCESS) {
            return fail(static_cast<DWORD>(error));
        }
        krel_platform::SystemLogSender::instance().send(record);
        return TRUE;
    } catch (const std::bad_alloc&) {
        return fail(ERROR_NOT_ENOUGH_MEMORY);
    }
}

namespace krel_platform {

LONG readEventLogRecords(const EventLogQuery& query, std::vector<EventLogRecord>& records) {
    records.clear();
    // The callback keeps every record it is given.
    const LONG error = readEventLogRecords(query, [&records](const EventLogRecord& record) {
        records.push_back(record);
        return true;
    });
    if (error != ERROR_SUCCESS) {
        // On an error the list is emptied, so the caller never sees a partial result.
        records.clear();
    }
    return error;
}

LONG readEventLogRecords(const EventLogQuery& query,
                         const std::function<bool(const EventLogRecord&)>& each) {
    CancellationOff cancellationOff;
    try {
        return EventLogStore::instance().read(query, each);
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

std::string eventLogPath() {
    return EventLogStore::databasePath();
}

} // namespace krel_platform
