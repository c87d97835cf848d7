/*
 * Tests of SettingsCheck, fed the settings each instance reports in force and the edits made to
 * them, with 1500 ms as the settling time. judge() closes every test with an edit at 90 s and the
 * end of the watch at 100 s. The tests then read the fault count, the fault texts, the judged
 * count and the slowest delay.
 */
#include "SettingsCheck.h"

#include <gtest/gtest.h>

namespace krel_soak {
namespace {

// Level, size and count. For example, 3 << 20 is 3145728, the figure that appears in a missed
// edit's fault text.
const LogSettingsSeen debugSmall{"DEBUG", 1 << 20, 3};
const LogSettingsSeen warnLarge{"WARN", 3 << 20, 5};
const LogSettingsSeen infoMiddle{"INFO", 2 << 20, 4};

// One instance watching from 0 to 100 s, with settings in force from its start.
class SettingsCheckTest : public ::testing::Test {
protected:
    SettingsCheckTest() : check(1500) {
        check.inForce(1, 0, debugSmall);
        check.edited(0, debugSmall);
    }

    unsigned long judge() {
        // This closing edit, never in force, is not judged: EditSeenInForceIsFollowed counts only
        // the edits at 0 s and 10 s.
        check.edited(90000, infoMiddle);
        check.watchEnded(1, 100000);
        return check.judge(faults);
    }

    SettingsCheck check;
    std::vector<std::string> faults;
};

TEST_F(SettingsCheckTest, EditSeenInForceIsFollowed) {
    check.edited(10000, warnLarge);
    // Seen 100 ms after the edit, which makes slowest() 100.
    check.inForce(1, 10100, warnLarge);
    EXPECT_EQ(0u, judge());
    EXPECT_EQ(2u, check.judged());
    EXPECT_EQ(100, check.slowest());
}

TEST_F(SettingsCheckTest, EditNeverInForceIsMissed) {
    check.edited(10000, warnLarge);
    EXPECT_EQ(1u, judge());
    ASSERT_EQ(1u, faults.size());
    EXPECT_NE(std::string::npos, faults[0].find("WARN/3145728/5"));
}

TEST_F(SettingsCheckTest, PartOfAnEditInForceIsNotTheEdit) {
    check.edited(10000, warnLarge);
    // Level and size match but the count is 3, not 5, so the edit still counts as missed.
    check.inForce(1, 10100, LogSettingsSeen{"WARN", 3 << 20, 3});
    EXPECT_EQ(1u, judge());
}

TEST_F(SettingsCheckTest, EditReplacedBeforeItSettledIsNotJudged) {
    check.edited(10000, warnLarge);
    // The WARN edit lasted only 1000 ms, under the 1500 ms, before it was replaced.
    check.edited(11000, debugSmall);
    EXPECT_EQ(0u, judge());
}

TEST_F(SettingsCheckTest, EditWhileNoInstanceWatchedIsNotJudged) {
    // With the watch over at 5 s, judged() stays 0 for every edit, the one at 0 s included.
    check.watchEnded(1, 5000);
    check.edited(10000, warnLarge);
    EXPECT_EQ(0u, judge());
    EXPECT_EQ(0u, check.judged());
}

} // namespace
} // namespace krel_soak
