// Seams for tests of the service manager: a dispatcher run inside a test process, a start
// time-out short enough to wait out, and a pause of a start before its program may run.
#pragma once

#include <vector>

#include "platform/WinService.h"

namespace krel_platform {

// The marker the dispatcher looks for is set as if the manager had started the process.
void setServiceMarkerForTesting(const wchar_t* serviceName);
// Shortens (or with 0 restores) the time StartServiceW waits for a started process.
void setServiceStartTimeoutForTesting(DWORD milliseconds);
// Called by StartServiceW with the process id of the program it starts once the process exists
// and before the guard of the start limit watches it; null (the default) for none.
void setServiceLaunchHookForTesting(void (*beforeGuard)(DWORD processId));
// The states reported through SetServiceStatus, in order, since the last clear.
std::vector<DWORD> reportedServiceStatesForTesting();
void clearReportedServiceStatesForTesting();

} // namespace krel_platform
