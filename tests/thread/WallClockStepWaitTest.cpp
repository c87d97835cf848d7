// A timed wait lasts its time-out whatever the wall clock does meanwhile. The helper's wall
// clock reads ahead of (behind) the system's when the wait begins, which is what a wait that
// kept its deadline on the wall clock would see of a step back (forward) right after it began.
#include <gtest/gtest.h>

#include "support/ClockStepRun.h"

namespace {

constexpr long long WAIT_MS = 200;
constexpr long long STEP_MS = 10000;
// Far below the step, so a wait the step moved shows; far above the wait, for a loaded machine.
constexpr long long LONGEST_MS = 5000;

class WallClockStepWaitTest : public krel_test::ClockStepRun {};

} // namespace

TEST_F(WallClockStepWaitTest, WaitKeepsItsLengthWhenTheWallClockStepsBack) {
    const long long lasted = measure({"wait", std::to_string(WAIT_MS)}, STEP_MS);
    EXPECT_GE(lasted, WAIT_MS);
    EXPECT_LT(lasted, LONGEST_MS);
}

TEST_F(WallClockStepWaitTest, WaitKeepsItsLengthWhenTheWallClockStepsForward) {
    const long long lasted = measure({"wait", std::to_string(WAIT_MS)}, -STEP_MS);
    EXPECT_GE(lasted, WAIT_MS);
    EXPECT_LT(lasted, LONGEST_MS);
}
