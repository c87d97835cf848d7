// Starting a service whose last instance has just stopped or died: a restart right after STOPPED
// waits for the ending instance and succeeds, an instance that answers STOPPED is never taken
// for a running one, and of starts at the same time exactly one starts the program.
#include <algorithm>
#include <csignal>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ServiceManagerFixture.h"
#include "platform/service/WinServiceForTesting.h"
#include "support/Eventually.h"

namespace {

// Set when the instance run in this process may end; it ends by itself after the limit.
HANDLE lingerEnds = nullptr;
const DWORD LINGER_LIMIT_MS = 20000;

// A service main function that reports STOPPED and then keeps its instance (and so its channel)
// until it is let go.
void stoppedButLingering(DWORD, LPWSTR* argv) {
    SERVICE_STATUS_HANDLE handle = RegisterServiceCtrlHandlerW(argv[0], [](DWORD) {});
    SERVICE_STATUS status{SERVICE_WIN32_OWN_PROCESS, SERVICE_STOPPED, 0, 0, 0, 0, 0};
    SetServiceStatus(handle, &status);
    WaitForSingleObject(lingerEnds, LINGER_LIMIT_MS);
}

class ServiceStartTurnsTest : public ServiceManagerTest {
protected:
    // A running service whose process was then killed (its channel's socket file left behind).
    SC_HANDLE killedService(const std::wstring& name) {
        SC_HANDLE service = create(name, helperCommand(name));
        startService(service);
        EXPECT_TRUE(reaches(service, SERVICE_RUNNING));
        EXPECT_EQ(kill(static_cast<pid_t>(recordedPid()), SIGKILL), 0);
        EXPECT_TRUE(processEnded());
        return service;
    }

    // Starts the service from two threads at once; the error each start ended with, sorted.
    static std::vector<DWORD> twoStartsAtOnce(SC_HANDLE service) {
        std::atomic<int> ready(0);
        std::vector<DWORD> errors(2, ERROR_SUCCESS);
        std::vector<std::thread> starters;
        for (DWORD& error : errors) {
            starters.emplace_back([&ready, &error, service] {
                ++ready;
                while (ready.load() < 2) {
                    std::this_thread::yield();
                }
                error = StartServiceW(service, 0, nullptr) ? ERROR_SUCCESS : GetLastError();
            });
        }
        for (std::thread& starter : starters) {
            starter.join();
        }
        std::sort(errors.begin(), errors.end());
        return errors;
    }

    // Runs an instance of the service in this process that has reported STOPPED but lingers.
    std::thread lingeringInstance(std::wstring& name) {
        krel_platform::clearReportedServiceStatesForTesting();
        krel_platform::setServiceMarkerForTesting(name.c_str());
        std::thread instance([&name] {
            SERVICE_TABLE_ENTRYW table[] = {{&name[0], stoppedButLingering}, {nullptr, nullptr}};
            StartServiceCtrlDispatcherW(table);
        });
        EXPECT_TRUE(krel_test::becomesTrue(
            [] { return !krel_platform::reportedServiceStatesForTesting().empty(); },
            std::chrono::milliseconds(PATIENCE_MS)));
        return instance;
    }

    // Runs krel-admin start-service in two processes at once; the exit code and the errors each
    // printed, sorted by exit code.
    std::vector<std::pair<int, std::string>> twoToolStartsAtOnce(const std::wstring& service) {
        const std::string name = krel_platform::wideToUtf8(service);
        krel_test::HelperOptions errorsOnly;
        errorsOnly.outputFile = "/dev/null";
        errorsOnly.errorsToPipe = true;
        std::vector<std::unique_ptr<krel_test::HelperProcess>> tools;
        for (int index = 0; index < 2; ++index) {
            tools.push_back(std::make_unique<krel_test::HelperProcess>(
                std::vector<std::string>{KREL_ADMIN_TOOL, "start-service", name}, errorsOnly));
        }
        std::vector<std::pair<int, std::string>> results;
        for (auto& tool : tools) {
            const int exitCode = tool->finish(TOOL_PATIENCE);
            results.emplace_back(exitCode, tool->unread());
        }
        std::sort(results.begin(), results.end());
        return results;
    }

    size_t launches() const {
        const std::vector<std::string> lines = recordLines();
        return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [](const auto& line) {
            return line.compare(0, 4, "pid ") == 0;
        }));
    }
};

// Enough cycles that an instance still ending after STOPPED is met many times.
const int RESTART_CYCLES = 100;

TEST_F(ServiceStartTurnsTest, AServiceIsStartedAgainAsSoonAsItReportsStopped) {
    const std::wstring name = uniqueName();
    SC_HANDLE service = create(name, helperCommand(name));
    for (int cycle = 0; cycle < RESTART_CYCLES; ++cycle) {
        ASSERT_TRUE(StartServiceW(service, 0, nullptr))
            << "cycle " << cycle << ": " << GetLastError();
        ASSERT_TRUE(reaches(service, SERVICE_RUNNING)) << "cycle " << cycle;
        SERVICE_STATUS status{};
        ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status)) << GetLastError();
        ASSERT_TRUE(reaches(service, SERVICE_STOPPED)) << "cycle " << cycle;
    }
}

TEST_F(ServiceStartTurnsTest, OfTwoStartsAtOnceOneSucceedsAndTheOtherFindsTheServiceRunning) {
    SC_HANDLE service = killedService(uniqueName());

    const std::vector<DWORD> errors = twoStartsAtOnce(service);

    EXPECT_EQ(errors, (std::vector<DWORD>{ERROR_SUCCESS, ERROR_SERVICE_ALREADY_RUNNING}));
    EXPECT_TRUE(reaches(service, SERVICE_RUNNING));
}

TEST_F(ServiceStartTurnsTest, TwoStartsAtOnceLaunchTheProgramOnce) {
    SC_HANDLE service = killedService(uniqueName());
    ASSERT_EQ(launches(), 1u);

    twoStartsAtOnce(service);

    EXPECT_EQ(launches(), 2u);
}

TEST_F(ServiceStartTurnsTest, OfTwoToolStartsAtOnceOneSucceedsAndTheOtherFailsWithAlreadyRunning) {
    const std::wstring name = uniqueName();
    killedService(name);

    const std::vector<std::pair<int, std::string>> results = twoToolStartsAtOnce(name);

    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].first, 0) << results[0].second;
    EXPECT_EQ(results[1].first, 1);
    EXPECT_NE(results[1].second.find("(1056)"), std::string::npos) << results[1].second;
}

TEST_F(ServiceStartTurnsTest, AnInstanceThatReportedStoppedButLingersIsWaitedForNotCalledRunning) {
    std::wstring name = uniqueName();
    SC_HANDLE service = create(name, helperCommand(name));
    lingerEnds = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread instance = lingeringInstance(name);

    krel_platform::setServiceStartTimeoutForTesting(1000);
    const BOOL started = StartServiceW(service, 0, nullptr);
    const DWORD error = GetLastError();
    krel_platform::setServiceStartTimeoutForTesting(0);
    SetEvent(lingerEnds);
    instance.join();
    CloseHandle(lingerEnds);

    EXPECT_FALSE(started);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_SERVICE_REQUEST_TIMEOUT));
    EXPECT_EQ(launches(), 0u);
}

} // namespace
