// krel-admin query-service <name> [--json]: prints the service's status (STOPPED when it does
// not run) with the id of its process (0 when none runs it); with --json as one document.
#include "AdminCommands.h"
#include "ServiceSupport.h"
#include "platform/WinBase.h"

namespace krel_admin {

int queryService(const std::vector<std::string>& givenArguments) {
    std::vector<std::string> arguments = givenArguments;
    const bool json = takeFlag(arguments, "--json");
    if (arguments.size() != 1) {
        return reportUsage(commandNamed("query-service"));
    }
    ServiceHandle manager;
    ServiceHandle service;
    if (!openService(arguments[0], false, manager, service)) {
        return 1;
    }
    SERVICE_STATUS_PROCESS full{};
    DWORD needed = 0;
    if (!QueryServiceStatusEx(service.handle, SC_STATUS_PROCESS_INFO,
                              reinterpret_cast<LPBYTE>(&full), sizeof full, &needed)) {
        return reportError(arguments[0], static_cast<LSTATUS>(GetLastError()));
    }
    const SERVICE_STATUS status{full.dwServiceType,
                                full.dwCurrentState,
                                full.dwControlsAccepted,
                                full.dwWin32ExitCode,
                                full.dwServiceSpecificExitCode,
                                full.dwCheckPoint,
                                full.dwWaitHint};
    printServiceStatus(arguments[0], status, json, &full.dwProcessId);
    return 0;
}

} // namespace krel_admin
