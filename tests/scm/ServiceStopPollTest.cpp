// Status queries of a service while it stops and its process ends: each one answers.
#include <cstdio>

#include "ServiceManagerFixture.h"

namespace {

// Up to 300 start-and-stop rounds. The loop stops after the first round in which a query failed,
// so the closing check reports that round's failures.
const int CYCLES = 300;
// Each wait on the process lasts at most 5 ms, which also paces the status queries; once the
// process has ended, the wait returns at once.
const DWORD POLL_MS = 5;

using ServiceStopPollTest = ServiceManagerTest;

TEST_F(ServiceStopPollTest, QueriesWhileAServiceStopsAndEndsNeverFail) {
    const std::wstring name = uniqueName();
    SC_HANDLE service = create(name, helperCommand(name));
    int failures = 0;
    DWORD lastError = 0;
    for (int cycle = 0; cycle < CYCLES && failures == 0; ++cycle) {
        // Removing the record before each start makes the pid read below come from this round's
        // process.
        std::remove(recordFile().c_str());
        ASSERT_TRUE(StartServiceW(service, 0, nullptr)) << GetLastError();
        const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, recordedPid());
        ASSERT_NE(process, nullptr);
        leaveStartPending(service);
        SERVICE_STATUS status{};
        ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status)) << GetLastError();
        // Until the status is STOPPED and the process is gone.
        const DWORD deadline = GetTickCount() + PATIENCE_MS;
        bool ended = false;
        // Polls until the process has ended and the status reads STOPPED, or until PATIENCE_MS
        // runs out. The deadline is compared as a signed difference, so a GetTickCount wraparound
        // still counts correctly.
        do {
            ended = WaitForSingleObject(process, POLL_MS) == WAIT_OBJECT_0;
            // Any failed query counts, at any point of the stop.
            if (!QueryServiceStatus(service, &status)) {
                ++failures;
                lastError = GetLastError();
            }
        } while ((!ended || status.dwCurrentState != SERVICE_STOPPED) &&
                 static_cast<int>(deadline - GetTickCount()) > 0);
        CloseHandle(process);
        ASSERT_TRUE(ended);
        EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
    }
    // lastError holds the error of the latest failed query.
    EXPECT_EQ(failures, 0) << "last error " << lastError;
}

} // namespace
