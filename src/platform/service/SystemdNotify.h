// Status reports of a service run in the foreground to the service manager that started its
// process, by that manager's notify protocol: datagrams of "NAME=value" lines sent to the socket
// the environment variable NOTIFY_SOCKET names (a path, or an abstract name written with a
// leading '@'). Without NOTIFY_SOCKET nothing is sent and nothing changes.
#pragma once

#include "platform/WinService.h"

namespace krel_platform {

// Tells the manager the service's state, once per change of state: "STATUS=<state>" always,
// with "READY=1" the first time the service runs after a start and "STOPPING=1" when a stop begins.
// From the first RUNNING until STOPPED, "WATCHDOG=1" goes every half of WATCHDOG_USEC microseconds
// when that is set for this process (WATCHDOG_PID this process's id, or absent). Never blocks
// and never fails: a manager that is gone or does not keep up loses the message.
void notifyServiceStatus(const SERVICE_STATUS& status);

} // namespace krel_platform
