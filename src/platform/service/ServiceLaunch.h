// How the service manager runs a service's program: as the account its key names, in the
// program's own directory, with a fixed environment (the account's HOME, USER and LOGNAME, a
// standard PATH, KREL_REGISTRY_DIR of the hive holding the service database) followed by the
// strings of the key's Environment value, and the marker that names the service. Nothing of
// the starter's own environment, directory or account reaches the program.
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "platform/WinService.h"
#include "platform/service/ServiceAccount.h"

namespace krel_platform {

class ServiceLaunch {
public:
    // Reads how the service is run; ERROR_SUCCESS, ERROR_SERVICE_DOES_NOT_EXIST,
    // ERROR_FILE_NOT_FOUND for a program that cannot be found, ERROR_INVALID_DATA for an
    // Environment string that is not "NAME=value", ERROR_INVALID_SERVICE_ACCOUNT for an
    // account the system does not know (or that could not serve), ERROR_ACCESS_DENIED when the
    // machine hive cannot be looked at.
    DWORD plan(const std::wstring& serviceName);

    // Called with the program's pid and a pidfd of it while its process is held before the
    // program; true lets the program run, false ends the process without it.
    using WhileHeld = std::function<bool(pid_t pid, int descriptor)>;

    // Starts the program as planned, detached (its own session, the standard descriptors on
    // /dev/null, nothing else inherited). Its process is held before the program until
    // whileHeld has returned true: it never runs the program unless whileHeld has allowed it,
    // and ends without it should this process end first. ERROR_SUCCESS with the process handle
    // and its pid; ERROR_ACCESS_DENIED when the caller may not start a program as the account;
    // ERROR_NOT_ENOUGH_MEMORY when the process cannot be made (or whileHeld refused); the
    // error of a program that cannot be run otherwise.
    DWORD start(HANDLE& process, pid_t& pid, const WhileHeld& whileHeld) const;

    const ServiceLaunchSettings& settings() const { return planned; }

private:
    DWORD planProgram(const std::wstring& imagePath);
    DWORD planEnvironment(const std::wstring& serviceName);
    DWORD release(pid_t pid, const WhileHeld& whileHeld, int releaseChannel, int errorPipe,
                  HANDLE& process) const;
    [[noreturn]] void runChild(int releaseChannel, int errorPipe, char* const* argv,
                               char* const* envp, const char* directory) const;

    ServiceLaunchSettings planned;
    ServiceAccount account;
};

} // namespace krel_platform
