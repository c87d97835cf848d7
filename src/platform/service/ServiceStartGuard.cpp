#include "platform/service/ServiceStartGuard.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "platform/WinReg.h"
#include "platform/base/CancellationOff.h"
#include "platform/base/UnixChannel.h"
#include "platform/service/ServiceChannel.h"

namespace krel_platform {

namespace {

const char RELEASED = 'r';

// What the guard process holds, all made before it is forked.
struct GuardSetup {
    int verdict = -1;
    int program = -1;
    int directory = -1;
    pid_t programId = 0;
    sockaddr_un address{};
    socklen_t addressLength = 0;
    timespec deadline{};
};

long millisecondsUntil(const timespec& deadline) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (deadline.tv_sec - now.tv_sec) * 1000 + (deadline.tv_nsec - now.tv_nsec) / 1000000;
}

// Whether the program listens on the service's channel. A listener too busy to take the
// connection is given the benefit of the doubt.
bool programListens(const GuardSetup& setup) {
    const int probe = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (probe < 0) {
        return true;
    }
    bool listens = false;
    if (connect(probe, reinterpret_cast<const sockaddr*>(&setup.address), setup.addressLength) ==
        0) {
        ucred peer{};
        socklen_t length = sizeof(peer);
        listens = getsockopt(probe, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 &&
                  peer.pid == setup.programId;
    } else {
        listens = errno == EAGAIN;
    }
    close(probe);
    return listens;
}

// The guard's life, in a process forked from a threaded one: system calls only. While the
// starter lives it holds the limit itself and always tells the outcome; once it is gone without
// one, the guard waits for the program to end or the limit to pass.
[[noreturn]] void guard(const GuardSetup& setup) {
    pollfd watched[2] = {{setup.program, POLLIN, 0}, {setup.verdict, POLLIN, 0}};
    for (;;) {
        const bool starterLives = watched[1].fd >= 0;
        const long remaining = starterLives ? -1 : millisecondsUntil(setup.deadline);
        if (!starterLives && remaining <= 0) {
            break;
        }
        if (poll(watched, 2, starterLives ? -1 : static_cast<int>(std::min(remaining, 60000L))) <=
            0) {
            continue;
        }
        if (watched[0].revents != 0) {
            _exit(0);
        }
        if (watched[1].revents != 0) {
            char released = 0;
            if (read(setup.verdict, &released, 1) == 1) {
                _exit(0);
            }
            watched[1].fd = -1;
        }
    }
    if (!programListens(setup)) {
        syscall(SYS_pidfd_send_signal, setup.program, SIGKILL, nullptr, 0);
    }
    _exit(0);
}

// Keeps the three descriptors and the standard ones (on /dev/null); closes every other one.
void keepOnly(int first, int second, int third) {
    const int null = open("/dev/null", O_RDWR);
    for (int descriptor = 0; descriptor < 3 && null >= 0; ++descriptor) {
        dup2(null, descriptor);
    }
    int kept[3] = {first, second, third};
    std::sort(kept, kept + 3);
    unsigned from = 3;
    for (int descriptor : kept) {
        if (descriptor >= static_cast<int>(from)) {
            if (descriptor > static_cast<int>(from)) {
                close_range(from, static_cast<unsigned>(descriptor) - 1, 0);
            }
            from = static_cast<unsigned>(descriptor) + 1;
        }
    }
    close_range(from, ~0u, 0);
}

void resetSignals() {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Forks the guard as a grandchild, so that no process has to reap it.
bool forkGuard(const GuardSetup& setup) {
    const pid_t middle = fork();
    if (middle == 0) {
        setsid();
        if (fork() == 0) {
            keepOnly(setup.verdict, setup.program, setup.directory);
            resetSignals();
            guard(setup);
        }
        _exit(0);
    }
    if (middle < 0) {
        return false;
    }
    int status = 0;
    while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    return true;
}

} // namespace

ServiceStartGuard::~ServiceStartGuard() {
    release();
}

bool ServiceStartGuard::watch(const std::wstring& serviceName, pid_t program, int programDescriptor,
                              int limitMilliseconds) {
    CancellationOff cancellationOff;
    // A socket pair rather than a pipe: telling a guard that has already ended raises no SIGPIPE.
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        return false;
    }
    GuardSetup setup;
    setup.verdict = ends[0];
    setup.program = programDescriptor;
    setup.programId = program;
    setup.directory = open((registryHiveDirectory(HKEY_LOCAL_MACHINE) + "/services").c_str(),
                           O_PATH | O_DIRECTORY | O_CLOEXEC);
    socketAddress(entryPath(setup.directory, serviceChannelName(serviceName)), setup.address,
                  setup.addressLength);
    clock_gettime(CLOCK_MONOTONIC, &setup.deadline);
    setup.deadline.tv_sec += limitMilliseconds / 1000;
    setup.deadline.tv_nsec += static_cast<long>(limitMilliseconds % 1000) * 1000000;
    if (setup.deadline.tv_nsec >= 1000000000) {
        setup.deadline.tv_sec += 1;
        setup.deadline.tv_nsec -= 1000000000;
    }
    const bool started = forkGuard(setup);
    close(ends[0]);
    if (setup.directory >= 0) {
        close(setup.directory);
    }
    if (!started) {
        close(ends[1]);
        return false;
    }
    verdict = ends[1];
    return true;
}

void ServiceStartGuard::release() {
    if (verdict >= 0) {
        CancellationOff cancellationOff;
        (void)!send(verdict, &RELEASED, 1, MSG_NOSIGNAL);
        close(verdict);
        verdict = -1;
    }
}

} // namespace krel_platform
