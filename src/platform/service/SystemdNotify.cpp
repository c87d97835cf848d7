#include "platform/service/SystemdNotify.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "platform/base/SwallowingCall.h"
#include "platform/base/ThreadName.h"

namespace krel_platform {

namespace {

// What has been told to the manager, and the watchdog thread while the service runs.
struct Notifier {
    std::mutex mutex;
    DWORD lastState = 0;
    bool ready = false;
    std::thread watchdog;
    std::condition_variable watchdogWakes;
    bool watchdogEnds = false;
};

Notifier& notifier() {
    static Notifier& state = *new Notifier;
    return state;
}

// The manager's socket address from NOTIFY_SOCKET; false when it is unset or no socket name.
bool managerAddress(sockaddr_un& address, socklen_t& length) {
    const char* const name = std::getenv("NOTIFY_SOCKET");
    if (name == nullptr || (name[0] != '/' && name[0] != '@')) {
        return false;
    }
    const size_t size = std::strlen(name);
    if (size < 2 || size >= sizeof(address.sun_path)) {
        return false;
    }
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name, size);
    const bool abstract = name[0] == '@';
    if (abstract) {
        address.sun_path[0] = '\0';
    }
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + size + (abstract ? 0 : 1));
    return true;
}

void sendToManager(const std::string& message) {
    sockaddr_un address;
    socklen_t length = 0;
    if (!managerAddress(address, length)) {
        return;
    }
    const int descriptor = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) {
        return;
    }
    (void)!sendto(descriptor, message.data(), message.size(), MSG_NOSIGNAL | MSG_DONTWAIT,
                  reinterpret_cast<const sockaddr*>(&address), length);
    close(descriptor);
}

// Half of the watchdog time set for this process, or zero when none is.
std::chrono::microseconds watchdogInterval() {
    const char* const usec = std::getenv("WATCHDOG_USEC");
    if (usec == nullptr) {
        return std::chrono::microseconds(0);
    }
    const char* const pid = std::getenv("WATCHDOG_PID");
    if (pid != nullptr && std::strtoll(pid, nullptr, 10) != static_cast<long long>(getpid())) {
        return std::chrono::microseconds(0);
    }
    char* end = nullptr;
    const unsigned long long value = std::strtoull(usec, &end, 10);
    if (end == usec || *end != '\0' || usec[0] == '-') {
        return std::chrono::microseconds(0);
    }
    return std::chrono::microseconds(static_cast<long long>(value / 2));
}

// The watchdog thread's work; nothing it meets may end the process.
void keepWatchdog(std::chrono::microseconds interval) {
    nameCallingThread("krel-watchdog");
    callSwallowing([interval] {
        Notifier& state = notifier();
        std::unique_lock<std::mutex> lock(state.mutex);
        while (!state.watchdogWakes.wait_for(lock, interval, [&] { return state.watchdogEnds; })) {
            lock.unlock();
            sendToManager("WATCHDOG=1");
            lock.lock();
        }
    });
}

// Starts the watchdog thread; the caller holds the notifier's lock.
void startWatchdogLocked(Notifier& state) {
    const std::chrono::microseconds interval = watchdogInterval();
    if (interval.count() <= 0 || state.watchdog.joinable()) {
        return;
    }
    state.watchdogEnds = false;
    callSwallowing([&] { state.watchdog = std::thread(keepWatchdog, interval); });
}

void stopWatchdog(Notifier& state) {
    std::thread ending;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        state.watchdogEnds = true;
        state.watchdogWakes.notify_all();
        ending.swap(state.watchdog);
    }
    if (ending.joinable()) {
        ending.join();
    }
}

const char* stateName(DWORD state) {
    static const char* const names[] = {
        "SERVICE_STOPPED", "SERVICE_START_PENDING",    "SERVICE_STOP_PENDING",
        "SERVICE_RUNNING", "SERVICE_CONTINUE_PENDING", "SERVICE_PAUSE_PENDING",
        "SERVICE_PAUSED"};
    return state >= SERVICE_STOPPED && state <= SERVICE_PAUSED ? names[state - 1]
                                                               : "Unknown Service State";
}

// The message of a new state; the caller holds the notifier's lock.
std::string messageLocked(Notifier& state, const SERVICE_STATUS& status) {
    std::string message;
    if (status.dwCurrentState == SERVICE_RUNNING && !state.ready) {
        state.ready = true;
        message += "READY=1\n";
    } else if (status.dwCurrentState == SERVICE_STOP_PENDING) {
        message += "STOPPING=1\n";
    }
    message += "STATUS=";
    message += stateName(status.dwCurrentState);
    if (status.dwCurrentState == SERVICE_STOPPED && status.dwWin32ExitCode != 0) {
        message += " (exit code " + std::to_string(status.dwWin32ExitCode) + ", service code " +
                   std::to_string(status.dwServiceSpecificExitCode) + ")";
    }
    return message;
}

} // namespace

void notifyServiceStatus(const SERVICE_STATUS& status) {
    if (std::getenv("NOTIFY_SOCKET") == nullptr) {
        return;
    }
    callSwallowing([&] {
        Notifier& state = notifier();
        {
            // Sent under the lock (the send never blocks), so that reports made on different
            // threads reach the manager in the order of their states.
            std::lock_guard<std::mutex> lock(state.mutex);
            // A stop reported late, after the service stopped, tells nothing new.
            if (status.dwCurrentState == state.lastState ||
                (status.dwCurrentState == SERVICE_STOP_PENDING &&
                 state.lastState == SERVICE_STOPPED)) {
                return;
            }
            state.lastState = status.dwCurrentState;
            sendToManager(messageLocked(state, status));
            if (status.dwCurrentState == SERVICE_RUNNING) {
                startWatchdogLocked(state);
            } else if (status.dwCurrentState == SERVICE_STOPPED) {
                // A service run again in this process is ready anew.
                state.ready = false;
            }
        }
        if (status.dwCurrentState == SERVICE_STOPPED) {
            stopWatchdog(state);
        }
    });
}

} // namespace krel_platform
