// Programs on the application frame, in processes of their own, ended as Linux ends them: by
// SIGTERM (and SIGINT), under the service manager or in the foreground; and a service whose
// work fails.
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <poll.h>
#include <string>
#include <vector>

#include "ServiceManagerFixture.h"
#include "support/HelperProcess.h"
#include "support/NotifySocket.h"

namespace {

// Within this time of the signal (the helper's own stop takes no time) the process has ended.
const DWORD END_MS = 2000;

class ServiceSignalEndTest : public ServiceManagerTest {
protected:
    void TearDown() override {
        for (auto& child : children) {
            child->kill();
        }
        ServiceManagerTest::TearDown();
    }

    // Starts the frame helper as a plain child of this process with the option given.
    krel_test::HelperProcess* runFrame(const std::string& option) {
        children.push_back(std::make_unique<krel_test::HelperProcess>(
            std::vector<std::string>{framePath(), recordFile(), "KrelSignalEndTest", option}));
        return children.back()->started() ? children.back().get() : nullptr;
    }

    // Waits until the record shows that run() began; its pid then.
    pid_t runningPid(size_t linesUpToRun) {
        const std::vector<std::string> lines = recordOfAtLeast(linesUpToRun);
        EXPECT_EQ(lines.size(), linesUpToRun);
        EXPECT_TRUE(!lines.empty() && lines.back() == "run");
        return static_cast<pid_t>(recordedPid());
    }

    // The exit status of a child that ends within END_MS; -1 when it does not (it is killed
    // then).
    static int exitStatusWithin(krel_test::HelperProcess* child) {
        return child->finish(std::chrono::milliseconds(END_MS));
    }

    std::vector<std::unique_ptr<krel_test::HelperProcess>> children;
};

TEST_F(ServiceSignalEndTest, SigtermStopsAForegroundServiceWhichExitsWithZero) {
    krel_test::HelperProcess* const child = runFrame("-F");
    ASSERT_NE(child, nullptr);
    ASSERT_EQ(kill(runningPid(3), SIGTERM), 0);
    EXPECT_EQ(exitStatusWithin(child), 0);
    EXPECT_EQ(recordLines(),
              (std::vector<std::string>{"pid " + std::to_string(recordedPid()), "onStart", "run",
                                        "onStop", "run end", "start true", "exit 0"}));
}

TEST_F(ServiceSignalEndTest, APlainProgramOnTheFrameEndsOnSigtermWithExitCodeThree) {
    krel_test::HelperProcess* const child = runFrame("-P");
    ASSERT_NE(child, nullptr);
    ASSERT_EQ(kill(runningPid(2), SIGTERM), 0);
    EXPECT_EQ(exitStatusWithin(child), 3);
}

TEST_F(ServiceSignalEndTest, SigtermStopsAServiceUnderTheManager) {
    const std::wstring name = uniqueName();
    SC_HANDLE service =
        create(name, krel_platform::utf8ToWide(framePath() + " " + recordFile() + " ") + name);
    startService(service);
    ASSERT_EQ(kill(runningPid(3), SIGTERM), 0);
    ASSERT_EQ(WaitForSingleObject(processes.back(), END_MS), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(recordLines(),
              (std::vector<std::string>{"pid " + std::to_string(recordedPid()), "onStart", "run",
                                        "onStop", "run end", "start false", "exit 0"}));
    SERVICE_STATUS status{};
    ASSERT_TRUE(QueryServiceStatus(service, &status));
    EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
    EXPECT_EQ(status.dwWin32ExitCode, 0u);
}

TEST_F(ServiceSignalEndTest, AThrowingRunUnderTheManagerEndsStoppedWithAServiceError) {
    const std::wstring name = uniqueName();
    SC_HANDLE service = create(
        name, krel_platform::utf8ToWide(framePath() + " " + recordFile() + " ") + name + L" -T");
    const DWORD started = GetTickCount();
    // A service that fails at once may end before the start has seen it answer.
    StartServiceW(service, 0, nullptr);
    const HANDLE process = keepRecordedProcess();
    SERVICE_STATUS status{};
    while (QueryServiceStatus(service, &status) && status.dwCurrentState != SERVICE_STOPPED &&
           GetTickCount() - started < END_MS) {
        Sleep(5);
    }
    EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
    EXPECT_EQ(status.dwWin32ExitCode, static_cast<DWORD>(ERROR_SERVICE_SPECIFIC_ERROR));
    EXPECT_NE(status.dwServiceSpecificExitCode, 0u);
    ASSERT_TRUE(process == nullptr || processEnded());
    // Once the process is gone, the status it ended with stays.
    std::string output;
    ASSERT_EQ(runTool({"query-service", krel_platform::wideToUtf8(name)}, &output), 0);
    EXPECT_NE(output.find("state: 1 STOPPED\n"), std::string::npos) << output;
    EXPECT_NE(output.find("exit code: 1066\nservice exit code: 1\n"), std::string::npos) << output;
    const std::vector<std::string> lines = recordLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "start threw 1066");
    EXPECT_EQ(lines.back(), "exit 1");
}

TEST_F(ServiceSignalEndTest, AForegroundServiceTellsTheNotifySocketItsStatesInOrder) {
    const std::string socketName = "krel-notify-" + std::to_string(getpid());
    krel_test::NotifySocket listener("@" + socketName);
    ASSERT_TRUE(listener.bound);
    setenv("NOTIFY_SOCKET", ("@" + socketName).c_str(), 1);
    setenv("WATCHDOG_USEC", "100000", 1);
    krel_test::HelperProcess* const child = runFrame("-F");
    unsetenv("NOTIFY_SOCKET");
    unsetenv("WATCHDOG_USEC");
    ASSERT_NE(child, nullptr);
    const pid_t pid = runningPid(3);
    EXPECT_EQ(listener.until("SERVICE_RUNNING", PATIENCE_MS),
              (std::vector<std::string>{"STATUS=SERVICE_START_PENDING",
                                        "READY=1\nSTATUS=SERVICE_RUNNING"}));
    // Half the watchdog time is 50 ms: one comes well within the patience.
    while (!listener.sawWatchdog) {
        const std::string message = listener.next(PATIENCE_MS);
        if (message.empty()) {
            break;
        }
        listener.sawWatchdog = message == "WATCHDOG=1";
    }
    EXPECT_TRUE(listener.sawWatchdog);
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_EQ(listener.until("SERVICE_STOPPED", PATIENCE_MS),
              (std::vector<std::string>{"STOPPING=1\nSTATUS=SERVICE_STOP_PENDING",
                                        "STATUS=SERVICE_STOPPED"}));
    EXPECT_EQ(exitStatusWithin(child), 0);
}

} // namespace
