// krel-admin start-service <name>: starts the service and prints its status once it runs its
// dispatcher.
#include <cstdio>
#include <iostream>

#include "AdminCommands.h"
#include "ServiceSupport.h"
#include "platform/Utf16.h"
#include "platform/WinBase.h"

namespace krel_admin {

namespace {

// A start that failed, with what the operator can do about it: a program that is missing, or
// one that never became a service.
int reportStartError(const std::string& name, LSTATUS status) {
    const std::string program = escapeControls(krel_platform::wideToUtf8(serviceImagePath(name)));
    if (status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND) {
        std::cerr << "krel-admin: " << escapeControls(name)
                  << ": its program was not found: " << program << " (" << status << ")"
                  << std::endl;
        return 1;
    }
    if (status != ERROR_SERVICE_REQUEST_TIMEOUT && status != ERROR_PROCESS_ABORTED) {
        return reportHiveError(name, status, HKEY_LOCAL_MACHINE);
    }
    std::cerr << "krel-admin: " << escapeControls(name) << ": "
              << (status == ERROR_PROCESS_ABORTED
                      ? "the program ended before it became a service"
                      : "the program did not become a service within its start time")
              << " (" << status << "); " << program
              << " must call the service dispatcher (StartServiceCtrlDispatcherW) when started "
                 "as a service: a program on the application frame does so unless given -F, "
                 "which runs it in the foreground instead"
              << std::endl;
    return 1;
}

} // namespace

int startService(const std::vector<std::string>& arguments) {
    if (arguments.size() != 1) {
        return reportUsage(commandNamed("start-service"));
    }
    ServiceHandle manager;
    ServiceHandle service;
    if (!openService(arguments[0], false, manager, service)) {
        return 1;
    }
    std::fprintf(stderr, "Waiting for the service to start (at most 30 seconds)...\n");
    if (!StartServiceW(service.handle, 0, nullptr)) {
        return reportStartError(arguments[0], static_cast<LSTATUS>(GetLastError()));
    }
    SERVICE_STATUS status{};
    if (QueryServiceStatus(service.handle, &status)) {
        printServiceStatus(arguments[0], status);
    }
    return 0;
}

} // namespace krel_admin
