// A service in the foreground of this process, telling its states to a service manager that
// listens on the socket NOTIFY_SOCKET names (a path here).
#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>

#include "ControllerFixture.h"
#include "support/NotifySocket.h"

namespace {

using Messages = std::vector<std::string>;

// Binds a listener at a path under root, points NOTIFY_SOCKET at it and parses -F, so start() runs
// in the foreground and sends its states to that socket.
class ForegroundNotifyTest : public ControllerTest {
protected:
    void SetUp() override {
        ControllerTest::SetUp();
        const std::string socketPath = (root / "notify").string();
        listener.emplace(socketPath);
        ASSERT_TRUE(listener->bound);
        // The overwrite flag 1 replaces any NOTIFY_SOCKET already set in the test process.
        setenv("NOTIFY_SOCKET", socketPath.c_str(), 1);
        service->parse({L"-F"});
    }

    void TearDown() override {
        unsetenv("NOTIFY_SOCKET");
        endDispatcher();
        listener.reset();
        ControllerTest::TearDown();
    }

    Messages until(const std::string& text) { return listener->until(text, 20000); }

    // Runs start() of the service in the foreground on the dispatcher's thread.
    void startInForeground() {
        dispatcher = std::thread([this] {
            try {
                started = service->start();
            } catch (const std::exception&) {
                // An exception out of start() is recorded as a step, so a test can see that a
                // throwing run reached the caller.
                service->record("start threw");
            }
        });
    }

    std::optional<krel_test::NotifySocket> listener;
};

TEST_F(ForegroundNotifyTest, AStopOfTheProgramIsToldAsStoppingThenStopped) {
    startInForeground();
    EXPECT_EQ(until("SERVICE_RUNNING"),
              (Messages{"STATUS=SERVICE_START_PENDING", "READY=1\nSTATUS=SERVICE_RUNNING"}));
    service->stop(true);
    endDispatcher();
    // This list holds only the two messages after READY, the earlier ones having been returned by
    // the first until.
    EXPECT_EQ(until("SERVICE_STOPPED"),
              (Messages{"STOPPING=1\nSTATUS=SERVICE_STOP_PENDING", "STATUS=SERVICE_STOPPED"}));
    EXPECT_TRUE(started);
}

TEST_F(ForegroundNotifyTest, AThrowingRunIsToldAsStoppedWithTheServiceErrorAndReachesTheCaller) {
    service->throwInRun = true;
    startInForeground();
    EXPECT_EQ(until("SERVICE_STOPPED"),
              (Messages{"STATUS=SERVICE_START_PENDING", "READY=1\nSTATUS=SERVICE_RUNNING",
                        "STATUS=SERVICE_STOPPED (exit code 1066, service code 1)"}));
    endDispatcher();
    EXPECT_EQ(service->steps(), (std::vector<std::string>{"onStart", "run", "start threw"}));
}

TEST_F(ForegroundNotifyTest, ASecondRunInTheProcessIsToldReadyAgain) {
    // Each round builds a new RecordingService and parses -F again, and the second round must
    // still send READY=1.
    for (int run = 0; run < 2; ++run) {
        startInForeground();
        EXPECT_EQ(until("SERVICE_RUNNING").back(), "READY=1\nSTATUS=SERVICE_RUNNING") << run;
        service->stop(true);
        endDispatcher();
        until("SERVICE_STOPPED");
        service.reset(new RecordingService(name));
        service->parse({L"-F"});
    }
}

} // namespace
