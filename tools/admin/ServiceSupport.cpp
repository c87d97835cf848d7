/*
 * Shared helpers for the service commands: a name check that runs before any service manager call,
 * opening of the manager and one service into handles the caller owns, text for service states and
 * accepted controls, status printing as text or as one JSON object, and reading a service's
 * ImagePath straight from the HKEY_LOCAL_MACHINE hive. openService calls checkServiceName first,
 * then fills the manager handle, then the service handle. Each ServiceHandle closes whatever it
 * holds when it goes out of scope.
 */
#include "ServiceSupport.h"

#include <cstdio>
#include <iostream>

#include "AdminCommands.h"
#include "JsonText.h"
#include "platform/Utf16.h"
#include "platform/WinBase.h"

namespace krel_admin {

// Runs for both handles of a command, including a manager whose service then failed to open; a
// handle left null by a failed open is not closed.
ServiceHandle::~ServiceHandle() {
    if (handle != nullptr) {
        CloseServiceHandle(handle);
    }
}

namespace {

// Counted in wchar_t units of the converted name, not in UTF-8 bytes.
constexpr size_t LONGEST_SERVICE_NAME = 256;

// A long name is quoted by its beginning only.
std::string quotedName(const std::wstring& name) {
    // Only the first 40 units are converted and escaped; a name of 41 or more units gets "..."
    // before the closing quote, so an overlong name still gives a bounded message.
    const size_t shown = 40;
    return "\"" + escapeControls(krel_platform::wideToUtf8(name.substr(0, shown))) +
           (name.size() > shown ? "...\"" : "\"");
}

} // namespace

// Every rule is tested on the wide form, so the length limit is in wide characters; the first rule
// that fails is the one reported, with ERROR_INVALID_NAME in parentheses.
bool checkServiceName(const std::string& name) {
    const std::wstring wide = krel_platform::utf8ToWide(name);
    const char* fault = nullptr;
    if (wide.empty()) {
        fault = "a service name cannot be empty";
    } else if (wide.size() > LONGEST_SERVICE_NAME) {
        fault = "the service name is longer than 256 characters";
    } else if (wide.find(L'/') != std::wstring::npos) {
        fault = "'/' is not allowed in a service name";
    } else if (wide.find(L'\\') != std::wstring::npos) {
        fault = "'\\' is not allowed in a service name";
    }
    if (fault != nullptr) {
        std::cerr << "krel-admin: " << quotedName(wide) << ": " << fault << " ("
                  << ERROR_INVALID_NAME << ")" << std::endl;
    }
    return fault == nullptr;
}

bool openService(const std::string& name, bool change, ServiceHandle& manager,
                 ServiceHandle& service) {
    if (!checkServiceName(name)) {
        return false;
    }
    manager.handle =
        OpenSCManagerW(nullptr, nullptr, change ? SC_MANAGER_ALL_ACCESS : SC_MANAGER_CONNECT);
    if (manager.handle == nullptr) {
        // GetLastError is read right after the failed call, before anything else can overwrite it.
        reportHiveError("service manager", static_cast<LSTATUS>(GetLastError()),
                        HKEY_LOCAL_MACHINE);
        return false;
    }
    service.handle =
        OpenServiceW(manager.handle, krel_platform::utf8ToWide(name).c_str(), SERVICE_ALL_ACCESS);
    if (service.handle == nullptr) {
        reportHiveError(name, static_cast<LSTATUS>(GetLastError()), HKEY_LOCAL_MACHINE);
        return false;
    }
    return true;
}

const char* serviceStateName(DWORD state) {
    static const char* const names[] = {"STOPPED", "START_PENDING",    "STOP_PENDING",
                                        "RUNNING", "CONTINUE_PENDING", "PAUSE_PENDING",
                                        "PAUSED"};
    // Win32 states run from SERVICE_STOPPED (1) to SERVICE_PAUSED (7), so state - 1 indexes the
    // table; 0 or anything above 7 gives UNKNOWN.
    return state >= 1 && state <= 7 ? names[state - 1] : "UNKNOWN";
}

std::string acceptedControlNames(DWORD accepted) {
    static const struct {
        DWORD bit;
        const char* name;
    } controls[] = {{SERVICE_ACCEPT_STOP, "STOP"},
                    {SERVICE_ACCEPT_PAUSE_CONTINUE, "PAUSE_CONTINUE"},
                    {SERVICE_ACCEPT_SHUTDOWN, "SHUTDOWN"}};
    std::string names;
    // Named bits are cleared from this copy, so only bits without a name remain for the
    // hexadecimal tail; for example 0x81 gives "STOP, 0x80".
    DWORD unnamed = accepted;
    for (const auto& control : controls) {
        if ((accepted & control.bit) != 0) {
            names += (names.empty() ? "" : ", ") + std::string(control.name);
            unnamed &= ~control.bit;
        }
    }
    if (unnamed != 0) {
        // 24 bytes hold "0x", at most 8 hex digits of a 32-bit value and the terminator.
        char other[24];
        std::snprintf(other, sizeof other, "0x%X", static_cast<unsigned int>(unnamed));
        names += (names.empty() ? "" : ", ") + std::string(other);
    }
    // A value of 0 gives "none" rather than an empty string.
    return names.empty() ? "none" : names;
}

void printServiceStatus(const std::string& name, const SERVICE_STATUS& status, bool json,
                        const DWORD* processId) {
    if (json) {
        // The JSON form always carries service_exit_code, whereas the text form below shows the
        // service code only when it applies.
        std::cout << "{\"service\": " << jsonString(name)
                  << ", \"state\": " << status.dwCurrentState << ", \"state_name\": \""
                  << serviceStateName(status.dwCurrentState)
                  << "\", \"controls_accepted\": " << status.dwControlsAccepted
                  << ", \"controls\": "
                  << jsonString(acceptedControlNames(status.dwControlsAccepted))
                  << ", \"exit_code\": " << status.dwWin32ExitCode
                  << ", \"service_exit_code\": " << status.dwServiceSpecificExitCode;
        if (processId != nullptr) {
            std::cout << ", \"process_id\": " << *processId;
        }
        std::cout << "}\n";
        return;
    }
    printLine(L"service: " + krel_platform::utf8ToWide(name));
    std::cout << "state: " << status.dwCurrentState << " "
              << serviceStateName(status.dwCurrentState) << "\n"
              << "controls accepted: " << status.dwControlsAccepted << " ("
              << acceptedControlNames(status.dwControlsAccepted) << ")\n"
              << "exit code: " << status.dwWin32ExitCode << "\n";
    // The service-specific code carries meaning only when the Win32 exit code is
    // ERROR_SERVICE_SPECIFIC_ERROR.
    if (status.dwWin32ExitCode == ERROR_SERVICE_SPECIFIC_ERROR) {
        std::cout << "service exit code: " << status.dwServiceSpecificExitCode << "\n";
    }
    if (processId != nullptr) {
        std::cout << "process id: " << *processId << "\n";
    }
}

std::wstring serviceImagePath(const std::string& name) {
    const std::wstring key =
        L"SYSTEM\\CurrentControlSet\\Services\\" + krel_platform::utf8ToWide(name);
    // The key is opened read-only; a missing service key or any other open failure gives an empty
    // path rather than an error.
    OpenKey opened;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_QUERY_VALUE, &opened.key) !=
        ERROR_SUCCESS) {
        return std::wstring();
    }
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
    if (queryValue(opened.key, L"ImagePath", type, data) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ)) {
        return std::wstring();
    }
    // Registry string data is little-endian UTF-16, so each byte pair becomes one unit; an odd
    // trailing byte is dropped.
    std::u16string units(data.size() / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i) {
        units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    }
    const std::wstring text = krel_platform::utf16ToWide(units);
    // Stored data normally ends with its terminator and may hold more after it; only the text
    // before the first NUL is kept.
    return text.substr(0, text.find(L'\0'));
}

} // namespace krel_admin
