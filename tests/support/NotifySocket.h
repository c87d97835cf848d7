// A datagram socket bound where a service manager listens for a service's notify messages.
#pragma once

#include <cstddef>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace krel_test {

class NotifySocket {
public:
    // Binds to the path, or to the abstract name written after a leading '@'.
    explicit NotifySocket(const std::string& name)
        : descriptor(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (name.empty() || name.size() >= sizeof(address.sun_path)) {
            return;
        }
        name.copy(address.sun_path, name.size());
        const bool abstract = name[0] == '@';
        if (abstract) {
            address.sun_path[0] = '\0';
        }
        const auto length = offsetof(sockaddr_un, sun_path) + name.size() + (abstract ? 0 : 1);
        bound = bind(descriptor, reinterpret_cast<sockaddr*>(&address),
                     static_cast<socklen_t>(length)) == 0;
    }
    ~NotifySocket() { close(descriptor); }
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;

    // The next datagram, or "" when none comes within the patience.
    std::string next(int patienceMs) {
        pollfd entry{descriptor, POLLIN, 0};
        char buffer[512];
        if (poll(&entry, 1, patienceMs) != 1) {
            return "";
        }
        const ssize_t got = recv(descriptor, buffer, sizeof(buffer), 0);
        return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : "";
    }

    // The datagrams up to and including the first that holds the text, each within the
    // patience; the watchdog's are left out and noted in sawWatchdog.
    std::vector<std::string> until(const std::string& text, int patienceMs) {
        std::vector<std::string> received;
        for (std::string message = next(patienceMs); !message.empty(); message = next(patienceMs)) {
            if (message == "WATCHDOG=1") {
                sawWatchdog = true;
                continue;
            }
            received.push_back(message);
            if (message.find(text) != std::string::npos) {
                break;
            }
        }
        return received;
    }

    bool bound = false;
    bool sawWatchdog = false;

private:
    const int descriptor;
};

} // namespace krel_test
