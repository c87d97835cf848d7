// The heart beat measures the line's quiet time on the monotonic clock: a step of the wall
// clock right after traffic neither holds the next beat back nor sends it before the line was
// quiet for an interval.
#include <gtest/gtest.h>

#include "support/ClockStepRun.h"

namespace {

constexpr long long INTERVAL_MS = 200;
constexpr long long STEP_MS = 10000;
// Far below the step, so a beat the step held back shows; far above the interval, for a loaded
// machine.
constexpr long long LONGEST_MS = 5000;

class HeartBeatClockStepTest : public krel_test::ClockStepRun {
protected:
    long long fromTrafficToBeat(long long step) {
        return measure({"heartbeat", std::to_string(INTERVAL_MS), std::to_string(step)});
    }
};

} // namespace

TEST_F(HeartBeatClockStepTest, BeatFollowsTrafficByAnIntervalWhenTheWallClockStepsBack) {
    const long long quiet = fromTrafficToBeat(-STEP_MS);
    EXPECT_GE(quiet, INTERVAL_MS);
    EXPECT_LT(quiet, LONGEST_MS);
}

TEST_F(HeartBeatClockStepTest, NoBeatBeforeAnIntervalOfQuietWhenTheWallClockStepsForward) {
    const long long quiet = fromTrafficToBeat(STEP_MS);
    EXPECT_GE(quiet, INTERVAL_MS);
    EXPECT_LT(quiet, LONGEST_MS);
}
