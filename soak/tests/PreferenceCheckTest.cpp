/*
 * Tests of PreferenceCheck that feed it a timeline of listening spans, puts and heard values, then
 * judge it and read back the fault count, the fault texts, the judged count and the slowest delay.
 * Each test adds its events first; judge() then closes the timeline with one last put and the end
 * of listening.
 */
#include "PreferenceCheck.h"

#include <gtest/gtest.h>

namespace krel_soak {
namespace {

// One instance listening from 0 to 100 s; values need 400 ms unless the listener is slower.
class PreferenceCheckTest : public ::testing::Test {
protected:
    PreferenceCheckTest() : check(400) { check.listening(1, 0); }

    unsigned long judge() {
        // This closing put is never heard, yet it adds neither a fault nor a judgement:
        // LongLivedValueHeardPasses counts only one judged value.
        check.put("k0", 1000, 99000);
        check.listeningEnded(1, 100000);
        return check.judge(faults);
    }

    PreferenceCheck check;
    std::vector<std::string> faults;
};

TEST_F(PreferenceCheckTest, LongLivedValueHeardPasses) {
    check.put("k0", 1, 1000);
    check.heard(1, "k0", 1, 1010);
    EXPECT_EQ(0u, judge());
    EXPECT_EQ(1u, check.judged());
}

TEST_F(PreferenceCheckTest, LongLivedValueNotHeardIsMissed) {
    check.put("k0", 1, 1000);
    // Value 1 lived 1000 ms, from 1000 to 2000, which is past the 400 ms needed, and nobody heard
    // it.
    check.put("k0", 2, 2000);
    check.heard(1, "k0", 2, 2010);
    EXPECT_EQ(1u, judge());
    ASSERT_EQ(1u, faults.size());
    EXPECT_NE(std::string::npos, faults[0].find("k0=1"));
}

TEST_F(PreferenceCheckTest, ValueReplacedQuicklyMayBeHeardAsTheNext) {
    check.put("k0", 1, 1000);
    // Value 1 lived only 80 ms, under 400, so hearing only value 2 is no fault.
    check.put("k0", 2, 1080);
    check.heard(1, "k0", 2, 1090);
    EXPECT_EQ(0u, judge());
}

TEST_F(PreferenceCheckTest, SlowListenerNeedsLongerLivedValues) {
    check.put("k1", 1, 1000);
    // Hearing this 300 ms after its put makes slowest() 300. The unheard k0=1 then lives 500 ms
    // and still is not missed.
    check.heard(1, "k1", 1, 1300);
    check.put("k0", 1, 2000);
    check.put("k0", 2, 2500);
    check.heard(1, "k0", 2, 2510);
    EXPECT_EQ(0u, judge());
    EXPECT_EQ(300, check.slowest());
}

TEST_F(PreferenceCheckTest, ValuePutBeforeTheListenerListenedIsNotJudged) {
    check.listening(2, 5000);
    // The put at 4.5 s falls after instance 1 stopped and before instance 2 began.
    check.listeningEnded(1, 4000);
    check.put("k0", 1, 4500);
    EXPECT_EQ(0u, judge());
}

} // namespace
} // namespace krel_soak
