// A service whose stop is under way: a further stop, shutdown, pause or continue changes
// nothing (onStop runs once, the states never go back), and an onStop that throws ends the
// service as a failed one instead of leaving it stopping.
#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>
#include <stdexcept>

#include "ControllerFixture.h"

namespace {

using States = std::vector<DWORD>;
using Steps = std::vector<std::string>;

// Its first onStop throws after recording itself, without signalling the shutdown event.
class ThrowingStopService : public RecordingService {
public:
    using RecordingService::RecordingService;

protected:
    // exchange makes only the first call record and throw; every later call goes through the base
    // onStop.
    void onStop() override {
        if (!thrown.exchange(true)) {
            record("onStop");
            throw std::runtime_error("cannot release the port");
        }
        RecordingService::onStop();
    }

private:
    // Because the flag is an atomic exchange, exactly one call throws even if two stops race.
    std::atomic<bool> thrown{false};
};

class StopOnceTest : public ControllerTest {
protected:
    // Starts the service, then stops it by the program's own stop() on a thread of its own,
    // where its onStop is held: the service is then STOP_PENDING.
    void holdTheServiceStopping() {
        service->holdFirstStop = true;
        startDispatcher();
        ASSERT_TRUE(reaches(SERVICE_RUNNING));
        stopper = std::thread([this] { service->stop(true); });
        ASSERT_EQ(krel_std::Concurrency::waitForSingleObject(service->stopEntered, 20000), 0);
        // Reaching STOP_PENDING confirms that stop(true) reported its state before onStop blocked.
        ASSERT_TRUE(reaches(SERVICE_STOP_PENDING));
    }

    // The order matters: onStop is released first so the stopper thread can finish, then it is
    // joined, and only then is the dispatcher's end awaited.
    void releaseTheStop() {
        service->releaseStop.signal();
        stopper.join();
        endDispatcher();
    }

    // Releases and joins the stopper even when an assertion ended the test early; destroying a
    // joinable std::thread calls std::terminate.
    void TearDown() override {
        service->releaseStop.signal();
        if (stopper.joinable()) {
            stopper.join();
        }
        ControllerTest::TearDown();
    }

    // Counting the "onStop" records shows whether any extra stop request ran onStop a second time.
    long onStopCount() {
        const Steps steps = service->steps();
        return std::count(steps.begin(), steps.end(), "onStop");
    }

    std::thread stopper;
};

TEST_F(StopOnceTest, AStopControlDuringAStopIsAnsweredStopPendingAndRunsNoSecondOnStop) {
    holdTheServiceStopping();
    SERVICE_STATUS status{};
    // The control is answered with the current state, STOP_PENDING, which controlServiceAsSystem
    // writes into status. The held onStop is not entered again.
    ASSERT_TRUE(krel_platform::controlServiceAsSystem(handle, SERVICE_CONTROL_STOP, &status));
    EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_STOP_PENDING));
    EXPECT_EQ(onStopCount(), 1);
    releaseTheStop();
    EXPECT_EQ(onStopCount(), 1);
    EXPECT_EQ(krel_platform::reportedServiceStatesForTesting(), (States{2, 4, 3, 1}));
}

TEST_F(StopOnceTest, AShutdownAndASigtermDuringAStopAreAbsorbed) {
    holdTheServiceStopping();
    // Both the shutdown control and SIGTERM land while onStop is held. Afterwards there is still
    // one onStop and no repeated state.
    EXPECT_EQ(control(SERVICE_CONTROL_SHUTDOWN), static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_EQ(kill(getpid(), SIGTERM), 0);
    releaseTheStop();
    EXPECT_EQ(onStopCount(), 1);
    EXPECT_EQ(krel_platform::reportedServiceStatesForTesting(), (States{2, 4, 3, 1}));
}

TEST_F(StopOnceTest, PauseAndContinueDuringAStopAreIgnored) {
    holdTheServiceStopping();
    // Pause and continue arrive mid-stop; the queried state must still be STOP_PENDING.
    EXPECT_EQ(control(SERVICE_CONTROL_PAUSE), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(control(SERVICE_CONTROL_CONTINUE), static_cast<DWORD>(ERROR_SUCCESS));
    SERVICE_STATUS status{};
    ASSERT_TRUE(QueryServiceStatus(handle, &status));
    EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_STOP_PENDING));
    releaseTheStop();
    EXPECT_EQ(krel_platform::reportedServiceStatesForTesting(), (States{2, 4, 3, 1}));
}

// In the foreground, a second stop(true) and a SIGTERM that arrive while the first stop is held
// run no second onStop, and start still returns true.
TEST_F(StopOnceTest, TheProgramsSecondStopInTheForegroundRunsNoSecondOnStop) {
    service->parse({L"-F"});
    service->holdFirstStop = true;
    dispatcher = std::thread([this] {
        started = service->start();
        service->record("start returned");
    });
    ASSERT_EQ(krel_std::Concurrency::waitForSingleObject(service->runEntered, 20000), 0);
    stopper = std::thread([this] { service->stop(true); });
    ASSERT_EQ(krel_std::Concurrency::waitForSingleObject(service->stopEntered, 20000), 0);
    // This call must come back while the first stop is still held, or releaseTheStop below would
    // never be reached.
    service->stop(true);
    ASSERT_EQ(kill(getpid(), SIGTERM), 0);
    releaseTheStop();
    EXPECT_EQ(onStopCount(), 1);
    EXPECT_EQ(service->steps().back(), "start returned");
    EXPECT_TRUE(started);
}

// Base SetUp runs first, then its default service is replaced with a ThrowingStopService of the
// same name.
class ThrowingStopTest : public ControllerTest {
protected:
    void SetUp() override {
        ControllerTest::SetUp();
        service.reset(new ThrowingStopService(name));
    }

    // A failure must show up both as a startError of ERROR_SERVICE_SPECIFIC_ERROR and as an ERROR
    // log event carrying the exception's text.
    void expectFailedService() {
        EXPECT_EQ(startError, static_cast<int>(ERROR_SERVICE_SPECIFIC_ERROR));
        const auto& events = recordingLog->appender->events;
        EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const krel_std::LogEvent& e) {
            return e.priority == krel_std::ERROR &&
                   e.message.find(L"cannot release the port") != std::wstring::npos;
        }));
    }
};

// A throwing onStop still ends with STOPPED reported. The queried status holds
// ERROR_SERVICE_SPECIFIC_ERROR with a service-specific code of 1.
TEST_F(ThrowingStopTest, AThrowingOnStopEndsTheServiceStoppedWithTheServiceError) {
    startDispatcher();
    ASSERT_EQ(krel_std::Concurrency::waitForSingleObject(service->runEntered, 20000), 0);
    EXPECT_EQ(control(SERVICE_CONTROL_STOP), static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_TRUE(reaches(SERVICE_STOPPED));
    endDispatcher();
    EXPECT_EQ(krel_platform::reportedServiceStatesForTesting(), (States{2, 4, 3, 1}));
    SERVICE_STATUS status{};
    ASSERT_TRUE(QueryServiceStatus(handle, &status));
    EXPECT_EQ(status.dwWin32ExitCode, static_cast<DWORD>(ERROR_SERVICE_SPECIFIC_ERROR));
    EXPECT_EQ(status.dwServiceSpecificExitCode, 1u);
    // The shutdown event let run() return although onStop did not get to it.
    EXPECT_EQ(service->steps(), (Steps{"onStart", "run", "onStop", "run end", "start returned"}));
    expectFailedService();
}

// In the foreground, SIGTERM triggers the throwing onStop, and its error must reach start.
TEST_F(ThrowingStopTest, AThrowingOnStopOnSigtermInTheForegroundMakesStartThrow) {
    service->parse({L"-F"});
    startDispatcher();
    ASSERT_EQ(krel_std::Concurrency::waitForSingleObject(service->runEntered, 20000), 0);
    ASSERT_EQ(kill(getpid(), SIGTERM), 0);
    endDispatcher();
    EXPECT_EQ(service->steps(), (Steps{"onStart", "run", "onStop", "run end", "start returned"}));
    expectFailedService();
}

TEST_F(ThrowingStopTest, TheProgramsStopInTheForegroundKeepsOnStopsExceptionForStart) {
    service->parse({L"-F"});
    startDispatcher();
    ASSERT_EQ(krel_std::Concurrency::waitForSingleObject(service->runEntered, 20000), 0);
    // The program's own stop does not throw. The exception is kept and comes out of start instead.
    EXPECT_NO_THROW(service->stop(true));
    endDispatcher();
    expectFailedService();
}

} // namespace
