#include "platform/service/ServiceLaunch.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/Utf16.h"
#include "platform/WinBase.h"
#include "platform/WinHandles.h"
#include "platform/WinProcess.h"
#include "platform/WinReg.h"
#include "platform/base/CancellationOff.h"
#include "platform/process/CommandLine.h"
#include "platform/process/KernelProcess.h"
#include "platform/service/WinServiceParts.h"

namespace krel_platform {

namespace {

const char STANDARD_PATH[] = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
// What a child that could not run its program ends with.
const int EXEC_FAILED_STATUS = 127;
// What a held child that was never let run its program ends with.
const int NOT_RELEASED_STATUS = 126;
// The byte that lets a held child run its program.
const char RELEASE = 'g';
// The longest a child is held before its program; one not let run by then ends without it.
const int LONGEST_HOLD_MILLISECONDS = 60000;

bool isExecutableFile(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

// The program as an absolute path: one named with a '/' is taken from the caller's directory
// when relative; a bare name is looked up in the standard path. Empty when there is none.
std::string locateProgram(const std::string& program) {
    if (program.find('/') != std::string::npos) {
        if (program[0] == '/') {
            return program;
        }
        char directory[PATH_MAX];
        return getcwd(directory, sizeof(directory)) != nullptr
                   ? std::string(directory) + "/" + program
                   : std::string();
    }
    const std::string path(STANDARD_PATH);
    for (size_t at = 0; at <= path.size();) {
        const size_t end = std::min(path.find(':', at), path.size());
        const std::string candidate = path.substr(at, end - at) + "/" + program;
        if (isExecutableFile(candidate)) {
            return candidate;
        }
        at = end + 1;
    }
    return std::string();
}

std::string directoryOf(const std::string& program) {
    const size_t slash = program.find_last_of('/');
    return slash == 0 ? std::string("/") : program.substr(0, slash);
}

std::string absoluteDirectory(const std::string& directory) {
    char resolved[PATH_MAX];
    return realpath(directory.c_str(), resolved) != nullptr ? std::string(resolved) : directory;
}

// Sets NAME=value, replacing an earlier string of the same name.
void setEntry(std::vector<std::wstring>& environment, const std::wstring& entry) {
    const std::wstring prefix = entry.substr(0, entry.find(L'=') + 1);
    const auto same =
        std::find_if(environment.begin(), environment.end(), [&prefix](const std::wstring& other) {
            return other.compare(0, prefix.size(), prefix) == 0;
        });
    if (same != environment.end()) {
        *same = entry;
    } else {
        environment.push_back(entry);
    }
}

bool isEntry(const std::wstring& entry) {
    const size_t equals = entry.find(L'=');
    return equals != std::wstring::npos && equals > 0;
}

std::vector<std::string> narrowed(const std::vector<std::wstring>& strings) {
    std::vector<std::string> result;
    for (const std::wstring& text : strings) {
        result.push_back(wideToUtf8(text));
    }
    return result;
}

std::vector<char*> pointersTo(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& text : strings) {
        pointers.push_back(&text[0]);
    }
    pointers.push_back(nullptr);
    return pointers;
}

// In the child: every signal back to its default action and none blocked, as a new process
// of the system starts.
void resetSignals() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) {
        if (signal != SIGKILL && signal != SIGSTOP) {
            sigaction(signal, &action, nullptr);
        }
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

void nullStandardDescriptors() {
    const int null = open("/dev/null", O_RDWR);
    for (int descriptor = 0; descriptor < 3; ++descriptor) {
        dup2(null, descriptor);
    }
    if (null > 2) {
        close(null);
    }
}

// A descriptor above the standard ones, so that the child's own /dev/null cannot take it.
int aboveStandard(int descriptor) {
    if (descriptor > 2) {
        return descriptor;
    }
    const int moved = fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
    close(descriptor);
    return moved;
}

// Reads why the child could not run its program: 0 once it did (the pipe closed by exec).
int childStartError(int errorPipe) {
    int error = 0;
    ssize_t got = 0;
    do {
        got = read(errorPipe, &error, sizeof(error));
    } while (got < 0 && errno == EINTR);
    return got == static_cast<ssize_t>(sizeof(error)) ? error : 0;
}

// Closes every descriptor above the standard ones but the two given (both above them).
void closeAllBut(int first, int second) {
    const unsigned low = static_cast<unsigned>(std::min(first, second));
    const unsigned high = static_cast<unsigned>(std::max(first, second));
    if (low > 3) {
        close_range(3, low - 1, 0);
    }
    if (high > low + 1) {
        close_range(low + 1, high - 1, 0);
    }
    close_range(high + 1, ~0u, 0);
}

// In the held child: whether the starter let it run its program. The starter ending first,
// or the hold lasting too long, is a no.
bool awaitRelease(int releaseChannel) {
    pollfd watched{releaseChannel, POLLIN, 0};
    char released = 0;
    return poll(&watched, 1, LONGEST_HOLD_MILLISECONDS) == 1 &&
           read(releaseChannel, &released, 1) == 1 && released == RELEASE;
}
} // namespace

DWORD ServiceLaunch::plan(const std::wstring& serviceName) {
    std::wstring imagePath;
    if (!service_manager::readImagePath(serviceName, imagePath)) {
        return ERROR_SERVICE_DOES_NOT_EXIST;
    }
    const DWORD programError = planProgram(imagePath);
    if (programError != ERROR_SUCCESS) {
        return programError;
    }
    const std::string hiveDirectory = registryHiveDirectory(HKEY_LOCAL_MACHINE);
    struct stat status {};
    if (stat(hiveDirectory.c_str(), &status) != 0) {
        return ERROR_ACCESS_DENIED;
    }
    planned.registryDirectory = utf8ToWide(absoluteDirectory(hiveDirectory));
    std::wstring objectName;
    service_manager::readText(serviceName, L"ObjectName", objectName);
    const DWORD accountError = account.resolve(objectName, status.st_uid, status.st_gid);
    if (accountError != ERROR_SUCCESS) {
        return accountError;
    }
    planned.account = utf8ToWide(account.name());
    if (!service_manager::readText(serviceName, L"DisplayName", planned.displayName)) {
        planned.displayName = serviceName;
    }
    service_manager::readNumber(serviceName, L"Start", planned.startType);
    planned.dependencies = service_manager::readDependencies(serviceName);
    return planEnvironment(serviceName);
}

DWORD ServiceLaunch::planProgram(const std::wstring& imagePath) {
    planned.arguments = splitCommandLine(imagePath.c_str());
    if (planned.arguments.empty() || planned.arguments[0].empty()) {
        return ERROR_FILE_NOT_FOUND;
    }
    const std::string program = locateProgram(wideToUtf8(planned.arguments[0]));
    if (program.empty()) {
        return ERROR_FILE_NOT_FOUND;
    }
    planned.arguments[0] = utf8ToWide(program);
    planned.directory = utf8ToWide(directoryOf(program));
    return ERROR_SUCCESS;
}

DWORD ServiceLaunch::planEnvironment(const std::wstring& serviceName) {
    planned.keyEnvironment = service_manager::readStrings(serviceName, L"Environment");
    if (!std::all_of(planned.keyEnvironment.begin(), planned.keyEnvironment.end(), isEntry)) {
        return ERROR_INVALID_DATA;
    }
    const std::wstring user = utf8ToWide(account.name());
    planned.environment = {L"HOME=" + utf8ToWide(account.home()), L"USER=" + user,
                           L"LOGNAME=" + user, L"PATH=" + utf8ToWide(STANDARD_PATH),
                           L"KREL_REGISTRY_DIR=" + planned.registryDirectory};
    for (const std::wstring& entry : planned.keyEnvironment) {
        setEntry(planned.environment, entry);
    }
    // The marker names this service whatever the key says.
    setEntry(planned.environment,
             utf8ToWide(std::string(service_manager::SERVICE_NAME_MARKER) + "=") + serviceName);
    return ERROR_SUCCESS;
}

DWORD ServiceLaunch::start(HANDLE& process, pid_t& pid, const WhileHeld& whileHeld) const {
    CancellationOff cancellationOff;
    const DWORD allowed = account.mayBeStartedByCaller();
    if (allowed != ERROR_SUCCESS) {
        return allowed;
    }
    // Everything the child needs is made here: after the fork it only makes system calls.
    std::vector<std::string> arguments = narrowed(planned.arguments);
    std::vector<std::string> environment = narrowed(planned.environment);
    const std::vector<char*> argv = pointersTo(arguments);
    const std::vector<char*> envp = pointersTo(environment);
    const std::string directory = wideToUtf8(planned.directory);
    int errorPipe[2];
    // A socket pair rather than a pipe: releasing a child that has already ended raises no
    // SIGPIPE.
    int releaseChannel[2];
    if (pipe2(errorPipe, O_CLOEXEC) != 0) {
        return ERROR_TOO_MANY_OPEN_FILES;
    }
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, releaseChannel) != 0) {
        close(errorPipe[0]);
        close(errorPipe[1]);
        return ERROR_TOO_MANY_OPEN_FILES;
    }
    errorPipe[1] = aboveStandard(errorPipe[1]);
    releaseChannel[0] = aboveStandard(releaseChannel[0]);
    pid = fork();
    if (pid == 0) {
        runChild(releaseChannel[0], errorPipe[1], argv.data(), envp.data(), directory.c_str());
    }
    close(errorPipe[1]);
    close(releaseChannel[0]);
    if (pid < 0) {
        close(errorPipe[0]);
        close(releaseChannel[1]);
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    return release(pid, whileHeld, releaseChannel[1], errorPipe[0], process);
}

// Lets the held child run its program once whileHeld allows it, and waits until it runs it
// (or tells why it cannot); a child not let run ends without it and is reaped. Closes both
// descriptors.
DWORD ServiceLaunch::release(pid_t pid, const WhileHeld& whileHeld, int releaseChannel,
                             int errorPipe, HANDLE& process) const {
    const int descriptor = pidfd_open(pid, 0);
    const bool released = descriptor >= 0 && whileHeld(pid, descriptor) &&
                          send(releaseChannel, &RELEASE, 1, MSG_NOSIGNAL) == 1;
    close(releaseChannel);
    const int childError = released ? childStartError(errorPipe) : 0;
    close(errorPipe);
    if (!released || childError != 0) {
        if (descriptor >= 0) {
            close(descriptor);
        }
        siginfo_t info{};
        waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED);
        return childError != 0 ? processErrorFromErrno(childError) : ERROR_NOT_ENOUGH_MEMORY;
    }
    process = insertHandle(KernelProcess::adopt(pid, descriptor));
    return ERROR_SUCCESS;
}

// Runs in the forked child, where only calls safe after a fork are made: once the parent lets
// it, it becomes the account (when started by root), enters the program's directory and runs
// the program, or tells the parent why not.
void ServiceLaunch::runChild(int releaseChannel, int errorPipe, char* const* argv,
                             char* const* envp, const char* directory) const {
    resetSignals();
    setsid();
    nullStandardDescriptors();
    closeAllBut(releaseChannel, errorPipe);
    if (!awaitRelease(releaseChannel)) {
        _exit(NOT_RELEASED_STATUS);
    }
    close(releaseChannel);
    bool ready = true;
    if (geteuid() == 0) {
        ready = setgroups(account.groups().size(), account.groups().data()) == 0 &&
                setgid(account.gid()) == 0 && setuid(account.uid()) == 0;
    }
    if (ready && chdir(directory) == 0) {
        execve(argv[0], argv, envp);
    }
    const int error = errno;
    (void)!write(errorPipe, &error, sizeof(error));
    _exit(EXEC_FAILED_STATUS);
}

} // namespace krel_platform
