// Holds the start limit of a service's program whatever happens to the process that started
// it: a small process of its own (not a child of the starter, so it outlives it) watches the
// program until the starter tells it the outcome of the start. Should the starter end before,
// the guard ends the program at the limit unless the program then listens on the service's
// channel, that is, has become the service.
#pragma once

#include <string>
#include <sys/types.h>

namespace krel_platform {

class ServiceStartGuard {
public:
    ServiceStartGuard() = default;
    ~ServiceStartGuard();
    ServiceStartGuard(const ServiceStartGuard&) = delete;
    ServiceStartGuard& operator=(const ServiceStartGuard&) = delete;

    // Starts the guard of the program (its pid and a pidfd of it) for the limit from now.
    // False when no guard could be started: the starter alone then holds the limit.
    bool watch(const std::wstring& serviceName, pid_t program, int programDescriptor,
               int limitMilliseconds);
    // Tells the guard that the starter has seen the start through; the guard ends.
    void release();

private:
    int verdict = -1;
};

} // namespace krel_platform
