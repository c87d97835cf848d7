// The signals that ask a process to end, reaching a service of this process as its stop.
#include <csignal>
#include <gtest/gtest.h>

#include "ControllerFixture.h"
#include "platform/WinSignal.h"
#include "platform/service/WinServiceForTesting.h"

namespace {

using States = std::vector<DWORD>;
using Steps = std::vector<std::string>;

class SignalStopTest : public ControllerTest {
protected:
    // The signal is sent only after RUNNING is reported and run has begun. It must then take the
    // same path as a stop control: onStop, the end of run, the states {2, 4, 3, 1} and a
    // startError of 0.
    void stopsOn(int signal) {
        startDispatcher();
        ASSERT_TRUE(reaches(SERVICE_RUNNING));
        ASSERT_EQ(krel_std::Concurrency::waitForSingleObject(service->runEntered, 20000), 0);
        ASSERT_EQ(kill(getpid(), signal), 0);
        endDispatcher();
        EXPECT_EQ(service->steps(),
                  (Steps{"onStart", "run", "onStop", "run end", "start returned"}));
        EXPECT_EQ(krel_platform::reportedServiceStatesForTesting(), (States{2, 4, 3, 1}));
        EXPECT_EQ(startError, 0);
    }
};

TEST_F(SignalStopTest, SigintStopsAServiceWhoseProgramLeftItAlone) {
    stopsOn(SIGINT);
}

TEST_F(SignalStopTest, SighupStopsAServiceWhoseProgramLeftItAlone) {
    stopsOn(SIGHUP);
}

// Counts the SIGINTs that reach the program's own function. It is atomic because the signal
// function writes it while the test thread reads it.
std::atomic<int> programInterrupts{0};

void countInterrupt(int) {
    ++programInterrupts;
}

// Once the program has set its own SIGINT function, the controller leaves it in place. The
// program's function runs, the service is still RUNNING, and no stop follows.
TEST_F(SignalStopTest, SigintStaysWithTheProgramThatSetAFunctionForIt) {
    programInterrupts = 0;
    krel_platform::signal(SIGINT, countInterrupt);
    startDispatcher();
    ASSERT_TRUE(reaches(SERVICE_RUNNING));
    ASSERT_EQ(kill(getpid(), SIGINT), 0);
    EXPECT_TRUE(krel_test::becomesTrue([] { return programInterrupts >= 1; }, PATIENCE));
    SERVICE_STATUS status{};
    ASSERT_TRUE(QueryServiceStatus(handle, &status));
    EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
    // SIGINT goes back to SIG_DFL so later tests see it unset.
    krel_platform::signal(SIGINT, SIG_DFL);
}

} // namespace
