// A service on the application frame, in a process of its own, whose onStart is held until the
// test lets it go, stopped meanwhile by SIGTERM or the stop control, under the service manager
// and in the foreground: onStop runs once after onStart, the states never go back, and the
// process ends normally.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>

#include "ServiceManagerFixture.h"
#include "support/NotifySocket.h"

namespace {

using Lines = std::vector<std::string>;
using States = std::vector<DWORD>;

class ServiceStopWhileStartingTest : public ServiceManagerTest {
protected:
    void SetUp() override {
        ServiceManagerTest::SetUp();
        ASSERT_EQ(mkfifo(gatePath().c_str(), 0600), 0) << errno;
    }

    void TearDown() override {
        releaseStart();
        ServiceManagerTest::TearDown();
    }

    std::string gatePath() const { return recordFile() + ".gate"; }

    // Lets the helper's onStart return; false when no onStart waits at the gate.
    bool releaseStart() const {
        const int gate = open(gatePath().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (gate < 0) {
            return false;
        }
        const bool written = write(gate, "x", 1) == 1;
        close(gate);
        return written;
    }

    // Waits until the record shows that onStart began (and waits at the gate); its pid then.
    pid_t heldInOnStart() {
        const Lines lines = recordOfAtLeast(2);
        EXPECT_TRUE(lines.size() == 2 && lines.back() == "onStart") << lines.size();
        return static_cast<pid_t>(recordedPid());
    }

    // A service whose onStart waits at the gate, started; it is then held in onStart.
    SC_HANDLE startHeldService() {
        const std::wstring name = uniqueName();
        SC_HANDLE service =
            create(name, krel_platform::utf8ToWide(framePath() + " " + recordFile() + " ") + name +
                             L" -H");
        startService(service);
        return service;
    }

    // The states the service reports from now until STOPPED, each once in the order seen,
    // with onStart let go after the first.
    States statesUntilStoppedOnRelease(SC_HANDLE service) const {
        States seen;
        bool released = false;
        const DWORD deadline = GetTickCount() + PATIENCE_MS;
        SERVICE_STATUS status{};
        while (QueryServiceStatus(service, &status) &&
               static_cast<int>(deadline - GetTickCount()) > 0) {
            if (seen.empty() || seen.back() != status.dwCurrentState) {
                seen.push_back(status.dwCurrentState);
            }
            if (status.dwCurrentState == SERVICE_STOPPED) {
                break;
            }
            if (!released) {
                released = true;
                EXPECT_TRUE(releaseStart());
            }
        }
        return seen;
    }

    // After the stop: onStart is let go, the service reports no state but STOP_PENDING and
    // then STOPPED with exit code 0, and its process ends having run onStop once, after onStart.
    void expectHeldStopCarriedOut(SC_HANDLE service) {
        EXPECT_EQ(statesUntilStoppedOnRelease(service),
                  (States{SERVICE_STOP_PENDING, SERVICE_STOPPED}));
        ASSERT_TRUE(processEnded());
        SERVICE_STATUS status{};
        ASSERT_TRUE(QueryServiceStatus(service, &status));
        EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
        EXPECT_EQ(status.dwWin32ExitCode, 0u);
        EXPECT_EQ(recordLines(), (Lines{"pid " + std::to_string(recordedPid()), "onStart",
                                        "onStart end", "onStop", "start false", "exit 0"}));
    }

    // Starts the helper in the foreground, as a plain child of this process, held in onStart.
    HANDLE runHeldInForeground() {
        return startChild(framePath() + " " + recordFile() + " KrelStopWhileStarting -F -H");
    }
};

TEST_F(ServiceStopWhileStartingTest,
       SigtermDuringOnStartUnderTheManagerIsHeldUntilOnStartReturned) {
    SC_HANDLE service = startHeldService();
    ASSERT_EQ(kill(heldInOnStart(), SIGTERM), 0);
    ASSERT_TRUE(reaches(service, SERVICE_STOP_PENDING));
    expectHeldStopCarriedOut(service);
}

TEST_F(ServiceStopWhileStartingTest, StopControlsDuringOnStartUnderTheManagerAreHeldAsOne) {
    SC_HANDLE service = startHeldService();
    heldInOnStart();
    for (int stop = 0; stop < 2; ++stop) {
        SERVICE_STATUS status{};
        ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status)) << GetLastError();
        EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_STOP_PENDING)) << stop;
    }
    expectHeldStopCarriedOut(service);
}

TEST_F(ServiceStopWhileStartingTest, SigtermAtOnceAfterTheStartStopsTheServiceCleanly) {
    const std::wstring name = uniqueName();
    SC_HANDLE service =
        create(name, krel_platform::utf8ToWide(framePath() + " " + recordFile() + " ") + name);
    startService(service);
    ASSERT_EQ(kill(static_cast<pid_t>(recordedPid()), SIGTERM), 0);
    ASSERT_TRUE(processEnded());
    SERVICE_STATUS status{};
    ASSERT_TRUE(QueryServiceStatus(service, &status));
    EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
    EXPECT_EQ(status.dwWin32ExitCode, 0u);
    const Lines lines = recordLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "onStop"), 1);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "exit 0");
}

TEST_F(ServiceStopWhileStartingTest, AServiceStuckInOnStartAfterAStopIsKilledAndReadsAborted) {
    SC_HANDLE service = startHeldService();
    const pid_t pid = heldInOnStart();
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    ASSERT_TRUE(reaches(service, SERVICE_STOP_PENDING));
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    ASSERT_TRUE(processEnded());
    SERVICE_STATUS status{};
    ASSERT_TRUE(QueryServiceStatus(service, &status));
    EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
    EXPECT_EQ(status.dwWin32ExitCode, static_cast<DWORD>(ERROR_PROCESS_ABORTED));
    EXPECT_EQ(recordLines(), (Lines{"pid " + std::to_string(pid), "onStart"}));
}

TEST_F(ServiceStopWhileStartingTest, SigtermDuringAForegroundOnStartIsToldStoppingAndNeverReady) {
    const std::string socketName = "krel-notify-held-" + std::to_string(getpid());
    krel_test::NotifySocket listener("@" + socketName);
    ASSERT_TRUE(listener.bound);
    setenv("NOTIFY_SOCKET", ("@" + socketName).c_str(), 1);
    const HANDLE child = runHeldInForeground();
    unsetenv("NOTIFY_SOCKET");
    ASSERT_NE(child, nullptr);
    ASSERT_EQ(kill(heldInOnStart(), SIGTERM), 0);
    EXPECT_EQ(listener.until("SERVICE_STOP_PENDING", PATIENCE_MS),
              (Lines{"STATUS=SERVICE_START_PENDING", "STOPPING=1\nSTATUS=SERVICE_STOP_PENDING"}));
    ASSERT_TRUE(releaseStart());
    EXPECT_EQ(listener.until("SERVICE_STOPPED", PATIENCE_MS), (Lines{"STATUS=SERVICE_STOPPED"}));
    ASSERT_EQ(WaitForSingleObject(child, PATIENCE_MS), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD exitStatus = 1;
    ASSERT_TRUE(GetExitCodeProcess(child, &exitStatus));
    EXPECT_EQ(exitStatus, 0u);
    EXPECT_EQ(recordLines(), (Lines{"pid " + std::to_string(recordedPid()), "onStart",
                                    "onStart end", "onStop", "start true", "exit 0"}));
}

} // namespace
