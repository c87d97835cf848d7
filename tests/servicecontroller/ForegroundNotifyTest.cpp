// A service in the foreground of this process, telling its states to a service manager that
// listens on the socket NOTIFY_SOCKET names (a path here).
#include <gtest/gtest.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>

#include "ControllerFixture.h"

namespace {

using Messages = std::vector<std::string>;

class ForegroundNotifyTest : public ControllerTest {
protected:
    void SetUp() override {
        ControllerTest::SetUp();
        socketPath = (root / "notify").string();
        listener = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        ASSERT_LT(socketPath.size(), sizeof(address.sun_path));
        socketPath.copy(address.sun_path, socketPath.size());
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        setenv("NOTIFY_SOCKET", socketPath.c_str(), 1);
        service->parse({L"-F"});
    }

    void TearDown() override {
        unsetenv("NOTIFY_SOCKET");
        endDispatcher();
        close(listener);
        ControllerTest::TearDown();
    }

    // The datagrams up to the first that holds the text, each within the patience.
    Messages until(const std::string& text) {
        Messages received;
        for (;;) {
            pollfd entry{listener, POLLIN, 0};
            if (poll(&entry, 1, 20000) != 1) {
                return received;
            }
            char buffer[512];
            const ssize_t got = recv(listener, buffer, sizeof(buffer), 0);
            if (got <= 0) {
                return received;
            }
            received.emplace_back(buffer, static_cast<size_t>(got));
            if (received.back().find(text) != std::string::npos) {
                return received;
            }
        }
    }

    // Runs start() of the service in the foreground on the dispatcher's thread.
    void startInForeground() {
        dispatcher = std::thread([this] {
            try {
                started = service->start();
            } catch (const std::exception&) {
                service->record("start threw");
            }
        });
    }

    std::string socketPath;
    int listener = -1;
};

TEST_F(ForegroundNotifyTest, AStopOfTheProgramIsToldAsStoppingThenStopped) {
    startInForeground();
    EXPECT_EQ(until("SERVICE_RUNNING"),
              (Messages{"STATUS=SERVICE_START_PENDING", "READY=1\nSTATUS=SERVICE_RUNNING"}));
    service->stop(true);
    endDispatcher();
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
