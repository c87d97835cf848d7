// How a stopping service on the application frame ends, in a process of its own: an onStop
// that throws ends it as a failed service (1066, exit status 1), under the service manager and
// in the foreground, and signals that keep coming through the end of a stop change neither its
// exit status nor the state it ends with.
#include <csignal>
#include <cstdio>
#include <string>

#include "ServiceManagerFixture.h"

namespace {

using Lines = std::vector<std::string>;

// Stops that go through the end of a stop, each a run of its own: the race they look for is
// with the process's exit.
const int STOP_RUNS = 12;

class ServiceStopEndTest : public ServiceManagerTest {
protected:
    SC_HANDLE createFrameService(const std::string& options) {
        const std::wstring name = uniqueName();
        return create(name, krel_platform::utf8ToWide(framePath() + " " + recordFile() + " ") +
                                name + krel_platform::utf8ToWide(options));
    }

    // Starts the frame helper in the foreground as a plain child of this process.
    HANDLE runInForeground(const std::string& options) {
        return startChild(framePath() + " " + recordFile() + " KrelStopEndTest -F " + options);
    }

    // Waits until the record shows that run() began; its pid then.
    pid_t runningPid() {
        const Lines lines = recordOfAtLeast(3);
        EXPECT_TRUE(lines.size() == 3 && lines.back() == "run") << lines.size();
        return static_cast<pid_t>(recordedPid());
    }

    // The exit status of a process that ends within the patience; -1 when it does not.
    static long exitStatusOf(HANDLE process) {
        if (WaitForSingleObject(process, PATIENCE_MS) != WAIT_OBJECT_0) {
            return -1;
        }
        DWORD status = 0;
        return GetExitCodeProcess(process, &status) ? static_cast<long>(status) : -1;
    }

    // Sends SIGTERM to the process again and again until it has ended.
    static void sigtermUntilEnded(pid_t pid, HANDLE process) {
        const DWORD deadline = GetTickCount() + PATIENCE_MS;
        while (WaitForSingleObject(process, 0) == WAIT_TIMEOUT &&
               static_cast<int>(deadline - GetTickCount()) > 0) {
            kill(pid, SIGTERM);
        }
    }

    // The lines of a run whose onStop threw.
    Lines failedStopLines(const std::string& startLine) const {
        return Lines{"pid " + std::to_string(recordedPid()),
                     "onStart",
                     "run",
                     "onStop",
                     "run end",
                     startLine,
                     "exit 1"};
    }
};

TEST_F(ServiceStopEndTest, AThrowingOnStopUnderTheManagerEndsStoppedWithTheServiceError) {
    SC_HANDLE service = createFrameService(" -E");
    startService(service);
    runningPid();
    SERVICE_STATUS status{};
    ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status)) << GetLastError();
    EXPECT_EQ(exitStatusOf(processes.back()), 1);
    ASSERT_TRUE(QueryServiceStatus(service, &status));
    EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
    EXPECT_EQ(status.dwWin32ExitCode, static_cast<DWORD>(ERROR_SERVICE_SPECIFIC_ERROR));
    EXPECT_EQ(status.dwServiceSpecificExitCode, 1u);
    EXPECT_EQ(recordLines(), failedStopLines("start threw 1066"));
}

TEST_F(ServiceStopEndTest, AThrowingOnStopInTheForegroundExitsNonZero) {
    const HANDLE child = runInForeground("-E");
    ASSERT_NE(child, nullptr);
    ASSERT_EQ(kill(runningPid(), SIGTERM), 0);
    EXPECT_EQ(exitStatusOf(child), 1);
    EXPECT_EQ(recordLines(), failedStopLines("start threw 1066"));
}

TEST_F(ServiceStopEndTest, SigtermsThroughTheEndOfAStopLeaveExitStatusZeroAndStoppedWithZero) {
    SC_HANDLE service = createFrameService("");
    for (int run = 0; run < STOP_RUNS; ++run) {
        std::remove(recordFile().c_str());
        startService(service);
        sigtermUntilEnded(runningPid(), processes.back());
        EXPECT_EQ(exitStatusOf(processes.back()), 0) << "run " << run;
        SERVICE_STATUS status{};
        ASSERT_TRUE(QueryServiceStatus(service, &status));
        EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED)) << "run " << run;
        EXPECT_EQ(status.dwWin32ExitCode, 0u) << "run " << run;
    }
}

TEST_F(ServiceStopEndTest, SigtermsThroughTheEndOfAForegroundStopLeaveExitStatusZero) {
    for (int run = 0; run < STOP_RUNS; ++run) {
        std::remove(recordFile().c_str());
        const HANDLE child = runInForeground("");
        ASSERT_NE(child, nullptr);
        sigtermUntilEnded(runningPid(), child);
        EXPECT_EQ(exitStatusOf(child), 0) << "run " << run;
    }
}

} // namespace
