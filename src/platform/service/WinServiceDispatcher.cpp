#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/Utf16.h"
#include "platform/WinBase.h"
#include "platform/WinConsole.h"
#include "platform/WinService.h"
#include "platform/WinSignal.h"
#include "platform/base/SwallowingCall.h"
#include "platform/base/ThreadName.h"
#include "platform/base/UnixChannel.h"
#include "platform/service/ServiceChannel.h"
#include "platform/service/WinServiceForTesting.h"
#include "platform/service/WinServiceParts.h"

using namespace krel_platform::service_manager;

namespace {

// A connection must have sent its request within this time, or it is closed.
const auto REQUEST_TIME = std::chrono::milliseconds(1000);
// Connections a service holds at once (waiting for their request or for their control).
const size_t MOST_CONNECTIONS = 32;

struct ControlQueue;

// The dispatcher of this process: at most one at a time.
struct DispatcherState {
    std::mutex mutex;
    bool running = false;
    std::wstring name;
    LPHANDLER_FUNCTION handler = nullptr;
    uintptr_t statusToken = 0;
    SERVICE_STATUS status{};
    std::vector<DWORD> reported;
    bool markerForTesting = false;
    std::wstring testMarker;
    // Where the signals that stop the service go while the dispatcher runs.
    ControlQueue* signalQueue = nullptr;
    // Until the service main function has reported a status, the controls it takes are not
    // known: a console event that asks the process to end is held (heldEvent) for that first
    // report, instead of ending a process that is about to take it as a stop.
    bool statusReported = false;
    bool signalHeld = false;
    DWORD heldEvent = 0;
    // Set once the service has reported STOP_PENDING or STOPPED: from then until the process
    // exits, a console event that asks it to end is absorbed, so that a late SIGTERM cannot
    // change how a stopping or stopped service ends. The console handler stays installed
    // after the dispatcher returns for that (consoleHandlerInstalled).
    bool ending = false;
    bool consoleHandlerInstalled = false;
};

DispatcherState& dispatcher() {
    static DispatcherState* state = new DispatcherState;
    return *state;
}

// Takes the name the manager gave this process, removing it from the environment.
bool takeMarker(std::wstring& name) {
    DispatcherState& state = dispatcher();
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        if (state.markerForTesting) {
            state.markerForTesting = false;
            name = state.testMarker;
            return true;
        }
    }
    const char* value = std::getenv(SERVICE_NAME_MARKER);
    if (value == nullptr) {
        return false;
    }
    name = krel_platform::utf8ToWide(value);
    unsetenv(SERVICE_NAME_MARKER);
    return true;
}

// Whether a control may reach the handler; the error to answer otherwise.
DWORD acceptance(const SERVICE_STATUS& status, DWORD code, bool asSystem) {
    if (asSystem) {
        return ERROR_SUCCESS;
    }
    switch (code) {
    case SERVICE_CONTROL_STOP:
        return (status.dwControlsAccepted & SERVICE_ACCEPT_STOP) != 0
                   ? ERROR_SUCCESS
                   : ERROR_INVALID_SERVICE_CONTROL;
    case SERVICE_CONTROL_PAUSE:
    case SERVICE_CONTROL_CONTINUE:
        return (status.dwControlsAccepted & SERVICE_ACCEPT_PAUSE_CONTINUE) != 0
                   ? ERROR_SUCCESS
                   : ERROR_INVALID_SERVICE_CONTROL;
    case SERVICE_CONTROL_INTERROGATE:
        return ERROR_SUCCESS;
    default:
        return code >= 128 && code <= 255 ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
    }
}

// The status the service last reported, as the answer to a query.
ServiceReply statusReply() {
    DispatcherState& state = dispatcher();
    std::lock_guard<std::mutex> lock(state.mutex);
    ServiceReply reply{};
    reply.status = state.status;
    return reply;
}

// Answers a control, running the handler on the calling (the dispatcher's) thread.
ServiceReply answerControl(const ServiceRequest& request) {
    DispatcherState& state = dispatcher();
    ServiceReply reply{};
    LPHANDLER_FUNCTION handler = nullptr;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        reply.status = state.status;
        if (state.status.dwCurrentState == SERVICE_STOPPED) {
            reply.error = ERROR_SERVICE_NOT_ACTIVE;
        } else if (state.handler == nullptr) {
            reply.error = ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
        } else {
            reply.error =
                acceptance(state.status, request.code, request.kind == SystemControlRequest);
        }
        handler = state.handler;
    }
    if (reply.error != ERROR_SUCCESS) {
        return reply;
    }
    krel_platform::callSwallowing([&] { handler(request.code); },
                                  [&] {
                                      // The handler is the service's; nothing it throws may end
                                      // the dispatcher.
                                  });
    return statusReply();
}

void sendReply(int connection, const ServiceReply& reply) {
    send(connection, &reply, sizeof(reply), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// A control waiting for the dispatcher's thread: read from the channel with its connection,
// or made from a signal (no connection).
struct PendingControl {
    int connection;
    ServiceRequest request;
};

const int NO_CONNECTION = -1;

// What the channel's thread hands to the dispatcher's thread, and the end of the service.
struct ControlQueue {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<PendingControl> controls;
    bool serviceEnded = false;
    // Connections open on either thread.
    std::atomic<size_t> connections{0};

    void push(const PendingControl& control) {
        std::lock_guard<std::mutex> lock(mutex);
        controls.push_back(control);
        changed.notify_all();
    }

    void endService() {
        std::lock_guard<std::mutex> lock(mutex);
        serviceEnded = true;
        changed.notify_all();
    }

    // The next control; false once the queue is empty and the service has ended (or, with
    // wait false, once it is empty).
    bool next(PendingControl& control, bool wait) {
        std::unique_lock<std::mutex> lock(mutex);
        if (wait) {
            changed.wait(lock, [this] { return !controls.empty() || serviceEnded; });
        }
        if (controls.empty()) {
            return false;
        }
        control = controls.front();
        controls.pop_front();
        return true;
    }

    void closeConnection(int connection) {
        close(connection);
        --connections;
    }
};

// A stop made from a signal: handed to the service's handler unless a stop is under way or
// the service has ended meanwhile.
void runSignalControl(const ServiceRequest& request) {
    {
        DispatcherState& state = dispatcher();
        std::lock_guard<std::mutex> lock(state.mutex);
        const DWORD current = state.status.dwCurrentState;
        if (current == SERVICE_STOPPED || current == SERVICE_STOP_PENDING) {
            return;
        }
    }
    answerControl(request);
}

// Runs the controls, one after the other, until the service has ended.
void runControls(ControlQueue& queue, bool wait) {
    PendingControl control{};
    while (queue.next(control, wait)) {
        if (control.connection == NO_CONNECTION) {
            runSignalControl(control.request);
            continue;
        }
        sendReply(control.connection, answerControl(control.request));
        queue.closeConnection(control.connection);
    }
}

// Whether the program set a C function of its own for the signal.
bool programTakes(int signalNumber) {
    const krel_platform::SignalFunction function = krel_platform::signalFunction(signalNumber);
    return function != SIG_DFL && function != SIG_IGN && function != SIG_ERR;
}

bool queueStopLocked(DispatcherState& state);

// Queues the control that a console event (a signal: SIGTERM shutdown, SIGINT Ctrl-C, SIGHUP
// close) stands for while the service runs: the stop, or the shutdown for a service that
// accepts only that; true when the event is taken. SIGINT and SIGHUP stay the program's when it
// set a function for them. False when the event is not a stop or the service takes no stop:
// the event goes on to the next handler and, at the end, to the signal's default action. An
// event that comes before the service main function has reported a status is held until it has
// (see settleHeldSignal); a further one meanwhile is absorbed, as is every one once the service
// has reported a stop under way or its end.
bool stopControlFor(DWORD controlType) {
    const bool stops =
        controlType == CTRL_SHUTDOWN_EVENT ||
        (controlType == CTRL_C_EVENT && !programTakes(SIGINT)) ||
        (controlType == CTRL_CLOSE_EVENT && !programTakes(SIGHUP) && !programTakes(SIGINT));
    if (!stops) {
        return false;
    }
    DispatcherState& state = dispatcher();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.ending) {
        return true;
    }
    if (state.signalQueue == nullptr) {
        return false;
    }
    if (!state.statusReported && !state.signalHeld) {
        state.signalHeld = true;
        state.heldEvent = controlType;
        return true;
    }
    return state.signalHeld || queueStopLocked(state);
}

// Queues the stop (or shutdown) a signal stands for; false when the service takes neither.
// Call with the state's mutex held, while the dispatcher runs.
bool queueStopLocked(DispatcherState& state) {
    const DWORD current = state.status.dwCurrentState;
    if (current == SERVICE_STOPPED || current == SERVICE_STOP_PENDING) {
        // A stop is under way: a second signal asks for nothing new.
        return true;
    }
    const DWORD accepted = state.handler != nullptr ? state.status.dwControlsAccepted : 0;
    DWORD code = 0;
    if ((accepted & SERVICE_ACCEPT_STOP) != 0) {
        code = SERVICE_CONTROL_STOP;
    } else if ((accepted & SERVICE_ACCEPT_SHUTDOWN) != 0) {
        code = SERVICE_CONTROL_SHUTDOWN;
    } else {
        return false;
    }
    state.signalQueue->push({NO_CONNECTION, ServiceRequest{SystemControlRequest, code}});
    return true;
}

// The signal a console event came from.
int signalOfEvent(DWORD controlType) {
    switch (controlType) {
    case CTRL_C_EVENT:
        return SIGINT;
    case CTRL_CLOSE_EVENT:
        return SIGHUP;
    default:
        return SIGTERM;
    }
}

// Settles a held console event once the service has reported its first status (or has ended
// without one): queued as its stop, else sent again, to take its course as if never held.
void settleHeldSignal(bool serviceRuns) {
    DispatcherState& state = dispatcher();
    DWORD controlType = 0;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        if (!state.signalHeld) {
            return;
        }
        state.signalHeld = false;
        controlType = state.heldEvent;
        if (serviceRuns && state.signalQueue != nullptr && queueStopLocked(state)) {
            return;
        }
    }
    kill(getpid(), signalOfEvent(controlType));
}

// The console control handler of a running dispatcher: the signals that ask a process to end
// reach the service as a stop, run on the dispatcher's thread like any control.
BOOL stopOnSignal(DWORD controlType) {
    return stopControlFor(controlType) ? TRUE : FALSE;
}

void setSignalQueue(ControlQueue* queue) {
    DispatcherState& state = dispatcher();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.signalQueue = queue;
}

// Installs the console handler unless a dispatcher before left it installed. The handler is
// set outside the state's mutex: the handler itself takes that mutex.
void installConsoleHandler() {
    DispatcherState& state = dispatcher();
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        if (state.consoleHandlerInstalled) {
            return;
        }
    }
    const bool installed = SetConsoleCtrlHandler(&stopOnSignal, TRUE) != FALSE;
    std::lock_guard<std::mutex> lock(state.mutex);
    state.consoleHandlerInstalled = installed;
}

// Removes the console handler once the service has ended, unless it reported a stop or its
// end: the handler then stays, absorbing the console events until the process exits.
void releaseConsoleHandler() {
    DispatcherState& state = dispatcher();
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        if (!state.consoleHandlerInstalled || state.ending) {
            return;
        }
        state.consoleHandlerInstalled = false;
    }
    SetConsoleCtrlHandler(&stopOnSignal, FALSE);
}

// The status kept for queries once the process is gone: the last one reported, or, when the
// service main function ended without reporting STOPPED, STOPPED with the end the manager
// gives a process that ended unexpectedly.
SERVICE_STATUS finalStatus() {
    DispatcherState& state = dispatcher();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.status.dwCurrentState == SERVICE_STOPPED) {
        return state.status;
    }
    return SERVICE_STATUS{
        state.status.dwServiceType, SERVICE_STOPPED, 0, ERROR_PROCESS_ABORTED, 0, 0, 0};
}

// Serves the channel on a thread of its own: checks each client's account as soon as it is
// accepted, answers queries at once from the last reported status, hands controls to the
// dispatcher's thread, and closes a connection that has not sent its request in time, so
// that no client holds the channel.
class ChannelServer {
public:
    ChannelServer(int listener, ControlQueue& queue) : listener(listener), queue(queue) {}

    // Serves until stop becomes readable.
    void run(int stop) {
        for (;;) {
            std::vector<pollfd> watched{{stop, POLLIN, 0}};
            if (queue.connections < MOST_CONNECTIONS) {
                watched.push_back({listener, POLLIN, 0});
            }
            for (const Waiting& waiting : waitingConnections) {
                watched.push_back({waiting.connection, POLLIN, 0});
            }
            if (poll(watched.data(), watched.size(), pollTimeout()) < 0 && errno != EINTR) {
                break;
            }
            if (watched[0].revents != 0) {
                break;
            }
            readRequests(watched);
            closeLate();
            if (watched.size() > 1 && watched[1].fd == listener && watched[1].revents != 0) {
                acceptClients();
            }
        }
        answerLastRequests();
    }

private:
    struct Waiting {
        int connection;
        std::chrono::steady_clock::time_point deadline;
    };

    int pollTimeout() const {
        if (queue.connections >= MOST_CONNECTIONS) {
            return 50;
        }
        if (waitingConnections.empty()) {
            return -1;
        }
        const auto first = std::min_element(waitingConnections.begin(), waitingConnections.end(),
                                            [](const Waiting& left, const Waiting& right) {
                                                return left.deadline < right.deadline;
                                            });
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            first->deadline - std::chrono::steady_clock::now());
        return static_cast<int>(std::max<long long>(0, left.count()) + 1);
    }

    void acceptClients() {
        while (queue.connections < MOST_CONNECTIONS) {
            const int connection =
                accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (connection < 0) {
                return;
            }
            ++queue.connections;
            if (!krel_platform::peerIsOwnerOrRoot(connection, geteuid())) {
                ServiceReply refusal{};
                refusal.error = ERROR_ACCESS_DENIED;
                sendReply(connection, refusal);
                queue.closeConnection(connection);
                continue;
            }
            waitingConnections.push_back(
                {connection, std::chrono::steady_clock::now() + REQUEST_TIME});
        }
    }

    void readRequests(const std::vector<pollfd>& watched) {
        for (const pollfd& entry : watched) {
            if (entry.revents == 0 || entry.fd == listener || &entry == &watched[0]) {
                continue;
            }
            ServiceRequest request{};
            const ssize_t got = recv(entry.fd, &request, sizeof(request), MSG_DONTWAIT);
            if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
                continue;
            }
            forget(entry.fd);
            if (got != static_cast<ssize_t>(sizeof(request))) {
                queue.closeConnection(entry.fd);
            } else if (request.kind == QueryRequest) {
                sendReply(entry.fd, statusReply());
                queue.closeConnection(entry.fd);
            } else {
                queue.push({entry.fd, request});
            }
        }
    }

    // The requests already sent on the connections still waiting are answered (a query with
    // the last reported status); the others are closed.
    void answerLastRequests() {
        std::vector<pollfd> sent{{-1, 0, 0}};
        for (const Waiting& waiting : waitingConnections) {
            sent.push_back({waiting.connection, POLLIN, POLLIN});
        }
        readRequests(sent);
        for (const Waiting& waiting : waitingConnections) {
            queue.closeConnection(waiting.connection);
        }
        waitingConnections.clear();
    }

    void closeLate() {
        const auto now = std::chrono::steady_clock::now();
        for (auto it = waitingConnections.begin(); it != waitingConnections.end();) {
            if (it->deadline <= now) {
                queue.closeConnection(it->connection);
                it = waitingConnections.erase(it);
            } else {
                ++it;
            }
        }
    }

    void forget(int connection) {
        waitingConnections.erase(std::remove_if(waitingConnections.begin(),
                                                waitingConnections.end(),
                                                [connection](const Waiting& waiting) {
                                                    return waiting.connection == connection;
                                                }),
                                 waitingConnections.end());
    }

    const int listener;
    ControlQueue& queue;
    std::vector<Waiting> waitingConnections;
};

} // namespace

BOOL StartServiceCtrlDispatcherW(const SERVICE_TABLE_ENTRYW* serviceStartTable) {
    if (serviceStartTable == nullptr || serviceStartTable[0].lpServiceName == nullptr ||
        serviceStartTable[0].lpServiceProc == nullptr) {
        return fail(ERROR_INVALID_DATA);
    }
    DispatcherState& state = dispatcher();
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        if (state.running) {
            return fail(ERROR_SERVICE_ALREADY_RUNNING);
        }
    }
    std::wstring name;
    if (!takeMarker(name)) {
        return fail(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
    }
    const SERVICE_TABLE_ENTRYW* entry = serviceStartTable;
    while (entry->lpServiceName != nullptr && !sameName(entry->lpServiceName, name)) {
        ++entry;
    }
    if (entry->lpServiceName == nullptr || entry->lpServiceProc == nullptr) {
        return fail(ERROR_SERVICE_DOES_NOT_EXIST);
    }
    krel_platform::ServiceChannelListener channel;
    const DWORD error = channel.open(name);
    if (error != ERROR_SUCCESS) {
        return fail(error);
    }
    const int stop = eventfd(0, EFD_CLOEXEC);
    if (stop < 0) {
        return fail(ERROR_NOT_ENOUGH_MEMORY);
    }
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        state.running = true;
        state.name = entry->lpServiceName;
        state.handler = nullptr;
        ++state.statusToken;
        state.status =
            SERVICE_STATUS{SERVICE_WIN32_OWN_PROCESS, SERVICE_START_PENDING, 0, 0, 0, 0, 0};
        state.statusReported = false;
        state.signalHeld = false;
        state.ending = false;
    }
    ControlQueue queue;
    setSignalQueue(&queue);
    installConsoleHandler();
    std::thread channelThread([&channel, &queue, stop] {
        krel_platform::nameCallingThread("krel-svc-channel");
        ChannelServer(channel.descriptor(), queue).run(stop);
    });
    const LPSERVICE_MAIN_FUNCTIONW serviceMain = entry->lpServiceProc;
    std::wstring argument = state.name;
    std::thread serviceThread([serviceMain, &argument, &queue] {
        krel_platform::nameCallingThread("krel-service");
        LPWSTR argv[] = {&argument[0], nullptr};
        // The service has ended however its thread leaves, a cancellation of the thread included.
        struct EndService {
            ControlQueue& queue;
            ~EndService() { queue.endService(); }
        } end{queue};
        // The service main function is the service's; the dispatcher outlives whatever it throws.
        krel_platform::callSwallowing([&] { serviceMain(1, argv); });
    });
    runControls(queue, true);
    serviceThread.join();
    releaseConsoleHandler();
    setSignalQueue(nullptr);
    settleHeldSignal(false);
    const uint64_t one = 1;
    (void)!write(stop, &one, sizeof(one));
    channelThread.join();
    close(stop);
    channel.keepFinalStatus(finalStatus());
    channel.close();
    // Controls read before the channel closed are still answered.
    runControls(queue, false);
    std::lock_guard<std::mutex> lock(state.mutex);
    state.running = false;
    state.handler = nullptr;
    return TRUE;
}

SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerW(LPCWSTR serviceName, LPHANDLER_FUNCTION handler) {
    if (!isValidName(serviceName)) {
        SetLastError(ERROR_INVALID_NAME);
        return nullptr;
    }
    DispatcherState& state = dispatcher();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (!state.running || !sameName(serviceName, state.name)) {
        SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
        return nullptr;
    }
    if (handler == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    state.handler = handler;
    return reinterpret_cast<SERVICE_STATUS_HANDLE>(state.statusToken);
}

namespace {

// Stores and keeps the status the service reports; false, with the error set, for a bad handle
// or status.
BOOL storeStatus(SERVICE_STATUS_HANDLE statusHandle, LPSERVICE_STATUS status) {
    DispatcherState& state = dispatcher();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (!state.running || state.handler == nullptr ||
        reinterpret_cast<uintptr_t>(statusHandle) != state.statusToken) {
        return fail(ERROR_INVALID_HANDLE);
    }
    if (status == nullptr || status->dwCurrentState < SERVICE_STOPPED ||
        status->dwCurrentState > SERVICE_PAUSED) {
        return fail(ERROR_INVALID_DATA);
    }
    state.status = *status;
    state.reported.push_back(status->dwCurrentState);
    state.statusReported = true;
    state.ending = state.ending || status->dwCurrentState == SERVICE_STOP_PENDING ||
                   status->dwCurrentState == SERVICE_STOPPED;
    return TRUE;
}

} // namespace

BOOL SetServiceStatus(SERVICE_STATUS_HANDLE statusHandle, LPSERVICE_STATUS status) {
    if (!storeStatus(statusHandle, status)) {
        return FALSE;
    }
    settleHeldSignal(true);
    return TRUE;
}

namespace krel_platform {

void setServiceMarkerForTesting(const wchar_t* serviceName) {
    DispatcherState& state = dispatcher();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.markerForTesting = serviceName != nullptr;
    state.testMarker = serviceName != nullptr ? serviceName : L"";
}

std::vector<DWORD> reportedServiceStatesForTesting() {
    DispatcherState& state = dispatcher();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.reported;
}

void clearReportedServiceStatesForTesting() {
    DispatcherState& state = dispatcher();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.reported.clear();
}

} // namespace krel_platform
