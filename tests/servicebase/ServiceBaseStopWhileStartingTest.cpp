// A stop or shutdown that reaches an older-base service while its OnInit still runs: held until
// OnInit has returned, never beside it, and no RUNNING reported after it.
#include <csignal>
#include <gtest/gtest.h>

#include "ServiceBaseFixture.h"

namespace {

using States = std::vector<DWORD>;
using Hooks = std::vector<std::string>;
using Codes = std::vector<std::wstring>;

// Each test's OnInit blocks on releaseInit, and stopBesideInit records whether an OnStop ever ran
// while OnInit was still inside that wait.
class ServiceBaseStopWhileStartingTest : public ServiceBaseTest {
protected:
    void SetUp() override {
        ServiceBaseTest::SetUp();
        initEntered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        releaseInit = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        // inInit is true only for the length of the wait, so the OR in duringStop latches any
        // overlap once seen.
        service->duringInit = [this] {
            inInit = true;
            SetEvent(initEntered);
            WaitForSingleObject(releaseInit, 20000);
            inInit = false;
        };
        service->duringStop = [this] { stopBesideInit = stopBesideInit || inInit; };
    }

    void TearDown() override {
        // releaseInit is set first so an OnInit still waiting returns before the base TearDown
        // stops the dispatcher; the handles are closed only after that.
        SetEvent(releaseInit);
        ServiceBaseTest::TearDown();
        CloseHandle(initEntered);
        CloseHandle(releaseInit);
    }

    // Starts the service and waits until its OnInit has begun.
    void startAndHoldInOnInit() {
        startDispatcher();
        ASSERT_EQ(WaitForSingleObject(initEntered, 20000), WAIT_OBJECT_0);
    }

    // Lets OnInit return once the stop has been reported, and waits for the service's end.
    void releaseAfterStopPending() {
        // STOP_PENDING must be reported while OnInit is still held, which shows the stop was taken
        // then, before OnInit is let go.
        ASSERT_TRUE(reaches(SERVICE_STOP_PENDING));
        SetEvent(releaseInit);
        endDispatcher();
        EXPECT_FALSE(stopBesideInit);
        EXPECT_EQ(TestWorker::started.load(), 0);
    }

    HANDLE initEntered = nullptr;
    HANDLE releaseInit = nullptr;
    std::atomic<bool> inInit{false};
    std::atomic<bool> stopBesideInit{false};
};

TEST_F(ServiceBaseStopWhileStartingTest, AStopDuringOnInitStopsTheServiceOnceOnInitReturned) {
    startAndHoldInOnInit();
    EXPECT_EQ(control(SERVICE_CONTROL_STOP), static_cast<DWORD>(ERROR_SUCCESS));
    releaseAfterStopPending();
    EXPECT_EQ(service->hooks(), (Hooks{"OnInit", "OnStop"}));
    // No RUNNING follows START_PENDING: the held stop goes from 2 straight to 3, then STOPPED
    // twice.
    EXPECT_EQ(krel_platform::reportedServiceStatesForTesting(), (States{2, 3, 1, 1}));
    EXPECT_EQ(loggedCodes(), (Codes{L"SL4025", L"SL4026"}));
    EXPECT_NE(started.load(), 0);
}

TEST_F(ServiceBaseStopWhileStartingTest, SigtermDuringOnInitIsHeldLikeTheStopControl) {
    startAndHoldInOnInit();
    // SIGTERM sent to this process is taken as a stop and held in the same way; only hooks and
    // states are checked here.
    ASSERT_EQ(kill(getpid(), SIGTERM), 0);
    releaseAfterStopPending();
    EXPECT_EQ(service->hooks(), (Hooks{"OnInit", "OnStop"}));
    EXPECT_EQ(krel_platform::reportedServiceStatesForTesting(), (States{2, 3, 1, 1}));
}

TEST_F(ServiceBaseStopWhileStartingTest, AShutdownDuringOnInitStopsThenCallsOnShutdown) {
    startAndHoldInOnInit();
    EXPECT_EQ(control(SERVICE_CONTROL_SHUTDOWN), static_cast<DWORD>(ERROR_SUCCESS));
    releaseAfterStopPending();
    EXPECT_EQ(service->hooks(), (Hooks{"OnInit", "OnStop", "OnShutdown"}));
    EXPECT_EQ(krel_platform::reportedServiceStatesForTesting(), (States{2, 3, 1, 1}));
    EXPECT_EQ(loggedCodes(), (Codes{L"SL4031", L"SL4032"}));
}

TEST_F(ServiceBaseStopWhileStartingTest, LaterStopsAndAContinueDuringOnInitAreAbsorbed) {
    startAndHoldInOnInit();
    EXPECT_EQ(control(SERVICE_CONTROL_STOP), static_cast<DWORD>(ERROR_SUCCESS));
    // The second stop, the continue and the shutdown after the first stop add nothing: one OnStop
    // and no OnShutdown.
    EXPECT_EQ(control(SERVICE_CONTROL_STOP), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(control(SERVICE_CONTROL_CONTINUE), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(control(SERVICE_CONTROL_SHUTDOWN), static_cast<DWORD>(ERROR_SUCCESS));
    releaseAfterStopPending();
    EXPECT_EQ(service->hooks(), (Hooks{"OnInit", "OnStop"}));
    EXPECT_EQ(krel_platform::reportedServiceStatesForTesting(), (States{2, 3, 1, 1}));
}

TEST_F(ServiceBaseStopWhileStartingTest, AFailedOnInitAfterAHeldStopEndsWithItsErrorAndNoOnStop) {
    // OnInit fails after the stop was held: OnStop is skipped, the exit code is OnInit's last
    // error 1234, and the states stay 2, 3, 1, 1.
    service->initResult = 0;
    service->initError = 1234;
    startAndHoldInOnInit();
    EXPECT_EQ(control(SERVICE_CONTROL_STOP), static_cast<DWORD>(ERROR_SUCCESS));
    releaseAfterStopPending();
    EXPECT_EQ(service->hooks(), (Hooks{"OnInit"}));
    EXPECT_EQ(krel_platform::reportedServiceStatesForTesting(), (States{2, 3, 1, 1}));
    EXPECT_EQ(service->currentStatus().dwWin32ExitCode, 1234u);
}

} // namespace
