// A stop (a signal, the stop or shutdown control, the program's own stop) that reaches a service
// while its onStart still runs: held until onStart has returned, then onStop runs once, run never
// does, and the states reported never go back.
#include <csignal>
#include <gtest/gtest.h>
#include <optional>

#include "ControllerFixture.h"
#include "support/NotifySocket.h"

namespace {

using States = std::vector<DWORD>;
using Steps = std::vector<std::string>;
using Messages = std::vector<std::string>;

// Its onStart waits until the test lets it go; its onStop records whether onStart still ran.
class HeldStartService : public RecordingService {
public:
    using RecordingService::RecordingService;

    // startEntered tells the test that onStart has begun; releaseStart lets onStart go on.
    krel_std::Event startEntered{true, false};
    krel_std::Event releaseStart{true, false};
    // When set, onStart throws KrelIOException only after it has been released and has recorded
    // "onStart end".
    bool failStart = false;

protected:
    void onStart() override {
        // starting is raised before startEntered is signalled and cleared before any throw, so
        // onStop sees it only while onStart is really running.
        starting = true;
        record("onStart");
        startEntered.signal();
        // The 60-second bound keeps a test that never releases from hanging forever. The result is
        // ignored, so a timeout simply carries on.
        krel_std::Concurrency::waitForSingleObject(releaseStart, 60000);
        record("onStart end");
        starting = false;
        if (failStart) {
            throw krel_std::KrelIOException(L"cannot start", 5);
        }
    }

    void onStop() override {
        // If onStop ever ran beside onStart, this extra step would break every expected step list.
        if (starting) {
            record("onStop beside onStart");
        }
        RecordingService::onStop();
    }

private:
    // atomic because onStop may read it on another thread while onStart is blocked.
    std::atomic<bool> starting{false};
};

class StopWhileStartingTest : public ControllerTest {
protected:
    void SetUp() override {
        ControllerTest::SetUp();
        // held points at the same object the fixture's service owns, so the test can reach the
        // extra members without casting.
        held = new HeldStartService(name);
        service.reset(held);
    }

    void TearDown() override {
        // Releasing onStart before the fixture's teardown keeps a failed test from leaving onStart
        // blocked for up to 60 seconds.
        held->releaseStart.signal();
        ControllerTest::TearDown();
    }

    // Starts the service under the dispatcher and waits until its onStart has begun.
    void startAndHoldInOnStart() {
        startDispatcher();
        ASSERT_EQ(krel_std::Concurrency::waitForSingleObject(held->startEntered, 20000), 0);
    }

    // Lets onStart return once the stop has been reported, and waits for the service's end.
    void releaseAfterStopPending() {
        // onStart is released only after STOP_PENDING has been reported, which proves the stop was
        // accepted while onStart still ran.
        ASSERT_TRUE(reaches(SERVICE_STOP_PENDING));
        held->releaseStart.signal();
        endDispatcher();
    }

    // The result every held stop must reach: onStop after "onStart end", run never entered,
    // START_PENDING, STOP_PENDING, STOPPED with no RUNNING, a startError of 0, and started false.
    void expectHeldStopCarriedOut() {
        EXPECT_EQ(service->steps(), (Steps{"onStart", "onStart end", "onStop", "start returned"}));
        EXPECT_EQ(krel_platform::reportedServiceStatesForTesting(), (States{2, 3, 1}));
        EXPECT_EQ(startError, 0);
        EXPECT_FALSE(started);
    }

    HeldStartService* held = nullptr;
};

TEST_F(StopWhileStartingTest, SigtermDuringOnStartStopsTheServiceOnceOnStartReturned) {
    startAndHoldInOnStart();
    ASSERT_EQ(kill(getpid(), SIGTERM), 0);
    releaseAfterStopPending();
    expectHeldStopCarriedOut();
}

TEST_F(StopWhileStartingTest, AStopControlDuringOnStartIsAnsweredStopPendingAndHeld) {
    startAndHoldInOnStart();
    SERVICE_STATUS status{};
    // The control is answered at once with STOP_PENDING while onStart is still held, and no onStop
    // has run yet.
    ASSERT_TRUE(krel_platform::controlServiceAsSystem(handle, SERVICE_CONTROL_STOP, &status));
    EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_STOP_PENDING));
    EXPECT_EQ(service->steps(), (Steps{"onStart"}));
    releaseAfterStopPending();
    expectHeldStopCarriedOut();
}

TEST_F(StopWhileStartingTest, AShutdownControlDuringOnStartIsHeldLikeAStop) {
    startAndHoldInOnStart();
    EXPECT_EQ(control(SERVICE_CONTROL_SHUTDOWN), ERROR_SUCCESS);
    releaseAfterStopPending();
    expectHeldStopCarriedOut();
}

TEST_F(StopWhileStartingTest, SecondStopsDuringOnStartAreAbsorbed) {
    startAndHoldInOnStart();
    // Further stop and shutdown controls are all absorbed into the one held stop, so the expected
    // steps still hold a single onStop.
    EXPECT_EQ(control(SERVICE_CONTROL_STOP), ERROR_SUCCESS);
    EXPECT_EQ(control(SERVICE_CONTROL_SHUTDOWN), ERROR_SUCCESS);
    releaseAfterStopPending();
    expectHeldStopCarriedOut();
}

TEST_F(StopWhileStartingTest, PauseAndContinueDuringAHeldStopAreIgnored) {
    startAndHoldInOnStart();
    EXPECT_EQ(control(SERVICE_CONTROL_STOP), ERROR_SUCCESS);
    // Pause and continue during the held stop leave the states exactly {2, 3, 1}.
    EXPECT_EQ(control(SERVICE_CONTROL_PAUSE), ERROR_SUCCESS);
    EXPECT_EQ(control(SERVICE_CONTROL_CONTINUE), ERROR_SUCCESS);
    releaseAfterStopPending();
    expectHeldStopCarriedOut();
}

// When onStart throws after a stop has been held, onStop is skipped. STOPPED still follows
// STOP_PENDING, and startError becomes ERROR_SERVICE_SPECIFIC_ERROR.
TEST_F(StopWhileStartingTest, AnOnStartThatFailsAfterAHeldStopEndsWithTheServiceErrorAndNoOnStop) {
    held->failStart = true;
    startAndHoldInOnStart();
    EXPECT_EQ(control(SERVICE_CONTROL_STOP), ERROR_SUCCESS);
    releaseAfterStopPending();
    EXPECT_EQ(service->steps(), (Steps{"onStart", "onStart end", "start returned"}));
    EXPECT_EQ(krel_platform::reportedServiceStatesForTesting(), (States{2, 3, 1}));
    EXPECT_EQ(startError, static_cast<int>(ERROR_SERVICE_SPECIFIC_ERROR));
}

// The same service in the foreground, telling its states to a notify socket.
class ForegroundStopWhileStartingTest : public StopWhileStartingTest {
protected:
    void SetUp() override {
        StopWhileStartingTest::SetUp();
        // NOTIFY_SOCKET is set to the listener's socket before the -F parse, so the foreground
        // service tells its states there.
        const std::string socketPath = (root / "notify").string();
        listener.emplace(socketPath);
        ASSERT_TRUE(listener->bound);
        setenv("NOTIFY_SOCKET", socketPath.c_str(), 1);
        service->parse({L"-F"});
    }

    // The listener is closed only after the dispatcher thread has ended, so it outlives the
    // service that writes to it.
    void TearDown() override {
        unsetenv("NOTIFY_SOCKET");
        held->releaseStart.signal();
        endDispatcher();
        listener.reset();
        StopWhileStartingTest::TearDown();
    }

    void startInForegroundAndHold() {
        dispatcher = std::thread([this] {
            try {
                // A throwing start is recorded as "start threw" instead of escaping the thread and
                // terminating the process.
                started = service->start();
                service->record("start returned");
            } catch (const std::exception&) {
                service->record("start threw");
            }
        });
        ASSERT_EQ(krel_std::Concurrency::waitForSingleObject(held->startEntered, 20000), 0);
    }

    // Lets onStart return once the stop has been told, and waits for the service's end.
    void releaseAfterStopping() {
        // Everything up to STOP_PENDING must be START_PENDING and then STOPPING=1 with
        // STOP_PENDING, with no ready message in between.
        EXPECT_EQ(
            listener->until("SERVICE_STOP_PENDING", 20000),
            (Messages{"STATUS=SERVICE_START_PENDING", "STOPPING=1\nSTATUS=SERVICE_STOP_PENDING"}));
        held->releaseStart.signal();
        endDispatcher();
        // After the end, only STOPPED follows. started is true in the foreground even though the
        // stop came during onStart.
        EXPECT_EQ(listener->until("SERVICE_STOPPED", 20000), (Messages{"STATUS=SERVICE_STOPPED"}));
        EXPECT_EQ(service->steps(), (Steps{"onStart", "onStart end", "onStop", "start returned"}));
        EXPECT_TRUE(started);
    }

    std::optional<krel_test::NotifySocket> listener;
};

TEST_F(ForegroundStopWhileStartingTest, SigtermDuringOnStartIsToldStoppingAndNeverReady) {
    startInForegroundAndHold();
    ASSERT_EQ(kill(getpid(), SIGTERM), 0);
    releaseAfterStopping();
}

TEST_F(ForegroundStopWhileStartingTest, TheProgramsStopDuringOnStartIsHeldUntilOnStartReturned) {
    startInForegroundAndHold();
    // Both stop(true) calls return while onStart is held, and still only one onStop runs.
    service->stop(true);
    service->stop(true);
    releaseAfterStopping();
}

} // namespace
