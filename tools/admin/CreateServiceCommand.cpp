// krel-admin create-service <name> <command line> [--display <text>] [--start auto|demand|
// disabled] [--depend <name>]... [--account <name>]: enters a service of its own process into
// the database, running as LocalSystem unless an account is given.
#include "AdminCommands.h"
#include "ServiceSupport.h"
#include "platform/Utf16.h"
#include "platform/WinBase.h"

namespace krel_admin {
namespace {

// Turns the --start word into a start type. Only "auto", "demand" and "disabled" are accepted; for
// any other text startType is left as it was and false sends the caller to the usage report.
bool parseStartType(const std::string& text, DWORD& startType) {
    if (text == "auto") {
        startType = SERVICE_AUTO_START;
    } else if (text == "demand") {
        startType = SERVICE_DEMAND_START;
    } else if (text == "disabled") {
        startType = SERVICE_DISABLED;
    } else {
        return false;
    }
    return true;
}

} // namespace

int createService(const std::vector<std::string>& arguments) {
    // The name and the command line are both required; arguments[1] becomes the service's binary
    // path.
    if (arguments.size() < 2) {
        return reportUsage(commandNamed("create-service"));
    }
    if (!checkServiceName(arguments[0])) {
        return 1;
    }
    // The display name is the service name unless a --display option replaces it.
    std::wstring display = krel_platform::utf8ToWide(arguments[0]);
    DWORD startType = SERVICE_DEMAND_START;
    std::wstring dependencies;
    std::wstring account;
    // Options come in pairs from index 2 on, so an option left without a value fails with the
    // usage report. A repeated --display, --start or --account keeps its last value, while each
    // --depend adds one more name.
    for (size_t index = 2; index < arguments.size(); index += 2) {
        const std::string& option = arguments[index];
        if (index + 1 >= arguments.size()) {
            return reportUsage(commandNamed("create-service"));
        }
        const std::string& value = arguments[index + 1];
        bool understood = true;
        if (option == "--display") {
            display = krel_platform::utf8ToWide(value);
        } else if (option == "--start") {
            understood = parseStartType(value, startType);
        } else if (option == "--account" && !value.empty()) {
            account = krel_platform::utf8ToWide(value);
        } else if (option == "--depend" && !value.empty()) {
            // Each name ends in its own null: "--depend A --depend B" builds "A\0B\0".
            dependencies += krel_platform::utf8ToWide(value) + L'\0';
        } else {
            understood = false;
        }
        if (!understood) {
            return reportUsage(commandNamed("create-service"));
        }
    }
    // This null closes the list, and c_str adds one more. With no --depend the string holds only
    // this null, which is an empty list.
    dependencies += L'\0';
    ServiceHandle manager;
    // Null machine and database names open the local machine's active service database.
    manager.handle = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (manager.handle == nullptr) {
        return reportHiveError("service manager", static_cast<LSTATUS>(GetLastError()),
                               HKEY_LOCAL_MACHINE);
    }
    ServiceHandle service;
    // Passing a null account runs the service as LocalSystem, and the last null passes no
    // password. The service is only entered and is not started.
    service.handle = CreateServiceW(
        manager.handle, krel_platform::utf8ToWide(arguments[0]).c_str(), display.c_str(),
        SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, startType, SERVICE_ERROR_NORMAL,
        krel_platform::utf8ToWide(arguments[1]).c_str(), nullptr, nullptr, dependencies.c_str(),
        account.empty() ? nullptr : account.c_str(), nullptr);
    if (service.handle == nullptr) {
        return reportHiveError(arguments[0], static_cast<LSTATUS>(GetLastError()),
                               HKEY_LOCAL_MACHINE);
    }
    return 0;
}

} // namespace krel_admin
