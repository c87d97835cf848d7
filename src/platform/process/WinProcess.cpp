/*
 * Implements the Windows process calls on Linux processes. A handle names a KernelProcess built on
 * a pidfd, while the pseudo-handle from GetCurrentProcess names the caller with no object;
 * ResolvedProcess turns either into a pid. CreateProcessW splits the command line, spawns a
 * detached child with posix_spawn, opens its pidfd and enters a process handle and an inert thread
 * handle. Children's exit codes come from ChildTable. Priority classes map onto nice values, and
 * process listings, executables and the process's own arguments are read from /proc. Most calls
 * hold a CancellationOff object for their whole body.
 */
#include "platform/WinProcess.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/Utf16.h"
#include "platform/WinBase.h"
#include "platform/base/CancellationOff.h"
#include "platform/process/CommandLine.h"
#include "platform/process/KernelProcess.h"

// The environment children get when no Unicode block is passed.
extern char** environ;

namespace {

using krel_platform::ChildTable;
using krel_platform::KernelProcess;

// The pseudo-handle value Windows gives the calling process.
const HANDLE CURRENT_PROCESS = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));

// Sets the error and returns FALSE, for the BOOL-returning calls.
BOOL fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// The process a handle names: the calling process for the pseudo-handle (no object), or the
// process object; not found, with ERROR_INVALID_HANDLE, otherwise.
struct ResolvedProcess {
    // Callers check found and return at once, since the error is already set. A handle of another
    // object kind also comes back empty from referenceHandleAs.
    explicit ResolvedProcess(HANDLE handle) {
        if (handle == CURRENT_PROCESS) {
            pid = getpid();
            return;
        }
        object = krel_platform::referenceHandleAs<KernelProcess>(handle);
        if (!object) {
            SetLastError(ERROR_INVALID_HANDLE);
            found = false;
            return;
        }
        pid = object->getPid();
    }

    pid_t pid = 0;
    std::shared_ptr<KernelProcess> object;
    bool found = true;
};

// Owns the argument strings and the pointer array posix_spawn takes.
class NarrowArguments {
public:
    // All strings are stored before any pointer is taken, since a later push_back could move them
    // and leave earlier pointers dangling.
    explicit NarrowArguments(const std::vector<std::wstring>& arguments) {
        for (const std::wstring& argument : arguments) {
            strings.push_back(krel_platform::wideToUtf8(argument));
        }
        for (std::string& text : strings) {
            pointers.push_back(&text[0]);
        }
        // posix_spawn needs both argv and envp to end with a null pointer.
        pointers.push_back(nullptr);
    }
    char* const* get() { return pointers.data(); }

private:
    std::vector<std::string> strings;
    std::vector<char*> pointers;
};

// The "name=value" strings of a wide environment block (each ended by a NUL, the block by an
// empty one).
std::vector<std::wstring> environmentEntries(const wchar_t* block) {
    // For example, L"A=1\0B=2\0\0" gives "A=1" and "B=2"; a block that begins with NUL gives no
    // entries.
    std::vector<std::wstring> entries;
    for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
        entries.emplace_back(entry);
    }
    return entries;
}

// Owns the spawn attribute and file-action objects and destroys them with the setup.
class SpawnSetup {
public:
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // A detached child: its own session, the standard descriptors on /dev/null, nothing else
    // inherited, and the given working directory (empty: the caller's).
    int prepare(const std::string& directory) {
        // The chain stops at the first failure and returns that error number. Descriptors 3 and up
        // are closed in the child, so no handle is inherited whatever the caller asked.
        int error = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
        for (int descriptor = 0; descriptor < 3 && error == 0; ++descriptor) {
            error = posix_spawn_file_actions_addopen(&actions, descriptor, "/dev/null",
                                                     descriptor == 0 ? O_RDONLY : O_WRONLY, 0);
        }
        if (error == 0) {
            error = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        }
        if (error == 0 && !directory.empty()) {
            error = posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
        }
        return error;
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

// The nice value of each priority class, and the classes read back by ranges.
int niceOfClass(DWORD priorityClass) {
    // 1000 lies outside the nice range -20..19, so SetPriorityClass rejects an unknown class
    // through its nice > 19 test.
    switch (priorityClass) {
    case REALTIME_PRIORITY_CLASS:
        return -20;
    case HIGH_PRIORITY_CLASS:
        return -10;
    case ABOVE_NORMAL_PRIORITY_CLASS:
        return -5;
    case NORMAL_PRIORITY_CLASS:
        return 0;
    case BELOW_NORMAL_PRIORITY_CLASS:
        return 5;
    case IDLE_PRIORITY_CLASS:
        return 19;
    default:
        return 1000;
    }
}

// Each class's own nice value maps back to it: -20 gives REALTIME, -10 HIGH, -5 ABOVE_NORMAL, 0
// NORMAL, 5 BELOW_NORMAL and 19 IDLE. Values in between fall to the nearest range; for example, 12
// gives IDLE.
DWORD classOfNice(int nice) {
    if (nice <= -15) {
        return REALTIME_PRIORITY_CLASS;
    }
    if (nice <= -8) {
        return HIGH_PRIORITY_CLASS;
    }
    if (nice < 0) {
        return ABOVE_NORMAL_PRIORITY_CLASS;
    }
    if (nice == 0) {
        return NORMAL_PRIORITY_CLASS;
    }
    return nice < 12 ? BELOW_NORMAL_PRIORITY_CLASS : IDLE_PRIORITY_CLASS;
}

std::vector<pid_t> numericEntries(const char* directory) {
    std::vector<pid_t> ids;
    DIR* listing = opendir(directory);
    if (listing == nullptr) {
        return ids;
    }
    while (dirent* entry = readdir(listing)) {
        char* end = nullptr;
        long value = std::strtol(entry->d_name, &end, 10);
        // Keeps names that strtol reads completely as a positive number. An unreadable directory
        // gives an empty list, and the result is sorted ascending.
        if (*entry->d_name != '\0' && *end == '\0' && value > 0) {
            ids.push_back(static_cast<pid_t>(value));
        }
    }
    closedir(listing);
    std::sort(ids.begin(), ids.end());
    return ids;
}

// The target of /proc/<pid>/exe without the " (deleted)" mark; false when it has none.
bool executableOf(pid_t pid, std::string& target) {
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    std::vector<char> buffer(4096);
    ssize_t length = readlink(link.c_str(), buffer.data(), buffer.size());
    if (length <= 0) {
        // The error is set here, so callers only return FALSE or 0.
        SetLastError(errno == EACCES || errno == EPERM ? ERROR_ACCESS_DENIED
                                                       : ERROR_INVALID_PARAMETER);
        return false;
    }
    target.assign(buffer.data(), static_cast<size_t>(length));
    const std::string deleted = " (deleted)";
    // For example, "/usr/bin/app (deleted)" becomes "/usr/bin/app". A target that is exactly the
    // mark is kept as it is.
    if (target.size() > deleted.size() &&
        target.compare(target.size() - deleted.size(), deleted.size(), deleted) == 0) {
        target.resize(target.size() - deleted.size());
    }
    return true;
}

std::vector<std::wstring> ownArguments() {
    std::ifstream input("/proc/self/cmdline", std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
    std::vector<std::wstring> arguments;
    size_t start = 0;
    // The file separates arguments with NULs, and a final NUL adds no empty argument. For example,
    // "a\0b\0" gives "a" and "b". An unreadable file gives no arguments.
    while (start < content.size()) {
        size_t end = content.find('\0', start);
        if (end == std::string::npos) {
            end = content.size();
        }
        arguments.push_back(krel_platform::utf8ToWide(content.substr(start, end - start)));
        start = end + 1;
    }
    return arguments;
}

std::wstring ownExecutable() {
    std::string target;
    // Empty when the link cannot be read.
    return executableOf(getpid(), target) ? krel_platform::utf8ToWide(target) : std::wstring();
}

} // namespace

// The security attributes, the inherit flag and the startup information are ignored. A caller's
// environment block is used only with CREATE_UNICODE_ENVIRONMENT; otherwise the child gets
// environ.
BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, SECURITY_ATTRIBUTES*,
                    SECURITY_ATTRIBUTES*, BOOL, DWORD creationFlags, LPVOID environment,
                    LPCWSTR currentDirectory, LPSTARTUPINFOW,
                    LPPROCESS_INFORMATION processInformation) {
    krel_platform::CancellationOff cancellationOff;
    if ((applicationName == nullptr && commandLine == nullptr) || processInformation == nullptr) {
        return fail(ERROR_INVALID_PARAMETER);
    }
    std::vector<std::wstring> arguments =
        krel_platform::splitCommandLine(commandLine != nullptr ? commandLine : applicationName);
    NarrowArguments argv(arguments);
    const bool ownEnvironment =
        environment != nullptr && (creationFlags & CREATE_UNICODE_ENVIRONMENT) != 0;
    NarrowArguments environmentStrings(
        ownEnvironment ? environmentEntries(static_cast<const wchar_t*>(environment))
                       : std::vector<std::wstring>());
    char* const* envp = ownEnvironment ? environmentStrings.get() : environ;
    SpawnSetup setup;
    int error = setup.prepare(
        currentDirectory != nullptr ? krel_platform::wideToUtf8(currentDirectory) : std::string());
    pid_t pid = 0;
    // An application name is spawned as an exact path. Without one, posix_spawnp searches PATH for
    // the first argument.
    if (error == 0 && applicationName != nullptr) {
        const std::string path = krel_platform::wideToUtf8(applicationName);
        error =
            posix_spawn(&pid, path.c_str(), &setup.actions, &setup.attributes, argv.get(), envp);
    } else if (error == 0) {
        error =
            posix_spawnp(&pid, argv.get()[0], &setup.actions, &setup.attributes, argv.get(), envp);
    }
    // posix_spawn returns its error number instead of setting errno.
    if (error != 0) {
        return fail(krel_platform::processErrorFromErrno(error));
    }
    // The child cannot be reaped before the table has it, so its pid is still its own here.
    int descriptor = pidfd_open(pid, 0);
    if (descriptor < 0) {
        // Saved first, because kill and waitid may change errno. The child is then killed and
        // reaped, so it leaves neither a zombie nor a process with no handle.
        int openError = errno;
        kill(pid, SIGKILL);
        siginfo_t info{};
        waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED);
        return fail(krel_platform::processErrorFromErrno(openError));
    }
    processInformation->hProcess =
        krel_platform::insertHandle(KernelProcess::adopt(pid, descriptor));
    // There is no separate thread object: the thread handle is an inert entry to close.
    processInformation->hThread =
        krel_platform::insertHandle(std::make_shared<krel_platform::KernelObject>());
    processInformation->dwProcessId = static_cast<DWORD>(pid);
    // A Linux process's main thread has the process's id as its thread id.
    processInformation->dwThreadId = static_cast<DWORD>(pid);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

HANDLE OpenProcess(DWORD, BOOL, DWORD processId) {
    krel_platform::CancellationOff cancellationOff;
    // The desired access and the inherit flag are ignored; only the id matters.
    if (processId == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::shared_ptr<KernelProcess> process = KernelProcess::open(static_cast<pid_t>(processId));
    if (!process) {
        SetLastError(krel_platform::processErrorFromErrno(errno));
        return nullptr;
    }
    return krel_platform::insertHandle(process);
}

HANDLE GetCurrentProcess() {
    return CURRENT_PROCESS;
}

// Returns 0, with ERROR_INVALID_HANDLE already set, for a handle that is not a process; the
// pseudo-handle gives getpid.
DWORD GetProcessId(HANDLE process) {
    const ResolvedProcess resolved(process);
    return resolved.found ? static_cast<DWORD>(resolved.pid) : 0;
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode) {
    krel_platform::CancellationOff cancellationOff;
    const ResolvedProcess resolved(process);
    if (!resolved.found) {
        return FALSE;
    }
    if (exitCode == nullptr) {
        return fail(ERROR_INVALID_PARAMETER);
    }
    // The calling process is always still running.
    if (!resolved.object) {
        *exitCode = STILL_ACTIVE;
        return TRUE;
    }
    // For a child, the table gives the code and reaps the child if it has just ended.
    if (resolved.object->isChild()) {
        DWORD code = 0;
        *exitCode = ChildTable::instance().exitCode(resolved.pid, code) ? code : STILL_ACTIVE;
        return TRUE;
    }
    ChildTable::instance().sweep();
    // No exit code is known for an ended process that is not this process's child.
    if (resolved.object->hasEnded()) {
        return fail(ERROR_NOT_SUPPORTED);
    }
    *exitCode = STILL_ACTIVE;
    return TRUE;
}

BOOL TerminateProcess(HANDLE process, UINT exitCode) {
    krel_platform::CancellationOff cancellationOff;
    const ResolvedProcess resolved(process);
    if (!resolved.found) {
        return FALSE;
    }
    if (!resolved.object) {
        // The pseudo-handle ends the caller at once with the given code.
        _exit(static_cast<int>(exitCode));
    }
    if (resolved.object->isChild()) {
        // The code is recorded before the kill, so GetExitCodeProcess reports it instead of the
        // signal status.
        ChildTable::instance().setTerminationCode(resolved.pid, exitCode);
    }
    // Sent through the pidfd, so the signal reaches this exact process even if its pid has been
    // reused.
    if (pidfd_send_signal(resolved.object->getDescriptor(), SIGKILL, nullptr, 0) != 0) {
        // An ended process is no longer there to be terminated, as on Windows.
        return fail(errno == ESRCH ? ERROR_ACCESS_DENIED
                                   : krel_platform::processErrorFromErrno(errno));
    }
    return TRUE;
}

DWORD GetPriorityClass(HANDLE process) {
    krel_platform::CancellationOff cancellationOff;
    const ResolvedProcess resolved(process);
    if (!resolved.found) {
        return 0;
    }
    // -1 is also a valid nice value, so only errno set by the call marks a failure.
    errno = 0;
    int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(resolved.pid));
    if (nice == -1 && errno != 0) {
        SetLastError(krel_platform::processErrorFromErrno(errno));
        return 0;
    }
    return classOfNice(nice);
}

BOOL SetPriorityClass(HANDLE process, DWORD priorityClass) {
    krel_platform::CancellationOff cancellationOff;
    const ResolvedProcess resolved(process);
    if (!resolved.found) {
        return FALSE;
    }
    const int nice = niceOfClass(priorityClass);
    if (nice > 19) {
        return fail(ERROR_INVALID_PARAMETER);
    }
    // Linux nice values belong to threads: every thread of the process gets the new one.
    const std::string tasks = "/proc/" + std::to_string(resolved.pid) + "/task";
    // Threads are listed once. A thread that ends before setpriority reaches it gives ESRCH, which
    // is skipped. If the task directory cannot be read, the pid itself is the only target.
    std::vector<pid_t> threads = numericEntries(tasks.c_str());
    if (threads.empty()) {
        threads.push_back(resolved.pid);
    }
    for (pid_t thread : threads) {
        if (setpriority(PRIO_PROCESS, static_cast<id_t>(thread), nice) != 0 && errno != ESRCH) {
            return fail(krel_platform::processErrorFromErrno(errno));
        }
    }
    return TRUE;
}

BOOL EnumProcesses(DWORD* processIds, DWORD bytes, LPDWORD bytesReturned) {
    krel_platform::CancellationOff cancellationOff;
    if (processIds == nullptr || bytesReturned == nullptr) {
        return fail(ERROR_INVALID_PARAMETER);
    }
    // Ended children are reaped first, so they no longer appear among the listed pids.
    ChildTable::instance().sweep();
    std::vector<pid_t> ids = numericEntries("/proc");
    // Only as many ids as fit are written, and no error is raised. For example, bytes 10 holds 2.
    const size_t count = std::min<size_t>(ids.size(), bytes / sizeof(DWORD));
    for (size_t index = 0; index < count; ++index) {
        processIds[index] = static_cast<DWORD>(ids[index]);
    }
    *bytesReturned = static_cast<DWORD>(count * sizeof(DWORD));
    return TRUE;
}

// Reports one module only. modules may be null for a size query, and bytesNeeded is always one
// handle's size.
BOOL EnumProcessModules(HANDLE process, HMODULE* modules, DWORD bytes, LPDWORD bytesNeeded) {
    krel_platform::CancellationOff cancellationOff;
    const ResolvedProcess resolved(process);
    if (!resolved.found) {
        return FALSE;
    }
    if (bytesNeeded == nullptr) {
        return fail(ERROR_INVALID_PARAMETER);
    }
    std::string target;
    if (!executableOf(resolved.pid, target)) {
        return FALSE;
    }
    // The main module's handle stands for the executable; only GetModuleBaseNameW reads it.
    if (modules != nullptr && bytes >= sizeof(HMODULE)) {
        modules[0] = reinterpret_cast<HMODULE>(static_cast<uintptr_t>(resolved.pid));
    }
    *bytesNeeded = sizeof(HMODULE);
    return TRUE;
}

DWORD GetModuleBaseNameW(HANDLE process, HMODULE, LPWSTR baseName, DWORD size) {
    krel_platform::CancellationOff cancellationOff;
    const ResolvedProcess resolved(process);
    if (!resolved.found) {
        return 0;
    }
    if (baseName == nullptr || size == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string target;
    if (!executableOf(resolved.pid, target)) {
        return 0;
    }
    // A target without '/' makes rfind give npos, and npos + 1 wraps to 0, so the whole target is
    // used. For example, "/usr/bin/app" gives "app".
    std::wstring name = krel_platform::utf8ToWide(target.substr(target.rfind('/') + 1));
    // Truncates to leave room for the NUL. The count returned excludes it.
    name.resize(std::min<size_t>(name.size(), size - 1));
    std::copy(name.begin(), name.end(), baseName);
    baseName[name.size()] = L'\0';
    return static_cast<DWORD>(name.size());
}

LPCWSTR GetCommandLineW() {
    // Built on the first call and never freed, so the pointer stays valid for the life of the
    // process.
    static const std::wstring& line =
        *new std::wstring(krel_platform::joinCommandLine(ownArguments()));
    return line.c_str();
}

LPWSTR* CommandLineToArgvW(LPCWSTR commandLine, int* numArgs) {
    if (numArgs == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::vector<std::wstring> arguments;
    if (commandLine == nullptr || *commandLine == L'\0') {
        // An empty line gives one argument, the executable's path, which is empty if its link
        // cannot be read.
        arguments.push_back(ownExecutable());
    } else {
        arguments = krel_platform::splitCommandLine(commandLine);
    }
    // One block: the pointer array, a null entry, then the strings with their terminators.
    size_t bytes = (arguments.size() + 1) * sizeof(LPWSTR);
    for (const std::wstring& argument : arguments) {
        bytes += (argument.size() + 1) * sizeof(wchar_t);
    }
    void* block = std::malloc(bytes);
    if (block == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    LPWSTR* pointers = static_cast<LPWSTR*>(block);
    wchar_t* text = reinterpret_cast<wchar_t*>(pointers + arguments.size() + 1);
    for (size_t index = 0; index < arguments.size(); ++index) {
        pointers[index] = text;
        text = std::copy(arguments[index].begin(), arguments[index].end(), text);
        *text++ = L'\0';
    }
    pointers[arguments.size()] = nullptr;
    *numArgs = static_cast<int>(arguments.size());
    return pointers;
}
