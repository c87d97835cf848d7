#include "platform/WinService.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "platform/Utf16.h"
#include "platform/WinBase.h"
#include "platform/WinHandles.h"
#include "platform/WinProcess.h"
#include "platform/WinSync.h"
#include "platform/service/ServiceChannel.h"
#include "platform/service/ServiceLaunch.h"
#include "platform/service/ServiceStartGuard.h"
#include "platform/service/WinServiceForTesting.h"
#include "platform/service/WinServiceParts.h"

using namespace krel_platform::service_manager;

namespace {

const int REPLY_TIMEOUT_SECONDS = 30;
const DWORD START_TIMEOUT_MILLISECONDS = 30000;
// How long a start waits for the started service to answer.
std::atomic<DWORD> startTimeoutMilliseconds{START_TIMEOUT_MILLISECONDS};
// What a test runs in a start before the guard watches the program.
std::atomic<void (*)(DWORD)> launchHookForTesting{nullptr};
// A process ended with TerminateProcess is gone within this time.
const DWORD PROCESS_END_MILLISECONDS = 10000;
// The pause between two looks at an instance that is ending.
const int ENDING_POLL_MILLISECONDS = 2;

DWORD connectionError(krel_platform::ServiceChannelState state) {
    switch (state) {
    case krel_platform::ServiceChannelState::absent:
    case krel_platform::ServiceChannelState::abandoned:
    // Another account can never be the service: what answers there is not believed.
    case krel_platform::ServiceChannelState::foreign:
        return ERROR_SERVICE_NOT_ACTIVE;
    case krel_platform::ServiceChannelState::busy:
        return ERROR_SERVICE_REQUEST_TIMEOUT;
    default:
        return ERROR_ACCESS_DENIED;
    }
}

// Sends one record to the service and reads its answer; only a service running as the machine
// hive's owner (or root) is asked. Answers ERROR_SERVICE_NOT_ACTIVE when the service does not
// run (another account answering on its channel included), ERROR_ACCESS_DENIED when its
// channel cannot be reached, ERROR_SERVICE_REQUEST_TIMEOUT when no answer comes. found tells what
// was found there (closed when the service closed the connection without answering).
// The process at the other end of a connected channel, 0 when it cannot be told.
DWORD peerProcess(int descriptor) {
    ucred peer{};
    socklen_t length = sizeof peer;
    return getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0
               ? static_cast<DWORD>(peer.pid)
               : 0;
}

DWORD exchange(const std::wstring& name, RequestKind kind, DWORD code, ServiceReply& reply,
               krel_platform::ServiceChannelState& found, DWORD* processId = nullptr) {
    const int descriptor = krel_platform::connectServiceChannel(name, found);
    if (descriptor < 0) {
        return connectionError(found);
    }
    if (processId != nullptr) {
        *processId = peerProcess(descriptor);
    }
    timeval timeout{REPLY_TIMEOUT_SECONDS, 0};
    setsockopt(descriptor, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    const ServiceRequest request{kind, code};
    DWORD error = ERROR_SERVICE_REQUEST_TIMEOUT;
    ssize_t got = -1;
    if (send(descriptor, &request, sizeof(request), MSG_NOSIGNAL) == sizeof(request)) {
        got = recv(descriptor, &reply, sizeof(reply), 0);
    }
    if (got == sizeof(reply)) {
        error = ERROR_SUCCESS;
    } else if (got == 0 || (got < 0 && (errno == ECONNRESET || errno == EPIPE))) {
        found = krel_platform::ServiceChannelState::closed;
    }
    close(descriptor);
    return error;
}

DWORD exchange(const std::wstring& name, RequestKind kind, DWORD code, ServiceReply& reply) {
    krel_platform::ServiceChannelState found;
    return exchange(name, kind, code, reply, found);
}

// As exchange, with an instance that is ending: one that closes the connection without reading
// the request is asked again until it answers or has let go of its channel (then
// ERROR_SERVICE_NOT_ACTIVE); only one that keeps doing so for the whole reply time is a
// service that does not answer (ERROR_SERVICE_REQUEST_TIMEOUT).
DWORD exchangeWithInstance(const std::wstring& name, RequestKind kind, DWORD code,
                           ServiceReply& reply, krel_platform::ServiceChannelState& found,
                           DWORD* processId = nullptr) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(REPLY_TIMEOUT_SECONDS);
    for (;;) {
        const DWORD error = exchange(name, kind, code, reply, found, processId);
        if (found != krel_platform::ServiceChannelState::closed ||
            std::chrono::steady_clock::now() >= deadline) {
            return error;
        }
        if (krel_platform::serviceChannelHeld(name)) {
            poll(nullptr, 0, ENDING_POLL_MILLISECONDS);
        }
    }
}

DWORD startTimeout() {
    return startTimeoutMilliseconds.load();
}

// Waits until the started service answers; the error when it ends first or takes too long.
// A process that has not become the service in time is ended: nothing is left behind.
DWORD awaitListening(const std::wstring& name, HANDLE process) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(startTimeout());
    for (;;) {
        ServiceReply reply{};
        if (exchange(name, QueryRequest, 0, reply) == ERROR_SUCCESS) {
            return ERROR_SUCCESS;
        }
        // The process handle is the pause between attempts: it ends it early when the
        // service's process ends.
        if (WaitForSingleObject(process, 5) == WAIT_OBJECT_0) {
            return ERROR_PROCESS_ABORTED;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            TerminateProcess(process, ERROR_SERVICE_REQUEST_TIMEOUT);
            WaitForSingleObject(process, PROCESS_END_MILLISECONDS);
            return ERROR_SERVICE_REQUEST_TIMEOUT;
        }
    }
}

// Processes this one started, closed once they have ended so that they are reaped (one that
// has already ended, at once).
void keepStartedProcess(HANDLE process) {
    static std::mutex mutex;
    static std::vector<HANDLE>* started = new std::vector<HANDLE>;
    std::lock_guard<std::mutex> lock(mutex);
    if (process != nullptr) {
        started->push_back(process);
    }
    for (auto it = started->begin(); it != started->end();) {
        if (WaitForSingleObject(*it, 0) == WAIT_OBJECT_0) {
            CloseHandle(*it);
            it = started->erase(it);
        } else {
            ++it;
        }
    }
}

// The service of a handle whose status a call fills in; null, with the last error set, for a
// handle that names no service (ERROR_INVALID_HANDLE) or no status to fill
// (ERROR_INVALID_PARAMETER).
std::shared_ptr<ServiceObject> statusCallTarget(SC_HANDLE service, LPSERVICE_STATUS status) {
    std::shared_ptr<ServiceObject> object = serviceOf(service);
    if (object == nullptr) {
        fail(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (status == nullptr) {
        fail(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return object;
}

// Fills in the status the service answered; FALSE with the service's error when it refused.
BOOL takeReply(const ServiceReply& reply, LPSERVICE_STATUS status) {
    *status = reply.status;
    return reply.error == ERROR_SUCCESS ? TRUE : fail(reply.error);
}

BOOL sendControl(SC_HANDLE service, DWORD control, LPSERVICE_STATUS status, RequestKind kind) {
    const std::shared_ptr<ServiceObject> object = statusCallTarget(service, status);
    if (object == nullptr) {
        return FALSE;
    }
    ServiceReply reply{};
    krel_platform::ServiceChannelState found;
    const DWORD error = exchangeWithInstance(object->name, kind, control, reply, found);
    if (error != ERROR_SUCCESS) {
        return fail(error);
    }
    return takeReply(reply, status);
}

// Whether the service answers a state other than STOPPED (one that answers STOPPED is ending).
bool isRunning(const std::wstring& name) {
    ServiceReply reply{};
    return exchange(name, QueryRequest, 0, reply) == ERROR_SUCCESS &&
           reply.status.dwCurrentState != SERVICE_STOPPED;
}

DWORD startService(const std::wstring& name, const std::vector<std::wstring>& starting);

// Starts the services this one depends on that do not run, first. ERROR_SERVICE_DEPENDENCY_
// DELETED when one does not exist, ERROR_CIRCULAR_DEPENDENCY when one depends on a service
// being started, ERROR_SERVICE_DEPENDENCY_FAIL when one cannot be started.
DWORD startDependencies(const std::wstring& name, const std::vector<std::wstring>& starting) {
    const std::vector<std::wstring> dependencies = readDependencies(name);
    std::wstring imagePath;
    for (const std::wstring& dependency : dependencies) {
        if (!isValidName(dependency.c_str()) || !readImagePath(dependency, imagePath)) {
            return ERROR_SERVICE_DEPENDENCY_DELETED;
        }
    }
    for (const std::wstring& dependency : dependencies) {
        if (std::any_of(starting.begin(), starting.end(), [&dependency](const std::wstring& other) {
                return sameName(dependency, other);
            })) {
            return ERROR_CIRCULAR_DEPENDENCY;
        }
        if (isRunning(dependency)) {
            continue;
        }
        std::vector<std::wstring> chain = starting;
        chain.push_back(dependency);
        const DWORD error = startService(dependency, chain);
        if (error != ERROR_SUCCESS && error != ERROR_SERVICE_ALREADY_RUNNING) {
            return ERROR_SERVICE_DEPENDENCY_FAIL;
        }
    }
    return ERROR_SUCCESS;
}

// ERROR_SUCCESS once no instance of the service runs. Only the service's own account answering
// counts as an instance. One that answers STOPPED, or closes the connection without answering,
// is ending: it is waited for until it has let go of its channel, at most until the deadline
// (then ERROR_SERVICE_REQUEST_TIMEOUT). ERROR_SERVICE_ALREADY_RUNNING when the service answers
// another state; a channel the caller cannot reach (or that does not answer) is not started
// over: its error.
DWORD awaitNoInstance(const std::wstring& name, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        ServiceReply reply{};
        krel_platform::ServiceChannelState found;
        const DWORD reached = exchange(name, QueryRequest, 0, reply, found);
        if (reached == ERROR_SUCCESS && reply.status.dwCurrentState != SERVICE_STOPPED) {
            return ERROR_SERVICE_ALREADY_RUNNING;
        }
        const bool ending =
            reached == ERROR_SUCCESS || found == krel_platform::ServiceChannelState::closed;
        if (!ending && reached != ERROR_SERVICE_NOT_ACTIVE) {
            return reached;
        }
        if (!ending && !krel_platform::serviceChannelHeld(name)) {
            return ERROR_SUCCESS;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return ERROR_SERVICE_REQUEST_TIMEOUT;
        }
        poll(nullptr, 0, ENDING_POLL_MILLISECONDS);
    }
}

// Runs the planned program and waits until it answers as the service (its error when it does
// not). The program runs only once its guard watches it: there is no moment when this process
// could end and leave it unguarded.
DWORD runGuarded(const std::wstring& name, const krel_platform::ServiceLaunch& launch) {
    krel_platform::ServiceStartGuard guard;
    const auto guarded = [&name, &guard](pid_t held, int descriptor) {
        if (void (*hook)(DWORD) = launchHookForTesting.load()) {
            hook(static_cast<DWORD>(held));
        }
        return guard.watch(name, held, descriptor, static_cast<int>(startTimeout()));
    };
    HANDLE process = nullptr;
    pid_t pid = 0;
    const DWORD launchError = launch.start(process, pid, guarded);
    if (launchError != ERROR_SUCCESS) {
        return launchError;
    }
    const DWORD error = awaitListening(name, process);
    guard.release();
    keepStartedProcess(process);
    return error;
}

// Starts the service once no instance of it runs, holding the start lock of its name: as its
// account, in its program's directory, with its own environment. A guard holds the start limit
// should this process end before the program has become the service.
DWORD startUnlessRunning(const std::wstring& name, const std::vector<std::wstring>& starting,
                         std::chrono::steady_clock::time_point deadline) {
    const DWORD running = awaitNoInstance(name, deadline);
    if (running != ERROR_SUCCESS) {
        return running;
    }
    DWORD startType = SERVICE_DEMAND_START;
    if (readNumber(name, L"Start", startType) && startType == SERVICE_DISABLED) {
        return ERROR_SERVICE_DISABLED;
    }
    const DWORD dependencyError = startDependencies(name, starting);
    if (dependencyError != ERROR_SUCCESS) {
        return dependencyError;
    }
    krel_platform::ServiceLaunch launch;
    const DWORD planError = launch.plan(name);
    if (planError != ERROR_SUCCESS) {
        return planError;
    }
    return runGuarded(name, launch);
}

// Starts the service (the last of the services being started) as StartServiceW does. Starts of
// one service take turns across processes, each holding the turn until the instance it started
// answers (or failed to): a start that follows finds it running, and the program is started
// once.
DWORD startService(const std::wstring& name, const std::vector<std::wstring>& starting) {
    std::wstring imagePath;
    if (!readImagePath(name, imagePath)) {
        return ERROR_SERVICE_DOES_NOT_EXIST;
    }
    const DWORD timeout = startTimeout();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
    const int turn = krel_platform::lockServiceStart(name, static_cast<int>(timeout));
    if (turn < 0) {
        return errno == ETIMEDOUT ? ERROR_SERVICE_REQUEST_TIMEOUT : ERROR_ACCESS_DENIED;
    }
    const DWORD error = startUnlessRunning(name, starting, deadline);
    close(turn);
    return error;
}

} // namespace

BOOL StartServiceW(SC_HANDLE service, DWORD, LPCWSTR*) {
    std::shared_ptr<ServiceObject> object = serviceOf(service);
    if (object == nullptr) {
        return fail(ERROR_INVALID_HANDLE);
    }
    const DWORD error = startService(object->name, {object->name});
    return error == ERROR_SUCCESS ? TRUE : fail(error);
}

BOOL ControlService(SC_HANDLE service, DWORD control, LPSERVICE_STATUS status) {
    return sendControl(service, control, status, ControlRequest);
}

// The status of a service no instance of which runs: the one its last instance ended with, or
// STOPPED, with ERROR_PROCESS_ABORTED when a channel left without its listener tells that the
// process ended without reporting STOPPED.
SERVICE_STATUS stoppedStatus(const std::wstring& name, krel_platform::ServiceChannelState found) {
    SERVICE_STATUS status{};
    if (found != krel_platform::ServiceChannelState::abandoned &&
        krel_platform::readFinalServiceStatus(name, status)) {
        return status;
    }
    const DWORD exitCode =
        found == krel_platform::ServiceChannelState::abandoned ? ERROR_PROCESS_ABORTED : 0;
    return SERVICE_STATUS{SERVICE_WIN32_OWN_PROCESS, SERVICE_STOPPED, 0, exitCode, 0, 0, 0};
}

BOOL QueryServiceStatus(SC_HANDLE service, LPSERVICE_STATUS status) {
    const std::shared_ptr<ServiceObject> object = statusCallTarget(service, status);
    if (object == nullptr) {
        return FALSE;
    }
    ServiceReply reply{};
    krel_platform::ServiceChannelState found;
    const DWORD error = exchangeWithInstance(object->name, QueryRequest, 0, reply, found);
    if (error == ERROR_SERVICE_NOT_ACTIVE) {
        *status = stoppedStatus(object->name, found);
        return TRUE;
    }
    if (error != ERROR_SUCCESS) {
        return fail(error);
    }
    return takeReply(reply, status);
}

BOOL QueryServiceStatusEx(SC_HANDLE service, SC_STATUS_TYPE infoLevel, LPBYTE buffer,
                          DWORD bufferSize, LPDWORD bytesNeeded) {
    const std::shared_ptr<ServiceObject> object = serviceOf(service);
    if (object == nullptr) {
        return fail(ERROR_INVALID_HANDLE);
    }
    if (infoLevel != SC_STATUS_PROCESS_INFO) {
        return fail(ERROR_INVALID_LEVEL);
    }
    if (bytesNeeded == nullptr) {
        return fail(ERROR_INVALID_PARAMETER);
    }
    *bytesNeeded = sizeof(SERVICE_STATUS_PROCESS);
    if (buffer == nullptr || bufferSize < sizeof(SERVICE_STATUS_PROCESS)) {
        return fail(ERROR_INSUFFICIENT_BUFFER);
    }
    ServiceReply reply{};
    krel_platform::ServiceChannelState found;
    DWORD processId = 0;
    const DWORD error =
        exchangeWithInstance(object->name, QueryRequest, 0, reply, found, &processId);
    SERVICE_STATUS status{};
    if (error == ERROR_SERVICE_NOT_ACTIVE) {
        status = stoppedStatus(object->name, found);
        processId = 0;
    } else if (error != ERROR_SUCCESS) {
        return fail(error);
    } else if (!takeReply(reply, &status)) {
        return FALSE;
    }
    const SERVICE_STATUS_PROCESS full{status.dwServiceType,
                                      status.dwCurrentState,
                                      status.dwControlsAccepted,
                                      status.dwWin32ExitCode,
                                      status.dwServiceSpecificExitCode,
                                      status.dwCheckPoint,
                                      status.dwWaitHint,
                                      status.dwCurrentState == SERVICE_STOPPED ? 0 : processId,
                                      0};
    std::memcpy(buffer, &full, sizeof full);
    return TRUE;
}

namespace krel_platform {

BOOL controlServiceAsSystem(SC_HANDLE service, DWORD control, LPSERVICE_STATUS status) {
    return sendControl(service, control, status, SystemControlRequest);
}

DWORD queryServiceLaunchSettings(SC_HANDLE service, ServiceLaunchSettings& settings) {
    const std::shared_ptr<ServiceObject> object = serviceOf(service);
    if (object == nullptr) {
        return ERROR_INVALID_HANDLE;
    }
    ServiceLaunch launch;
    const DWORD error = launch.plan(object->name);
    if (error == ERROR_SUCCESS) {
        settings = launch.settings();
    }
    return error;
}

void setServiceLaunchHookForTesting(void (*beforeGuard)(DWORD processId)) {
    launchHookForTesting.store(beforeGuard);
}

void setServiceStartTimeoutForTesting(DWORD milliseconds) {
    startTimeoutMilliseconds.store(milliseconds == 0 ? START_TIMEOUT_MILLISECONDS : milliseconds);
}

} // namespace krel_platform
