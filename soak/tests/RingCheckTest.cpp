/*
 * Tests of checkRing on a fresh directory of Soak####.log files. Every line is a WARN line
 * carrying soakMessage for instance 1, thread 0. The fixture also records, in LoggedLines, the
 * highest number written for that instance and thread, then reads the resulting RingFigures:
 * misses, gaps between files, split runs, instances seen and highest numbers held.
 */
#include "RingCheck.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

#include "SoakSupport.h"

namespace krel_soak {
namespace {

// A ring directory of its own, with files of thread 0's numbered lines of instance 1.
class RingCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Naming the directory after the process id and the test keeps runs and tests apart, and
        // remove_all clears anything a crashed run left.
        directory = std::filesystem::temp_directory_path() /
                    ("ring-check-" + std::to_string(getpid()) + "-" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(directory);
        std::filesystem::create_directories(directory);
    }
    void TearDown() override { std::filesystem::remove_all(directory); }

    void writeFile(int index, unsigned long first, unsigned long last) {
        char name[32];
        std::snprintf(name, sizeof name, "Soak%04d.log", index);
        std::ofstream out(directory / name);
        for (unsigned long number = first; number <= last; ++number) {
            out << "12:00:00 WARN " << soakMessage(1, 0, number) << "\n";
        }
        // Keeps the maximum, because tests write files out of numeric order, for example 20–25
        // before 10–15.
        logged[{1, 0}] = std::max(logged[{1, 0}], last);
    }

    RingFigures check() { return checkRing(directory.string(), logged, false); }

    std::filesystem::path directory;
    LoggedLines logged;
};

TEST_F(RingCheckTest, FilesThatMeetWithoutAGapPass) {
    writeFile(1, 1, 5);
    writeFile(2, 6, 9);
    EXPECT_EQ(0u, check().misses());
}

TEST_F(RingCheckTest, LineLostBetweenAFileAndTheNextIsAGap) {
    writeFile(1, 1, 5);
    writeFile(2, 7, 9);
    const RingFigures figures = check();
    EXPECT_EQ(1u, figures.gapsBetweenFiles);
    EXPECT_EQ(0u, figures.splitRuns);
}

TEST_F(RingCheckTest, FileOfAnEarlierLapAfterTheNewestIsNoGap) {
    // File 1 holds the newest lines. Files 2 and 3 hold 10–19 from the lap before, and they run on
    // to file 1's 20 without a break.
    writeFile(1, 20, 25);
    writeFile(2, 10, 15);
    writeFile(3, 16, 19);
    EXPECT_EQ(0u, check().misses());
}

TEST_F(RingCheckTest, GapAtTheWrapAroundToTheFirstFileIsNotJudged) {
    writeFile(1, 10, 12);
    // File 3 ends at 5 and file 1 starts at 10. The step from the last file back to the first is
    // not counted as a gap.
    writeFile(3, 1, 5);
    EXPECT_EQ(0u, check().gapsBetweenFiles);
}

TEST_F(RingCheckTest, TellsTheInstancesAndHighestNumbersItHolds) {
    writeFile(1, 1, 5);
    const RingFigures figures = check();
    EXPECT_EQ(std::set<unsigned>{1}, figures.instances);
    // 5 is the last number in the only file.
    EXPECT_EQ(5u, (figures.highest.at({1, 0})));
}

} // namespace
} // namespace krel_soak
