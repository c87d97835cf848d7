// The controller under a dispatcher in this process: the states it reports, the hooks it
// calls and on which threads.
#include "service/NTServiceController.h"

#include <algorithm>
#include <csignal>

#include "ControllerFixture.h"
#include "platform/WinSignal.h"
#include "platform/service/WinServiceForTesting.h"
#include "service/ServiceStateTexts.h"

namespace {

using States = std::vector<DWORD>;
using Steps = std::vector<std::string>;

// The whole lifecycle under the dispatcher. The reported states must run START_PENDING (2),
// RUNNING (4), STOP_PENDING (3), STOPPED (1). onStop must run on the dispatcher's own thread.
// "start returned" must come after "run end", so start only comes back once run has finished.
TEST_F(ControllerTest, AStopReportsItsStatesAndStartReturnsAfterRun) {
    startDispatcher();
    ASSERT_TRUE(reaches(SERVICE_RUNNING));
    // Waiting for runEntered, not just RUNNING, makes the stop land after run has begun, so "run"
    // always precedes "onStop" in the steps.
    ASSERT_EQ(krel_std::Concurrency::waitForSingleObject(service->runEntered, 20000), 0);

    EXPECT_EQ(control(SERVICE_CONTROL_STOP), static_cast<DWORD>(ERROR_SUCCESS));
    endDispatcher();
    EXPECT_FALSE(started);
    EXPECT_EQ(krel_platform::reportedServiceStatesForTesting(), (States{2, 4, 3, 1}));
    EXPECT_EQ(service->onStopThread(), dispatcherThread);
    EXPECT_EQ(service->steps(), (Steps{"onStart", "run", "onStop", "run end", "start returned"}));
}

// stop(false) ends the service without reporting its end: the states stop at RUNNING (4) with no
// STOP_PENDING or STOPPED, and start still returns.
TEST_F(ControllerTest, StopWithoutReportLeavesTheLastStateStanding) {
    startDispatcher();
    ASSERT_TRUE(reaches(SERVICE_RUNNING));

    service->stop(false);
    endDispatcher();
    EXPECT_EQ(krel_platform::reportedServiceStatesForTesting(), (States{2, 4}));
    EXPECT_EQ(service->steps().back(), "start returned");
}

// A shutdown control that arrives while a stop(false) is held inside onStop still gets
// STOP_PENDING (3) reported. Because the program's own stop asked for no report, no STOPPED
// follows, which gives {2, 4, 3}.
TEST_F(ControllerTest, AShutdownReportsStopPendingEvenAfterStopWithoutReport) {
    service->holdFirstStop = true;
    startDispatcher();
    ASSERT_TRUE(reaches(SERVICE_RUNNING));
    // The stop runs on its own thread because holdFirstStop keeps it inside onStop until
    // releaseStop is signalled. Waiting for stopEntered makes the shutdown land mid-stop.
    std::thread stopper([this] { service->stop(false); });
    ASSERT_EQ(krel_std::Concurrency::waitForSingleObject(service->stopEntered, 20000), 0);

    EXPECT_EQ(control(SERVICE_CONTROL_SHUTDOWN), static_cast<DWORD>(ERROR_SUCCESS));
    service->releaseStop.signal();
    stopper.join();
    endDispatcher();
    EXPECT_EQ(krel_platform::reportedServiceStatesForTesting(), (States{2, 4, 3}));
}

// PAUSE adds PAUSE_PENDING (6) then PAUSED (7). CONTINUE adds CONTINUE_PENDING (5) then RUNNING
// (4). INTERROGATE adds no state. The steps stay at onStart and run, so none of these calls a hook
// of the service.
TEST_F(ControllerTest, PauseAndContinueAreReportedButNeverReachTheService) {
    startDispatcher();
    ASSERT_TRUE(reaches(SERVICE_RUNNING));
    ASSERT_EQ(krel_std::Concurrency::waitForSingleObject(service->runEntered, 20000), 0);

    EXPECT_EQ(control(SERVICE_CONTROL_PAUSE), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(control(SERVICE_CONTROL_CONTINUE), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(control(SERVICE_CONTROL_INTERROGATE), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(krel_platform::reportedServiceStatesForTesting(), (States{2, 4, 6, 7, 5, 4}));
    EXPECT_EQ(service->steps(), (Steps{"onStart", "run"}));
}

// Code 128 is not a control the controller acts on. It is still answered ERROR_SUCCESS and adds no
// state, and the handler's last two log codes are SL4015 then SL2000.
TEST_F(ControllerTest, AnUnknownCodeIsLoggedAndChangesNothing) {
    startDispatcher();
    ASSERT_TRUE(reaches(SERVICE_RUNNING));

    EXPECT_EQ(control(128), static_cast<DWORD>(ERROR_SUCCESS));
    std::vector<std::wstring> codes = loggedCodes();
    // The service main function logs its SL4007 after reporting RUNNING, on its own thread:
    // it may come before, between or after the handler's codes.
    codes.erase(std::remove(codes.begin(), codes.end(), L"SL4007"), codes.end());
    // The size check keeps the slice taken from end() - 2 inside the vector.
    ASSERT_GE(codes.size(), 2u);
    EXPECT_EQ(std::vector<std::wstring>(codes.end() - 2, codes.end()),
              (std::vector<std::wstring>{L"SL4015", L"SL2000"}));
    EXPECT_EQ(krel_platform::reportedServiceStatesForTesting(), (States{2, 4}));
}

// When onStart throws, START_PENDING goes straight to STOPPED with no RUNNING in between, and run
// is never entered.
TEST_F(ControllerTest, AThrowingOnStartReportsAServiceErrorAndStartThrowsIt) {
    service->throwOnStart = true;
    startDispatcher();
    endDispatcher();
    EXPECT_EQ(krel_platform::reportedServiceStatesForTesting(), (States{2, 1}));
    EXPECT_EQ(service->steps(), (Steps{"onStart", "start returned"}));
    expectStoppedWithAServiceError();
}

// A failing run ends the service with no stop request from outside, so the test waits for STOPPED
// instead of sending a control.
TEST_F(ControllerTest, AThrowingRunReportsAServiceErrorAndEndsTheService) {
    service->throwInRun = true;
    startDispatcher();
    // The service ends by itself: nothing stops it.
    ASSERT_TRUE(reaches(SERVICE_STOPPED));
    endDispatcher();
    // RUNNING is reported unless run() failed before it was.
    const States states = krel_platform::reportedServiceStatesForTesting();
    // Both sequences are accepted because run may fail before or after RUNNING has been reported.
    EXPECT_TRUE(states == (States{2, 4, 1}) || states == (States{2, 1}));
    EXPECT_EQ(service->steps(), (Steps{"onStart", "run", "start returned"}));
    expectStoppedWithAServiceError();
}

// The failure's reason must reach the log at ERROR priority: at least one ERROR event's message
// has to contain "stoi".
TEST_F(ControllerTest, AThrowingRunIsLoggedAtErrorWithItsReason) {
    service->throwInRun = true;
    startDispatcher();
    ASSERT_TRUE(reaches(SERVICE_STOPPED));
    endDispatcher();
    const auto& events = recordingLog->appender->events;
    const bool logged = std::any_of(events.begin(), events.end(), [](const krel_std::LogEvent& e) {
        return e.priority == krel_std::ERROR && e.message.find(L"stoi") != std::wstring::npos;
    });
    EXPECT_TRUE(logged);
}

// A controller built directly, not through service->start, is destroyed while run is still going.
// Its destruction must let start on the dispatcher thread come back. The later stop(true) then
// reports nothing and calls no onStop, so the states stay {2, 4} and the steps end at "run end".
TEST_F(ControllerTest, ADestroyedControllerEndsTheWaitAndIgnoresLateControls) {
    std::unique_ptr<krel_std::NTServiceController> controller(
        new krel_std::NTServiceController(service.get()));
    // The marker names the service the dispatcher will accept. ServiceDispatcherTest shows that a
    // name missing from the table fails with ERROR_SERVICE_DOES_NOT_EXIST.
    krel_platform::setServiceMarkerForTesting(name.c_str());
    dispatcher = std::thread([&controller] { controller->start(); });
    ASSERT_TRUE(reaches(SERVICE_RUNNING));

    controller.reset();
    service->stop(true);
    endDispatcher();
    EXPECT_EQ(krel_platform::reportedServiceStatesForTesting(), (States{2, 4}));
    EXPECT_EQ(service->steps(), (Steps{"onStart", "run", "run end"}));
}

// With "bad/name", registering the control handler fails. start returns false, SL1005 is the only
// code logged, no state is reported and no hook runs.
TEST_F(ControllerTest, AFailedHandlerRegistrationIsLoggedAndReportsNothing) {
    RecordingService badlyNamed(L"bad/name");
    krel_platform::setServiceMarkerForTesting(L"bad/name");
    EXPECT_FALSE(badlyNamed.start());
    EXPECT_EQ(loggedCodes(), (std::vector<std::wstring>{L"SL1005"}));
    EXPECT_TRUE(krel_platform::reportedServiceStatesForTesting().empty());
    EXPECT_TRUE(badlyNamed.steps().empty());
}

// With -F the service runs in the foreground with no dispatcher. SIGTERM leads to onStop, run
// ends, start returns true, and no service state is reported at all.
TEST_F(ControllerTest, AControllerMadeForAForegroundServiceStopsItOnSigterm) {
    service->parse({L"-F"});
    krel_std::NTServiceController controller(service.get());
    dispatcher = std::thread([this] {
        started = service->start();
        service->record("start returned");
    });
    // The loop polls the steps under the PATIENCE deadline until two are recorded. The ASSERT
    // after it catches a timeout or an unexpected order.
    const auto deadline = std::chrono::steady_clock::now() + PATIENCE;
    while (service->steps().size() < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    ASSERT_EQ(service->steps(), (Steps{"onStart", "run"}));

    // The signal goes to the whole process, so the controller's foreground signal handling, not a
    // control code, must turn it into the stop.
    ASSERT_EQ(kill(getpid(), SIGTERM), 0);
    endDispatcher();
    EXPECT_TRUE(started);
    EXPECT_EQ(service->steps(), (Steps{"onStart", "run", "onStop", "run end", "start returned"}));
    EXPECT_TRUE(krel_platform::reportedServiceStatesForTesting().empty());
}

TEST_F(ControllerTest, AControllerMadeForAForegroundServiceStopsItOnCtrlBreak) {
    service->parse({L"-F"});
    krel_std::NTServiceController controller(service.get());
    dispatcher = std::thread([this] {
        started = service->start();
        service->record("start returned");
    });
    ASSERT_EQ(krel_std::Concurrency::waitForSingleObject(service->runEntered, 20000), 0);

    // SIGBREAK must end a foreground service by the same steps as SIGTERM.
    ASSERT_EQ(kill(getpid(), SIGBREAK), 0);
    endDispatcher();
    EXPECT_EQ(service->steps(), (Steps{"onStart", "run", "onStop", "run end", "start returned"}));
}

// The program has set SIGTTIN and SIGTTOU to be ignored, and that must survive constructing the
// controller. SIGABRT must no longer be at SIG_DFL while the controller exists.
TEST_F(ControllerTest, AControllerMadeForAForegroundServiceLeavesTheTerminalSignalsAlone) {
    krel_platform::signal(SIGTTIN, SIG_IGN);
    krel_platform::signal(SIGTTOU, SIG_IGN);
    service->parse({L"-F"});
    {
        krel_std::NTServiceController controller(service.get());
        EXPECT_EQ(krel_platform::signalFunction(SIGTTIN), SIG_IGN);
        EXPECT_EQ(krel_platform::signalFunction(SIGTTOU), SIG_IGN);
        EXPECT_NE(krel_platform::signalFunction(SIGABRT), SIG_DFL);
    }
    // Both terminal signals go back to SIG_DFL so later tests start from the default dispositions.
    krel_platform::signal(SIGTTIN, SIG_DFL);
    krel_platform::signal(SIGTTOU, SIG_DFL);
}

// SIGTERM's handler is held inside onStop while another thread destroys the controller. The
// destructor must wait for the handler, and the full step list shows the stop still ran to its
// end.
TEST_F(ControllerTest, AControllerDestroyedDuringItsSignalHandlerWaitsForTheHandler) {
    service->parse({L"-F"});
    service->holdFirstStop = true;
    std::unique_ptr<krel_std::NTServiceController> controller(
        new krel_std::NTServiceController(service.get()));
    dispatcher = std::thread([this] {
        started = service->start();
        service->record("start returned");
    });
    const auto deadline = std::chrono::steady_clock::now() + PATIENCE;
    while (service->steps().size() < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    ASSERT_EQ(service->steps(), (Steps{"onStart", "run"}));
    ASSERT_EQ(kill(getpid(), SIGTERM), 0);
    ASSERT_EQ(krel_std::Concurrency::waitForSingleObject(service->stopEntered, 20000), 0);

    // The handler is held in onStop; the controller goes meanwhile and must not be freed
    // under it.
    std::thread destroyer([&controller] { controller.reset(); });
    // releaseStop is signalled only after the destroyer thread has started, so the destroyer is
    // running while the handler is still inside onStop.
    service->releaseStop.signal();
    destroyer.join();
    endDispatcher();
    EXPECT_EQ(service->steps(), (Steps{"onStart", "run", "onStop", "run end", "start returned"}));
}

// No service marker is set here, so start must throw KrelIOException with error 1063 and the
// dispatcher's message instead of running the service.
TEST_F(ControllerTest, AProgramStartedFromAConsoleIsNoService) {
    krel_std::NTServiceController controller(service.get());
    try {
        controller.start();
        FAIL() << "no exception";
    } catch (const krel_std::KrelIOException& exception) {
        EXPECT_EQ(exception.getErrNum(), 1063);
        EXPECT_EQ(exception.getMessage(),
                  L"Failed to start service control dispatcher: The service is not being run as "
                  L"a service (possible being run via the console?).");
    }
}

// Known values map to their constant names; state 0 and control code 15 fall through to the
// "Unknown" texts.
TEST(ServiceStateTextsTest, StatesAndControlCodesHaveTheirNames) {
    EXPECT_STREQ(krel_std_internal::serviceStateText(1), L"SERVICE_STOPPED");
    EXPECT_STREQ(krel_std_internal::serviceStateText(7), L"SERVICE_PAUSED");
    EXPECT_STREQ(krel_std_internal::serviceStateText(0), L"Unknown Service State");
    EXPECT_STREQ(krel_std_internal::controlCodeText(14), L"SERVICE_CONTROL_SESSIONCHANGE");
    EXPECT_STREQ(krel_std_internal::controlCodeText(15), L"Unknown Service Control Code");
}

// Constructing a controller around a null service must throw KrelIllegalArgumentException.
TEST(ServiceControllerTest, ANullServiceIsRefused) {
    EXPECT_THROW(krel_std::NTServiceController(nullptr), krel_std::KrelIllegalArgumentException);
}

} // namespace
