#include "platform/WinSock.h"

#include <atomic>
#include <cstring>

namespace {

// The versions offered: 2.2, as the Windows sockets library offers.
const WORD HIGHEST_VERSION = MAKEWORD(2, 2);

std::atomic<int>& startups() {
    // It is allocated and never destroyed, so the count still works in calls made during static
    // destruction.
    static std::atomic<int>& count = *new std::atomic<int>(0);
    return count;
}

} // namespace

int WSAStartup(WORD versionRequested, LPWSADATA data) {
    if (data == nullptr || LOBYTE(versionRequested) == 0) {
        return WSAVERNOTSUPPORTED;
    }
    std::memset(data, 0, sizeof(*data));
    // A request above 2.2 is lowered to 2.2 and any other is granted as asked: 3.0 and 2.5 get
    // 2.2, while 1.1 gets 1.1.
    const bool aboveHighest = LOBYTE(versionRequested) > 2 ||
                              (LOBYTE(versionRequested) == 2 && HIBYTE(versionRequested) > 2);
    data->wVersion = aboveHighest ? HIGHEST_VERSION : versionRequested;
    data->wHighVersion = HIGHEST_VERSION;
    std::strcpy(data->szDescription, "WinSock 2.0");
    std::strcpy(data->szSystemStatus, "Running");
    startups().fetch_add(1);
    return 0;
}

int WSACleanup() {
    int count = startups().load();
    while (count > 0) {
        // A failed exchange reloads count, so with no start left the call answers SOCKET_ERROR and
        // the count never goes below zero.
        if (startups().compare_exchange_weak(count, count - 1)) {
            return 0;
        }
    }
    return SOCKET_ERROR;
}
